// Lets the process layer read a child's output through the same overlapped pipe connection, and
// lets tests judge a pipe and its client the way the listener does.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/pipe.h"
#include "platform/win32_util.h"

namespace brivel::platform {

std::unique_ptr<Conn> WrapPipeHandle(win32::UniqueHandle pipe, bool serverSide);

// Whether a pipe instance belongs to a pipe that we would have made ourselves: owned by SYSTEM,
// Administrators or this process's own owner, with the DACL of `expected`.
bool PipeIsOurs(HANDLE instance, PSECURITY_DESCRIPTOR expected);

// Fills in a pipe client's account and privilege from its impersonation token (TOKEN_QUERY): an
// anonymous-level token, or the anonymous account, leaves both unknown.
void judgeClientToken(HANDLE token, PeerIdentity& id);

}  // namespace brivel::platform
