// One file under several names: every symbolic link to it leads to the same
// journal and lock file beside the file itself, and a file with more than
// one hard link is read but not changed. And the local lock's own file,
// where the file system keeps no locks: in a folder no other user can
// take, and never left behind by a process that was killed. On real files,
// links and folders in a temporary directory.
#include "PersonFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <cstdlib>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

const TPrivateCacheHome CacheHome;

bool Exists(const std::string &name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

// Runs `body` and returns what it threw: the code of an EInOutError, -2 for
// a refused change (its reason in `why`), -1 for nothing.
int Outcome(const std::function<void()> &body, std::string *why = nullptr)
{
    try {
        body();
    } catch (const EInOutError &e) {
        return e.ErrorCode();
    } catch (const EChangeRefused &e) {
        if (why)
            *why = e.what();
        return -2;
    }
    return -1;
}

// The working folder as the system names it, links resolved.
std::string Here() { return std::filesystem::canonical(".").string(); }

// A change as "delete" makes it, record 1 removed, cut off before its end
// as by a kill: its journal stays where it was made.
void BeginAndDie(const std::string &name)
{
    TDataFile file;
    file.Bind(name);
    file.Open(TLock::Write);
    const int32_t n = file.Count();
    file.BeginChange(1, -1);
    std::vector<TPersonRecord> rest(size_t(n - 2));
    file.Seek(2);
    file.ReadRecords(rest.data(), n - 2);
    file.Seek(1);
    file.WriteRecords(rest.data(), n - 2);
    file.Cut();
    file.Sync();
}

// The ways a second name can lead to real/dings.dat.
const struct {
    const char *name;
    const char *via; // the second name
    std::function<void()> make;
} SecondNames[] = {
    {"a link to the file", "other/dings.dat",
     [] {
         ASSERT_EQ(mkdir("other", 0755), 0);
         ASSERT_EQ(symlink("../real/dings.dat", "other/dings.dat"), 0);
     }},
    {"a link to its folder", "other/dings.dat", [] { ASSERT_EQ(symlink("real", "other"), 0); }},
    {"links to links, absolute and relative", "other/list.dat",
     [] {
         ASSERT_EQ(symlink("real", "folder"), 0);
         ASSERT_EQ(mkdir("other", 0755), 0);
         ASSERT_EQ(symlink((Here() + "/folder/dings.dat").c_str(), "other/step"), 0);
         ASSERT_EQ(symlink("step", "other/list.dat"), 0);
     }},
    {"a link in the middle of the way", "other/../real/./dings.dat",
     [] { ASSERT_EQ(symlink("real", "other"), 0); }},
};

// A change cut off under one name is rolled back under the other, either
// way round: both names find one journal, beside the real file.
TEST(Names, EveryLinkToTheFileFindsTheSameJournal)
{
    for (const auto &c : SecondNames) {
        for (const bool throughLink : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (throughLink ? ", cut off through the link" : ", cut off at the file"));
            TempWorkDir dir;
            ASSERT_EQ(mkdir("real", 0755), 0);
            WritePeople("real/dings.dat", Five);
            c.make();
            const std::string real = "real/dings.dat", via = c.via;
            BeginAndDie(throughLink ? via : real);
            EXPECT_TRUE(Exists("real/dings.dat.undo"));
            struct stat st;
            if (lstat("other", &st) == 0 && S_ISDIR(st.st_mode)) { // nothing beside the links
                for (const char *beside : {"other/dings.dat.undo", "other/list.dat.undo", "other/step.undo"})
                    EXPECT_FALSE(Exists(beside)) << beside;
            }
            EXPECT_EQ(ReadAll("real/dings.dat").size(), 4 * RecordSize);

            TDataFile other;
            other.Bind(throughLink ? real : via);
            other.Open(TLock::Read);
            EXPECT_EQ(other.Count(), 5);
            other.Close();
            EXPECT_EQ(ReadAll("real/dings.dat"), RecordBytes(Five)); // rolled back
            EXPECT_FALSE(Exists("real/dings.dat.undo"));
        }
    }
}

