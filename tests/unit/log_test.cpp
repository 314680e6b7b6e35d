// Rotating logs: where each line goes, how many old files stay, what Tail returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "support/temp_dir.h"
#include "svc/log.h"

namespace brivel::svc {
namespace {

using testing::FileExists;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

TEST(Logger, LineFormat) {
    TempDir dir;
    Logger log(dir.file("logs/svc.log"), kLogMaxSize, kLogKeep);
    log.Writef("IPC {}", "ping");
    log.Write("two\nlines");  // written as formatted
    log.Close();
    const std::string text = ReadFile(dir.file("logs/svc.log"));
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d IPC ping
\d{4}-\d\d-\d\d \d\d:\d\d:\d\d two
lines
)"))) << text;
}

TEST(Logger, LogsTakenAwayAreDroppedAndLoggingResumes) {
    TempDir dir;
    const std::string logs = dir.file("logs");
    const std::string file = dir.file("logs/svc.log");
    Logger log(file, kLogMaxSize, kLogKeep);
    log.Write("before");

    // The file alone removed: the next check notices and starts a new one.
    std::filesystem::remove(file);
    log.Recheck();
    log.Write("new file");
    EXPECT_NE(ReadFile(file).find("new file"), std::string::npos);

    // The directory removed and its name taken by a file: nothing can be written there.
    std::filesystem::remove_all(logs);
    WriteFile(logs, "not a directory");
    for (const char* lost : {"lost 1", "lost 2"}) {
        log.Recheck();
        log.Write(lost);
    }
    EXPECT_EQ(ReadFile(logs), "not a directory");

    // Writable again: the directory is made anew and lines arrive.
    std::filesystem::remove(logs);
    log.Recheck();
    log.Write("after");
    log.Close();
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find(" after\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("before"), std::string::npos) << text;
}

TEST(Logger, RotatesAfterTheLineThatCrossesTheLimitAndKeepsThree) {
    TempDir dir;
    const std::string path = dir.file("core.log");
    const int64_t stamp = 20;  // "yyyy-mm-dd hh:mm:ss "
    Logger log(path, 100, 3);
    // 20 + 59 + 1 = 80 bytes per line: the second line crosses 100 and stays in the old file.
    const std::string body(59, 'a');
    log.Write(body);
    EXPECT_FALSE(FileExists(path + ".1"));
    log.Write(body);
    ASSERT_TRUE(FileExists(path + ".1"));
    EXPECT_EQ(ReadFile(path + ".1").size(), 160u);
    EXPECT_EQ(ReadFile(path).size(), 0u);
    for (int i = 0; i < 10; ++i) log.Write("line " + std::to_string(i) + std::string(60, 'x'));
    log.Close();
    EXPECT_TRUE(FileExists(path + ".1"));
    EXPECT_TRUE(FileExists(path + ".2"));
    EXPECT_TRUE(FileExists(path + ".3"));
    EXPECT_FALSE(FileExists(path + ".4"));
    EXPECT_NE(ReadFile(path + ".1").find("line 9"), std::string::npos);  // newest old lines in .1
    (void)stamp;
}

TEST(Logger, ExactLimitIsNotRotatedAndSizeSurvivesReopen) {
    TempDir dir;
    const std::string path = dir.file("svc.log");
    WriteFile(path, std::string(70, 'p'));  // an earlier run's content counts toward the limit
    {
        Logger log(path, 100, 3);
        log.Write("123456789");  // 70 + 20 + 9 + 1 = 100: exactly the limit
        log.Close();
        EXPECT_FALSE(FileExists(path + ".1"));
        log.Write("x");  // reopens after Close and appends; now above the limit
        log.Close();
    }
    EXPECT_TRUE(FileExists(path + ".1"));
    EXPECT_EQ(ReadFile(path + ".1").substr(0, 70), std::string(70, 'p'));
}

// A file layer that plays a disk with `room` bytes left: a write that does not fit puts what fits
// there and then either reports the bytes it took or fails, as systems do.
struct FullDisk {
    struct State {
        int64_t room = 1 << 30;
        bool failAfterPart = false;
    };
    std::shared_ptr<State> state = std::make_shared<State>();

    class File final : public platform::AppendFile {
    public:
        File(std::unique_ptr<platform::AppendFile> f, std::shared_ptr<State> s) : f_(std::move(f)), s_(std::move(s)) {}
        Result<size_t> write(std::string_view data) override {
            const size_t fits = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(s_->room, data.size())));
            if (fits > 0) IgnoreError(f_->write(data.substr(0, fits)), "the play disk says what it took");
            s_->room -= static_cast<int64_t>(fits);
            if (fits == data.size()) return fits;
            if (fits == 0 || s_->failAfterPart) return Fail(Error("disk full", 28));
            return fits;
        }
        Result<uint64_t> size() override { return f_->size(); }

    private:
        std::unique_ptr<platform::AppendFile> f_;
        std::shared_ptr<State> s_;
    };

