// Named pipes with overlapped I/O: the service's listener and the client's dialer.
#include "platform/pipe.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "common/mutex.h"
#include "common/strings.h"
#include "platform/access_win32.h"
#include "platform/pipe_win32_internal.h"
#include "platform/security_win32.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {
namespace {

using win32::UniqueHandle;
using win32::UniqueLocal;
using win32::Widen;

// Carries byte streams over local named pipes with overlapped I/O, so a blocked call can be ended
// by a deadline or another thread. Listen checks that the name is free, creates the first instance
// and stores it in the listener; accept takes that one or creates another, waits for a client and
// moves the instance into a PipeConn. Dial opens the client's end, retrying until its time-out,
// and yields the same class. Reads and writes left pending finish in complete. The close methods
// only set a flag and an event; the handles are released with their owners.
constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

Error timeoutError() {
    return Error("i/o timeout", ERROR_SEM_TIMEOUT);
}

// The client's account from its token, seen at identification level: the thread takes the
// client's token only for as long as it takes to open it. A client that dialled with
// SECURITY_ANONYMOUS leaves an anonymous token that cannot be opened; it stays unidentified.
void identifyClient(HANDLE pipe, PeerIdentity& id) {
    if (!ImpersonateNamedPipeClient(pipe)) return;
    UniqueHandle token;
    // OpenAsSelf: the service's own token is checked against the client token's DACL, which grants
    // SYSTEM; an identification-level token could not be used for that check itself.
    const BOOL opened = OpenThreadToken(GetCurrentThread(), access::kClientToken, TRUE, token.put());
    // A thread that cannot drop the client's identity must not serve anyone after it.
    if (!RevertToSelf()) std::abort();
    if (opened) judgeClientToken(token.get(), id);
}

}  // namespace

void judgeClientToken(HANDLE token, PeerIdentity& id) {
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;
    DWORD len = 0;
    if (!GetTokenInformation(token, TokenImpersonationLevel, &level, sizeof level, &len) ||
        level < SecurityIdentification)
        return;
    auto user = security::tokenInformation(token, TokenUser);
    if (!user) return;
    PSID sid = reinterpret_cast<const TOKEN_USER*>(user->data())->User.Sid;
    if (IsWellKnownSid(sid, WinAnonymousSid)) return;
    const std::string text = security::sidText(sid);
    if (text == "?") return;
    id.user = text;
    // Administrators counts only as an enabled group: a UAC-filtered token holds it deny-only.
    id.privileged = security::tokenIsLocalSystem(token).value_or(false) ||
                    security::tokenHasAdministratorsEnabled(token).value_or(false);
}

namespace {

class PipeConn final : public Conn {
public:
    PipeConn(UniqueHandle pipe, bool serverSide)
        : pipe_(std::move(pipe)),
          readEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          writeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          cancelEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          serverSide_(serverSide) {}

    // A read that finishes at once never looks at the deadline; only a pending one goes through
    // complete. The other end closing and a local close() during the wait both come back as 0
    // bytes, while a time-out stays an error.
    Result<size_t> read(char* buf, size_t n) override {
        if (closed_) return size_t{0};
        OVERLAPPED ov{};
        ov.hEvent = readEvent_.get();
        ResetEvent(ov.hEvent);
        DWORD got = 0;
        // ReadFile takes a 32-bit count. Without the cap of 256 MiB, a 4 GiB request would be cast
        // to 0.
        const DWORD want = static_cast<DWORD>(n > 0x10000000 ? 0x10000000 : n);
        if (ReadFile(pipe_.get(), buf, want, &got, &ov)) return size_t{got};
        const DWORD err = GetLastError();
        if (err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED || err == ERROR_NO_DATA) return size_t{0};
        if (err != ERROR_IO_PENDING) return Fail(OsError(err));
        auto r = complete(ov, got);
        if (!r) {
            const DWORD code = r.error().code;
            if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED || code == ERROR_OPERATION_ABORTED)
                return size_t{0};
            return Fail(r.error());
        }
        return size_t{got};
    }

