// BrivelSvc.exe under the service control manager (Wine's services.exe).
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "ipc/records.h"
#include "platform/identity.h"
#include "platform/pipe.h"
#include "platform/system.h"
#include "platform/win32_util.h"
#include "support/harness.h"
#include "support/wait.h"

namespace brivel::testing {
namespace {

using win32::Widen;

// A service started by the service manager gets none of our environment, so it uses the standard
// pipe name and the data root every account shares, from the known folder (C:\ProgramData\Brivel
// in this prefix, whatever the service's own ProgramData variable says). It is cleared before and after.
std::vector<std::string> serviceDataDirs() {
    return {JoinPath({platform::KnownFolderPath(platform::KnownFolder::ProgramData), "Brivel"})};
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
        inst.pipeName = ipc::kPipeName;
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
    EXPECT_EQ(query().dwControlsAccepted,
              static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_POWEREVENT));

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

// Every status the manager shows until `until`, without repeats.
std::vector<SERVICE_STATUS_PROCESS> watch(SC_HANDLE svc, DWORD until) {
    std::vector<SERVICE_STATUS_PROCESS> seen;
    Eventually(
        [&] {
            SERVICE_STATUS_PROCESS st{};
            DWORD need = 0;
            if (!QueryServiceStatusEx(svc, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&st), sizeof st, &need))
                return false;
            if (seen.empty() || seen.back().dwCurrentState != st.dwCurrentState ||
                seen.back().dwCheckPoint != st.dwCheckPoint)
                seen.push_back(st);
            return st.dwCurrentState == until;
        },
        std::chrono::seconds(60));
    return seen;
}

// A pending state carries a wait hint and a check point that never falls; the others carry neither.
void expectWellFormed(const std::vector<SERVICE_STATUS_PROCESS>& seen, DWORD pending, DWORD final) {
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().dwCurrentState, final);
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto& st = seen[i];
        if (st.dwCurrentState == pending) {
            EXPECT_GT(st.dwWaitHint, 0u) << i;
            EXPECT_GE(st.dwCheckPoint, 1u) << i;
            if (i > 0 && seen[i - 1].dwCurrentState == pending) {
                EXPECT_GT(st.dwCheckPoint, seen[i - 1].dwCheckPoint);
            }
        } else {
            EXPECT_EQ(st.dwCheckPoint, 0u) << i;
            EXPECT_EQ(st.dwWaitHint, 0u) << i;
        }
    }
}

TEST_F(ServiceModeTest, PendingStatesReportProgressAndUnknownControlsChangeNothing) {
    ASSERT_TRUE(StartServiceW(svc.h, 0, nullptr)) << GetLastError();
    expectWellFormed(watch(svc.h, SERVICE_RUNNING), SERVICE_START_PENDING, SERVICE_RUNNING);

    // The pipe is served by the very process the manager runs the service as: the client's rule
    // for handing its token to the service.
    auto c = PipeClient::Connect(inst.pipeName, std::chrono::seconds(30));
    ASSERT_TRUE(c);
    auto servicePid = platform::RunningServiceProcessId(name);
    ASSERT_TRUE(servicePid) << servicePid.error().message;
    ASSERT_TRUE(servicePid->has_value());
    auto dialed = platform::Dial(inst.pipeName, std::chrono::seconds(10));
    ASSERT_TRUE(dialed);
    EXPECT_EQ((*dialed)->peerProcessId().value_or(0), **servicePid);

    // A user-defined control the service does not handle changes nothing. (The handler answers it
    // with ERROR_CALL_NOT_IMPLEMENTED; Wine's manager does not pass a handler's answer back.)
    SERVICE_STATUS now{};
    ControlService(svc.h, 200, &now);
    EXPECT_EQ(query().dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
    EXPECT_TRUE(PipeClient::Connect(inst.pipeName, std::chrono::seconds(30))->call("ping")["ok"] == true);

    ASSERT_TRUE(ControlService(svc.h, SERVICE_CONTROL_STOP, &now));
    expectWellFormed(watch(svc.h, SERVICE_STOPPED), SERVICE_STOP_PENDING, SERVICE_STOPPED);
    auto gone = platform::RunningServiceProcessId(name);
    ASSERT_TRUE(gone);
    EXPECT_FALSE(gone->has_value());
}

// A service has no console: a console program it starts without CREATE_NO_WINDOW gets a console
// window of its own, a new console host every 3 s for the CLI. Both stand-ins say whether they got one.
TEST_F(ServiceModeTest, TheCoreAndTheCliRunWithoutAConsoleWindow) {
    const std::string report = inst.root.file("consoles.txt");
    inst.setKnobs("STANDIN_CONSOLE_REPORT=" + report + "\n");
    ASSERT_TRUE(StartServiceW(svc.h, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(waitState(SERVICE_RUNNING));
    const std::string token = TrimSpaceCopy(Slurp(JoinPath({serviceDataDirs().front(), "ipc.token"})));
    ASSERT_FALSE(token.empty());
    auto c = PipeClient::Connect(inst.pipeName, std::chrono::seconds(30));
    ASSERT_TRUE(c);
    const std::string params =
        R"({"controller":"203.0.113.5","port":11010,"network":"office","secret":"a secret","vip":"","protocol":"udp"})";
    ASSERT_EQ(c->call("connect", token, params)["ok"], true);
    // The core once, the CLI at its first poll.
    ASSERT_TRUE(WaitForText(report, "brivel-core ")) << Slurp(report);
    ASSERT_TRUE(WaitForText(report, "brivel-cli ")) << Slurp(report);
    const std::string seen = Slurp(report);
    EXPECT_EQ(seen.find("console-window=1"), std::string::npos) << seen;
    EXPECT_NE(seen.find("brivel-cli console-window=0"), std::string::npos) << seen;
    EXPECT_NE(seen.find("brivel-core console-window=0"), std::string::npos) << seen;
}

TEST_F(ServiceModeTest, BootstrapFailureStopsWithExitCodeOne) {
    ConsoleService holder(inst);  // takes the pipe name first
    ASSERT_TRUE(holder.waitReady());
    ASSERT_TRUE(StartServiceW(svc.h, 0, nullptr)) << GetLastError();
    // Execute reports the stop itself, then the dispatcher reports it again; the process may end
    // in between, so the first "stopped" the manager shows must already carry the exit code.
    SERVICE_STATUS seen{};
    ASSERT_TRUE(
        Eventually([&] { return (seen = query()).dwCurrentState == SERVICE_STOPPED; }, std::chrono::seconds(60)));
    EXPECT_EQ(seen.dwWin32ExitCode, 1u);
    EXPECT_EQ(query().dwWin32ExitCode, 1u);
    EXPECT_TRUE(
        Eventually([&] { return serviceLog().find("初始化失败: open " + inst.pipeName + ": ") != std::string::npos; }));
}

}  // namespace
}  // namespace brivel::testing