    LogFiles files() {
        LogFiles f;
        f.open = [s = state](const std::string& path) -> Result<std::unique_ptr<platform::AppendFile>> {
            auto real = platform::OpenAppend(path);
            if (!real) return Fail(real.error());
            return std::unique_ptr<platform::AppendFile>(std::make_unique<File>(std::move(*real), s));
        };
        return f;
    }
};

TEST(Logger, ALineTheDiskCutShortIsEndedBeforeTheNextOne) {
    for (const bool failAfterPart : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("svc.log");
        FullDisk disk;
        disk.state->failAfterPart = failAfterPart;
        Logger log(path, kLogMaxSize, kLogKeep, {}, disk.files());
        log.Write("first");
        disk.state->room = 12;  // "2027-01-03 09:1" is what the next line gets
        log.Write("IPC setConfig");
        log.Write("lost while the disk is full");
        disk.state->room = 1 << 30;
        log.Write("IPC status");
        log.Close();
        const std::string text = ReadFile(path);
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        ASSERT_EQ(lines.size(), 3u) << text;
        EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d first)"))) << text;
        EXPECT_EQ(lines[1].size(), 12u) << text;  // the cut line, ended
        EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d IPC status)"))) << text;
        EXPECT_EQ(text.back(), '\n');
    }
}

// A file layer whose current log another program holds without letting it be deleted: it cannot be
// moved (and, with `copyFails`, not copied either). Counts the tries.
struct HeldLog {
    int moves = 0, copies = 0;
    bool copyFails = false;
    LogFiles files(const std::string& held) {
        LogFiles f;
        f.moveAside = [this, held](const std::string& from, const std::string& to) -> Result<void> {
            if (from == held) {
                ++moves;
                return Fail(Error("rename " + from + ": sharing violation", 32));
            }
            return platform::RenameNoReplace(from, to);
        };
        f.copyToNew = [this](const std::string& from, const std::string& to) -> Result<void> {
            ++copies;
            if (copyFails) return Fail(Error("copy: disk full", 28));
            return platform::CopyToNewFile(from, to);
        };
        return f;
    }
};

TEST(Logger, AHeldFileIsCopiedAsideAndEmptiedAndTheOldFilesMoveOnWhole) {
    TempDir dir;
    const std::string path = dir.file("core.log");
    for (int i = 1; i <= 3; ++i) WriteFile(path + "." + std::to_string(i), "old " + std::to_string(i) + "\n");
    HeldLog held;
    Logger log(path, 100, 3, {}, held.files(path));
    const std::string body(59, 'a');  // 80 bytes a line: every second line crosses the limit
    for (int i = 0; i < 4; ++i) log.Write(body + std::to_string(i));
    log.Close();
    EXPECT_EQ(held.moves, 2);
    EXPECT_EQ(ReadFile(path), "");  // emptied in place after each copy
    EXPECT_NE(ReadFile(path + ".1").find(body + "3"), std::string::npos);
    EXPECT_NE(ReadFile(path + ".1").find(body + "2"), std::string::npos);
    EXPECT_NE(ReadFile(path + ".2").find(body + "1"), std::string::npos);
    EXPECT_EQ(ReadFile(path + ".3"), "old 1\n");  // two rotations: .1 became .3, the rest went
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"core.log", "core.log.1", "core.log.2", "core.log.3"}));
}

TEST(Logger, ARotationThatCannotBeDoneLosesNothingAndIsNotTriedOnEveryLine) {
    TempDir dir;
    const std::string path = dir.file("core.log");
    for (int i = 1; i <= 3; ++i) WriteFile(path + "." + std::to_string(i), "old " + std::to_string(i) + "\n");
    HeldLog held;
    held.copyFails = true;
    Logger log(path, 100, 3, {}, held.files(path));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) log.Write("line " + std::to_string(i) + std::string(60, 'x'));
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    log.Close();
    // Once, and again only after kLogRotateRetry each time.
    EXPECT_GE(held.moves, 1);
    EXPECT_LE(held.moves, 1 + seconds / kLogRotateRetry + 1);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(ReadFile(path + "." + std::to_string(i)), "old " + std::to_string(i) + "\n");
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find("line 0x"), std::string::npos);
    EXPECT_NE(text.find("line 999x"), std::string::npos);
}