    Result<void> writeAll(std::string_view data) override {
        if (closed_) return Fail(OsError(ERROR_NO_DATA));
        size_t off = 0;
        while (off < data.size()) {
            OVERLAPPED ov{};
            ov.hEvent = writeEvent_.get();
            ResetEvent(ov.hEvent);
            DWORD put = 0;
            // Capped for the same 32-bit count: 600 MiB goes out as 256, 256 and 88 MiB when each
            // write completes in full.
            const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - off, 0x10000000));
            if (!WriteFile(pipe_.get(), data.data() + off, chunk, &put, &ov)) {
                const DWORD err = GetLastError();
                if (err != ERROR_IO_PENDING) return Fail(OsError(err));
                if (auto r = complete(ov, put); !r) return Fail(r.error());
            }
            // Without this, a write that succeeds but moves nothing would repeat forever.
            if (put == 0) return Fail(OsError(ERROR_NO_DATA));
            off += put;
        }
        return {};
    }

    void setDeadline(Clock::time_point deadline) override { deadline_.store(deadline); }

    // The event is manual-reset and is not reset anywhere, so it ends a pending read and a pending
    // write alike.
    void close() override {
        closed_ = true;
        SetEvent(cancelEvent_.get());
    }

    Result<uint32_t> peerProcessId() override {
        ULONG pid = 0;
        const BOOL ok = serverSide_ ? GetNamedPipeClientProcessId(pipe_.get(), &pid)
                                    : GetNamedPipeServerProcessId(pipe_.get(), &pid);
        if (!ok) return Fail(LastOsError());
        return static_cast<uint32_t>(pid);
    }

    PeerIdentity peerIdentity() override {
        PeerIdentity id;
        if (!serverSide_) return id;  // a server's identity is judged by its process (ipcclient)
        ULONG pid = 0;
        if (GetNamedPipeClientProcessId(pipe_.get(), &pid)) id.pid = static_cast<uint32_t>(pid);
        identifyClient(pipe_.get(), id);
        return id;
    }

private:
    // Waits for a pending operation, the deadline or close(); never returns while the kernel
    // may still write into ov.
    Result<void> complete(OVERLAPPED& ov, DWORD& transferred) {
        DWORD timeout = INFINITE;
        const auto deadline = deadline_.load();
        if (deadline != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A deadline already past becomes a wait of 0, which still collects an operation that
            // has finished. The upper cap keeps a long wait from reaching the value of INFINITE.
            timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
        }
        HANDLE waits[2] = {ov.hEvent, cancelEvent_.get()};
        // If both events are set the lower index wins, so a finished operation is reported rather
        // than cancelled.
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeout);
        if (w == WAIT_OBJECT_0) {
            if (!GetOverlappedResult(pipe_.get(), &ov, &transferred, FALSE)) return Fail(LastOsError());
            return {};
        }
        CancelIoEx(pipe_.get(), &ov);
        // CancelIoEx only asks for the cancel. Waiting here (TRUE) keeps ov and the caller's
        // buffer in place until the kernel has finished with both.
        const BOOL done = GetOverlappedResult(pipe_.get(), &ov, &transferred, TRUE);
        if (done && transferred > 0) return {};  // finished just before the cancel took effect
        if (w == WAIT_TIMEOUT) return Fail(timeoutError());
        return Fail(OsError(ERROR_OPERATION_ABORTED));
    }

    UniqueHandle pipe_;
    UniqueHandle readEvent_;
    UniqueHandle writeEvent_;
    UniqueHandle cancelEvent_;
    std::atomic<Clock::time_point> deadline_{Clock::time_point::max()};
    std::atomic<bool> closed_{false};
    bool serverSide_;
};

// Keeps the inner code, because Listen tests for ERROR_ACCESS_DENIED after the text has been
// wrapped.
Error pathError(const std::string& name, const Error& inner) {
    return Error("open " + name + ": " + inner.message, inner.code);
}

