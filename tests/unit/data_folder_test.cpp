// The data folder against what a local user may plant under ProgramData before the service runs:
// links, hard links, other owners, an earlier version's unprotected folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/fs.h"
#include "support/temp_dir.h"
#include "svc/config.h"
#include "svc/data_folder.h"
#include "svc/paths.h"
#include "svc/token.h"

namespace brivel::svc {
namespace {

using platform::EntryFacts;
using testing::ReadFile;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WriteFile;

// Uses lstat, so a link reports its own type and mode instead of its target's. A failed call
// records a test failure and returns 0 from the zeroed struct, so the caller still runs on.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode;
}

// For a missing path modeOf fails the test and gives mode 0, which is not a link, so a false here
// does not by itself prove that something else is there.
bool isLink(const std::string& path) {
    return S_ISLNK(modeOf(path));
}

// Names in dir that start with prefix.
std::vector<std::string> namesStarting(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& n : platform::ListMatching(dir, prefix + "*")) out.push_back(n);
    return out;
}

// tm counts years from 1900 and months from 0, so 126 and 11 mean December 2026. The stamp comes
// out as 20261205-070809, which the tests spell out in the names they expect; a change here breaks
// them.
std::tm fixedTime() {
    std::tm t{};
    t.tm_year = 2026 - 1900, t.tm_mon = 11, t.tm_mday = 5, t.tm_hour = 7, t.tm_min = 8, t.tm_sec = 9;
    return t;
}

TEST(DataFolderJudge, FoldersAndChildren) {
    // Facts left out of these initializers keep their EntryFacts defaults, so a row states just
    // what sets it apart: oldVersion, for instance, is ours without protectedAs.
    const EntryFacts ours{.isDir = true, .trustedOwner = true, .protectedAs = true};
    const EntryFacts oldVersion{.isDir = true, .trustedOwner = true};
    const EntryFacts foreign{.isDir = true};
    const EntryFacts junction{.isDir = true, .isLink = true, .trustedOwner = true, .protectedAs = true};
    const EntryFacts plainFile{.trustedOwner = true};
    const EntryFacts hardLinked{.links = 2, .trustedOwner = true, .protectedAs = true};
    const EntryFacts lockedOut{.isDir = true, .unreadable = true};
    struct Case {
        const char* name;
        EntryFacts facts;
        EntryVerdict folder, child;
    } cases[] = {
        {"ours, protected", ours, EntryVerdict::Keep, EntryVerdict::Keep},
        {"ours, inherited DACL", oldVersion, EntryVerdict::Protect, EntryVerdict::Protect},
        {"another owner", foreign, EntryVerdict::MoveAside, EntryVerdict::MoveAside},
        {"junction / link", junction, EntryVerdict::MoveAside, EntryVerdict::MoveAside},
        {"a file where a folder belongs", plainFile, EntryVerdict::MoveAside, EntryVerdict::Protect},
        {"file with two names", hardLinked, EntryVerdict::MoveAside, EntryVerdict::MoveAside},
        {"security unreadable", lockedOut, EntryVerdict::MoveAside, EntryVerdict::MoveAside},
    };
    // The same facts are judged in both roles. The verdicts differ just for plainFile: a file
    // cannot serve as the folder and is moved aside, but as a child it is legitimate and merely
    // needs protecting.
    for (const Case& c : cases) {
        EXPECT_EQ(JudgeFolder(c.facts), c.folder) << c.name;
        EXPECT_EQ(JudgeChild(c.facts), c.child) << c.name;
    }
    // The second argument tells whether the child is a folder. The token gets a protection of its
    // own, another file the general secret one, and a subfolder the same as the root.
    EXPECT_EQ(ChildProtection("ipc.token", false), platform::Protection::ReadOnlySecret);
    EXPECT_EQ(ChildProtection("config.json", false), platform::Protection::SecretFile);
    EXPECT_EQ(ChildProtection("logs", true), platform::Protection::DataRoot);
    EXPECT_EQ(AsideName("Brivel", fixedTime()), "Brivel.untrusted-20261205-070809");
    // The counter added on a name clash must still be recognised, or a later pass would judge an
    // entry that was already moved aside.
    EXPECT_TRUE(IsAsideName("config.json.untrusted-20261205-070809-2"));
    EXPECT_FALSE(IsAsideName("config.json"));
}

class DataFolderTest : public ::testing::Test {
protected:
    // Must stay declared before root, whose initializer calls dir.file(). The path is only named
    // here; each test decides what, if anything, stands there before secure() runs.
    TempDir dir;
    std::string root = dir.file("Brivel");
    std::vector<std::string> notes;
    // With judgeChildren false the entries are still judged when the root itself turns out to be
    // unprotected; the flag matters for a root that is already protected.
    Result<void> secure(bool judgeChildren = false) { return SecureFolder(root, fixedTime(), judgeChildren, notes); }
};

