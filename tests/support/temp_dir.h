// A unique scratch directory per test, removed afterwards; and scoped environment variables.
#pragma once

#include <string>

namespace brivel::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// Sets a variable for the scope (for this process and the children it starts).
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::string& value);
    ~ScopedEnv();

private:
    std::string name_;
    std::string old_;
    bool had_;
};

void WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
bool FileExists(const std::string& path);
// Unique per process and call: for pipe names and the like.
std::string UniqueName(const std::string& prefix);
// A pipe name for a test's own server: a socket in dir natively, a unique \\.\pipe\ name on Windows.
std::string TestPipeName(const TempDir& dir);

}  // namespace brivel::testing