// Many threads accept at once: each call makes (or takes) an instance of its own and waits for a
// client on it, so there are as many instances as waiting threads and busy connections.
class PipeListener final : public Listener {
public:
    PipeListener(std::string name, UniqueLocal sd, const ListenOptions& options)
        : name_(std::move(name)),
          wname_(Widen(name_)),
          sd_(std::move(sd)),
          maxInstances_(options.maxInstances == 0 ? PIPE_UNLIMITED_INSTANCES : options.maxInstances),
          bufferBytes_(options.bufferBytes),
          closeEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    // Each call works on an instance that no other thread holds. A failure closes it when inst
    // goes out of scope; success moves it into the PipeConn, so the next accept needs another.
    Result<std::unique_ptr<Conn>> accept() override {
        if (closed_) return Fail("listener closed");
        UniqueHandle inst = takeFirst();
        if (!inst) {
            auto made = createInstance(false);
            if (!made) return Fail(made.error());
            inst = std::move(*made);
        }
        // The event belongs to this call: with several threads waiting, a shared one would wake
        // the wrong thread.
        UniqueHandle connectEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!connectEvent) return Fail(LastOsError());
        for (;;) {
            if (closed_) return Fail("listener closed");
            OVERLAPPED ov{};
            ov.hEvent = connectEvent.get();
            ResetEvent(ov.hEvent);
            if (!ConnectNamedPipe(inst.get(), &ov)) {
                const DWORD err = GetLastError();
                if (err == ERROR_NO_DATA) {
                    // The client came and went before we saw it: the instance is used again.
                    DisconnectNamedPipe(inst.get());
                    continue;
                }
                if (err == ERROR_IO_PENDING) {
                    HANDLE waits[2] = {ov.hEvent, closeEvent_.get()};
                    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
                    DWORD ignored = 0;
                    if (w != WAIT_OBJECT_0) {
                        CancelIoEx(inst.get(), &ov);
                        // ov lives in this stack frame, so the cancelled connect must end before
                        // the function returns.
                        GetOverlappedResult(inst.get(), &ov, &ignored, TRUE);
                        return Fail("listener closed");
                    }
                    if (!GetOverlappedResult(inst.get(), &ov, &ignored, FALSE)) {
                        const DWORD done = GetLastError();
                        if (done == ERROR_NO_DATA || done == ERROR_BROKEN_PIPE) {
                            DisconnectNamedPipe(inst.get());
                            continue;
                        }
                        return Fail(OsError(done));
                    }
                } else if (err != ERROR_PIPE_CONNECTED) {
                    // ERROR_PIPE_CONNECTED is not a failure: the client arrived after the instance
                    // was created but before ConnectNamedPipe, and is served like the others.
                    return Fail(OsError(err));
                }
            }
            return std::unique_ptr<Conn>(std::make_unique<PipeConn>(std::move(inst), true));
        }
    }

    // The flag stops accepts that have yet to begin, and the manual-reset event releases all
    // threads already waiting. An accept that passed the flag check just before still finds the
    // event set.
    void close() override {
        closed_ = true;
        SetEvent(closeEvent_.get());
    }

    void setFirst(UniqueHandle h) EXCLUDES(firstMu_) {
        MutexLock lock(firstMu_);
        first_ = std::move(h);
    }

    Result<UniqueHandle> createInstance(bool first) {
        SECURITY_ATTRIBUTES sa{sizeof(sa), sd_.get(), FALSE};
        DWORD open = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
        if (first) open |= FILE_FLAG_FIRST_PIPE_INSTANCE;
        UniqueHandle h(
            CreateNamedPipeW(wname_.c_str(), open, kPipeMode, maxInstances_, bufferBytes_, bufferBytes_, 0, &sa));
        if (!h) return Fail(pathError(name_, LastOsError()));
        return h;
    }

private:
    UniqueHandle takeFirst() EXCLUDES(firstMu_) {
        MutexLock lock(firstMu_);
        return std::move(first_);
    }

    std::string name_;
    std::wstring wname_;
    UniqueLocal sd_;
    DWORD maxInstances_;
    DWORD bufferBytes_;
    Mutex firstMu_;
    UniqueHandle first_ GUARDED_BY(firstMu_);  // made by Listen, handed to the first accept
    UniqueHandle closeEvent_;
    std::atomic<bool> closed_{false};
};

