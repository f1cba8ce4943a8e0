// One file under several names: every symbolic link to it leads to the same
// journal and lock file beside the file itself, and a file with more than
// one hard link is read but not changed. On real files and links in a
// temporary directory.
#include "PersonFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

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

} // namespace
