// BrivelSvc.exe in console mode under Wine: the pipe protocol end to end.
#include <gtest/gtest.h>

#include <windows.h>

#include <random>
#include <set>

#include "common/path_clean.h"
#include "common/strings.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "svc/ipcserver.h"

namespace brivel::testing {
namespace {

// Runs a real console-mode service for each ConsoleTest and checks what comes back over its pipe,
// often as exact JSON text, so key order and message wording count too. SetUp starts the service
// and waits until it is ready; a test then makes one-off requests through the service object, or
// holds a client of its own when several lines must share one connection. The Resources tests
// start no process: they map the built programs and read their manifest, version data and import
// table.
class ConsoleTest : public ::testing::Test {
protected:
    // Declared before svc, so it is destroyed after the service that was built from it.
    Installation inst;
    std::unique_ptr<ConsoleService> svc;
    // A failed assertion here makes gtest skip the test body, so no test talks to a service that
    // never came up.
    void SetUp() override {
        svc = std::make_unique<ConsoleService>(inst);
        ASSERT_TRUE(svc->waitReady()) << svc->out() << svc->err();
    }
};

TEST_F(ConsoleTest, PingAndStatus) {
    Json ping = svc->call("ping");
    EXPECT_EQ(ping["id"], 1);
    EXPECT_EQ(ping["result"]["version"], "0.5.10");
    Json st = svc->call("status")["result"];
    EXPECT_EQ(st["state"], "disconnected");
    EXPECT_EQ(st["since"], "");
    EXPECT_TRUE(st["net"]["peers"].is_array() && st["net"]["peers"].empty());
    EXPECT_EQ(st["dataAgeSec"], -1);
    EXPECT_EQ(st["svcVersion"], "0.5.10");
}

TEST_F(ConsoleTest, FramingOnOneConnection) {
    auto c = svc->client();
    ASSERT_TRUE(c);
    // Two requests in one write, with an empty line and a blank one between them: blank lines get
    // no reply, so the next two lines read are the answers to 1 and 2. Both \n and \r\n end a
    // request.
    ASSERT_TRUE(c->send("{\"id\":1,\"method\":\"ping\"}\n\n  \r\n{\"id\":2,\"method\":\"status\"}\r\n"));
    auto first = c->readLine();
    auto second = c->readLine();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, R"({"id":1,"ok":true,"result":{"version":"0.5.10"}})");
    EXPECT_EQ((*ParseJson(*second))["id"], 2);

    // Text that does not parse has no id to echo, so its reply carries id 0. "Ping" parses, so its
    // id 3 comes back, and its refusal shows that method names are case-sensitive.
    ASSERT_TRUE(c->send("this is not json\n{\"id\":3,\"method\":\"Ping\"}\n"));
    EXPECT_EQ(*c->readLine(), R"({"id":0,"ok":false,"error":"EBADREQ","message":"请求不是合法 JSON"})");
    EXPECT_EQ(*c->readLine(), R"({"id":3,"ok":false,"error":"EBADREQ","message":"未知方法: Ping"})");
    ASSERT_TRUE(c->send("{\"id\":4,\"method\":\"ping\"}\n"));
    EXPECT_EQ((*ParseJson(*c->readLine()))["id"], 4);
}

TEST_F(ConsoleTest, OverlongLineClosesTheConnectionWithoutAnswer) {
    auto c = svc->client();
    ASSERT_TRUE(c);
    // One byte over 1 MiB before the line end. The result of send is not checked, because the
    // service may close the connection before everything is written.
    c->send(std::string(1024 * 1024 + 1, 'a') + "\n");
    EXPECT_FALSE(c->readLine().has_value());
    // The service goes on serving others.
    EXPECT_EQ(svc->call("ping")["result"]["version"], "0.5.10");
}

// A client may write its next request before it reads the answer to the last one.
TEST_F(ConsoleTest, RequestsWrittenBeforeTheAnswersAreReadAreAllAnswered) {
    auto c = svc->client();
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->send("not json\n"));
    ASSERT_TRUE(c->send(R"({"id":2,"method":"ping"})"
                        "\n"));
    EXPECT_EQ(c->readLine().value_or("none"), R"({"id":0,"ok":false,"error":"EBADREQ","message":"请求不是合法 JSON"})");
    EXPECT_EQ(c->readLine().value_or("none"), R"({"id":2,"ok":true,"result":{"version":"0.5.10"}})");