// A server that answers on the name means it is taken. Real Windows refuses the first instance
// by itself (FILE_FLAG_FIRST_PIPE_INSTANCE); Wine does not, so ask first. A name whose every
// instance is busy is waited for briefly: a live server frees one or makes another, a pipe whose
// server is gone (a client still holding its end) never does.
bool serverAlive(const std::wstring& wname) {
    UniqueHandle h(CreateFileW(wname.c_str(), access::kPipeClient, 0, nullptr, OPEN_EXISTING,
                               SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
    if (h) return true;
    if (GetLastError() != ERROR_PIPE_BUSY) return false;
    return WaitNamedPipeW(wname.c_str(), 1000) != FALSE;
}

}  // namespace

// Fails closed: an unreadable descriptor, a missing expected one or one without a DACL gives
// false, and then both the owner and the DACL must match. owner and dacl point into sd, so hold
// may free it only after the comparison.
bool PipeIsOurs(HANDLE instance, PSECURITY_DESCRIPTOR expected) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(instance, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                        nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return false;
    UniqueLocal hold(sd);
    BOOL present = FALSE, defaulted = FALSE;
    PACL want = nullptr;
    if (!expected || !GetSecurityDescriptorDacl(expected, &present, &want, &defaulted) || !present) return false;
    return security::OwnerTrusted(owner, security::Self::DefaultOwner) && security::SameDacl(dacl, want);
}

Result<std::unique_ptr<Listener>> Listen(const std::string& name, const ListenOptions& options) {
    const std::wstring wname = Widen(name);
    if (serverAlive(wname)) return Fail(pathError(name, OsError(ERROR_ACCESS_DENIED)));
    UniqueLocal sd;
    if (!options.sddl.empty()) {
        PSECURITY_DESCRIPTOR raw = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(options.sddl).c_str(), SDDL_REVISION_1, &raw,
                                                                  nullptr))
            return Fail(pathError(name, LastOsError()));
        sd.reset(raw);
    }
    // Borrowed before the move below empties sd. The listener then owns the descriptor, so the
    // pointer is good as long as the listener lives.
    PSECURITY_DESCRIPTOR expected = sd.get();
    auto listener = std::make_unique<PipeListener>(name, std::move(sd), options);
    auto first = listener->createInstance(true);
    if (!first && first.error().code == ERROR_ACCESS_DENIED && expected) {
        // The name outlived its server: a client still holds its end of an earlier run's pipe.
        // Served again only when that pipe is ours (owner SYSTEM or Administrators, our DACL);
        // anyone else's pipe keeps the name, and this start fails.
        if (auto again = listener->createInstance(false); again && PipeIsOurs(again->get(), expected))
            first = std::move(again);
    }
    if (!first) return Fail(first.error());
    listener->setFirst(std::move(*first));
    return std::unique_ptr<Listener>(std::move(listener));
}

Result<std::unique_ptr<Conn>> Dial(const std::string& name, std::chrono::milliseconds timeout, DialWait wait,
                                   DialAccess rights) {
    const std::wstring wname = Widen(name);
    const DWORD desired = rights == DialAccess::ReadOnly ? access::kHandoffClient : access::kPipeClient;
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        UniqueHandle h(CreateFileW(wname.c_str(), desired, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
        if (h) return std::unique_ptr<Conn>(std::make_unique<PipeConn>(std::move(h), false));
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND && wait == DialWait::ForFreeInstance) return Fail(OsError(err));
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Fail(timeoutError());
        if (err == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(wname.c_str(), static_cast<DWORD>(std::min<long long>(left, 250)));
        } else if (err == ERROR_FILE_NOT_FOUND) {
            Sleep(static_cast<DWORD>(std::min<long long>(left, 20)));  // the server is not there yet
        } else {
            return Fail(OsError(err));
        }
    }
}

}  // namespace brivel::platform

namespace brivel::platform {

// Takes over the handle, which must be open for overlapped I/O or deadlines and close() could not
// end a blocked call. serverSide must name our own end, since peerProcessId uses it to choose
// which process to ask for.
std::unique_ptr<Conn> WrapPipeHandle(win32::UniqueHandle pipe, bool serverSide) {
    return std::make_unique<PipeConn>(std::move(pipe), serverSide);
}

bool IsTimeout(const Error& e) {
    return e.code == ERROR_SEM_TIMEOUT;
}

}  // namespace brivel::platform