// The lock file of a disk without locks lies beside the real file too.
TEST(Names, EveryLinkToTheFileFindsTheSameLockFile)
{
    for (const auto &c : SecondNames) {
        SCOPED_TRACE(c.name);
        TempWorkDir dir;
        ASSERT_EQ(mkdir("real", 0755), 0);
        WritePeople("real/dings.dat", Five);
        c.make();
        FileSystemCalls.lock = [](int fd, int cmd, struct flock *l) {
            struct stat st, data;
            if (fstat(fd, &st) == 0 && stat("real/dings.dat", &data) == 0 && st.st_ino == data.st_ino &&
                st.st_dev == data.st_dev)
                return errno = ENOLCK, -1;
            return RealFileSystemCalls.lock(fd, cmd, l);
        };
        TDataFile a, b;
        a.Bind(c.via);
        b.Bind("real/dings.dat");
        a.Open(TLock::Write);
        EXPECT_TRUE(Exists("real/dings.dat.lock"));
        EXPECT_EQ(Outcome([&] { b.Open(TLock::Read); }), 32); // waits for the one lock file, in vain
        a.Close();
        EXPECT_FALSE(Exists("real/dings.dat.lock"));
        b.Open(TLock::Read);
        b.Close();
        FileSystemCalls = RealFileSystemCalls;
    }
}

// A list that is not there yet is made in the real folder, and its journal
// beside it; a link that leads nowhere is not made through.
TEST(Names, ANewFileIsMadeInTheRealFolderButNeverThroughALink)
{
    TempWorkDir dir;
    ASSERT_EQ(mkdir("real", 0755), 0);
    ASSERT_EQ(symlink("real", "other"), 0);
    TDataFile made;
    made.Bind("other/new.dat");
    EXPECT_FALSE(made.Exists());
    made.Create();
    made.Close();
    EXPECT_TRUE(Exists("real/new.dat"));
    EXPECT_EQ(made.JournalName(), Here() + "/real/new.dat.undo");

    ASSERT_EQ(symlink("real/missing.dat", "dangling.dat"), 0);
    TDataFile dangling;
    dangling.Bind("dangling.dat");
    EXPECT_FALSE(dangling.Exists());
    EXPECT_EQ(Outcome([&] { dangling.Create(); }), IoCode::FileNotFound);
    EXPECT_FALSE(Exists("real/missing.dat"));
    EXPECT_EQ(dangling.JournalName(), "dangling.dat.undo");
}

// A name without a link on its way stays as it was given.
TEST(Names, ANameWithoutALinkIsKeptAsGiven)
{
    TempWorkDir dir;
    ASSERT_EQ(mkdir("real", 0755), 0);
    WritePeople("real/dings.dat", Five);
    for (const char *name : {"real/dings.dat", "real/../real/dings.dat", "real/later.dat"}) {
        TDataFile file;
        file.Bind(name);
        if (file.Exists())
            file.Open(TLock::Read);
        else
            file.Create();
        file.Close();
        EXPECT_EQ(file.JournalName(), std::string(name) + ".undo");
    }
}

// Under another hard link a change would find another journal: it is
// refused, saying why, and the file is read as before.
TEST(Names, AFileWithMoreThanOneHardLinkIsReadButNotChanged)
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    ASSERT_EQ(link("dings.dat", "second.dat"), 0);
    for (const char *name : {"dings.dat", "second.dat"}) {
        SCOPED_TRACE(name);
        TDataFile file;
        file.Bind(name);
        file.Open(TLock::Write);
        EXPECT_EQ(file.Count(), 5);
        std::string why;
        EXPECT_EQ(Outcome([&] { file.BeginChange(1, -1); }, &why), -2);
        EXPECT_EQ(why, std::string("Die Änderung wurde nicht geschrieben: ") + name +
                           " hat 2 Namen (harte Links), und unter jedem fände eine Änderung ein anderes "
                           "Journal und eine andere Sperrdatei. Lesen geht weiter; geändert wird die Datei "
                           "erst, wenn sie nur noch einen Namen hat");
        EXPECT_FALSE(Exists(std::string(name) + ".undo"));
        file.Open(TLock::Read); // the refusal let go of the lock; reading goes on
        TPersonRecord r;
        file.Seek(4);
        file.Read(r);
        file.Close();
    }
    EXPECT_EQ(ReadAll("dings.dat"), RecordBytes(Five));
    ASSERT_EQ(unlink("second.dat"), 0);
    TDataFile file;
    file.Bind("dings.dat");
    file.Open(TLock::Write);
    EXPECT_EQ(Outcome([&] { file.BeginChange(1, -1); }), -1);
    file.EndChange();
    file.Close();
}

// ---- the local lock's folder ----

