// Child processes on Windows: explicit handle inheritance, overlapped output pipes, kill and wait.
#include "platform/process.h"

#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>

#include "common/mutex.h"
#include "common/scope_exit.h"
#include "platform/pipe_win32_internal.h"
#include "platform/system.h"
#include "platform/win32_util.h"

namespace brivel::platform {
namespace {

// The pipes that carry a child's output: SYSTEM and Administrators only.
constexpr const char* kChildPipeSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

using win32::Narrow;
using win32::UniqueHandle;
using win32::UniqueLocal;
using win32::Widen;

// Handles become inheritable only inside this lock, so two threads starting children at the same
// moment never leak each other's pipe ends (which would keep a pipe open after its child exits).
Mutex& spawnMutex() {
    static Mutex m;
    return m;
}

// Every child joins one job that is killed when this process ends, whichever way it ends: a
// service that crashes must not leave an orphaned core behind to clash with the next one. No child
// may leave the job (no breakaway), so nothing it starts outlives the service either.
HANDLE childJob() {
    static HANDLE job = [] {
        UniqueHandle j(CreateJobObjectW(nullptr, nullptr));
        if (j) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (!SetInformationJobObject(j.get(), JobObjectExtendedLimitInformation, &info, sizeof info)) j.reset();
        }
        return j.release();  // kept open for the process's life: closing it would kill the children
    }();
    return job;
}

class PipeStream final : public ReadStream {
public:
    explicit PipeStream(std::unique_ptr<Conn> conn) : conn_(std::move(conn)) {}
    Result<size_t> read(char* buf, size_t n) override { return conn_->read(buf, n); }
    void cancel() override { conn_->close(); }

private:
    std::unique_ptr<Conn> conn_;
};

struct OutputPipe {
    std::unique_ptr<ReadStream> reader;
    UniqueHandle childEnd;
    UniqueHandle followEnd;  // the reading end again, for Child::follow's own overlapped reads
};

Result<OutputPipe> makeOutputPipe() {
    static std::atomic<uint64_t> counter{0};
    uint8_t salt[8] = {};
    IgnoreError(RandomBytes(salt, sizeof salt), "the counter alone keeps the names apart; the salt only hides them");
    uint64_t s = 0;
    for (uint8_t b : salt) s = (s << 8) | b;
    const std::wstring name = L"\\\\.\\pipe\\brivel-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(counter.fetch_add(1)) + L"-" + std::to_wstring(s);
    // One instance, ours from the start, that only SYSTEM and Administrators may open: nobody
    // else can take the child's end before us or read what the core prints.
    static const UniqueLocal sd = [] {
        PSECURITY_DESCRIPTOR raw = nullptr;
        ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(kChildPipeSddl).c_str(), SDDL_REVISION_1, &raw,
                                                             nullptr);
        return UniqueLocal(raw);
    }();
    if (!sd) return Fail(OsError(ERROR_INVALID_SECURITY_DESCR));
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    UniqueHandle read(
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                         PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, &sa));
    if (!read) return Fail(LastOsError());
    UniqueHandle write(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!write) return Fail(LastOsError());
    OutputPipe p;
    HANDLE again = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), read.get(), GetCurrentProcess(), &again, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return Fail(LastOsError());
    p.followEnd = UniqueHandle(again);
    p.reader = std::make_unique<PipeStream>(WrapPipeHandle(std::move(read), true));
    p.childEnd = std::move(write);
    return p;
}

Result<UniqueHandle> openNul(DWORD access) {
    UniqueHandle h(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h) return Fail(LastOsError());
    return h;
}

