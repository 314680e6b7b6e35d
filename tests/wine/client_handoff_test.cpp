// The window's connect for a user who cannot read the service's token, end to end under Wine: the
// elevated copy it starts gets the configuration through the hand-off pipe, never on its command
// line, and the connect reaches the service. Wine's process trace records the command line of
// every process a program starts; this binary runs with WINEDEBUG=+process and its Unix standard
// error, which every process it starts shares, in the file BRIVEL_PROCESS_TRACE names (ctest
// starts it so).
#include <gtest/gtest.h>

#include <windows.h>

#include <sstream>

#include "common/path_clean.h"
#include "common/strings.h"
#include "ipc/contract.h"
#include "platform/fs.h"
#include "platform/locations.h"
#include "platform/system.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "tk/widgets.h"
#include "ui/window.h"
#include "wine/client_app.h"

namespace brivel::testing {
namespace {

using namespace brivel::ui;

// The trace's lines that record a start of a program with "--op connect".
std::vector<std::string> elevatedConnectStarts(const std::string& trace) {
    std::vector<std::string> out;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (Contains(line, "CreateProcessInternalW") && Contains(line, "--op connect")) out.push_back(line);
    }
    return out;
}

// Under Wine every process reads the token, so the window would never need its elevated copy. A
// data root relative to the working folder parts the two as the token's DACL does on Windows:
// the window, started in a folder of its own, finds no token there and elevates; the copy runs
// in the program's folder (the window starts it there), where the same root is the service's.
TEST(ElevatedConnect, TheCopysCommandLineHoldsNeitherTheSecretNorTheConfiguration) {
    const std::string tracePath = platform::GetEnv("BRIVEL_PROCESS_TRACE");
    ASSERT_FALSE(tracePath.empty()) << "needs WINEDEBUG=+process and standard error in $BRIVEL_PROCESS_TRACE";
    ClearClientRegistry();
    RemoveServiceRegistration();
    Installation inst;
    ConsoleService svc(inst);
    ASSERT_TRUE(svc.waitReady()) << svc.err();
    const std::string token = TrimSpaceCopy(Slurp(inst.file("ipc.token")));
    ServiceKey registered(inst.svcExe());
    ASSERT_TRUE(svc.call("setConfig", token,
                         R"({"controller":"203.0.113.5","port":11010,"network":"stored-net",)"
                         R"("secret":"stored-secret-1","vip":"","protocol":"udp"})")["ok"]);

    const std::string relativeRoot = R"(..\..\ProgramData\Brivel)";
    ASSERT_EQ(JoinPath({inst.installDir, relativeRoot}), inst.dataDir());
    const std::string elsewhere = JoinPath({inst.root.path(), "elsewhere", "a", "b"});
    ASSERT_TRUE(platform::CreateDirectories(elsewhere));
    ASSERT_FALSE(FileExists(JoinPath({elsewhere, relativeRoot, "ipc.token"})));
    ClientApp app(inst, {}, {{{platform::kDataRootEnv, relativeRoot}}, elsewhere});

    // The stored settings in the form first, so they cannot overwrite what is typed next.
    ASSERT_TRUE(app.waitText(kIdNetwork, [](const std::string& t) { return t == "stored-net"; }))
        << app.text(kIdNetwork);
    const std::string secret = "Hx9-handoff-secret";
    app.setText(kIdNetwork, "handoff-net");
    app.setText(kIdSecret, secret);
    app.click(kIdConnect);
    ASSERT_TRUE(Eventually([&] { return svc.call("getConfig")["result"]["network"] == "handoff-net"; },
                           std::chrono::seconds(60)))
        << svc.call("getConfig").dump();
    ASSERT_TRUE(app.waitText(kIdHero, [](const std::string& t) { return t.rfind("已连接", 0) == 0; }))
        << app.text(kIdHero);
    EXPECT_NE(Slurp(inst.file("config.json")).find("\"secret\": \"" + secret + "\""), std::string::npos);

    // The start was recorded before the copy ran, so it is in the trace by now.
    const std::vector<std::string> starts = elevatedConnectStarts(Slurp(tracePath));
    ASSERT_EQ(starts.size(), 1u) << "the window's elevated copy, once";
    const std::string& line = starts[0];
    EXPECT_TRUE(Contains(line, "--payload-pipe ") && Contains(line, "brivel-handoff-")) << line;
    EXPECT_FALSE(Contains(line, secret)) << line;
    EXPECT_FALSE(Contains(line, Base64Encode(secret))) << line;
    for (size_t at = line.find("--payload"); at != std::string::npos; at = line.find("--payload", at + 1))
        EXPECT_EQ(line.compare(at, 14, "--payload-pipe"), 0) << line;

    app.trayCommand(kTrayExit);
    EXPECT_EQ(app.waitExit(), 0u);
    ClearClientRegistry();
}

}  // namespace
}  // namespace brivel::testing
