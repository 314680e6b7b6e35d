// Whatever the user types as the network secret, it never shows up in the service's logs, the
// core's log (the command line is masked), the logs method, or any answer or error text.
#include "ipc/codec.h"
#include "support/service_fixture.h"
#include "svc/config.h"

namespace brivel::testing {
namespace {

class SecretLeakTest : public RealServiceTest {};

TEST_F(SecretLeakTest, NoSecretAnywhereWhateverItHolds) {
    const std::vector<std::string> secrets = {
        "plain-secret-value",
        "with spaces and \"quotes\" and \\backslashes\\",
        "x --network-secret --dhcp -p x",
        "%s%q{}{0}%n",
        "秘密-секрет-\xF0\x9F\x94\x91-key",
        "lt<and>&amp;gt",
        std::string(251, 'z') + "-tail",  // as long as a secret may be
        // Refused by validation (they would reach the core as options or with a control
        // character, or are longer than a secret may be): the refusal names the rule, never the
        // secret.
        "--network-secret --dhcp -p x",
        "tab\there<and>&amp;",
        std::string(3000, 'y') + "-tail",
    };
    auto refused = [](const std::string& secret) {
        return secret[0] == '-' || secret.find('\t') != std::string::npos || secret.size() > svc::kMaxSecretBytes;
    };
    start();
    std::string answers;
    auto call = [&](const std::string& method, const std::string& params = "") {
        Json r = svc->call(method, token, params);
        answers += r.dump() + "\n";
        return r;
    };
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret.substr(0, 40));
        ipc::Config c{"203.0.113.5", 11010, "leak net", secret, "", "tcp"};
        EXPECT_EQ(call("setConfig", ipc::Encode(c))["ok"], !refused(secret));
        EXPECT_EQ(call("connect", ipc::Encode(c))["ok"], !refused(secret));
        call("status");
        call("getConfig");
        // Refused configurations: the error names the field, never the secret.
        ipc::Config bad = c;
        bad.VIP = "300.1.2.3";
        EXPECT_EQ(call("setConfig", ipc::Encode(bad))["ok"], false);
        EXPECT_EQ(call("connect", ipc::Encode(bad))["ok"], false);
        bad = c;
        bad.Network = "";
        EXPECT_EQ(call("connect", ipc::Encode(bad))["ok"], false);
        call("logs", R"({"lines":2000})");
        call("disconnect");
    }
    ASSERT_TRUE(WaitForText(logPath("core.log"), "--network-secret ****"));
    const std::string svcLog = Slurp(logPath("svc.log"));
    const std::string coreLog = Slurp(logPath("core.log"));
    for (const std::string& secret : secrets) {
        SCOPED_TRACE(secret.substr(0, 40));
        std::string escaped = DumpJson(Json(secret));
        escaped = escaped.substr(1, escaped.size() - 2);  // as it would appear inside a JSON answer
        for (const std::string& form : {secret, escaped}) {
            EXPECT_EQ(svcLog.find(form), std::string::npos) << "svc.log";
            EXPECT_EQ(coreLog.find(form), std::string::npos) << "core.log";
            EXPECT_EQ(answers.find(form), std::string::npos) << "an answer";
        }
    }
}

}  // namespace
}  // namespace brivel::testing
