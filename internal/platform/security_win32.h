// Judging security descriptors: who owns an object, whether its DACL is the one we give it, and
// whether anyone but the machine's administrators may change a folder we run programs from.
#pragma once

#include <windows.h>

#include <string>

#include "common/error.h"
#include "platform/win32_util.h"

namespace brivel::platform::security {

// Which token SID counts as "this account" besides SYSTEM and Administrators: the user (files
// we judge) or the default owner the token gives new objects (pipes we created).
enum class Self { User, DefaultOwner };

// SYSTEM, Administrators, or this process's own account.
bool OwnerTrusted(PSID owner, Self self);

// Same ACEs in the same order, generic rights mapped as for files and pipes.
bool SameDacl(PACL a, PACL b);

// This process's user as an SID string (for a DACL made for that user).
Result<std::string> CurrentUserSid();

// A security descriptor built from SDDL (LocalFree'd by the owner).
Result<win32::UniqueLocal> DescriptorFromSddl(const std::string& sddl);

// The owner and DACL facts of `sd` against the DACL of `expected`: `protectedAs` also asks for a
// protected DACL (nothing inherited from the parent), as ProtectionSddl makes it.
struct DescriptorFacts {
    bool trustedOwner = false;
    bool protectedAs = false;
};
DescriptorFacts JudgeDescriptor(PSECURITY_DESCRIPTOR sd, PSECURITY_DESCRIPTOR expected, Self self);

// Whether a folder the service's programs run from is the administrators' alone: owned by SYSTEM,
// Administrators or TrustedInstaller, and no allow entry for anyone else (CREATOR OWNER aside,
// which only names those) grants writing, creating, deleting or changing permissions, on the
// folder or on what it hands down. On false `why` says which entry or owner fails.
// With `trustCurrentUser` this process's account counts as one of the three (Wine, where every
// file is the running user's and every program runs as that user, as an administrator).
bool FolderIsAdminOnly(PSECURITY_DESCRIPTOR sd, std::string* why, bool trustCurrentUser = false);

}  // namespace brivel::platform::security