    // 300 KB of random bytes holds about a thousand lines, each answered before anything is read.
    std::mt19937 rng(20261215);
    std::string noise(300 * 1024, '\0');
    for (char& ch : noise) ch = static_cast<char>(rng() & 0xFF);
    noise += '\n';
    size_t expected = 0;
    for (const std::string& line : Split(noise, '\n')) expected += !TrimSpace(line).empty();
    ASSERT_TRUE(c->send(noise));
    for (size_t i = 0; i < expected; ++i) {
        auto line = c->readLine();
        ASSERT_TRUE(line) << i << " of " << expected;
        EXPECT_NE(line->find(R"("error":"EBADREQ")"), std::string::npos);
    }
    ASSERT_TRUE(c->send(R"({"id":3,"method":"ping"})"
                        "\n"));
    EXPECT_EQ((*ParseJson(c->readLine().value_or("null")))["id"], 3);
}

// Nesting far deeper than a connection thread's stack would take is a bad request, on a real
// connection of the Windows program.
TEST_F(ConsoleTest, DeeplyNestedParamsAreABadRequestAndTheConnectionGoesOn) {
    const std::string head = R"({"id":1,"method":"ping","params":)";
    for (const std::string& unit : {std::string("["), std::string(R"({"a":)")}) {
        std::string flood;
        while (head.size() + flood.size() + unit.size() + 1 < 1024 * 1024) flood += unit;
        auto c = svc->client();
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->send(head + flood + "\n"));
        EXPECT_EQ(c->readLine().value_or("none"),
                  R"({"id":0,"ok":false,"error":"EBADREQ","message":"请求不是合法 JSON"})");
        ASSERT_TRUE(c->send(R"({"id":2,"method":"ping"})"
                            "\n"));
        EXPECT_EQ((*ParseJson(c->readLine().value_or("null")))["id"], 2);
    }
}

// At most 64 clients are served at once; the next one waits for a free instance. The 64 come from
// processes that each hold their whole share: one process may hold only a part of the pipe.
TEST_F(ConsoleTest, TheSixtyFifthClientWaitsForAFreeInstance) {
    const svc::ServerLimits limits;
    ASSERT_EQ(limits.connections % limits.perProcess, 0u);
    const std::string share = std::to_string(limits.perProcess);
    std::vector<std::unique_ptr<Helper>> holders;
    for (size_t i = 0; i < limits.connections / limits.perProcess; ++i) {
        holders.push_back(
            std::make_unique<Helper>("load_worker", std::vector<std::string>{"hold", inst.pipeName, share, "ping"}));
        ASSERT_EQ(holders.back()->waitLine("held ").value_or("nothing"), "held " + share + " of " + share)
            << holders.back()->out();
    }
    std::string why;
    EXPECT_FALSE(PipeClient::Connect(inst.pipeName, std::chrono::seconds(2), &why));
    EXPECT_NE(why.find("(" + std::to_string(ERROR_SEM_TIMEOUT) + ")"), std::string::npos) << why;
    holders.pop_back();
    EXPECT_EQ(svc->call("ping")["result"]["version"], "0.5.10");
}

// One process opens every instance and pings on each every 10 s: it holds its share and no more,
// the rest are closed at once, and another process's client gets an instance within a second.
TEST_F(ConsoleTest, OneProcessCannotTakeThePipeFromTheOthers) {
    const std::string share = std::to_string(svc::ServerLimits{}.perProcess);
    Helper holder("load_worker", {"hold", inst.pipeName, "64", "ping"});
    ASSERT_EQ(holder.waitLine("held ").value_or("nothing"), "held " + share + " of 64") << holder.out();
    const RunResult other =
        RunProgram(JoinPath({BinDir(), "brivel-pipecall.exe"}), {"--pipe", inst.pipeName, "--wait", "1000", "ping"});
    EXPECT_EQ(other.code, 0u) << other.out << other.err;
    EXPECT_NE(other.out.find(R"("version":"0.5.10")"), std::string::npos) << other.out << other.err;
    // Logged once, with who it was and which share it went beyond (Wine: everyone is an
    // administrator, so the share of one process).
    const std::string log = inst.file("logs\\svc.log");
    const std::string line = "IPC 连接超出配额, 已关闭: 进程 " + std::to_string(holder.pid()) + " 用户 S-1-5-";
    ASSERT_TRUE(WaitForText(log, line)) << Slurp(log);
    const std::string text = Slurp(log);
    EXPECT_NE(text.find("单个进程已占 " + share + " 个 (上限 " + share + ")"), std::string::npos) << text;
    EXPECT_EQ(text.find("IPC 连接超出配额", text.find("IPC 连接超出配额") + 1), std::string::npos) << text;
}

TEST_F(ConsoleTest, SecondInstanceFailsAtThePipe) {
    // Shares the installation, and so the pipe name, with the service SetUp started.
    ConsoleService second(inst);
    EXPECT_EQ(second.waitExit(), 1u);
    // rfind from position 0 can match only at the start, so this is a "starts with" test.
    EXPECT_EQ(second.err().rfind("错误: ", 0), 0u) << second.err();
    EXPECT_EQ(svc->call("ping")["result"]["version"], "0.5.10");
}

