// Judging security descriptors: who owns an object, whether its DACL is the one we give it, and
// whether anyone but the machine's administrators may change a folder we run programs from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/error.h"
#include "platform/win32_util.h"

namespace brivel::platform::security {

// Which token SID counts as "this account" besides SYSTEM and Administrators: the user (files
// we judge) or the default owner the token gives new objects (pipes we created); or none at all
// (a file handed over by a setup: an elevated administrator's unelevated programs run as the same
// account and could have made it).
enum class Self { User, DefaultOwner, None };

// SYSTEM, Administrators, or this process's own account.
bool OwnerTrusted(PSID owner, Self self);

// An SID as text ("S-1-5-18"); "?" when it has none.
std::string sidText(PSID sid);
// What a token says of one information class.
Result<std::vector<char>> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS what);
// LocalSystem's token.
Result<bool> tokenIsLocalSystem(HANDLE token);
// A token in which the Administrators group is enabled (an elevated administrator's); a UAC-filtered
// token keeps the group only deny-only.
Result<bool> tokenHasAdministratorsEnabled(HANDLE token);

// The owner this process names on what it creates, as SDDL: "O:SY" for LocalSystem (the service),
// "O:BA" for a token with the Administrators group enabled (an elevated administrator: --install,
// the setup programs), empty for anyone else (the system's default owner). Named rather than left to
// the default: a policy may make the creating account the owner ("object creator"), and the service
// would then find its own data folder owned by someone it does not trust and move it aside.
std::string creatorOwnerSddl();
// The same choice for a given token (tests).
std::string creatorOwnerSddlFor(HANDLE token);

// Same ACEs in the same order, generic rights mapped as for files and pipes.
bool SameDacl(PACL a, PACL b);

// This process's user as an SID string (for a DACL made for that user).
Result<std::string> currentUserSid();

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

// Whether a file that holds a secret for SYSTEM (an organisation's SecretFile) is the
// administrators' alone: owned by SYSTEM, Administrators or TrustedInstaller, and no allow entry
// for anyone else grants reading it, or changing, replacing or re-permissioning it. On false `why`
// says which entry or owner fails. `trustCurrentUser` as for FolderIsAdminOnly.
bool OnlyAdministratorsMayRead(PSECURITY_DESCRIPTOR sd, std::string* why, bool trustCurrentUser = false);

// One element of the path a program is to run from, read without following links.
struct PathElement {
    std::string path;        // up to and including this element, for the message
    std::string unreadable;  // why it could not be read; empty when it was
    bool isLink = false;     // a junction, symbolic link or mount point, or it led somewhere else
    bool isDir = false;
    PSECURITY_DESCRIPTOR sd = nullptr;  // not owned
    // Wine only: what the Unix file system says and Wine's made-up descriptor does not show.
    bool sticky = false;
    bool foreignUnixOwner = false;
    uint32_t unixOwner = 0;
};
// Judges the elements from the drive's root to the program: no link anywhere, every folder above
// the program's folder by the rule for the folders on the way (only renaming, deleting and
// re-permissioning counted), the program's folder and the program itself by
// FolderIsAdminOnly. The error names the first element that fails and why.
Result<void> judgeProgramPath(const std::vector<PathElement>& elements, bool trustCurrentUser = false);

}  // namespace brivel::platform::security
