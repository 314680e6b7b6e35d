// Drives the real programs (under Wine, or natively): a private install directory and data root per test,
// the service in console mode on a pipe name of its own, and a line-based pipe client.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/json.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace brivel::testing {

#ifdef _WIN32
inline constexpr const char* kExeSuffix = ".exe";
#else
inline constexpr const char* kExeSuffix = "";
#endif

// Directory of the running test program (where the built programs are).
std::string BinDir();

// A pipe client that sends raw lines and reads response lines.
class PipeClient {
public:
    // Nothing when no connection was made in time; why says what the last attempt met.
    static std::unique_ptr<PipeClient> Connect(const std::string& pipe, std::chrono::milliseconds timeout,
                                               std::string* why = nullptr);
    bool send(const std::string& bytes);
    // The next line without its LF; nothing when the server closed first (or on time-out).
    std::optional<std::string> readLine(std::chrono::seconds timeout = std::chrono::seconds(30));
    // Sends one request line and parses the response.
    Json call(const std::string& method, const std::string& token = "", const std::string& params = "");

private:
    std::unique_ptr<platform::Conn> conn_;
    std::string buf_;
};

// Output of a child collected in the background.
class Captured {
public:
    void start(platform::ReadStream* s);
    std::string text();
    // Whether the stream has ended (the child closed it, usually by ending).
    bool ended();
    // Waits for the end of the stream and returns everything.
    std::string finish();
    ~Captured();

private:
    std::mutex mu_;
    std::string text_;
    bool ended_ = false;
    std::thread t_;
};

// An install directory with copies of the service and the stand-ins, and a data root.
class Installation {
public:
    Installation();
    TempDir root;
    std::string installDir;
    std::string programData;
    std::string pipeName;
    std::string svcExe() const;
    std::string dataDir() const;                     // %ProgramData%\Brivel
    std::string file(const std::string& rel) const;  // below dataDir
    // Writes standin.knobs beside the stand-ins (read at each start / call).
    void setKnobs(const std::string& lines);
    // More variables for the programs started for this installation (a policy key of the test's).
    std::vector<std::pair<std::string, std::string>> extraEnv;
    std::vector<std::pair<std::string, std::string>> env() const;
};

// BrivelSvc.exe --console for one installation.
class ConsoleService {
public:
    explicit ConsoleService(const Installation& inst, std::vector<std::string> extraArgs = {"--console"});
    ~ConsoleService();
    // Waits until the pipe answers ping; false after the limit.
    bool waitReady(std::chrono::seconds limit = std::chrono::seconds(60));
    std::unique_ptr<PipeClient> client(std::string* why = nullptr);
    Json call(const std::string& method, const std::string& token = "", const std::string& params = "");
    // Waits for the process to end and returns its exit code.
    uint32_t waitExit();
    void kill();
    std::string out() { return out_.text(); }
    std::string err() { return err_.text(); }
    uint32_t pid() const { return child_->pid(); }

private:
    const Installation& inst_;
    std::unique_ptr<platform::Child> child_;
    Captured out_, err_;
    bool exited_ = false;
    uint32_t code_ = 0;
};

// One of the tests' helper programs (beside the tests) running alongside a test: its output is
// read as it comes, and it is ended when this goes.
class Helper {
public:
    Helper(const std::string& program, std::vector<std::string> args);
    ~Helper();
    // The first whole output line that starts with prefix; nothing when the helper ends (or the
    // limit, a safety net, passes) first.
    std::optional<std::string> waitLine(const std::string& prefix,
                                        std::chrono::seconds limit = std::chrono::seconds(120));
    // Waits for the end; then out() holds everything the helper wrote.
    uint32_t waitExit();
    std::string out() { return out_.text(); }
    bool started() const { return child_ != nullptr; }
    uint32_t pid() const { return child_ ? child_->pid() : 0; }

private:
    std::unique_ptr<platform::Child> child_;
    Captured out_;
    bool exited_ = false;
    uint32_t code_ = 0xFFFFFFFF;
};

// Runs a program to its end and collects its exit code and output.
struct RunResult {
    uint32_t code = 0xFFFFFFFF;
    std::string out;
    std::string err;
};
RunResult RunProgram(const std::string& exe, std::vector<std::string> args,
                     std::vector<std::pair<std::string, std::string>> env = {});

// Reads the whole file, or "" when it is missing.
std::string Slurp(const std::string& path);
// Waits until the file holds the text.
bool WaitForText(const std::string& path, const std::string& text,
                 std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace brivel::testing