TEST_F(ConsoleTest, ServiceLogHasTheStartLinesAndMethodNames) {
    svc->call("ping");
    const std::string log = inst.file("logs\\svc.log");
    // The log is written by another process, so the test waits for the line its ping causes before
    // it reads the file once for the other checks.
    ASSERT_TRUE(WaitForText(log, "IPC ping"));
    const std::string text = Slurp(log);
    EXPECT_NE(text.find("前台调试模式启动 v0.5.10"), std::string::npos);
    EXPECT_NE(text.find("未配置密钥, 待客户端下发配置"), std::string::npos);
    EXPECT_NE(text.find("IPC 监听就绪: " + inst.pipeName), std::string::npos);
    EXPECT_NE(svc->out().find("BrivelSvc 0.5.10 前台模式, 日志: " + inst.file("logs\\svc.log")), std::string::npos);
}

// The service program's own resources: a manifest (run as invoked, the supported systems) and a
// version that says what it is.
TEST(Resources, ServiceManifestAndVersion) {
    const std::wstring exe = win32::Widen(JoinPath({BinDir(), "BrivelSvc.exe"}));
    // Mapped as data: no code runs and no imports are loaded, but resources can be found.
    HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(m);
    // Windows looks for a program's own manifest under resource id 1.
    HRSRC res = FindResourceW(m, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(res);
    // Copied by size, since a resource has no terminating null, and before FreeLibrary, which
    // unmaps the bytes.
    const std::string manifest(static_cast<const char*>(LockResource(LoadResource(m, res))), SizeofResource(m, res));
    FreeLibrary(m);
    for (const char* part : {"name=\"Brivel.Service\"", "level=\"asInvoker\" uiAccess=\"false\"",
                             "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(manifest.find(part), std::string::npos) << part;

    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &handle);
    ASSERT_GT(size, 0u);
    // Must outlive value and fixed below: VerQueryValueW returns pointers into this buffer, not
    // copies.
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(exe.c_str(), 0, size, info.data()));
    for (const auto& [key, want] :
         {std::pair{L"ProductName", L"Brivel Service"}, std::pair{L"ProductVersion", L"0.5.10"},
          std::pair{L"OriginalFilename", L"BrivelSvc.exe"}}) {
        wchar_t* value = nullptr;
        UINT len = 0;
        // The string table's key is its language and code page in hex: 0409 is US English, 04b0 is
        // 1200, Unicode.
        const std::wstring path = std::wstring(L"\\StringFileInfo\\040904b0\\") + key;
        ASSERT_TRUE(VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &len));
        EXPECT_EQ(std::wstring(value), want);
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT len = 0;
    // The root block holds the version as numbers, separate from the strings above, so a version
    // change must reach both.
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
    // Each half packs two 16-bit parts: 0.5 gives 0x00000005, and 10.0 below gives 0x000A0000.
    EXPECT_EQ(fixed->dwFileVersionMS, static_cast<DWORD>((0 << 16) | 5));
    EXPECT_EQ(fixed->dwFileVersionLS, static_cast<DWORD>(10 << 16));
}

// A DLL that is not a KnownDLL and is imported by name is looked for beside the program before the
// system directory, before the program's first line runs; the shipped programs import none.
TEST(Resources, ProgramsImportOnlyDllsTheSystemItselfProvides) {
    const std::set<std::string> known = {
        "kernel32.dll", "advapi32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "msvcrt.dll",
        "comctl32.dll",  // version 6 comes from the side-by-side store, as the manifest asks
    };
    for (const char* name : {"BrivelSvc.exe", "BrivelClient.exe"}) {
        const std::wstring exe = win32::Widen(JoinPath({BinDir(), name}));
        HMODULE m = LoadLibraryExW(exe.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
        ASSERT_TRUE(m) << name;
        const auto* base = reinterpret_cast<const BYTE*>(m);
        const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        std::vector<std::string> imports;
        for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
            std::string dll = reinterpret_cast<const char*>(base + d->Name);
            for (auto& ch : dll) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
            imports.push_back(dll);
        }
        FreeLibrary(m);
        EXPECT_FALSE(imports.empty()) << name;
        for (const auto& dll : imports) EXPECT_TRUE(known.count(dll)) << name << " imports " << dll;
        if (std::string(name) == "BrivelSvc.exe") {
            // The service needs the shell and COM for one folder lookup, and loads them only for it.
            for (const auto& dll : imports) EXPECT_TRUE(dll != "shell32.dll" && dll != "ole32.dll") << dll;
        }
    }
}

}  // namespace
}  // namespace brivel::testing