std::wstring environmentBlock(const std::vector<std::pair<std::string, std::string>>& extra) {
    // Names compare without regard to case on Windows; later entries replace earlier ones.
    std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> vars(
        [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
    if (wchar_t* env = GetEnvironmentStringsW()) {
        for (const wchar_t* p = env; *p; p += wcslen(p) + 1) {
            std::wstring entry(p);
            const size_t eq = entry.find(L'=', 1);  // "=C:=C:\x" style entries start with '='
            if (eq == std::wstring::npos) continue;
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
        FreeEnvironmentStringsW(env);
    }
    for (const auto& [k, v] : extra) vars[Widen(k)] = Widen(v);
    std::wstring block;
    for (const auto& [k, v] : vars) {
        block += k;
        block += L'=';
        block += v;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A job of the child's own, inside childJob(): ended with the child's handle, and by terminate().
Result<UniqueHandle> groupJob() {
    UniqueHandle j(CreateJobObjectW(nullptr, nullptr));
    if (!j) return Fail(Wrap("CreateJobObject", LastOsError()));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j.get(), JobObjectExtendedLimitInformation, &info, sizeof info))
        return Fail(Wrap("SetInformationJobObject", LastOsError()));
    return j;
}

// One output pipe as Child::follow reads it: at most one overlapped read in flight, whose event
// is one of the handles the follow waits on.
struct FollowedPipe {
    static constexpr DWORD kChunk = 65536;
    UniqueHandle pipe;
    UniqueHandle event;
    OVERLAPPED ov{};
    std::unique_ptr<char[]> buf;
    bool reading = false;
    bool ended = true;

    explicit FollowedPipe(UniqueHandle h) : pipe(std::move(h)) {
        if (!pipe) return;
        event = UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        buf = std::make_unique<char[]>(kChunk);
        ended = !event;
    }
    ~FollowedPipe() { giveUp(); }

    // Hands over what is there and leaves a read in flight, or finds the end.
    void pump(int stream, const OutputSink& sink) {
        while (!ended && !reading) {
            ov = OVERLAPPED{};
            ov.hEvent = event.get();
            ResetEvent(event.get());
            if (!ReadFile(pipe.get(), buf.get(), kChunk, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
                ended = true;  // the child's end is closed (or the pipe failed): either way, its end
                return;
            }
            reading = true;
            collect(stream, sink);
        }
    }
    // Takes the result of the read in flight, if it has completed.
    void collect(int stream, const OutputSink& sink) {
        if (!reading) return;
        DWORD got = 0;
        if (GetOverlappedResult(pipe.get(), &ov, &got, FALSE)) {
            reading = false;
            if (got > 0) sink(stream, std::string_view(buf.get(), got));
            return;
        }
        if (GetLastError() == ERROR_IO_INCOMPLETE) return;
        reading = false;
        ended = true;
    }
    void giveUp() {
        if (reading) {
            DWORD got = 0;
            CancelIoEx(pipe.get(), &ov);
            GetOverlappedResult(pipe.get(), &ov, &got, TRUE);  // the buffer must outlive the read
            reading = false;
        }
        ended = true;
    }
};

class WinChild final : public Child {
public:
    WinChild(UniqueHandle process, uint32_t pid, OutputPipe out, OutputPipe err, UniqueHandle group)
        : process_(std::move(process)),
          pid_(pid),
          out_(std::move(out.reader)),
          err_(std::move(err.reader)),
          group_(std::move(group)),
          followed_{FollowedPipe(std::move(out.followEnd)), FollowedPipe(std::move(err.followEnd))} {}

    uint32_t pid() const override { return pid_; }
    ReadStream* stdoutStream() override { return out_.get(); }
    ReadStream* stderrStream() override { return err_.get(); }

    Result<uint32_t> wait() override {
        if (WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) return Fail(LastOsError());
        return exitCode();
    }

    Result<void> terminate(uint32_t exitCode) override {
        if (group_) {
            if (!TerminateJobObject(group_.get(), exitCode)) return Fail(LastOsError());
            return {};
        }
        if (!TerminateProcess(process_.get(), exitCode)) return Fail(LastOsError());
        return {};
    }

    ChildProgress follow(const OutputSink& sink, FollowUntil until, std::chrono::milliseconds limit, TimeSource& time,
                         std::stop_token stop) override {
        const bool timed = limit != kFollowForever;
        const auto deadline = timed ? time.now() + limit : TimeSource::TimePoint{};
        for (;;) {
            for (int i = 0; i < 2; ++i) followed_[i].pump(i + 1, sink);
            if (!exit_ && WaitForSingleObject(process_.get(), 0) != WAIT_TIMEOUT) exit_ = exitCode();
            const ChildProgress now = progress();
            if (until == FollowUntil::Exit ? now.exit.has_value() : now.outputEnded) return now;
            if (stop.stop_requested()) return now;
            DWORD waitMs = INFINITE;
            if (timed) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - time.now());
                if (left.count() <= 0) return now;
                waitMs = static_cast<DWORD>(std::min<int64_t>(left.count(), 0x7fffffff));
            }
            // A stop token is looked at in slices, as the clock's own sleeps do (no stop callback:
            // see time_source.cpp).
            if (stop.stop_possible()) waitMs = std::min<DWORD>(waitMs, 100);
            HANDLE handles[3];
            DWORD n = 0;
            if (!exit_) handles[n++] = process_.get();
            for (auto& p : followed_)
                if (p.reading) handles[n++] = p.event.get();
            if (n == 0) return now;  // nothing left that could change
            if (WaitForMultipleObjects(n, handles, FALSE, waitMs) == WAIT_FAILED) {
                abandonOutput();
                if (!exit_) exit_ = wait();
                continue;
            }
            for (int i = 0; i < 2; ++i) followed_[i].collect(i + 1, sink);
        }
    }

    void abandonOutput() override {
        for (auto& p : followed_) p.giveUp();
    }

private:
    Result<uint32_t> exitCode() {
        DWORD code = 0;
        if (!GetExitCodeProcess(process_.get(), &code)) return Fail(LastOsError());
        return static_cast<uint32_t>(code);
    }
    ChildProgress progress() const {
        ChildProgress p;
        p.exit = exit_;
        p.outputEnded = followed_[0].ended && followed_[1].ended;
        return p;
    }

    UniqueHandle process_;
    uint32_t pid_;
    std::unique_ptr<ReadStream> out_;
    std::unique_ptr<ReadStream> err_;
    UniqueHandle group_;  // with ownJob
    FollowedPipe followed_[2];
    std::optional<Result<uint32_t>> exit_;  // once follow has seen it
};

class SystemProcessLauncher final : public ProcessLauncher {
public:
    LaunchResult launch(const LaunchSpec& plan) override {
        auto pipeFail = [](const Error& e) { return tl::unexpected<LaunchError>(LaunchError{e, true}); };
        auto startFail = [](const Error& e) { return tl::unexpected<LaunchError>(LaunchError{e, false}); };
        auto nulIn = openNul(GENERIC_READ);
        if (!nulIn) return pipeFail(nulIn.error());
        OutputPipe outPipe, errPipe;
        UniqueHandle nulOut;
        auto childOutput = [&](Stdio mode, OutputPipe& pipe) -> Result<HANDLE> {
            if (mode == Stdio::Pipe) {
                auto p = makeOutputPipe();
                if (!p) return Fail(p.error());
                pipe = std::move(*p);
                return pipe.childEnd.get();
            }
            if (!nulOut) {
                auto n = openNul(GENERIC_WRITE);
                if (!n) return Fail(n.error());
                nulOut = std::move(*n);
            }
            return nulOut.get();
        };
        auto hOut = childOutput(plan.out, outPipe);
        if (!hOut) return pipeFail(hOut.error());
        auto hErr = childOutput(plan.err, errPipe);
        if (!hErr) return pipeFail(hErr.error());

        std::wstring cmdline = Widen(BuildCommandLine(plan.exe, plan.args));
        const std::wstring exe = Widen(plan.exe);
        const std::wstring cwd = Widen(plan.cwd);
        std::wstring envBlock;
        if (!plan.env.empty()) envBlock = environmentBlock(plan.env);

        HANDLE inherit[3] = {nulIn->get(), *hOut, *hErr};
        size_t nInherit = 3;
        if (inherit[2] == inherit[1]) nInherit = 2;

        SIZE_T attrSize = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
        std::vector<char> attrBuf(attrSize);
        auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
        if (!InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize)) return startFail(LastOsError());
        ScopeExit freeAttrs([&] { DeleteProcThreadAttributeList(attrs); });
        if (!UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit, nInherit * sizeof(HANDLE),
                                       nullptr, nullptr))
            return startFail(LastOsError());

        STARTUPINFOEXW si{};
        si.StartupInfo.cb = sizeof(si);
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = inherit[0];
        si.StartupInfo.hStdOutput = inherit[1];
        si.StartupInfo.hStdError = inherit[2];
        si.lpAttributeList = attrs;
        PROCESS_INFORMATION pi{};
        // Suspended until it is in the job: it runs no instruction outside it. Every child is a
        // console program whose output, if any, goes to a pipe or nowhere: started without a
        // console window, so a service (which has no console) does not give each poll of the CLI a
        // new console host, and a setup step or a firewall call does not flash one on the desktop.
        DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | CREATE_NO_WINDOW;
        if (!envBlock.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
        {
            MutexLock lock(spawnMutex());
            for (size_t i = 0; i < nInherit; ++i)
                SetHandleInformation(inherit[i], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
            const BOOL ok = CreateProcessW(exe.c_str(), cmdline.data(), nullptr, nullptr, TRUE, flags,
                                           envBlock.empty() ? nullptr : envBlock.data(),
                                           cwd.empty() ? nullptr : cwd.c_str(), &si.StartupInfo, &pi);
            const DWORD err = GetLastError();
            for (size_t i = 0; i < nInherit; ++i) SetHandleInformation(inherit[i], HANDLE_FLAG_INHERIT, 0);
            if (!ok) return startFail(OsError(err));
        }
        UniqueHandle process(pi.hProcess);
        UniqueHandle thread(pi.hThread);
        HANDLE job = childJob();
        if (!job || !AssignProcessToJobObject(job, process.get())) {
            // Named, since the system's text alone does not tell which step failed.
            const Error e = Wrap("AssignProcessToJobObject", job ? LastOsError() : OsError(ERROR_INVALID_HANDLE));
            TerminateProcess(process.get(), 1);
            return startFail(e);
        }
        UniqueHandle group;
        if (plan.ownJob) {
            // Nested in the job above, so the service's end still ends it.
            auto g = groupJob();
            if (!g || !AssignProcessToJobObject(g->get(), process.get())) {
                const Error e = g ? Wrap("AssignProcessToJobObject", LastOsError()) : g.error();
                TerminateProcess(process.get(), 1);
                return startFail(e);
            }
            group = std::move(*g);
        }
        if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
            const Error e = Wrap("ResumeThread", LastOsError());
            TerminateProcess(process.get(), 1);
            return startFail(e);
        }
        // Our copies of the child's ends go now, so the readers see the end when the child exits.
        return LaunchResult(std::make_unique<WinChild>(std::move(process), pi.dwProcessId, std::move(outPipe),
                                                       std::move(errPipe), std::move(group)));
    }

    void waitExit(uint32_t pid, std::chrono::milliseconds timeout) override {
        UniqueHandle h(OpenProcess(SYNCHRONIZE, FALSE, pid));
        if (!h) return;
        WaitForSingleObject(h.get(), static_cast<DWORD>(timeout.count()));
    }
};

}  // namespace

ProcessLauncher& SystemLauncher() {
    static SystemProcessLauncher launcher;
    return launcher;
}

}  // namespace brivel::platform
