// Scratch directories and environment for tests, on both platforms.
#include "temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/system.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32_util.h"
#else
#include <unistd.h>
#endif

namespace brivel::testing {
namespace fs = std::filesystem;

namespace {

// Gives tests scratch directories, unique names, environment variables that are put back, and
// plain file access. Paths are kept as UTF-8 strings and become filesystem paths only where they
// are used. A TempDir creates its directory on construction and removes the tree on destruction,
// and UniqueName supplies the names that keep tests and processes apart.
uint32_t pid() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<uint32_t>(getpid());
#endif
}

// Going through u8string makes the bytes read as UTF-8; a plain narrow string would be read in the
// local code page on Windows.
fs::path toPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

std::string TestPipeName(const TempDir& dir) {
#ifdef _WIN32
    (void)dir;
    return "\\\\.\\pipe\\" + UniqueName("brivel-test");
#else
    return dir.file("svc.sock");
#endif
}

std::string UniqueName(const std::string& prefix) {
    static std::atomic<int> counter{0};
    uint8_t r[4] = {};
    IgnoreError(platform::RandomBytes(r, sizeof r), "pid and counter keep names apart");
    // In process 120 the first call gives the prefix, then -120-0- and eight hex digits.
    return prefix + "-" + std::to_string(pid()) + "-" + std::to_string(counter++) + "-" + HexLower(r, sizeof r);
}

TempDir::TempDir() {
    std::string base = platform::GetEnv("BRIVEL_TEST_TMP");
    if (base.empty()) {
        const auto p = fs::temp_directory_path().u8string();
        base.assign(p.begin(), p.end());
    }
    path_ = JoinPath({base, UniqueName("brivel-test")});
    fs::create_directories(toPath(path_));
}

TempDir::~TempDir() {
    std::error_code ec;
    // A failed removal is reported in ec and ignored, since an exception leaving a destructor
    // would end the program.
    fs::remove_all(toPath(path_), ec);
}

std::string TempDir::file(const std::string& name) const {
    return JoinPath({path_, name});
}

ScopedEnv::ScopedEnv(std::string name, const std::string& value) : name_(std::move(name)) {
    old_ = platform::GetEnv(name_);
    // An empty old value counts as not set, so the destructor removes the variable.
    had_ = !old_.empty();
#ifdef _WIN32
    SetEnvironmentVariableW(win32::Widen(name_).c_str(), win32::Widen(value).c_str());
#else
    setenv(name_.c_str(), value.c_str(), 1);
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
    SetEnvironmentVariableW(win32::Widen(name_).c_str(), had_ ? win32::Widen(old_).c_str() : nullptr);
#else
    if (had_) {
        setenv(name_.c_str(), old_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
#endif
}

void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(toPath(path), std::ios::binary | std::ios::trunc);
    f << data;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(toPath(path), std::ios::binary);
    std::stringstream ss;
    // A file that could not be opened yields no bytes here, so the result is "".
    ss << f.rdbuf();
    return ss.str();
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(toPath(path), ec);
}

}  // namespace brivel::testing
