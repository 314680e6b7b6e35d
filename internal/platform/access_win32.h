// Every open or create of an object that another principal owns, with the rights it asks for.
//
// Wine grants every open and runs everything as an elevated administrator, so these masks are what
// decides whether the programs work on a real PC. Each row says who asks and why Windows grants it;
// tests/wine/access_test.cpp runs AccessCheck with a standard user's and an elevated administrator's
// token against the objects' real security descriptors and exactly these masks.
//
// | Object                                   | Who asks                    | Rights                         | Granted
// by                                  |
// |------------------------------------------|-----------------------------|--------------------------------|---------------------------------------------|
// | \\.\pipe\brivel-svc, connect             | client: standard user,      | kPipeClient                    | our pipe
// DACL: Everyone 0x12019b (read and  | |                                          | elevated admin; the service |  =
// GENERIC_READ|FILE_WRITE_DATA|  write data, no FILE_CREATE_PIPE_INSTANCE)  | | | probing its own name        |
// (0x12008b once mapped)        |                                             | | \\.\pipe\brivel-svc, instances |
// service (LocalSystem)       | PIPE_ACCESS_DUPLEX, and        | our pipe DACL: SYSTEM and Administrators GA | | | |
// FILE_CREATE_PIPE_INSTANCE      |                                             | | service control manager | client,
// any user            | kScmQuery = SC_MANAGER_CONNECT | default SCM DACL: Authenticated Users CC    | | service
// BrivelSvc, status                | client, any interactive user| kServiceQuery =                | default service
// DACL: Interactive Users     | |                                          |                             |
// SERVICE_QUERY_STATUS          |  CCLCSWLOCRRC (LC = query status)           | | service control manager, install |
// BrivelSvc --install /       | kScmInstall =                  | default SCM DACL: Administrators KA         | | |
// --uninstall, elevated admin|  SC_MANAGER_ALL_ACCESS         |                                             | | service
// BrivelSvc, install               | same                        | kServiceInstall =              | default service
// DACL: Administrators all    | |                                          |                             |
// SERVICE_ALL_ACCESS            |                                             | | pipe server's process (console run
// only) | client holding the token:   | kServerProcess =               | LocalSystem process: Administrators 0x121411|
// |                                          |  elevated admin             |  PROCESS_QUERY_LIMITED_INFO    | (includes
// query limited information)       | | pipe server's process token              | same                        |
// kServerToken = TOKEN_QUERY     | LocalSystem token: Administrators           | | |                             |  (no
// TOKEN_DUPLICATE)          |  READ_CONTROL|TOKEN_QUERY only              | | %ProgramData%\Brivel (data root), logs |
// service creates them        | creation with our descriptor   | ProgramData lets every user create folders  | | | | |
// (which is why a planted one is judged)      | | ipc.token                                | service creates
// (CREATE_NEW,| kSecretCreate = GENERIC_WRITE  | the creator gets the rights it asks at      | | |  descriptor at
// creation)    |                                |  creation; data root: SYSTEM full           | | | client reads:
// elevated admin| kFileRead = GENERIC_READ       | token file DACL: SYSTEM, Administrators FR; | | | | |  a standard
// user is refused and elevates    | | config.json (+ its temporary file)       | service: create, read       |
// kSecretCreate, kFileRead       | SYSTEM and Administrators FA                | | logs\svc.log, logs\core.log |
// service appends, reads tail | kLogAppend, kFileRead          | inherited from the data root: SYSTEM FA     | | the
// children's output pipes              | service creates one instance| PIPE_ACCESS_INBOUND, child's   | created by the
// service, default DACL of its | |                                          |  and opens the child's end  |  end
// GENERIC_WRITE             |  token (SYSTEM full)                        | |
// HKLM\SYSTEM\CurrentControlSet\Services\  | client, any user            | kServiceKeyRead =              | Services
// key: Users KEY_READ, inherited     | |   BrivelSvc                              |                             |
// KEY_QUERY_VALUE               |                                             | | HKCU\Software\Brivel, HKCU\...\Run |
// client, the signed-in user  | kUserKeyRead = KEY_QUERY_VALUE,| the user's own hive                         | | | |
// kUserKeyWrite = KEY_SET_VALUE  |                                             |
#pragma once

#include <windows.h>

namespace brivel::platform::access {

// FILE_GENERIC_WRITE would include FILE_APPEND_DATA, the same bit (0x4) as FILE_CREATE_PIPE_INSTANCE,
// which the pipe's DACL withholds from everyone but SYSTEM and Administrators.
inline constexpr DWORD kPipeClient = GENERIC_READ | FILE_WRITE_DATA;

inline constexpr DWORD kScmQuery = SC_MANAGER_CONNECT;
inline constexpr DWORD kServiceQuery = SERVICE_QUERY_STATUS;
inline constexpr DWORD kScmInstall = SC_MANAGER_ALL_ACCESS;
inline constexpr DWORD kServiceInstall = SERVICE_ALL_ACCESS;

inline constexpr DWORD kServerProcess = PROCESS_QUERY_LIMITED_INFORMATION;
inline constexpr DWORD kServerToken = TOKEN_QUERY;

inline constexpr DWORD kFileRead = GENERIC_READ;
inline constexpr DWORD kSecretCreate = GENERIC_WRITE;
inline constexpr DWORD kLogAppend = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

inline constexpr REGSAM kServiceKeyRead = KEY_QUERY_VALUE;
inline constexpr REGSAM kUserKeyRead = KEY_QUERY_VALUE;
inline constexpr REGSAM kUserKeyWrite = KEY_SET_VALUE;

}  // namespace brivel::platform::access