// A rotation that fails is said once in the file that logging goes on in, and said again only after
// a rotation has worked in between.
TEST(Logger, AFailedRotationIsSaidOnceAndLoggingGoesOn) {
    struct Case {
        const char* name;
        bool moveFails, copyFails, shiftFails;
        const char* said;
    };
    for (const Case& c :
         {Case{"neither moved nor copied", true, true, false, "日志轮换失败, 继续写入当前文件: copy: disk full"},
          Case{"old files not shifted", false, false, true, "日志轮换未完成, 移开的旧行留在 "}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("core.log");
        for (int i = 1; i <= 3; ++i) WriteFile(path + "." + std::to_string(i), "old " + std::to_string(i) + "\n");
        HeldLog held;
        held.copyFails = c.copyFails;
        LogFiles files = held.files(c.moveFails ? path : std::string());
        if (c.shiftFails) {
            files.remove = [](const std::string& p) -> Result<void> {
                return Fail(Error("delete " + p + ": denied", 5));
            };
        }
        Logger log(path, 100, 3, {}, std::move(files));
        for (int i = 0; i < 8; ++i) log.Write("line " + std::to_string(i) + std::string(60, 'x'));
        log.Close();
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) all += ReadFile(e.path().string());
        size_t said = 0;
        for (size_t at = all.find(c.said); at != std::string::npos; at = all.find(c.said, at + 1)) ++said;
        EXPECT_EQ(said, 1u) << all;
        for (int i = 0; i < 8; ++i) EXPECT_NE(all.find("line " + std::to_string(i) + "x"), std::string::npos) << i;
    }
}

TEST(Logger, TailCases) {
    TempDir dir;
    Logger missing(dir.file("none.log"), 100, 3);
    EXPECT_FALSE(missing.Tail(5).has_value());

    const std::string path = dir.file("t.log");
    Logger log(path, 1 << 20, 3);
    WriteFile(path, "");
    EXPECT_EQ(log.Tail(5), (std::vector<std::string>{""}));
    WriteFile(path, "a\r\nb\r\nc\r\n\r\n");
    EXPECT_EQ(log.Tail(0), (std::vector<std::string>{"a\r", "b\r", "c"}));
    EXPECT_EQ(log.Tail(2), (std::vector<std::string>{"b\r", "c"}));
    EXPECT_EQ(log.Tail(10), (std::vector<std::string>{"a\r", "b\r", "c"}));
    EXPECT_EQ(log.Tail(-1).value().size(), 3u);
}

// The order of the lines in the file, without their time stamps.
std::vector<std::string> Bodies(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line.size() > 20 ? line.substr(20) : line);
    return out;
}

TEST(Logger, DeferredLinesWaitForTheNextWriteAndKeepTheirOrder) {
    TempDir dir;
    const std::string path = dir.file("svc.log");
    Logger log(path, kLogMaxSize, kLogKeep);
    log.WriteDeferred("IPC a");
    log.WriteDeferred("IPC b");
    EXPECT_EQ(ReadFile(path), "");
    log.Write("now");  // written together with the two before it, after them
    log.WriteDeferred("IPC c");
    EXPECT_EQ(Bodies(ReadFile(path)), (std::vector<std::string>{"IPC a", "IPC b", "now"}));
    log.Flush();
    EXPECT_EQ(Bodies(ReadFile(path)).back(), "IPC c");

    // Tail sees lines that were still waiting, and so does a reader after Close.
    log.WriteDeferred("IPC d");
    const auto tail = log.Tail(1);
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(Bodies(tail->front()), (std::vector<std::string>{"IPC d"}));
    log.WriteDeferred("IPC e");
    log.Close();
    EXPECT_EQ(Bodies(ReadFile(path)).back(), "IPC e");

    // Nobody flushing: what piles up is written once it reaches the bound.
    const std::string body(100, 'x');
    const size_t perLine = 20 + body.size() + 1;
    for (size_t n = 0; n < kLogDeferredMax / perLine + 1; ++n) log.WriteDeferred(body);
    EXPECT_GE(ReadFile(path).size(), kLogDeferredMax);
}

TEST(Logger, DeferredLinesAreWrittenWhenTheLoggerEndsAndWhenManyPileUp) {
    TempDir dir;
    const std::string path = dir.file("svc.log");
    {
        Logger log(path, kLogMaxSize, kLogKeep);
        log.WriteDeferred("last words");
    }
    EXPECT_EQ(Bodies(ReadFile(path)), (std::vector<std::string>{"last words"}));

    // Threads logging at once, deferred and not: every line arrives whole, each thread's in order.
    const std::string many = dir.file("many.log");
    {
        Logger log(many, kLogMaxSize, kLogKeep);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 2000; ++i) {
                    const std::string body = std::to_string(t) + " " + std::to_string(i);
                    if (i % 100 == 0) log.Write(body);
                    else log.WriteDeferred(body);
                }
            });
        }
        for (auto& th : threads) th.join();
    }
    std::vector<int> next(4, 0);
    const auto bodies = Bodies(ReadFile(many));
    ASSERT_EQ(bodies.size(), 8000u);
    for (const auto& b : bodies) {
        const int t = std::stoi(b.substr(0, 1));
        EXPECT_EQ(b, std::to_string(t) + " " + std::to_string(next[t]));
        ++next[t];
    }
}

}  // namespace
}  // namespace brivel::svc
