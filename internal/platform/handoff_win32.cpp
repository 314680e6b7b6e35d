// The hand-off pipe: one instance, one line, one client process, checked by its process id.
#include "platform/handoff_win32.h"

#include <algorithm>
#include <functional>

#include "common/strings.h"
#include "platform/security_win32.h"
#include "platform/system.h"

namespace brivel::platform {
namespace {

using win32::UniqueHandle;
using Clock = std::chrono::steady_clock;

constexpr DWORD kOpenMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED;
constexpr DWORD kPipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS;

// What ended a wait for an operation on the pipe.
enum class Waited { Done, ProcessEnded, Stopped, TimedOut };

Error waitError(Waited w) {
    switch (w) {
        case Waited::ProcessEnded: return Error("the program ended before it took its input");
        case Waited::Stopped: return Error("stopped before the program took its input");
        default: return Error("the program did not take its input in time", ERROR_SEM_TIMEOUT);
    }
}

class Waiter {
public:
    Waiter(HANDLE pipe, HANDLE process, Clock::time_point deadline, const std::stop_token& stop)
        : pipe_(pipe),
          process_(process),
          deadline_(deadline),
          io_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          stopped_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          onStop_(stop, [this] { SetEvent(stopped_.get()); }) {}

    bool ready() const { return io_ && stopped_; }

    // A fresh OVERLAPPED on the operation event.
    OVERLAPPED start() {
        OVERLAPPED ov{};
        ov.hEvent = io_.get();
        ResetEvent(ov.hEvent);
        return ov;
    }

    // Waits for the pending operation, the process's end (when watched), stop or the deadline.
    // Never returns while the kernel may still write into ov.
    Waited wait(OVERLAPPED& ov, bool watchProcess) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        const DWORD timeout = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 0x7FFFFFFF));
        HANDLE waits[3] = {ov.hEvent, stopped_.get(), process_};
        const DWORD w = WaitForMultipleObjects(watchProcess ? 3 : 2, waits, FALSE, timeout);
        if (w == WAIT_OBJECT_0) return Waited::Done;
        CancelIoEx(pipe_, &ov);
        DWORD ignored = 0;
        GetOverlappedResult(pipe_, &ov, &ignored, TRUE);
        if (w == WAIT_OBJECT_0 + 1) return Waited::Stopped;
        if (w == WAIT_OBJECT_0 + 2) return Waited::ProcessEnded;
        return Waited::TimedOut;
    }

private:
    HANDLE pipe_;
    HANDLE process_;
    Clock::time_point deadline_;
    UniqueHandle io_;
    UniqueHandle stopped_;
    std::stop_callback<std::function<void()>> onStop_;
};

}  // namespace

std::string handoffPipeSddl(const std::string& userSid) {
    return "D:P(A;;FR;;;" + userSid + ")(A;;FR;;;BA)";
}

Result<HandoffPipe> HandoffPipe::Create(const std::string& namePrefix) {
    uint8_t raw[16];
    if (auto r = RandomBytes(raw, sizeof raw); !r) return Fail(r.error());
    std::string name = namePrefix + HexLower(raw, sizeof raw);
    auto sid = security::currentUserSid();
    if (!sid) return Fail(sid.error());
    auto sd = security::DescriptorFromSddl(handoffPipeSddl(*sid));
    if (!sd) return Fail(sd.error());
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd->get(), FALSE};
    // No buffers: the write ends when the client has read the line.
    UniqueHandle pipe(CreateNamedPipeW(win32::Widen(name).c_str(), kOpenMode, kPipeMode, 1, 0, 0, 0, &sa));
    if (!pipe) return Fail(Wrap("create " + name, LastOsError()));
    return HandoffPipe(std::move(name), std::move(pipe));
}

Result<void> HandoffPipe::handTo(HANDLE process, std::string_view line, std::chrono::milliseconds limit,
                                 std::stop_token stop) {
    const DWORD pid = GetProcessId(process);
    if (pid == 0) return Fail(LastOsError());
    Waiter waiter(pipe_.get(), process, Clock::now() + limit, stop);
    if (!waiter.ready()) return Fail(LastOsError());
    HANDLE pipe = pipe_.get();

    // Another program of the user may find the name and connect first: it is turned away, and the
    // pipe waits again for the one process it was made for.
    for (;;) {
        OVERLAPPED ov = waiter.start();
        if (!ConnectNamedPipe(pipe, &ov)) {
            const DWORD err = GetLastError();
            if (err == ERROR_IO_PENDING) {
                if (const Waited w = waiter.wait(ov, true); w != Waited::Done) return Fail(waitError(w));
                DWORD ignored = 0;
                if (!GetOverlappedResult(pipe, &ov, &ignored, FALSE)) {
                    const DWORD done = GetLastError();
                    if (done != ERROR_NO_DATA && done != ERROR_BROKEN_PIPE) return Fail(OsError(done));
                    DisconnectNamedPipe(pipe);  // came and went
                    continue;
                }
            } else if (err == ERROR_NO_DATA) {
                DisconnectNamedPipe(pipe);
                continue;
            } else if (err != ERROR_PIPE_CONNECTED) {
                return Fail(OsError(err));
            }
        }
        ULONG client = 0;
        if (GetNamedPipeClientProcessId(pipe, &client) && client == pid) break;
        // Anyone else who could open the pipe (a program of the same user) gets nothing.
        DisconnectNamedPipe(pipe);
        if (WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return Fail(waitError(Waited::ProcessEnded));
    }

    std::string bytes(line);
    bytes += '\n';
    OVERLAPPED ov = waiter.start();
    DWORD put = 0;
    if (!WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), &put, &ov)) {
        if (GetLastError() != ERROR_IO_PENDING) return Fail(LastOsError());
        if (const Waited w = waiter.wait(ov, true); w != Waited::Done) return Fail(waitError(w));
        if (!GetOverlappedResult(pipe, &ov, &put, FALSE)) return Fail(LastOsError());
    }
    if (put != bytes.size()) return Fail(OsError(ERROR_NO_DATA));

    // The client closes its end once it has the line (its end's close, or its process's end, ends
    // this read), so closing ours afterwards can lose nothing it has not read.
    char ignored = 0;
    ov = waiter.start();
    DWORD got = 0;
    if (!ReadFile(pipe, &ignored, 1, &got, &ov) && GetLastError() == ERROR_IO_PENDING) {
        if (const Waited w = waiter.wait(ov, false); w != Waited::Done) return Fail(waitError(w));
    }
    return {};
}

}  // namespace brivel::platform
