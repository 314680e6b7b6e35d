// Every open or create of an object that another principal owns, with the rights it asks for.
//
// Wine grants every open and runs everything as an elevated administrator, so these masks are what
// decides whether the programs work on a real PC. Each row says who asks and why Windows grants it;
// tests/wine/access_test.cpp runs AccessCheck with a standard user's and an elevated administrator's
// token against the objects' real security descriptors and exactly these masks.
//
// clang-format off
// Object                          Who asks                          Rights                 Granted by
// ------------------------------  --------------------------------  ---------------------  ------------------------------------------
// \\.\pipe\brivel-svc, connect    client (standard user, elevated   kPipeClient =          pipe DACL: Everyone 0x12019b (read, write
//                                 admin), the service probing       GENERIC_READ |         data, no FILE_CREATE_PIPE_INSTANCE)
//                                 its own name                      FILE_WRITE_DATA
// \\.\pipe\brivel-svc, instances  service (LocalSystem)             PIPE_ACCESS_DUPLEX +   pipe DACL: SYSTEM, Administrators GA
//                                                                   CREATE_PIPE_INSTANCE
// service control manager         client, any user                  kScmQuery              SCM DACL: Authenticated Users CC
// service BrivelSvc, status       client, interactive user          kServiceQuery          service DACL: Interactive Users LC
// service control manager,        BrivelSvc --install/--uninstall,  kScmInstall            SCM DACL: Administrators KA
//   install                       elevated admin
// service BrivelSvc, install      same                              kServiceInstall        service DACL: Administrators all
// service BrivelSvc, restart      BrivelSvc --preset (LocalSystem   kScmQuery,             SCM: Users connect; service DACL:
//   after a preset                or an elevated admin)             kServiceRestart        SYSTEM and Administrators all
// pipe server's process           client holding the token          kServerProcess         LocalSystem process: Administrators
//   (console run only)            (elevated admin)                                         0x121411 (query limited information)
// pipe server's process token     same                              kServerToken =         LocalSystem token: Administrators
//                                                                   TOKEN_QUERY            READ_CONTROL | TOKEN_QUERY only
// pipe client's token (the         service (LocalSystem) while its   kClientToken =         the client's token DACL (its logon's
//   thread's, impersonating the    thread impersonates the client;   TOKEN_QUERY            default DACL): SYSTEM GA; opened as self,
//   client at identification)      OpenThreadToken as self                                 so the service's own token is checked
// %ProgramData%\Brivel, logs      service creates them with our     creation with SA       ProgramData lets every user create
//                                 descriptor                                               folders (so an existing one is judged)
// data folder entries, judged     service                           kEntryInspect, then    owner's implicit READ_CONTROL|WRITE_DAC
//   and re-protected                                                kEntryProtect          (SYSTEM, Administrators own ours); a
//                                                                                          refusal means "not ours": moved aside
// data folder entries, moved      service                           kEntryMoveAside        FILE_DELETE_CHILD on the parent: SYSTEM FA
//   aside                                                                                  on ProgramData and on our protected root;
//                                                                                          with backup/restore enabled, any DACL
// the service's own token, a copy   service, repairing its data       kOwnTokenAdjust        the thread's copy of the process's own
//   for the repairing thread        folder (ImpersonateSelf); also                           token (OpenAsSelf): LocalSystem's or the
//                                   --install and a setup's --preset                         elevated token's default DACL, SYSTEM
//                                   (an elevated admin: EnsureDirs)                          and Administrators GA
// ipc.token                       service creates (CREATE_NEW)      kSecretCreate          the creator gets what it asks at creation
//                                 client reads (elevated admin;     kFileRead              token DACL: SYSTEM, Administrators FR;
//                                 a standard user elevates)                                a standard user is refused
// config.json (+ temporary file)  service: create, read             kSecretCreate,         SYSTEM and Administrators FA
//                                                                   kFileRead
// logs\svc.log, logs\core.log     service appends, reads the tail   kLogAppend, kFileRead  inherited from logs: SYSTEM, Admins FA
//   rotated while another          service copies it aside and        kFileRead, then        the same
//   program holds it               empties it in place                kLogTruncate
// client.log beside the programs  MSI removal (LocalSystem)          kEntryRemove           Program Files: SYSTEM, Administrators FA
// a user's BrivelClient.exe       MSI removal/upgrade (LocalSystem)  kEndClient             the user's token default DACL: SYSTEM GA
// setup's preset file (temp)      BrivelSvc --preset (LocalSystem   kFileTake              SYSTEM and Administrators FA, made by
//                                 from the MSI, an elevated admin                          the setup (SYSTEM or an elevated admin)
//                                 from the setup program)
// each element of the path to     BrivelSvc --install, client's     kEntryInspect (each    C:\, Program Files: Users read & execute,
//   BrivelSvc.exe, brivel-core,   service search                    element on its own,    which the folder and files below inherit
//   brivel-cli (root down)                                          links not followed)
// children's output pipes         service creates one instance      PIPE_ACCESS_INBOUND;   pipe SD: SYSTEM, Administrators GA
//                                 and opens the child's end         GENERIC_WRITE
// HKLM\...\Services\BrivelSvc     client, any user: whether it is   kServiceKeyRead        Services key: Users KEY_READ
//   (and its ImagePath)           there, and its program's folder   (KEY_QUERY_VALUE)
// HKCU\Software\Brivel, ...\Run   client, the signed-in user        kUserKeyRead/Write     the user's own hive
// HKCU\...\Themes\Personalize,   client, the signed-in user:       kUserKeyRead           the user's own hive
//   HKCU\...\Accessibility         the look and the text size
// HKLM\Software\Brivel, Testing     every program, any account        kTestingSwitchRead     inherited from HKLM\SOFTWARE: Users
//   (the test machine's switch)     (RegGetValue)                                            read; only SYSTEM and Administrators
//                                                                                          write, or make the key at all
// HKLM\Software\Policies\Brivel   service (LocalSystem): reads it   kPolicyKeyRead,        inherited from HKLM\SOFTWARE\Policies:
//   (an organisation's policy;      at start and on every change;     kPolicyKeyWatch        Users read (so a policy Secret is no
//   while missing, its nearest      the watch on the key, or on its   (KEY_NOTIFY)           secret from any user); only SYSTEM and
//   parent, Software\Policies)      parent while it is missing                               Administrators write
// the policy's SecretFile          service (LocalSystem), after      kSecretFileRead        the file's DACL, which must let nobody
//                                 judging it on the handle          (GENERIC_READ)         but SYSTEM and Administrators read or
//                                                                                          change it (else refused)
// service BrivelSvc, for the       BrivelClient --op report, the     kScmQuery,             service DACL: Interactive Users CC
//   diagnostics report             report's menu item (any user);    kServiceReport         (query config) and LC (query status)
//                                 BrivelSvc --report (SYSTEM)
// the report written by            BrivelSvc --report (LocalSystem,  kReportCreate          the creator gets what it asks at creation;
//   BrivelSvc --report             run by a management tool)         (CREATE_NEW, links     the folders on the way are judged first:
//                                                                    not followed)          none may be a link
// client.log, client-crash.log    client, the signed-in user        kClientLogAppend       beside the program: only where the folder
//                                                                                          lets users write (not Program Files: read
//                                                                                          & execute); else %LOCALAPPDATA%\Brivel, the
//                                                                                          user's own profile (user FA)
// folder of the registered         client's service search           FILE_LIST_DIRECTORY    Program Files (and what it hands down):
//   service, listed for             (standard user)                   (FindFirstFile)        Users read & execute, listing included
//   BrivelSvc*.exe
// logs folder, shown in Explorer   log window (elevated copy; a      kEntryInspect, then    the folder's own DACL: Administrators;
//                                 standard user is refused)         explorer.exe started   %SystemRoot%\explorer.exe: Users RX
// BrivelSvc --install, started    client (standard user or an       the shell's handle;    used for SYNCHRONIZE and the exit code
//   elevated (install wait)       unelevated administrator)         not asked for by us    (query limited); a handle without the query
//                                                                                          right reads as success: the wait goes on
// hand-off pipe, made             client window (the signed-in      PIPE_ACCESS_DUPLEX,    creation: the creator gets what it asks
//   (\\.\pipe\brivel-handoff-     user: standard or an unelevated   FIRST_PIPE_INSTANCE,   for
//   and 32 hex digits)            administrator)                    one instance
// hand-off pipe, read             the elevated copy ("--op connect  kHandoffClient =       pipe DACL (handoffPipeSddl): the window's
//                                 --payload-pipe"): an elevated     GENERIC_READ           user and Administrators FR; nobody gets
//                                 admin, maybe another account                             writing or FILE_CREATE_PIPE_INSTANCE
// the elevated copy's process     client window                     the shell's handle;    GetProcessId and SYNCHRONIZE: its id is
//   (hand-off)                                                      not asked for by us    the one client the pipe hands input to
// Local\Brivel.Client.<user SID>  client window, the signed-in      kInstanceMutex =       the mutex's own descriptor
//   (one window per user and       user: the first start makes it,   SYNCHRONIZE |          (instanceMutexSddl): owned by the user,
//   session)                       a second (elevated or not) opens  READ_CONTROL           the user and SYSTEM GA; another account's
//                                                                                          mutex of the name is refused
// clang-format on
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
inline constexpr DWORD kServiceRestart = SERVICE_QUERY_STATUS | SERVICE_STOP | SERVICE_START;