TEST_F(DataFolderTest, ALinkPlantedAsTheRootIsMovedAsideAndItsTargetLeftAlone) {
    const std::string victim = dir.file("victim");
    ASSERT_EQ(::mkdir(victim.c_str(), 0755), 0);
    WriteFile(victim + "/precious", "x");
    ASSERT_EQ(::symlink(victim.c_str(), root.c_str()), 0);

    // The link must be renamed and a real folder made under the freed name. Applying the
    // protection straight to root would follow the link and turn victim from 0755 into 0700.
    ASSERT_TRUE(secure());
    EXPECT_FALSE(isLink(root));
    EXPECT_TRUE(S_ISDIR(modeOf(root)));
    // Masking with 07777 drops the file type bits but keeps setuid, setgid and sticky, so a stray
    // one of those fails the comparison too.
    EXPECT_EQ(modeOf(root) & 07777, 0700u);
    const std::string aside = dir.file("Brivel.untrusted-20261205-070809");
    EXPECT_TRUE(isLink(aside));  // the link itself was renamed
    EXPECT_EQ(modeOf(victim) & 07777, 0755u);
    EXPECT_EQ(ReadFile(victim + "/precious"), "x");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("已移到 " + aside), std::string::npos) << notes[0];
}

TEST_F(DataFolderTest, AFileWhereTheRootBelongsIsMovedAsideTwiceWithoutClashing) {
    WriteFile(root, "not a folder");
    ASSERT_TRUE(secure());
    // rmdir succeeds just on an empty folder, so this also shows that the new root holds nothing;
    // it frees the name for the second file.
    ASSERT_EQ(::rmdir(root.c_str()), 0);
    WriteFile(root, "again, within the same second");
    ASSERT_TRUE(secure());
    // Both calls use the same fixed time and so want the same aside name. The first file has it,
    // the second gets "-2", and neither overwrites the other.
    EXPECT_EQ(namesStarting(dir.path(), "Brivel.untrusted-").size(), 2u);
    EXPECT_EQ(ReadFile(dir.file("Brivel.untrusted-20261205-070809-2")), "again, within the same second");
}

TEST_F(DataFolderTest, AnUnprotectedRootKeepsItsSettingsAndLosesWhatWasPlantedInIt) {
    // mkdir's mode is cut by the umask (0777 becomes 0755 under 022), so the chmod after it is
    // what really opens the folder to all.
    ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
    ::chmod(root.c_str(), 0777);
    WriteFile(root + "/config.json", R"({"controller":"kept"})");
    ::chmod((root + "/config.json").c_str(), 0644);
    ASSERT_EQ(::mkdir((root + "/logs").c_str(), 0755), 0);
    const std::string victim = dir.file("victim.txt");
    WriteFile(victim, "victim");
    ::chmod(victim.c_str(), 0644);
    ASSERT_EQ(::symlink(victim.c_str(), (root + "/ipc.token").c_str()), 0);
    // A hard link shares victim's inode, so a chmod through hard.log would show up as a changed
    // mode on victim.txt, which is checked below.
    ASSERT_EQ(::link(victim.c_str(), (root + "/hard.log").c_str()), 0);
    // Already bears an aside name. Its 0666 is the marker: had the pass treated it as an ordinary
    // child, it would end up 0600 like config.json.
    WriteFile(root + "/old.untrusted-20200101-000000", "left alone");
    ::chmod((root + "/old.untrusted-20200101-000000").c_str(), 0666);

    ASSERT_TRUE(secure());
    EXPECT_EQ(modeOf(root) & 07777, 0700u);
    EXPECT_EQ(modeOf(root + "/config.json") & 07777, 0600u);
    EXPECT_EQ(ReadFile(root + "/config.json"), R"({"controller":"kept"})");
    EXPECT_EQ(modeOf(root + "/logs") & 07777, 0700u);
    // access follows links and victim.txt still exists, so -1 means the name ipc.token itself is
    // gone, not that it dangles.
    EXPECT_EQ(::access((root + "/ipc.token").c_str(), F_OK), -1);
    EXPECT_TRUE(isLink(root + "/ipc.token.untrusted-20261205-070809"));
    EXPECT_EQ(::access((root + "/hard.log").c_str(), F_OK), -1);
    EXPECT_EQ(modeOf(victim) & 07777, 0644u);  // nothing was done through the links
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(modeOf(root + "/old.untrusted-20200101-000000") & 07777, 0666u);
    // One note for the symlink and one for the hard link. Tightening the root, config.json and
    // logs adds none.
    EXPECT_EQ(notes.size(), 2u);

    // Protected now: a second pass keeps everything as it is.
    notes.clear();
    ASSERT_TRUE(secure());
    EXPECT_TRUE(notes.empty());
}