// The data file's locks fail, as on a file system that keeps none; there is
// no runtime folder (none in the environment, none where a session's
// would be) and the cache folder lies in the test's own folder.
class LocalLock : public ::testing::Test {
protected:
    TempWorkDir dir;
    std::string session;
    const char *savedBase = SessionRuntimeBase;
    std::string savedEnv[3];
    bool hadEnv[3] = {};
    static constexpr const char *Vars[3] = {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME"};
    static inline struct stat data;
    static inline std::function<void(int fd)> onLock;

    void SetUp() override
    {
        for (int i = 0; i < 3; ++i)
            if (const char *v = std::getenv(Vars[i])) {
                hadEnv[i] = true;
                savedEnv[i] = v;
            }
        WritePeople("dings.dat", Five);
        ASSERT_EQ(stat("dings.dat", &data), 0);
        session = dir.Path() + "/no-session-folders/";
        SessionRuntimeBase = session.c_str();
        unsetenv("XDG_RUNTIME_DIR");
        setenv("XDG_CACHE_HOME", (dir.Path() + "/cache").c_str(), 1);
        onLock = nullptr;
        FileSystemCalls.lock = [](int fd, int cmd, struct flock *l) {
            struct stat st;
            if (fstat(fd, &st) == 0 && st.st_dev == data.st_dev && st.st_ino == data.st_ino)
                return errno = ENOLCK, -1;
            const int result = RealFileSystemCalls.lock(fd, cmd, l);
            if (onLock && result == 0)
                onLock(fd);
            return result;
        };
    }
    void TearDown() override
    {
        FileSystemCalls = RealFileSystemCalls;
        SessionRuntimeBase = savedBase;
        for (int i = 0; i < 3; ++i)
            hadEnv[i] ? setenv(Vars[i], savedEnv[i].c_str(), 1) : unsetenv(Vars[i]);
    }
    static std::string LockName()
    {
        char id[64];
        std::snprintf(id, sizeof id, "dings-%llx-%llx.lock", static_cast<unsigned long long>(data.st_dev),
                      static_cast<unsigned long long>(data.st_ino));
        return id;
    }
    // The lock file where the action is holding it, or "" when none is.
    static std::string HeldIn(const std::vector<std::string> &folders)
    {
        TDataFile file;
        file.Bind("dings.dat");
        file.Open(TLock::Write);
        std::string held;
        for (const std::string &folder : folders)
            if (Exists(folder + "/" + LockName()))
                held = folder;
        file.Close();
        for (const std::string &folder : folders)
            EXPECT_FALSE(Exists(folder + "/" + LockName())) << "left behind in " << folder;
        return held;
    }
};

TEST_F(LocalLock, WithoutARuntimeFolderItLiesInAFolderOfTheUsersOwnInTheCacheFolder)
{
    EXPECT_EQ(HeldIn({"cache/dings", "/tmp"}), "cache/dings");
    struct stat st;
    ASSERT_EQ(lstat("cache/dings", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Without XDG_CACHE_HOME, the cache folder in the home folder, made
    // where a new account has none yet.
    ASSERT_EQ(mkdir("home", 0755), 0);
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", (dir.Path() + "/home").c_str(), 1);
    EXPECT_EQ(HeldIn({"home/.cache/dings"}), "home/.cache/dings");

    // A runtime folder comes first, the environment's or the session's.
    ASSERT_EQ(mkdir("run", 0700), 0);
    setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
    EXPECT_EQ(HeldIn({"run", "home/.cache/dings"}), "run");
    unsetenv("XDG_RUNTIME_DIR");
    ASSERT_EQ(mkdir("no-session-folders", 0755), 0);
    ASSERT_EQ(mkdir(("no-session-folders/" + std::to_string(geteuid())).c_str(), 0700), 0);
    const std::string sessionFolder = "no-session-folders/" + std::to_string(geteuid());
    EXPECT_EQ(HeldIn({sessionFolder, "home/.cache/dings"}), sessionFolder);
}

// What stands at the cache folder's "dings" and is no folder of this
// user's alone is refused, never used, and left as it is.
TEST_F(LocalLock, AnythingElseAtTheCacheFoldersPlaceIsRefusedNotUsed)
{
    const struct {
        const char *name;
        std::function<void()> plant;
        const char *inside; // a folder whose contents must stay as they are
    } cases[] = {
        {"a link to a folder of ours",
         [] {
             ASSERT_EQ(mkdir("elsewhere", 0700), 0);
             ASSERT_EQ(symlink("../elsewhere", "cache/dings"), 0);
         },
         "elsewhere"},
        {"a folder of another user", [] {
             ASSERT_EQ(mkdir("cache/dings", 0700), 0);
             ASSERT_EQ(chown("cache/dings", 4242, 4242), 0);
         }, "cache/dings"},
        {"a folder others may enter", [] {
             ASSERT_EQ(mkdir("cache/dings", 0700), 0);
             ASSERT_EQ(chmod("cache/dings", 0755), 0);
         }, "cache/dings"},
        {"a file", [] { WriteAll("cache/dings", ""); }, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all("cache");
        std::filesystem::remove_all("elsewhere");
        ASSERT_EQ(mkdir("cache", 0700), 0);
        c.plant();
        TDataFile file;
        file.Bind("dings.dat");
        EXPECT_EQ(Outcome([&] { file.Open(TLock::Read); }), IoCode::NoLocalLockFolder);
        if (c.inside) {
            EXPECT_TRUE(std::filesystem::is_empty(c.inside));
        }
        EXPECT_EQ(ReadAll("dings.dat"), RecordBytes(Five));
        EXPECT_FALSE(Exists("dings.dat.lock"));
    }
    // Nowhere to look for a cache folder at all.
    unsetenv("XDG_CACHE_HOME");
    unsetenv("HOME");
    TDataFile file;
    file.Bind("dings.dat");
    EXPECT_EQ(Outcome([&] { file.Open(TLock::Read); }), IoCode::NoLocalLockFolder);
    EXPECT_EQ(IoErrorMessage(IoCode::NoLocalLockFolder).rfind("Keine Sperre möglich: ", 0), 0u);
}

// A cache folder whose file system keeps no locks either is refused too.
TEST_F(LocalLock, ACacheFolderWithoutLocksIsRefused)
{
    onLock = nullptr;
    FileSystemCalls.lock = [](int, int, struct flock *) { return errno = ENOLCK, -1; };
    TDataFile file;
    file.Bind("dings.dat");
    EXPECT_EQ(Outcome([&] { file.Open(TLock::Write); }), IoCode::NoLocalLockFolder);
    EXPECT_TRUE(std::filesystem::is_empty("cache/dings"));
}

// Lock files of killed processes go at the next action in their folder,
// but only those nobody holds, that are plain files of this user's alone,
// and only while their name still leads to the file locked.
TEST_F(LocalLock, LockFilesLeftByKilledProcessesAreRemovedOnlyWhileHeldAndStillNamed)
{
    ASSERT_EQ(mkdir("run", 0700), 0);
    setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
    auto plant = [](const std::string &name, mode_t mode) {
        const int fd = open(("run/" + name).c_str(), O_RDWR | O_CREAT | O_EXCL, mode);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(fchmod(fd, mode), 0);
        return fd;
    };
    close(plant("dings-1-1.lock", 0600));                // killed: goes
    close(plant("dings-1-2.lock", 0600));                // killed: goes
    const int held = plant("dings-1-3.lock", 0600);      // a live holder's: stays
    struct flock request = {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &request), 0);
    close(plant("dings-1-4.lock", 0644));                // no lock file of ours: stays
    WriteAll("mine.txt", "the user's own file");
    ASSERT_EQ(symlink("../mine.txt", "run/dings-1-5.lock"), 0); // stays, and so does what it leads to
    close(plant("dings-1-6.lock", 0600));                // replaced once locked: the new one stays
    close(plant("other.lock", 0600));                    // not ours at all: stays
    static bool replaced;
    replaced = false;
    onLock = [](int fd) {
        const std::string path = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
        if (!replaced && path.size() > 15 && path.compare(path.size() - 15, 15, "/dings-1-6.lock") == 0) {
            replaced = true;
            WriteAll("run/fresh", "new");
            chmod("run/fresh", 0600);
            ASSERT_EQ(rename("run/fresh", "run/dings-1-6.lock"), 0);
        }
    };
    EXPECT_EQ(HeldIn({"run"}), "run");
    EXPECT_TRUE(replaced);
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator("run"))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"dings-1-3.lock", "dings-1-4.lock", "dings-1-5.lock",
                                              "dings-1-6.lock", "other.lock"}));
    EXPECT_EQ(ReadAll("run/dings-1-6.lock"), "new");
    EXPECT_EQ(ReadAll("mine.txt"), "the user's own file");
    close(held);
}

// A lock file its last holder removes right after another's open is tried
// again, not taken as someone else's.
TEST_F(LocalLock, ALockFileRemovedRightAfterItWasOpenedIsTriedAgain)
{
    ASSERT_EQ(mkdir("run", 0700), 0);
    setenv("XDG_RUNTIME_DIR", (dir.Path() + "/run").c_str(), 1);
    const int left = open(("run/" + LockName()).c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(left, 0);
    close(left);
    static bool removed;
    removed = false;
    FileSystemCalls.open = [](const char *path, int flags, mode_t mode) {
        const int fd = RealFileSystemCalls.open(path, flags, mode);
        if (fd >= 0 && !(flags & O_CREAT) && !removed && std::strstr(path, "/dings-")) {
            removed = true; // its holder lets go just now
            unlink(path);
        }
        return fd;
    };
    EXPECT_EQ(HeldIn({"run"}), "run");
    EXPECT_TRUE(removed);
}

} // namespace