// The elevated copy reads its input from the window's hand-off pipe and writes nothing to it.
inline constexpr DWORD kHandoffClient = GENERIC_READ;
inline constexpr DWORD kServerProcess = PROCESS_QUERY_LIMITED_INFORMATION;
inline constexpr DWORD kServerToken = TOKEN_QUERY;
// The pipe client's token while the service's thread impersonates it at identification level,
// opened as the service itself: its user and groups decide the client's share of the pipe.
inline constexpr DWORD kClientToken = TOKEN_QUERY;

inline constexpr DWORD kFileRead = GENERIC_READ;
// A file read once and removed through the same handle (the setup's preset).
inline constexpr DWORD kFileTake = GENERIC_READ | DELETE;
// The client's own logs: appended to, nothing else.
inline constexpr DWORD kClientLogAppend = FILE_APPEND_DATA;
inline constexpr DWORD kSecretCreate = GENERIC_WRITE;
inline constexpr DWORD kLogAppend = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
// Emptying a log in place (SetEndOfFile needs the right to write data), judged on the same handle.
inline constexpr DWORD kLogTruncate = FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;

// Reading what an entry is (attributes, links, owner, DACL) through a handle that does not follow
// links, and putting our DACL on it through the same handle.
inline constexpr DWORD kEntryInspect = READ_CONTROL | FILE_READ_ATTRIBUTES;
inline constexpr DWORD kEntryProtect = kEntryInspect | WRITE_DAC;
// The service's own token, to enable backup and restore: a folder planted with a DACL that shuts
// SYSTEM out must still be inspected and moved aside.
inline constexpr DWORD kOwnTokenAdjust = TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY;
// Renaming an entry that is not ours out of the way, through a handle to the entry itself.
inline constexpr DWORD kEntryMoveAside = DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
// Removing an entry through a handle to it (the client's logs beside the programs, on removal).
inline constexpr DWORD kEntryRemove = DELETE;
// Ending a user's client before its programs are replaced or removed: its image path, the end,
// and waiting for it.
inline constexpr DWORD kEndClient = PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE;

// Whether the user's window runs already: the claim only needs to exist (and its owner to be read).
inline constexpr DWORD kInstanceMutex = SYNCHRONIZE | READ_CONTROL;

inline constexpr REGSAM kServiceKeyRead = KEY_QUERY_VALUE;
inline constexpr REGSAM kUserKeyRead = KEY_QUERY_VALUE;
inline constexpr REGSAM kUserKeyWrite = KEY_SET_VALUE;
// What RegGetValue opens the key with.
inline constexpr REGSAM kTestingSwitchRead = KEY_QUERY_VALUE;
// The organisation's policy: its values, and the watch on it (or on its parent).
inline constexpr REGSAM kPolicyKeyRead = KEY_QUERY_VALUE;
inline constexpr REGSAM kPolicyKeyWatch = KEY_NOTIFY;
inline constexpr DWORD kSecretFileRead = GENERIC_READ;
// What the diagnostics report says of the service: how it is registered and whether it runs.
inline constexpr DWORD kServiceReport = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS;
// The report BrivelSvc --report writes, made anew; DELETE to take it back through the same handle
// when it did not land where it was asked to.
inline constexpr DWORD kReportCreate = GENERIC_WRITE | DELETE;

}  // namespace brivel::platform::access
