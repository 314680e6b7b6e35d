// Time texts of the service.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "svc/app.h"
#include "svc/log.h"

namespace brivel::svc {
namespace {

// Changes the process's TZ before each check and calls tzset so the C library takes up the new
// zone. Only the form of the text is checked.
TEST(NowISO, RfcThreeThreeThreeNineWithZoneOffset) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    EXPECT_TRUE(std::regex_match(nowISO(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << nowISO();
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
    // POSIX offsets count hours west of Greenwich, so CST-8 must print +08:00 and EST+5 -05:00.
    EXPECT_TRUE(std::regex_match(nowISO(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\+08:00)"))) << nowISO();
    ::setenv("TZ", "EST+5", 1);
    ::tzset();
    EXPECT_TRUE(std::regex_match(nowISO(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d-05:00)"))) << nowISO();
    ::unsetenv("TZ");
    ::tzset();
    EXPECT_TRUE(std::regex_match(LocalTimestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

}  // namespace
}  // namespace brivel::svc