// A protected folder is kept as it is, except on a process's first pass, which judges what is in
// it too (an earlier pass may have protected the folder and been cut short before its entries).
TEST_F(DataFolderTest, TheFirstPassOfAProcessJudgesTheEntriesOfAProtectedFolder) {
    // Nothing exists at root yet, so this call creates it already protected; the link is put in
    // afterwards.
    ASSERT_TRUE(secure());
    const std::string victim = dir.file("victim.log");
    WriteFile(victim, "victim");
    ASSERT_EQ(::symlink(victim.c_str(), (root + "/svc.log").c_str()), 0);
    // The root passes as protected, so its entries are not looked at and the link stays. The same
    // state with true moves it aside.
    ASSERT_TRUE(secure(false));
    EXPECT_TRUE(isLink(root + "/svc.log"));
    ASSERT_TRUE(secure(true));
    EXPECT_EQ(::access((root + "/svc.log").c_str(), F_OK), -1);
    EXPECT_TRUE(isLink(root + "/svc.log.untrusted-20261205-070809"));
}

// What is already there is never taken for a folder made here: the caller judges it again.
TEST_F(DataFolderTest, CreatingAFolderThatExistsIsAnError) {
    ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
    auto made = platform::CreateProtectedDirectory(root, platform::Protection::DataRoot);
    ASSERT_FALSE(made);
    // The kind of error matters, not just the failure: it lets a caller tell a name that is taken
    // from a folder that could not be made.
    EXPECT_TRUE(platform::IsAlreadyExists(made.error()));
}

TEST_F(DataFolderTest, EntriesOfAnotherOwnerAreMovedAside) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files another owner";
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    WriteFile(root + "/config.json", R"({"secret":"planted"})");
    // The test runs as uid 0 here, so a different uid is enough to make the file foreign while the
    // folder around it stays ours.
    ASSERT_EQ(::chown((root + "/config.json").c_str(), 65534, 65534), 0);
    ASSERT_TRUE(secure());
    EXPECT_EQ(::access((root + "/config.json").c_str(), F_OK), -1);
    EXPECT_EQ(namesStarting(root, "config.json.untrusted-").size(), 1u);

    // A root owned by someone else goes whole, content and all.
    const std::string other = dir.file("Other");
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    // The folder already has the 0700 that a protected root ends up with, so its owner is what
    // sends it aside.
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    notes.clear();
    ASSERT_TRUE(SecureFolder(other, fixedTime(), false, notes));
    struct stat st {};
    ASSERT_EQ(::lstat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());  // made afresh
    // A rename keeps the owner, so finding the foreign uid under the aside name shows that the
    // original folder was moved and not copied.
    ASSERT_EQ(::lstat(dir.file("Other.untrusted-20261205-070809").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
}

TEST(OwnFiles, ReadAndAppendRefuseLinksAndHardLinks) {
    TempDir dir;
    const std::string victim = dir.file("victim");
    WriteFile(victim, "victim");
    // Taken from the file rather than written as a number, because the umask decides the mode
    // WriteFile leaves.
    const mode_t victimMode = modeOf(victim);
    const std::string plain = dir.file("plain"), sym = dir.file("sym"), hard = dir.file("hard");
    WriteFile(plain, "ours");
    ASSERT_EQ(::symlink(victim.c_str(), sym.c_str()), 0);
    // From here victim has two names as well, so its content is checked below with the test helper
    // ReadFile, not with ReadOwnFile.
    ASSERT_EQ(::link(victim.c_str(), hard.c_str()), 0);

    ASSERT_TRUE(platform::ReadOwnFile(plain));
    EXPECT_EQ(*platform::ReadOwnFile(plain), "ours");
    EXPECT_FALSE(platform::ReadOwnFile(sym));
    // A hard link looks like an ordinary file and is told apart by its link count. The message is
    // checked so that a failure for some other reason does not pass.
    auto viaHard = platform::ReadOwnFile(hard);
    ASSERT_FALSE(viaHard);
    EXPECT_NE(viaHard.error().message.find("hard links"), std::string::npos);

    EXPECT_TRUE(platform::OpenAppend(plain));
    EXPECT_FALSE(platform::OpenAppend(sym));
    EXPECT_FALSE(platform::OpenAppend(hard));
    // A refusal has to come before any change: the last two checks would catch an append or a
    // chmod that reached victim first.
    EXPECT_FALSE(platform::ApplyProtection(sym, platform::Protection::SecretFile));
    EXPECT_FALSE(platform::ApplyProtection(hard, platform::Protection::SecretFile));
    EXPECT_EQ(ReadFile(victim), "victim");
    EXPECT_EQ(modeOf(victim), victimMode);
}

TEST(DataFolderService, APlantedConfigurationIsNeitherLoadedNorKept) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files another owner";
    TempDir dir;
    // Set before the first ProgramDataDir() call, so that the paths below lead into the temporary
    // folder. Declared after dir, it is undone before that folder goes.
    ScopedEnv env{"BRIVEL_DATA_ROOT", dir.file("Brivel")};
    // Before the service ever ran, a user made the folder (ProgramData lets them) and put a
    // configuration in it that would start the core with their controller.
    ASSERT_EQ(::mkdir(ProgramDataDir().c_str(), 0777), 0);
    ::chmod(ProgramDataDir().c_str(), 0777);
    ASSERT_EQ(::chown(ProgramDataDir().c_str(), 65534, 65534), 0);
    WriteFile(ConfigPath(), R"({"controller":"203.0.113.66","secret":"planted"})");
    ASSERT_EQ(::chown(ConfigPath().c_str(), 65534, 65534), 0);

    // Must precede LoadConfig: this pass moves the foreign folder away, so the load finds no
    // configuration and falls back to the defaults.
    ASSERT_TRUE(EnsureDirs());
    const LoadedConfig loaded = LoadConfig();
    EXPECT_EQ(loaded.config.Controller, DefaultConfig().Controller);
    EXPECT_TRUE(loaded.config.Secret.empty());
    const auto notes = TakeDataFolderNotes();
    // The folder goes as a whole, so there is a single note and none for the configuration inside
    // it.
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("不可信"), std::string::npos);
    EXPECT_EQ(modeOf(ProgramDataDir()) & 07777, 0700u);
}

