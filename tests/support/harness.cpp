// Harness for end-to-end tests of the real programs (under Wine, or natively for the
// platform-neutral builds).
#include "support/harness.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/codec.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "support/wait.h"

namespace brivel::testing {

// Falls back to the working directory when the path of the running executable cannot be had, so
// callers always get something to join a file name to.
std::string BinDir() {
    auto p = platform::ExecutablePath();
    return p ? DirName(*p) : ".";
}

// Returns null when the dial fails; only then is why written, as the message followed by the code
// in parentheses. On success the caller's string stays as it was.
std::unique_ptr<PipeClient> PipeClient::Connect(const std::string& pipe, std::chrono::milliseconds timeout,
                                                std::string* why) {
    auto conn = platform::Dial(pipe, timeout);
    if (!conn) {
        if (why) *why = conn.error().message + " (" + std::to_string(conn.error().code) + ")";
        return nullptr;
    }
    auto c = std::make_unique<PipeClient>();
    c->conn_ = std::move(*conn);
    return c;
}

// One deadline of 30 s covers the whole write. It replaces whatever deadline an earlier readLine()
// left on the connection.
bool PipeClient::send(const std::string& bytes) {
    conn_->setDeadline(platform::Clock::now() + std::chrono::seconds(30));
    return conn_->writeAll(bytes).has_value();
}

// The deadline is set once, before the loop, so timeout bounds the whole line and not each read.
// Bytes past the newline stay in buf_ for the next call: after reading "a\nb", this returns "a"
// and keeps "b". A line already buffered is returned without reading the connection. A failed
// read, a time-out or the end of the stream gives nullopt, and a partial line stays buffered.
std::optional<std::string> PipeClient::readLine(std::chrono::seconds timeout) {
    conn_->setDeadline(platform::Clock::now() + timeout);
    for (;;) {
        if (const size_t lf = buf_.find('\n'); lf != std::string::npos) {
            std::string line = buf_.substr(0, lf);
            buf_.erase(0, lf + 1);
            return line;
        }
        char chunk[65536];
        auto n = conn_->read(chunk, sizeof chunk);
        if (!n || *n == 0) return std::nullopt;
        buf_.append(chunk, *n);
    }
}

// Each request carries id 1 and the next line read is taken as its answer, whatever id that holds,
// so calls on one client must run one after another. A failed send, a missing line and an
// unparsable answer all come back as a null Json.
Json PipeClient::call(const std::string& method, const std::string& token, const std::string& params) {
    ipc::Request r{1, method, token, params};
    if (!send(ipc::Encode(r) + "\n")) return Json();
    auto line = readLine();
    if (!line) return Json();
    auto parsed = ParseJson(*line);
    return parsed ? *parsed : Json();
}

// With a null stream no thread starts: finish() returns at once with empty text and ended() stays
// false. Otherwise the thread uses this object and the stream, so both must outlive it.
void Captured::start(platform::ReadStream* s) {
    if (!s) return;
    t_ = std::thread([this, s] {
        char buf[4096];
        for (;;) {
            auto n = s->read(buf, sizeof buf);
            // Locked only after the blocking read, so text() and ended() can be called while the
            // program is silent.
            std::lock_guard<std::mutex> lock(mu_);
            if (!n || *n == 0) {
                ended_ = true;
                return;
            }
            text_.append(buf, *n);
        }
    });
}

std::string Captured::text() {
    std::lock_guard<std::mutex> lock(mu_);
    return text_;
}

bool Captured::ended() {
    std::lock_guard<std::mutex> lock(mu_);
    return ended_;
}

// Blocks until the stream ends, then returns all of it. The joinable check lets it be called
// again, and lets the destructor follow it.
std::string Captured::finish() {
    if (t_.joinable()) t_.join();
    return text();
}

RunResult RunProgram(const std::string& exe, std::vector<std::string> args,
                     std::vector<std::pair<std::string, std::string>> env) {
    platform::LaunchSpec plan;
    plan.exe = exe;
    plan.args = std::move(args);
    plan.out = platform::Stdio::Pipe;
    plan.err = platform::Stdio::Pipe;
    plan.env = std::move(env);
    RunResult r;
    auto child = platform::SystemLauncher().launch(plan);
    if (!child) {
        // A launch failure is reported through err, and code keeps its initial value.
        r.err = child.error().error.message;
        return r;
    }
    // Both pipes are drained before wait(): a program that fills a pipe nobody reads would block
    // and never exit. Being declared after child, these are destroyed first, so their threads are
    // joined while the streams still exist.
    Captured out, err;
    out.start((*child)->stdoutStream());
    err.start((*child)->stderrStream());
    auto code = (*child)->wait();
    r.code = code ? *code : 0xFFFFFFFF;
    r.out = out.finish();
    r.err = err.finish();
    return r;
}

// Destroying a std::thread that is still joinable ends the whole test program, hence the join. It
// waits for the stream to end, so the owner must see to that first.
Captured::~Captured() {
    if (t_.joinable()) t_.join();
}

Installation::Installation() {
    installDir = JoinPath({root.path(), "Program Files", "Brivel"});
    programData = root.file("ProgramData");
    IgnoreError(platform::CreateDirectories(installDir), "a test that needs it fails on the missing folder");
    IgnoreError(platform::CreateDirectories(programData), "a test that needs it fails on the missing folder");
    // The programs come from beside the tests, or from another build of them when asked.
    const char* other = std::getenv("BRIVEL_SERVICE_DIR");
    // A variable that is set but empty counts as unset.
    const std::string from = other && *other ? other : BinDir();
    for (const char* name : {"BrivelSvc", "brivel-core", "brivel-cli"}) {
        const std::string exe = std::string(name) + kExeSuffix;
        std::error_code ec;
        // A failed copy is left in ec without a throw, so a missing program shows up only when a
        // test tries to launch it.
        std::filesystem::copy_file(JoinPath({from, exe}), JoinPath({installDir, exe}),
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }
#ifdef _WIN32
    pipeName = "\\\\.\\pipe\\" + UniqueName("brivel-test");
#else
    pipeName = root.file("svc.sock");
#endif
}

std::string Installation::svcExe() const {
    return JoinPath({installDir, std::string("BrivelSvc") + kExeSuffix});
}
std::string Installation::dataDir() const {
    return JoinPath({programData, "Brivel"});
}
std::string Installation::file(const std::string& rel) const {
    return JoinPath({dataDir(), rel});
}
void Installation::setKnobs(const std::string& lines) {
    WriteFile(JoinPath({installDir, "standin.knobs"}), lines);
}
std::vector<std::pair<std::string, std::string>> Installation::env() const {
    std::vector<std::pair<std::string, std::string>> vars{{"BRIVEL_DATA_ROOT", dataDir()},
                                                          {"BRIVEL_PIPE_NAME", pipeName}};
    vars.insert(vars.end(), extraEnv.begin(), extraEnv.end());
    return vars;
}

// Throws when the launch fails, so a constructed object has a child and kill() needs no null
// check. The service may not be listening yet on return; waitReady() covers that.
ConsoleService::ConsoleService(const Installation& inst, std::vector<std::string> extraArgs) : inst_(inst) {
    platform::LaunchSpec plan;
    plan.exe = inst.svcExe();
    plan.args = std::move(extraArgs);
    plan.out = platform::Stdio::Pipe;
    plan.err = platform::Stdio::Pipe;
    plan.env = inst.env();
    plan.newProcessGroup = true;  // natively: killing the service ends its core and tool too
    auto child = platform::SystemLauncher().launch(plan);
    if (!child) throw std::runtime_error("cannot start BrivelSvc.exe: " + child.error().error.message);
    child_ = std::move(*child);
    out_.start(child_->stdoutStream());
    err_.start(child_->stderrStream());
}

ConsoleService::~ConsoleService() {
    kill();
}

bool ConsoleService::waitReady(std::chrono::seconds limit) {
    return Eventually(
        [&] {
            // Each attempt dials anew, and only an answered ping counts, not a mere connection. A
            // failed call gives a null Json, which is_object() filters out before value() is used.
            auto c = PipeClient::Connect(inst_.pipeName, std::chrono::milliseconds(200));
            if (!c) return false;
            Json r = c->call("ping");
            return r.is_object() && r.value("ok", false);
        },
        limit);
}

std::unique_ptr<PipeClient> ConsoleService::client(std::string* why) {
    return PipeClient::Connect(inst_.pipeName, std::chrono::seconds(10), why);
}

Json ConsoleService::call(const std::string& method, const std::string& token, const std::string& params) {
    // This text stays if the connection opens but no answer comes; a failed dial overwrites it
    // with its own reason.
    std::string why = "no answer";
    auto c = client(&why);
    Json r = c ? c->call(method, token, params) : Json();
    if (r.is_null()) {
        // Whatever the service said about it is the best clue a failed run leaves.
        std::fprintf(stderr, "[harness] %s: %s; the service wrote:\n%s\n%s\n", method.c_str(), why.c_str(),
                     out().c_str(), err().c_str());
    }
    return r;
}

// The first call waits and stores the code; later calls return the stored one. A failed wait is
// recorded as 0xFFFFFFFF.
uint32_t ConsoleService::waitExit() {
    if (!exited_) {
        auto code = child_->wait();
        code_ = code ? *code : 0xFFFFFFFF;
        exited_ = true;
        // Everything it wrote before it ended is read before anyone looks at it.
        out_.finish();
        err_.finish();
    }
    return code_;
}

// A test may call this before the destructor does: the second pass repeats only the terminate.
void ConsoleService::kill() {
    // Also after the service has ended by itself: a core it left behind is still in its group.
    IgnoreError(child_->terminate(1), "ended already, or waited for below");
    if (!exited_) waitExit();
}

// A failed launch is printed, not thrown. child_ then stays null, and waitLine() returns nullopt
// without waiting. Only standard output is captured.
Helper::Helper(const std::string& program, std::vector<std::string> args) {
    platform::LaunchSpec plan;
    plan.exe = JoinPath({BinDir(), program + kExeSuffix});
    plan.args = std::move(args);
    plan.out = platform::Stdio::Pipe;
    auto child = platform::SystemLauncher().launch(plan);
    if (!child) {
        std::fprintf(stderr, "[harness] cannot start %s: %s\n", plan.exe.c_str(), child.error().error.message.c_str());
        return;
    }
    child_ = std::move(*child);
    out_.start(child_->stdoutStream());
}

Helper::~Helper() {
    if (!child_) return;
    if (!exited_) IgnoreError(child_->terminate(1), "ended already, or waited for below");
    waitExit();
}

// Searches the output from its start each time and consumes nothing, so the same prefix finds the
// same line again. With prefix "held", a text of "held 3 of" is passed over until its newline
// arrives. Trimming also drops the carriage return that Windows programs put before the newline.
std::optional<std::string> Helper::waitLine(const std::string& prefix, std::chrono::seconds limit) {
    std::optional<std::string> found;
    auto look = [&] {
        const std::string text = out();
        for (const std::string& line : Split(text, '\n')) {
            // Only whole lines: the last piece may still be on its way.
            if (line.rfind(prefix, 0) == 0 && text.find(line + "\n") != std::string::npos) {
                found = TrimSpaceCopy(line);
                return true;
            }
        }
        return false;
    };
    if (!child_) return std::nullopt;
    // The end of the output stops the wait early. Text can arrive between look() and ended(),
    // which is why one more look follows.
    Eventually([&] { return look() || out_.ended(); }, limit);
    if (!found) look();  // what came just before the end
    return found;
}

uint32_t Helper::waitExit() {
    if (!child_) return code_;
    if (!exited_) {
        auto code = child_->wait();
        code_ = code ? *code : 0xFFFFFFFF;
        out_.finish();
        exited_ = true;
    }
    return code_;
}

// An unreadable or missing file reads as an empty string, so WaitForText() simply keeps polling
// until a log has been created.
std::string Slurp(const std::string& path) {
    auto r = platform::ReadWholeFile(path);
    return r ? *r : std::string();
}

bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
    return Eventually([&] { return Slurp(path).find(text) != std::string::npos; }, limit);
}

}  // namespace brivel::testing
