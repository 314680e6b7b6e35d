// BrivelSvc.exe --install / --uninstall against Wine's service control manager.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <optional>
#include <vector>

#include "common/path_clean.h"
#include "install_win32.h"
#include "ipc/contract.h"
#include "ipc/records.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/wait.h"

namespace brivel::testing {
namespace {

using win32::Narrow;
using win32::Widen;

bool serviceKeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\BrivelSvc", 0, KEY_QUERY_VALUE,
                      &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

struct Registered {
    bool exists = false;
    std::string binaryPath;
    DWORD startType = 0, errorControl = 0, state = 0, pid = 0;
    std::string displayName;
};

Registered query() {
    Registered r;
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE svc = OpenServiceW(scm, L"BrivelSvc", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    if (svc) {
        r.exists = true;
        DWORD need = 0;
        QueryServiceConfigW(svc, nullptr, 0, &need);
        std::vector<char> buf(need);
        auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buf.data());
        if (QueryServiceConfigW(svc, c, need, &need)) {
            r.binaryPath = Narrow(c->lpBinaryPathName);
            r.startType = c->dwStartType;
            r.errorControl = c->dwErrorControl;
            r.displayName = Narrow(c->lpDisplayName);
        }
        SERVICE_STATUS_PROCESS sp{};
        if (QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&sp), sizeof sp, &need)) {
            r.state = sp.dwCurrentState;
            r.pid = sp.dwProcessId;
        }
        CloseServiceHandle(svc);
    }
    CloseServiceHandle(scm);
    return r;
}

class InstallTest : public ::testing::Test {
protected:
    Installation inst;
    RunResult run(const std::string& exe, std::vector<std::string> args) {
        return RunProgram(exe, std::move(args), {{"BRIVEL_DATA_ROOT", inst.dataDir()}});
    }
    // The installed service is started by the manager, without our environment: it keeps its data
    // in the data root every account shares, which is cleared before and after.
    void clearSharedDataRoot() {
        std::error_code ec;
        const std::string root = JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramData), "Brivel"});
        std::filesystem::remove_all(std::filesystem::path(std::u8string(root.begin(), root.end())), ec);
    }
    void SetUp() override {
        run(inst.svcExe(), {"--uninstall"});  // a clean start
        clearSharedDataRoot();
    }
    void TearDown() override {
        run(inst.svcExe(), {"--uninstall"});
        EXPECT_FALSE(serviceKeyExists());
        clearSharedDataRoot();
    }
    bool answers() {
        auto c = PipeClient::Connect(ipc::kPipeName, std::chrono::seconds(30));
        return c && c->call("ping")["result"]["version"] == "0.5.10";
    }
};

