// BrivelSvc.exe under the service control manager (Wine's services.exe).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "common/path_clean.h"
#include "ipc/records.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/wait.h"
#include "support/harness.h"

namespace brivel::testing {
namespace {

using win32::Widen;

// Wine's services.exe ignores a service's "Environment" value and hands services no ProgramData,
// so a service here uses the standard pipe name and a data root relative to its working
// directory (C:\users\Public under Wine). Both candidates are cleared before and after.
std::vector<std::string> serviceDataDirs() {
    return {JoinPath({platform::GetEnv("ProgramData"), "Brivel"}), JoinPath({platform::GetEnv("PUBLIC"), "Brivel"})};
}

void clearServiceData() {
    for (const auto& d : serviceDataDirs()) {
        std::error_code ec;
        const std::u8string u(d.begin(), d.end());
        std::filesystem::remove_all(std::filesystem::path(u), ec);
    }
}

std::string serviceLog() {
    for (const auto& d : serviceDataDirs()) {
        const std::string text = Slurp(JoinPath({d, "logs", "svc.log"}));
        if (!text.empty()) return text;
    }
    return {};
}

struct ScHandle {
    SC_HANDLE h = nullptr;
    ~ScHandle() {
        if (h) CloseServiceHandle(h);
    }
};

class ServiceModeTest : public ::testing::Test {
protected:
    Installation inst;
    std::string name = UniqueName("BrivelSvcTest");
    ScHandle scm, svc;

    void SetUp() override {
        clearServiceData();
        inst.pipeName = ipc::kPipePath;
        scm.h = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
        ASSERT_TRUE(scm.h);
        const std::wstring bin = L"\"" + Widen(inst.svcExe()) + L"\"";
        svc.h = CreateServiceW(scm.h, Widen(name).c_str(), Widen(name).c_str(), SERVICE_ALL_ACCESS,
                               SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, bin.c_str(),
                               nullptr, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(svc.h) << GetLastError();
    }

    void TearDown() override {
        if (svc.h) {
            SERVICE_STATUS st{};
            ControlService(svc.h, SERVICE_CONTROL_STOP, &st);
            waitState(SERVICE_STOPPED);
            DeleteService(svc.h);
        }
        clearServiceData();
    }

    SERVICE_STATUS query() {
        SERVICE_STATUS st{};
        QueryServiceStatus(svc.h, &st);
        return st;
    }
    bool waitState(DWORD state) {
        return Eventually([&] { return query().dwCurrentState == state; }, std::chrono::seconds(60));
    }
};

TEST_F(ServiceModeTest, RunsAnswersAndStops) {
    ASSERT_TRUE(StartServiceW(svc.h, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(waitState(SERVICE_RUNNING));
    EXPECT_EQ(query().dwControlsAccepted, static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN));

    auto c = PipeClient::Connect(inst.pipeName, std::chrono::seconds(30));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->call("ping")["result"]["version"], "0.5.10");
    Json st = PipeClient::Connect(inst.pipeName, std::chrono::seconds(5))->call("status")["result"];
    EXPECT_EQ(st["state"], "disconnected");
    EXPECT_EQ(st["since"], "");

    SERVICE_STATUS now{};
    EXPECT_TRUE(ControlService(svc.h, SERVICE_CONTROL_INTERROGATE, &now));
    EXPECT_EQ(now.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));

    ASSERT_TRUE(ControlService(svc.h, SERVICE_CONTROL_STOP, &now));
    ASSERT_TRUE(waitState(SERVICE_STOPPED));
    EXPECT_EQ(query().dwWin32ExitCode, 0u);

    const std::string log = serviceLog();
    EXPECT_NE(log.find("服务启动 v0.5.10 (" + inst.installDir + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("服务就绪"), std::string::npos);
    EXPECT_NE(log.find("服务停止"), std::string::npos);
    EXPECT_LT(log.find("服务就绪"), log.find("服务停止"));
}

TEST_F(ServiceModeTest, BootstrapFailureStopsWithExitCodeOne) {
    ConsoleService holder(inst);  // takes the pipe name first
    ASSERT_TRUE(holder.waitReady());
    ASSERT_TRUE(StartServiceW(svc.h, 0, nullptr)) << GetLastError();
    // Execute reports the stop itself, then the dispatcher reports it again; the process may end
    // in between, so the first "stopped" the manager shows must already carry the exit code.
    SERVICE_STATUS seen{};
    ASSERT_TRUE(Eventually([&] { return (seen = query()).dwCurrentState == SERVICE_STOPPED; },
                           std::chrono::seconds(60)));
    EXPECT_EQ(seen.dwWin32ExitCode, 1u);
    EXPECT_EQ(query().dwWin32ExitCode, 1u);
    EXPECT_TRUE(Eventually([&] { return serviceLog().find("初始化失败: open " + inst.pipeName + ": ") != std::string::npos; }));
}

}  // namespace
}  // namespace brivel::testing