// An entry the service can neither protect nor move aside (here an immutable file; on Windows one
// another program holds without delete sharing) is not used, and the service starts without it:
// the default configuration, and a fresh token beside it.
TEST(DataFolderService, AnEntryThatCanNeitherBeProtectedNorMovedIsLeftOutAndTheRestWorks) {
    TempDir dir;
    ScopedEnv env{"BRIVEL_DATA_ROOT", dir.file("Brivel")};
    ASSERT_EQ(::mkdir(ProgramDataDir().c_str(), 0777), 0);
    ::chmod(ProgramDataDir().c_str(), 0777);  // unprotected: what is in it is judged
    WriteFile(ConfigPath(), R"({"controller":"203.0.113.66","port":11010,"network":"n","secret":"planted"})");
    ::chmod(ConfigPath().c_str(), 0644);
    // Comes after the write and the chmod, since an immutable file refuses both. The quotes keep a
    // path with spaces as one argument.
    const std::string immutable = "chattr +i '" + ConfigPath() + "' 2>/dev/null";
    if (std::system(immutable.c_str()) != 0) GTEST_SKIP() << "needs chattr +i (root on a file system that has it)";
    // Clears the flag on every way out, a failed ASSERT included. Being declared after dir, it is
    // destroyed first; otherwise the temporary folder could not delete the file.
    struct Release {
        std::string path;
        ~Release() { (void)!std::system(("chattr -i '" + path + "'").c_str()); }
    } release{ConfigPath()};

    ASSERT_TRUE(EnsureDirs());
    const auto notes = TakeDataFolderNotes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(ConfigPath()), std::string::npos) << notes[0];
    EXPECT_NE(notes[0].find("不使用"), std::string::npos) << notes[0];
    // The immutable flag sits on the configuration file and not on the folder, so a new file can
    // still be created next to it.
    auto token = EnsureToken();
    ASSERT_TRUE(token) << token.error().message;
    EXPECT_EQ(token->size(), 48u);
    const LoadedConfig loaded = LoadConfig();
    // A configuration that is left out counts as absent, not as a failed load: no error, just the
    // defaults.
    EXPECT_FALSE(loaded.error);
    EXPECT_EQ(loaded.config.Controller, DefaultConfig().Controller);
    EXPECT_TRUE(loaded.config.Secret.empty());
    // A later pass (every save makes one) leaves it out too, and says nothing new.
    ASSERT_TRUE(EnsureDirs());
    EXPECT_TRUE(TakeDataFolderNotes().empty());
    EXPECT_TRUE(LoadConfig().config.Secret.empty());
}

}  // namespace
}  // namespace brivel::svc