TEST_F(InstallTest, InstallReinstallMoveAndUninstall) {
    RunResult r = run(inst.svcExe(), {"--install"});
    ASSERT_EQ(r.code, 0u) << r.out << r.err;
    EXPECT_EQ(r.out, "已安装并启动: BrivelSvc\n配置文件: " + inst.file("config.json") + "\n");
    EXPECT_TRUE(serviceKeyExists());
    EXPECT_TRUE(FileExists(inst.file("ipc.token")));
    Registered reg = query();
    EXPECT_EQ(reg.binaryPath, "\"" + inst.svcExe() + "\"");  // the path holds a blank: quoted
    EXPECT_EQ(reg.startType, static_cast<DWORD>(SERVICE_AUTO_START));
    EXPECT_EQ(reg.errorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
    EXPECT_EQ(reg.displayName, "Brivel 组网服务");
    ASSERT_TRUE(answers());
    ASSERT_TRUE(Eventually([] { return query().state == SERVICE_RUNNING; }));
    const DWORD pid = query().pid;

    // Again from the same place: updated, and the running service keeps running.
    r = run(inst.svcExe(), {"--install"});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(r.out.rfind("服务已存在, 更新配置…\n已安装并启动: BrivelSvc\n", 0), 0u) << r.out;
    EXPECT_EQ(query().pid, pid);
    EXPECT_TRUE(answers());

    // From another directory: the old registration is replaced by one with the new path.
    Installation moved;
    r = run(moved.svcExe(), {"--install"});
    ASSERT_EQ(r.code, 0u) << r.out << r.err;
    EXPECT_EQ(r.out.rfind("服务已存在但指向旧路径, 重新注册…\n", 0), 0u) << r.out;
    EXPECT_EQ(query().binaryPath, "\"" + moved.svcExe() + "\"");
    EXPECT_TRUE(answers());

    r = run(moved.svcExe(), {"--uninstall"});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_EQ(r.out, "服务已卸载\n");
    EXPECT_FALSE(serviceKeyExists());
    EXPECT_TRUE(FileExists(inst.file("ipc.token")));  // the data directory stays

    r = run(moved.svcExe(), {"--uninstall"});
    EXPECT_EQ(r.code, 0u);
    EXPECT_EQ(r.out, "服务不存在, 无事可做\n");
}

// SYSTEM runs the programs of the folder it is installed from; a folder other users may write to
// is refused before anything is registered, with a message that says where the programs belong.
TEST_F(InstallTest, RefusesAFolderOthersMayWriteTo) {
    const std::string paths = platform::GetEnv("BRIVEL_TEST_INSTALL_PATHS");
    if (paths.empty()) GTEST_SKIP() << "BRIVEL_TEST_INSTALL_PATHS not set (the ctest fixture makes it)";
    RunResult r = run(JoinPath({paths, "open", "BrivelSvc.exe"}), {"--install"});
    EXPECT_NE(r.code, 0u);
    EXPECT_NE(r.err.find("拒绝安装"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find("Program Files"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("S-1-1-0 may change it"), std::string::npos) << r.err;  // Everyone
    EXPECT_FALSE(serviceKeyExists());
    EXPECT_FALSE(FileExists(inst.file("ipc.token")));  // nothing made either

    // A safe folder does not help a program that others may rewrite.
    r = run(JoinPath({paths, "program", "BrivelSvc.exe"}), {"--install"});
    EXPECT_NE(r.code, 0u);
    EXPECT_NE(r.err.find("拒绝安装"), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.err.find(JoinPath({paths, "program", "BrivelSvc.exe"}) + ": S-1-1-0 may change it"), std::string::npos)
        << r.err;
    EXPECT_FALSE(serviceKeyExists());
}

// The service runs with its own SID in its token. (A system that does not keep the setting, as Wine
// may not, cannot show it: skipped there.)
TEST_F(InstallTest, RegisteredWithItsOwnSid) {
    RunResult r = run(inst.svcExe(), {"--install"});
    ASSERT_EQ(r.code, 0u) << r.out << r.err;
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    SC_HANDLE svc = OpenServiceW(scm, L"BrivelSvc", SERVICE_QUERY_CONFIG);
    ASSERT_TRUE(svc);
    DWORD need = 0;
    QueryServiceConfig2W(svc, SERVICE_CONFIG_SERVICE_SID_INFO, nullptr, 0, &need);
    std::vector<BYTE> buf(need);
    const bool kept = need > 0 && QueryServiceConfig2W(svc, SERVICE_CONFIG_SERVICE_SID_INFO, buf.data(), need, &need);
    CloseServiceHandle(svc);
    CloseServiceHandle(scm);
    if (!kept) GTEST_SKIP() << "this service manager keeps no SID type";
    EXPECT_EQ(reinterpret_cast<SERVICE_SID_INFO*>(buf.data())->dwServiceSidType,
              static_cast<DWORD>(SERVICE_SID_TYPE_UNRESTRICTED));
}

TEST_F(InstallTest, InstallWinsOverUninstall) {
    RunResult r = run(inst.svcExe(), {"--uninstall", "--install"});
    ASSERT_EQ(r.code, 0u) << r.err;
    EXPECT_TRUE(serviceKeyExists());
    EXPECT_TRUE(answers());
}

TEST(FailureActions, RestartThriceAndResetAfterADay) {
    svcmain::FailureActionsW f = svcmain::BuildFailureActions(svcmain::FailurePolicy{});
    EXPECT_EQ(f.info.dwResetPeriod, 86400u);
    EXPECT_EQ(f.info.lpRebootMsg, nullptr);
    EXPECT_EQ(f.info.lpCommand, nullptr);
    ASSERT_EQ(f.info.cActions, 3u);
    const DWORD delays[] = {5000, 30000, 60000};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(f.info.lpsaActions[i].Type, SC_ACTION_RESTART);
        EXPECT_EQ(f.info.lpsaActions[i].Delay, delays[i]);
    }
}

TEST(Netsh, RunByItsFullPathInTheSystemDirectory) {
    wchar_t dir[MAX_PATH];
    GetSystemDirectoryW(dir, MAX_PATH);
    EXPECT_EQ(svcmain::NetshPath(), Narrow(dir) + "\\netsh.exe");
}

}  // namespace
}  // namespace brivel::testing
