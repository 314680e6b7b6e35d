// The IPC token: made once, reused while valid and trusted, compared in constant time.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "support/temp_dir.h"
#include "svc/paths.h"
#include "svc/token.h"

namespace brivel::svc {
namespace {

using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Gives each test its own temporary data root, so EnsureToken and TokenPath work on a file no
// other test sees. Most tests place a token file first, then compare what EnsureToken returns with
// what is on disk.
class TokenTest : public ::testing::Test {
protected:
    TempDir dir;
    // Declared after dir because its initializer uses it; the variable is also restored before the
    // folder goes.
    ScopedEnv env{"BRIVEL_DATA_ROOT", dir.file("Brivel")};
};

TEST_F(TokenTest, MakesFortyEightHexCharactersReadableOnlyByTheOwner) {
    auto t = EnsureToken();
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_TRUE(std::regex_match(*t, std::regex("[0-9a-f]{48}")));
    EXPECT_EQ(ReadFile(TokenPath()), *t);  // no line feed
    struct stat st {};
    ASSERT_EQ(::stat(TokenPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u);
    EXPECT_EQ(*EnsureToken(), *t);  // a second start reuses it
}

TEST_F(TokenTest, ReusesATrimmedTokenOfThirtyTwoBytesOrMore) {
    ASSERT_TRUE(EnsureDirs());
    // Neither 48 long nor hexadecimal: reuse doesn't depend on the form of a newly made token.
    const std::string forty(40, 'Z');
    WriteFile(TokenPath(), forty + "\n");
    EXPECT_EQ(*EnsureToken(), forty);
    EXPECT_EQ(ReadFile(TokenPath()), forty + "\n");  // left untouched
}

TEST_F(TokenTest, ReplacesAShortToken) {
    ASSERT_TRUE(EnsureDirs());
    // One byte below the limit of 32.
    WriteFile(TokenPath(), std::string(31, 'a'));
    ::chmod(TokenPath().c_str(), 0400);
    auto t = EnsureToken();
    ASSERT_TRUE(t) << t.error().message;
    EXPECT_EQ(t->size(), 48u);
    EXPECT_EQ(ReadFile(TokenPath()), *t);
}

TEST_F(TokenTest, NeverTrustsAPlantedToken) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
    ASSERT_TRUE(EnsureDirs());
    const std::string planted(48, 'e');
    WriteFile(TokenPath(), planted);
    // The planted text has a valid length and form, so the foreign owner is what gets it replaced.
    ASSERT_EQ(::chown(TokenPath().c_str(), 12345, 12345), 0);
    auto t = EnsureToken();
    ASSERT_TRUE(t);
    EXPECT_NE(*t, planted);
    EXPECT_EQ(ReadFile(TokenPath()), *t);
}

TEST(TokenEquals, ExactLengthAndBytes) {
    EXPECT_TRUE(TokenEquals("abc", "abc"));
    // Equal, yet refused: an empty token never matches, even against an empty expected one.
    EXPECT_FALSE(TokenEquals("", ""));
    EXPECT_FALSE(TokenEquals("abd", "abc"));
    EXPECT_FALSE(TokenEquals("ab", "abc"));
    EXPECT_FALSE(TokenEquals("abcd", "abc"));
}

}  // namespace
}  // namespace brivel::svc
