// BrivelSvc.exe in console mode under Wine: the pipe protocol end to end.
#include <gtest/gtest.h>

#include "support/harness.h"

namespace brivel::testing {
namespace {

class ConsoleTest : public ::testing::Test {
protected:
    Installation inst;
    std::unique_ptr<ConsoleService> svc;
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
    ASSERT_TRUE(c->send("{\"id\":1,\"method\":\"ping\"}\n\n  \r\n{\"id\":2,\"method\":\"status\"}\r\n"));
    auto first = c->readLine();
    auto second = c->readLine();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, R"({"id":1,"ok":true,"result":{"version":"0.5.10"}})");
    EXPECT_EQ((*ParseJson(*second))["id"], 2);

    ASSERT_TRUE(c->send("this is not json\n{\"id\":3,\"method\":\"Ping\"}\n"));
    EXPECT_EQ(*c->readLine(), R"({"id":0,"ok":false,"error":"EBADREQ","message":"请求不是合法 JSON"})");
    EXPECT_EQ(*c->readLine(), R"({"id":3,"ok":false,"error":"EBADREQ","message":"未知方法: Ping"})");
    ASSERT_TRUE(c->send("{\"id\":4,\"method\":\"ping\"}\n"));
    EXPECT_EQ((*ParseJson(*c->readLine()))["id"], 4);
}

TEST_F(ConsoleTest, OverlongLineClosesTheConnectionWithoutAnswer) {
    auto c = svc->client();
    ASSERT_TRUE(c);
    c->send(std::string(1024 * 1024 + 1, 'a') + "\n");
    EXPECT_FALSE(c->readLine().has_value());
    // The service goes on serving others.
    EXPECT_EQ(svc->call("ping")["result"]["version"], "0.5.10");
}

TEST_F(ConsoleTest, SecondInstanceFailsAtThePipe) {
    ConsoleService second(inst);
    EXPECT_EQ(second.waitExit(), 1u);
    EXPECT_EQ(second.err().rfind("错误: ", 0), 0u) << second.err();
    EXPECT_EQ(svc->call("ping")["result"]["version"], "0.5.10");
}

TEST_F(ConsoleTest, ServiceLogHasTheStartLinesAndMethodNames) {
    svc->call("ping");
    const std::string log = inst.file("logs\\svc.log");
    ASSERT_TRUE(WaitForText(log, "IPC ping"));
    const std::string text = Slurp(log);
    EXPECT_NE(text.find("前台调试模式启动 v0.5.10"), std::string::npos);
    EXPECT_NE(text.find("未配置密钥, 待客户端下发配置"), std::string::npos);
    EXPECT_NE(text.find("IPC 监听就绪: " + inst.pipeName), std::string::npos);
    EXPECT_NE(svc->out().find("BrivelSvc 0.5.10 前台模式, 日志: " + inst.file("logs\\svc.log")), std::string::npos);
}

}  // namespace
}  // namespace brivel::testing
