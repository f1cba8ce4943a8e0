// What lies beside dings.dat is not trusted: things planted at the undo
// journal's name, journals that do not fit the file, and a file system that
// keeps no locks. On real files in a temporary directory, through the file
// layer; its table of system calls is replaced only to count or fail calls.
#include "PersonFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <cstdio>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const TPrivateCacheHome CacheHome;

const char *const Data = "dings.dat";
const char *const Journal = "dings.dat.undo";
const char *const Aside = "dings.dat.undo.1";
const char *const LockFile = "dings.dat.lock";

bool Exists(const char *name)
{
    struct stat st;
    return lstat(name, &st) == 0;
}

// The file a descriptor is open on.
std::string PathOf(int fd)
{
    return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
}

bool IsDataFile(const char *path)
{
    const std::string p = path;
    return p.size() >= 10 && p.compare(p.size() - 10, 10, "/dings.dat") == 0;
}

bool IsJournal(const char *path)
{
    const std::string p = path, name = Journal;
    return p == name || (p.size() > name.size() && p.ends_with("/" + name));
}

bool IsCall(const char *call, std::initializer_list<const char *> calls)
{
    return std::any_of(calls.begin(), calls.end(), [call](const char *c) { return std::strcmp(call, c) == 0; });
}

// The calls the layer makes, counted; one of them may be made to fail.
struct TCalls {
    static inline int64_t bytesRead = 0;
    static inline int dataWrites = 0;
    static inline std::function<int(const char *call, const char *path)> fail;

    TCalls()
    {
        bytesRead = 0;
        dataWrites = 0;
        fail = nullptr;
        FileSystemCalls.pread = [](int fd, void *buf, size_t n, off_t at) {
            const ssize_t got = RealFileSystemCalls.pread(fd, buf, n, at);
            bytesRead += got > 0 ? got : 0;
            return got;
        };
        FileSystemCalls.pwrite = [](int fd, const void *buf, size_t n, off_t at) {
            ++dataWrites;
            return RealFileSystemCalls.pwrite(fd, buf, n, at);
        };
        FileSystemCalls.unlink = [](const char *path) {
            if (fail)
                if (const int err = fail("unlink", path))
                    return errno = err, -1;
            return RealFileSystemCalls.unlink(path);
        };
        FileSystemCalls.ftruncate = [](int fd, off_t length) {
            if (fail)
                if (const int err = fail("ftruncate", PathOf(fd).c_str()))
                    return errno = err, -1;
            return RealFileSystemCalls.ftruncate(fd, length);
        };
        FileSystemCalls.lock = [](int fd, int cmd, struct flock *l) {
            if (fail)
                if (const int err = fail("lock", PathOf(fd).c_str()))
                    return errno = err, -1;
            return RealFileSystemCalls.lock(fd, cmd, l);
        };
    }
    ~TCalls() { FileSystemCalls = RealFileSystemCalls; }
};

// Runs `body` and returns what it threw: the code of an EInOutError, -2 for
// a refused change, -3 for a change written but not cleaned up after, -1
// for nothing.
template <class F>
int Outcome(F &&body)
{
    try {
        body();
    } catch (const EInOutError &e) {
        return e.ErrorCode();
    } catch (const EChangeRefused &) {
        return -2;
    } catch (const EChangeWritten &) {
        return -3;
    }
    return -1;
}

// A change as "delete" makes it: record 1 removed, through a journal.
void RemoveRecordOne(TDataFile &file)
{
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
    file.EndChange();
    file.Close();
}

void ReadAllRecords(TDataFile &file)
{
    file.Open();
    std::vector<TPersonRecord> records(size_t(file.Count()));
    file.ReadRecords(records.data(), int64_t(records.size()));
    file.Close();
}

std::string FiveWithoutRecordOne()
{
    std::vector<Person> people = Five;
    people.erase(people.begin() + 1);
    return RecordBytes(people);
}

// ---- things planted at the journal's name ----

struct Planted {
    const char *name;
    std::function<void()> plant;
    bool removable; // the program may take it away, and then changes go on
};

void Socket(const char *name)
{
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a = {};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, name);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    close(s);
}

class PlantedAtTheJournal : public ::testing::TestWithParam<Planted> {};

TEST_P(PlantedAtTheJournal, IsNeverReadOrWrittenThrough)
{
    TempWorkDir dir;
    WritePeople(Data, Five);
    WriteAll("mine.txt", "the user's own file");
    GetParam().plant();
    TDataFile file;
    file.Bind(Data);

    // Moving and reading go on, whatever is there, and two readers at once
    // do not wait for each other.
    TDataFile reader;
    reader.Bind(Data);
    reader.Open();
    ReadAllRecords(file);
    reader.Close();
    EXPECT_EQ(file.TakeNotice(), "");

    const int changed = Outcome([&] { RemoveRecordOne(file); });
    if (GetParam().removable) {
        EXPECT_EQ(changed, -1);
        EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne());
        EXPECT_FALSE(Exists(Journal));
    } else {
        EXPECT_EQ(changed, -2); // a file in the way of the journal: nothing written
        EXPECT_EQ(ReadAll(Data), RecordBytes(Five));
        EXPECT_TRUE(Exists(Journal));
        ReadAllRecords(file);
    }
    EXPECT_EQ(ReadAll("mine.txt"), "the user's own file");
    EXPECT_FALSE(Exists("nowhere.txt")); // no link's target created
}

INSTANTIATE_TEST_SUITE_P(
    Journal, PlantedAtTheJournal,
    ::testing::Values(
        Planted{"a_dangling_link", [] { ASSERT_EQ(symlink("nowhere.txt", Journal), 0); }, true},
        Planted{"a_link_to_the_users_file", [] { ASSERT_EQ(symlink("mine.txt", Journal), 0); }, true},
        Planted{"a_link_to_itself", [] { ASSERT_EQ(symlink(Journal, Journal), 0); }, true},
        Planted{"a_hard_link_to_the_users_file", [] { ASSERT_EQ(link("mine.txt", Journal), 0); }, true},
        Planted{"a_fifo", [] { ASSERT_EQ(mkfifo(Journal, 0644), 0); }, true},
        Planted{"a_socket", [] { Socket(Journal); }, true},
        Planted{"an_empty_folder", [] { ASSERT_EQ(mkdir(Journal, 0755), 0); }, true},
        Planted{"a_folder",
                [] {
                    ASSERT_EQ(mkdir(Journal, 0755), 0);
                    WriteAll(std::string(Journal) + "/inside", "x");
                },
                false}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- journals that do not fit ----

// A journal as the program writes one, with a checksum that holds.
std::string Journal2(int64_t kind, int64_t oldLength, int64_t offset, const std::string &saved,
                     uint64_t fingerprint = 0)
{
    std::string j = "dingsUJ2";
    for (int64_t v : {kind, oldLength, offset, int64_t(saved.size()), int64_t(fingerprint)})
        j.append(reinterpret_cast<const char *>(&v), 8);
    j += saved;
    const uint64_t sum = JournalChecksum(j);
    j.append(reinterpret_cast<const char *>(&sum), 8);
    return j;
}

// One in the format of earlier versions, which says nothing of the file.
std::string Journal1(int64_t oldLength, int64_t offset, const std::string &saved)
{
    std::string j = "dingsUJ1";
    for (int64_t v : {oldLength, offset, int64_t(saved.size())})
        j.append(reinterpret_cast<const char *>(&v), 8);
    j += saved;
    const uint64_t sum = JournalChecksum(j);
    j.append(reinterpret_cast<const char *>(&sum), 8);
    return j;
}

// A sparse file of `size` bytes that starts with `head`.
void Sparse(const char *name, const std::string &head, off_t size)
{
    WriteAll(name, head);
    ASSERT_EQ(truncate(name, size), 0);
}

struct Misfit {
    const char *name;
    std::function<void()> plant;
};

class MisfitJournal : public ::testing::TestWithParam<Misfit> {};

// Whole but made for another file, or by someone who may not write this
// one: the file stays exactly as it is, nothing larger than the file is
// read, and the journal is kept aside with one notice.
TEST_P(MisfitJournal, IsKeptAsideAndNeverApplied)
{
    TempWorkDir dir;
    WritePeople(Data, Five);
    GetParam().plant();
    TCalls calls;
    TDataFile file;
    file.Bind(Data);
    ReadAllRecords(file);
    EXPECT_EQ(ReadAll(Data), RecordBytes(Five));
    EXPECT_LT(calls.bytesRead, 64 * 1024) << "read more than the file could have saved";
    EXPECT_FALSE(Exists(Journal));
    EXPECT_TRUE(Exists(Aside));
    EXPECT_NE(file.TakeNotice().find(Aside), std::string::npos);
    ReadAllRecords(file); // said once
    EXPECT_EQ(file.TakeNotice(), "");
    RemoveRecordOne(file);
    EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne());
}

const std::string FiveBytes = RecordBytes(Five);

INSTANTIATE_TEST_SUITE_P(
    Journal, MisfitJournal,
    ::testing::Values(
        Misfit{"an_earlier_format_saying_the_file_was_empty", [] { WriteAll(Journal, Journal1(0, 0, "")); }},
        Misfit{"an_earlier_format_with_one_records_bytes",
               [] { WriteAll(Journal, Journal1(140, 28, RecordBytes({{"X", "x", 9, 1}}))); }},
        Misfit{"a_removal_from_an_empty_file", [] { WriteAll(Journal, Journal2(3, 0, 0, "")); }},
        Misfit{"a_record_written_over_in_another_file",
               [] { WriteAll(Journal, Journal2(1, 140, 28, RecordBytes({{"X", "x", 9, 1}}), 12345)); }},
        Misfit{"an_old_length_of_a_terabyte",
               [] { WriteAll(Journal, Journal2(3, int64_t(1) << 40, 28, FiveBytes.substr(28))); }},
        Misfit{"a_gigabyte_of_saved_zeros",
               [] {
                   const std::string j = Journal2(3, int64_t(1) << 30, 0, "");
                   std::string head = j.substr(0, 48);
                   const int64_t n = int64_t(1) << 30;
                   std::memcpy(head.data() + 32, &n, 8);
                   Sparse(Journal, head, off_t(48 + n + 8));
               }},
        Misfit{"a_terabyte_with_a_wrong_checksum",
               [] {
                   std::string head = Journal2(3, 140, 0, "").substr(0, 48);
                   const int64_t n = (int64_t(1) << 40) - 56;
                   std::memcpy(head.data() + 32, &n, 8);
                   Sparse(Journal, head, off_t(int64_t(1) << 40));
               }},
        Misfit{"a_removal_whose_records_are_not_the_files",
               [] { WriteAll(Journal, Journal2(3, 168, 28, RecordBytes({Five[1], Five[2], Five[3], Five[4], {"Y", "y", 1, 1}, {"Z", "z", 2, 0}}))); }}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- an insert, as an undo of "delete" makes it ----

// The journal of record X inserted at place 1 of Five, as the program
// writes it; the insert itself is left to the case.
std::string InsertJournal()
{
    WritePeople(Data, Five);
    TDataFile file;
    file.Bind(Data);
    file.Open(TLock::Write);
    file.BeginInsert(1);
    std::string journal = ReadAll(Journal);
    file.Seek(0);
    file.Close();
    return journal;
}

struct InsertState {
    const char *name;
    std::vector<int> places; // Five's record at each place, -1 for X, -2 for zeros, 9 for another
    bool fits;               // a state the insert could have left: rolled back
};

class InsertLeft : public ::testing::TestWithParam<InsertState> {};

// The records move up one place from the end down, then X is written: any
// record may hold its own bytes or those of the one before it, the place
// past the old end zeros too, the first place anything. Whatever else the
// file holds is no state of that insert, and the journal is kept aside.
TEST_P(InsertLeft, IsRolledBackOnlyWhereTheInsertCouldHaveLeftIt)
{
    TempWorkDir dir;
    const std::string journal = InsertJournal();
    ASSERT_GT(journal.size(), 56u);
    const Person X = {"X", "x", 99, 1}, Other = {"Y", "y", 1, 1};
    std::string state;
    for (int i : GetParam().places)
        state += i == -2 ? std::string(28, '\0') : RecordBytes({i == -1 ? X : i == 9 ? Other : Five[size_t(i)]});
    WriteAll(Data, state);
    WriteAll(Journal, journal);
    TDataFile file;
    file.Bind(Data);
    ReadAllRecords(file);
    EXPECT_EQ(ReadAll(Data), GetParam().fits ? RecordBytes(Five) : state);
    EXPECT_FALSE(Exists(Journal));
    EXPECT_EQ(Exists(Aside), !GetParam().fits);
}

INSTANTIATE_TEST_SUITE_P(
    Journal, InsertLeft,
    ::testing::Values(InsertState{"nothing_moved_yet", {0, 1, 2, 3, 4}, true},
                      InsertState{"the_file_grown_by_zeros", {0, 1, 2, 3, 4, -2}, true},
                      InsertState{"the_last_record_moved", {0, 1, 2, 3, 4, 4}, true},
                      InsertState{"some_places_moved_some_not", {0, 1, 1, 3, 3, 4}, true},
                      InsertState{"all_moved", {0, 1, 1, 2, 3, 4}, true},
                      InsertState{"the_record_written", {0, -1, 1, 2, 3, 4}, true},
                      InsertState{"the_first_place_holding_anything", {0, 9, 2, 3, 4, 4}, true},
                      InsertState{"another_record_among_the_moved", {0, -1, 1, 9, 3, 4}, false},
                      InsertState{"a_record_moved_two_places", {0, -1, 1, 1, 3, 4}, false},
                      InsertState{"longer_than_one_record_more", {0, -1, 1, 2, 3, 4, 4}, false},
                      InsertState{"shorter_than_before", {0, -1, 1, 2}, false},
                      InsertState{"a_record_before_the_place_changed", {9, -1, 1, 2, 3, 4}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Journal, OfAnotherUserWhoCouldNotHaveWrittenTheFileIsNeverApplied)
{
    // As root the journal can be given away; the data file stays writable by
    // its owner alone. (As another user, the same journal could not be
    // removed from a sticky folder: then changes stop, see the folder case.)
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file away needs root";
    TempWorkDir dir;
    WritePeople(Data, Five);
    ASSERT_EQ(chmod(Data, 0644), 0);
    TDataFile file;
    file.Bind(Data);
    // A whole journal that would fit: this program's own, made by a change
    // that failed before it was done.
    {
        TCalls calls;
        calls.fail = [](const char *call, const char *path) { return IsJournal(path) && IsCall(call, {"ftruncate", "unlink"}) ? EIO : 0; };
        EXPECT_EQ(Outcome([&] { RemoveRecordOne(file); }), 10000 + EIO);
    }
    ASSERT_TRUE(Exists(Journal));
    ASSERT_EQ(chown(Journal, 65534, 65534), 0);
    ReadAllRecords(file);
    EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne()); // not rolled back
    EXPECT_FALSE(Exists(Journal));                    // someone else's, removed
}

// A real journal, left by a delete that failed after moving records, beside a
// backup put in place of the file afterwards.
TEST(Journal, LeftBeforeABackupWasPutInPlaceIsKeptAside)
{
    TempWorkDir dir;
    std::vector<Person> hundred, backup;
    for (int i = 0; i < 100; ++i) {
        hundred.push_back({"P" + std::to_string(i), "", uint8_t(i), 0});
        backup.push_back({"B" + std::to_string(i), "", uint8_t(i), 1});
    }
    WritePeople(Data, hundred);
    TDataFile file;
    file.Bind(Data);
    {
        TCalls calls;
        calls.fail = [](const char *call, const char *) { return std::strcmp(call, "ftruncate") == 0 ? EIO : 0; };
        EXPECT_EQ(Outcome([&] {
                      file.Open(TLock::Write);
                      file.BeginChange(40, -1);
                      std::vector<TPersonRecord> rest(59);
                      file.Seek(41);
                      file.ReadRecords(rest.data(), 59);
                      file.Seek(40);
                      file.WriteRecords(rest.data(), 59);
                      file.Cut();
                  }),
                  10000 + EIO);
    }
    ASSERT_TRUE(Exists(Journal));
    WritePeople(Data, backup);
    ReadAllRecords(file);
    EXPECT_EQ(ReadAll(Data), RecordBytes(backup));
    EXPECT_TRUE(Exists(Aside));
    EXPECT_NE(file.TakeNotice(), "");
}

// A journal that does not fit and finds every name aside taken may be the
// only copy of newer records: it stops every change, of every window, until
// someone moves it, and is never removed by the program.
TEST(Journal, ThatCannotBeSetAsideStopsEveryChangeUntilMoved)
{
    TempWorkDir dir;
    WritePeople(Data, Five);
    const std::string kept = Journal2(1, 140, 28, RecordBytes({{"X", "x", 9, 1}}), 12345);
    WriteAll(Journal, kept);
    for (int i = 1; i <= 100; ++i)
        WriteAll(std::string(Journal) + "." + std::to_string(i), "taken");
    TDataFile file, other;
    file.Bind(Data);
    other.Bind(Data);
    ReadAllRecords(file);
    EXPECT_NE(file.TakeNotice().find("beiseitelegen"), std::string::npos);

    const auto append = [](TDataFile &f) {
        f.Open(TLock::Write);
        f.Seek(f.Count());
        f.BeginChange(f.Count(), 1);
        f.Write(MakeRecord({"N", "n", 1, 0}));
        f.Sync();
        f.EndChange();
        f.Close();
    };
    const auto writeOver = [](TDataFile &f) {
        f.Open(TLock::Write);
        f.Seek(4);
        f.BeginChange(4, 1);
        f.Write(MakeRecord({"W", "w", 2, 1}));
        f.Sync();
        f.EndChange();
        f.Close();
    };
    for (TDataFile *f : {&file, &other}) {
        for (const auto &change : {std::function<void(TDataFile &)>(RemoveRecordOne), std::function<void(TDataFile &)>(append), std::function<void(TDataFile &)>(writeOver)}) {
            std::string why;
            try {
                change(*f);
            } catch (const EChangeRefused &e) {
                why = e.what();
            }
            EXPECT_NE(why.find("verschiebt"), std::string::npos) << why;
            f->Release();
            if (f->IsOpen())
                f->Close();
            EXPECT_EQ(ReadAll(Journal), kept);
            EXPECT_EQ(ReadAll(Data), RecordBytes(Five));
        }
        ReadAllRecords(*f); // moving and reading go on
    }

    ASSERT_EQ(rename(Journal, "moved-away"), 0);
    RemoveRecordOne(file);
    EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne());
    EXPECT_FALSE(Exists(Journal));
    EXPECT_EQ(ReadAll("moved-away"), kept);
}

// Applied where it cannot be removed (a folder that became read-only): the
// notice comes once, and later actions neither write nor say it again.
TEST(Journal, AppliedButNotRemovableIsNotAppliedAgain)
{
    TempWorkDir dir;
    WritePeople(Data, Five);
    TDataFile file;
    file.Bind(Data);
    TCalls calls;
    // Neither emptied nor removed after the change: the change is reported
    // as failed, and the journal rolls it back.
    calls.fail = [](const char *call, const char *path) {
        return IsJournal(path) && IsCall(call, {"ftruncate", "unlink"}) ? EACCES : 0;
    };
    EXPECT_EQ(Outcome([&] { RemoveRecordOne(file); }), 5);
    ASSERT_TRUE(Exists(Journal));
    EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne());

    ReadAllRecords(file);
    EXPECT_EQ(ReadAll(Data), RecordBytes(Five)); // rolled back
    EXPECT_NE(file.TakeNotice(), "");
    calls.dataWrites = 0;
    ReadAllRecords(file);
    ReadAllRecords(file);
    EXPECT_EQ(calls.dataWrites, 0);
    EXPECT_EQ(file.TakeNotice(), "");
    EXPECT_EQ(Outcome([&] { RemoveRecordOne(file); }), -2); // in the way
    EXPECT_EQ(ReadAll(Data), RecordBytes(Five));
}

// Synced, then the journal's name cannot go (EIO, a folder that became
// read-only): the change is reported as written, and the journal left at
// the name is empty, dropped by the next look and never applied.
TEST(Journal, NotRemovableAfterTheChangeIsSyncedNeverRollsItBack)
{
    for (const int err : {EIO, EACCES}) {
        TempWorkDir dir;
        WritePeople(Data, Five);
        TDataFile file;
        file.Bind(Data);
        {
            TCalls calls;
            calls.fail = [err](const char *call, const char *path) {
                return IsJournal(path) && IsCall(call, {"unlink"}) ? err : 0;
            };
            EXPECT_EQ(Outcome([&] { RemoveRecordOne(file); }), -3);
            if (file.IsOpen())
                file.Close();
        }
        ASSERT_TRUE(Exists(Journal));
        EXPECT_EQ(ReadAll(Journal), "");
        ReadAllRecords(file);
        EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne());
        EXPECT_FALSE(Exists(Journal));
        EXPECT_EQ(file.TakeNotice(), "");
    }
}

// ---- a file system that keeps no locks ----

class NoLocks : public ::testing::Test {
protected:
    TempWorkDir dir;
    TCalls calls;
    void SetUp() override
    {
        WritePeople(Data, Five);
        // The data file's locks fail, as on a file system that keeps none;
        // the local folder keeps them.
        calls.fail = [](const char *call, const char *path) {
            return std::strcmp(call, "lock") == 0 && IsDataFile(path) ? ENOLCK : 0;
        };
    }
};

TEST_F(NoLocks, ALockFileKeepsOneWriterAtATime)
{
    TDataFile a, b;
    a.Bind(Data);
    b.Bind(Data);
    a.Open(TLock::Write);
    EXPECT_TRUE(Exists(LockFile));
    EXPECT_EQ(Outcome([&] { b.Open(TLock::Read); }), 32); // gives up after its wait
    a.LowerLock(); // a lock file stays exclusive
    EXPECT_EQ(Outcome([&] { b.Open(TLock::Write); }), 32);
    a.Close();
    EXPECT_FALSE(Exists(LockFile));
    b.Open(TLock::Write);
    EXPECT_EQ(b.Count(), 5);
    b.Close();
    EXPECT_FALSE(Exists(LockFile));
}

TEST_F(NoLocks, ALockFileLeftByAProcessThatIsGoneIsTakenOver)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    char boot[64] = {};
    FILE *f = fopen("/proc/sys/kernel/random/boot_id", "r");
    ASSERT_TRUE(f && fgets(boot, sizeof boot, f));
    fclose(f);
    boot[std::strcspn(boot, "\n")] = 0;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    WriteAll(LockFile, std::to_string(child) + " 12345 " + boot + " " + host + "\n");

    TDataFile file;
    file.Bind(Data);
    file.Open(TLock::Write);
    EXPECT_EQ(ReadAll(LockFile).substr(0, std::to_string(getpid()).size() + 1), std::to_string(getpid()) + " ");
    file.Close();
    EXPECT_FALSE(Exists(LockFile));
}

// Whatever stands at the lock file's name and is no lock file goes where it
// stands, or stays as it is: nothing is left behind under another name.
TEST_F(NoLocks, NothingPlantedAtTheLockFilesNameIsLeftBehindUnderAnotherName)
{
    const struct {
        const char *name;
        std::function<void()> plant;
        bool stays;
    } cases[] = {
        {"an empty folder", [] { ASSERT_EQ(mkdir(LockFile, 0755), 0); }, false},
        {"a folder with a file in it",
         [] {
             ASSERT_EQ(mkdir(LockFile, 0755), 0);
             WriteAll(std::string(LockFile) + "/inside", "x");
         },
         true},
        {"a fifo", [] { ASSERT_EQ(mkfifo(LockFile, 0644), 0); }, false},
        {"a dangling link", [] { ASSERT_EQ(symlink("nowhere.txt", LockFile), 0); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        TDataFile file;
        file.Bind(Data);
        RemoveRecordOne(file);
        EXPECT_EQ(ReadAll(Data), FiveWithoutRecordOne());
        EXPECT_EQ(Exists(LockFile), c.stays);
        std::vector<std::string> beside;
        for (const auto &entry : fs::directory_iterator("."))
            if (entry.path().filename().string() != Data)
                beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, c.stays ? std::vector<std::string>{LockFile} : std::vector<std::string>{});
        fs::remove_all(LockFile);
        WritePeople(Data, Five);
    }
}

// ---- several processes through the take-over path ----

struct TRace {
    const char *name;
    bool plantStale;   // stale lock files appear between the appends
    bool sameInode;    // every file but the data file reports one inode number
    bool refuseLockFile; // the folder takes no lock file
};

struct TRaceState {
    TRace race;
    dev_t dataDev;
    ino_t dataIno;
};
TRaceState Race;

bool IsData(const struct stat &st) { return st.st_dev == Race.dataDev && st.st_ino == Race.dataIno; }

// The data file's own locks fail, as on a file system that keeps none; the
// other calls are the real ones, but for the inode numbers where a case
// makes them all alike.
const TFileSystemCalls RaceCalls = [] {
    TFileSystemCalls calls = RealFileSystemCalls;
    calls.lock = [](int fd, int cmd, struct flock *l) {
        struct stat st;
        if (RealFileSystemCalls.fstat(fd, &st) == 0 && IsData(st))
            return errno = ENOLCK, -1;
        return RealFileSystemCalls.lock(fd, cmd, l);
    };
    calls.stat = [](const char *path, struct stat *st) {
        const int r = RealFileSystemCalls.stat(path, st);
        if (r == 0 && Race.race.sameInode && !IsData(*st))
            st->st_ino = 4242;
        return r;
    };
    calls.fstat = [](int fd, struct stat *st) {
        const int r = RealFileSystemCalls.fstat(fd, st);
        if (r == 0 && Race.race.sameInode && !IsData(*st))
            st->st_ino = 4242;
        return r;
    };
    calls.open = [](const char *path, int flags, mode_t mode) {
        if (Race.race.refuseLockFile && (flags & O_CREAT) && std::strcmp(path, LockFile) == 0)
            return errno = EACCES, -1;
        return RealFileSystemCalls.open(path, flags, mode);
    };
    return calls;
}();

std::string BootIdNow()
{
    std::string boot = ReadAll("/proc/sys/kernel/random/boot_id");
    return boot.substr(0, boot.find('\n'));
}

// A lock file whose maker is gone: pid 1 of another boot, or pid 1 with a
// start time it never had. Never over a live one.
void PlantStaleLockFile(int n)
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    const std::string token = n % 2 ? "1 99999999999 00000000-0000-0000-0000-000000000000 " + std::string(host) + " 0\n"
                                    : "1 99999999999 " + BootIdNow() + " " + host + " 0\n";
    const int fd = open(LockFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t put = write(fd, token.data(), token.size());
        close(fd);
    }
}

// One writer: `appends` records appended as "apply" after "new" does it,
// each one reported on `report` once the append has returned. "X" reports
// a second writer inside at the same time, "L" a lock file of its own left
// behind after its action.
[[noreturn]] void Writer(int writer, int appends, int report)
{
    FileSystemCalls = RaceCalls;
    const std::string mine = std::to_string(getpid()) + " ";
    TDataFile file;
    file.Bind(Data);
    for (int i = 0; i < appends; ++i) {
        if (Race.race.plantStale && i % 2 == 0)
            PlantStaleLockFile(i / 2);
        std::string said;
        try {
            file.Open(TLock::Write);
            const int inside = open("inside", O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (inside < 0)
                said += "X\n";
            const int32_t n = file.Count();
            file.Seek(n);
            file.BeginChange(n, 1);
            file.Write(MakeRecord({"w" + std::to_string(writer), std::to_string(i), uint8_t(writer), 0}));
            file.Sync();
            file.EndChange();
            if (inside >= 0) {
                close(inside);
                unlink("inside");
            }
            file.Close();
            said += std::to_string(writer) + " " + std::to_string(i) + "\n";
        } catch (const std::exception &) {
            file.Release();
            if (file.IsOpen())
                try {
                    file.Close();
                } catch (const std::exception &) {
                }
        }
        struct stat st;
        if (lstat(LockFile, &st) == 0 && ReadAll(LockFile).rfind(mine, 0) == 0)
            said += "L\n";
        [[maybe_unused]] const ssize_t put = write(report, said.data(), said.size());
    }
    _exit(0);
}

std::vector<std::string> LocalLockNames()
{
    struct stat st;
    stat(Data, &st);
    char id[64];
    std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    std::vector<std::string> names = {"/tmp/dings-" + std::to_string(geteuid()) + "-" + id + ".lock",
                                      "/run/user/" + std::to_string(geteuid()) + "/dings-" + id + ".lock",
                                      std::string(getenv("XDG_CACHE_HOME")) + "/dings/dings-" + id + ".lock"};
    if (const char *runtime = getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        names.push_back(std::string(runtime) + "/dings-" + id + ".lock");
    return names;
}

// Several processes append at once through the take-over path, the lock
// file's races forced every way the cases can: every append reported as
// done is in the file exactly once, no two writers are ever inside at
// once, and no lock file outlives its holder.
TEST(NoLocksRace, EveryAppendReportedAsDoneIsInTheFileExactlyOnce)
{
    const TRace races[] = {
        {"stale lock files planted", true, false, false},
        {"stale lock files planted, every lock file with one inode number", true, true, false},
        {"no lock file allowed in the folder", false, false, true},
    };
    constexpr int Writers = 4, Appends = 40;
    for (const TRace &race : races) {
        SCOPED_TRACE(race.name);
        TempWorkDir dir;
        WritePeople(Data, {});
        struct stat st;
        ASSERT_EQ(stat(Data, &st), 0);
        Race = {race, st.st_dev, st.st_ino};
        int report[2];
        ASSERT_EQ(pipe(report), 0);
        std::vector<pid_t> writers;
        for (int w = 0; w < Writers; ++w) {
            const pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(report[0]);
                Writer(w, Appends, report[1]);
            }
            writers.push_back(pid);
        }
        close(report[1]);
        std::string said;
        char buffer[4096];
        for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, size_t(got));
        close(report[0]);
        for (const pid_t pid : writers) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }

        std::map<std::string, int> inFile;
        const std::string bytes = ReadAll(Data);
        ASSERT_EQ(bytes.size() % RecordSize, 0u);
        for (size_t at = 0; at < bytes.size(); at += RecordSize) {
            TPersonRecord r;
            std::memcpy(&r, bytes.data() + at, RecordSize);
            ++inFile[std::string(NameBytes(r.Name1)) + " " + std::string(NameBytes(r.Name2))];
        }
        int reported = 0;
        std::vector<int> perWriter(Writers);
        std::istringstream lines(said);
        for (std::string line; std::getline(lines, line);) {
            ASSERT_NE(line, "X") << "two writers inside at once";
            ASSERT_NE(line, "L") << "a lock file outlived its holder";
            int w = 0, i = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &w, &i), 2) << line;
            EXPECT_EQ(inFile["w" + line], 1) << "reported as done: writer " << w << ", append " << i;
            ++reported;
            ++perWriter[size_t(w)];
        }
        for (const auto &[record, times] : inFile)
            EXPECT_EQ(times, 1) << record;
        for (int w = 0; w < Writers; ++w)
            EXPECT_GT(perWriter[size_t(w)], 0) << "writer " << w << " never got its turn";
        EXPECT_LE(size_t(reported), inFile.size());

        // One more action takes over what was planted last; then nothing is
        // left beside the file, here or in the local folder.
        FileSystemCalls = RaceCalls;
        TDataFile last;
        last.Bind(Data);
        last.Open(TLock::Write);
        last.Close();
        FileSystemCalls = RealFileSystemCalls;
        std::vector<std::string> beside;
        for (const auto &entry : fs::directory_iterator("."))
            if (entry.path().filename().string() != Data)
                beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{});
        for (const std::string &local : LocalLockNames())
            EXPECT_FALSE(Exists(local.c_str())) << local;
    }
}

// Another host's lock file, or one that holds no token, is judged by how
// long this process has seen it unchanged, never by its time stamp: the
// other host's clock may be anything. The clock here runs a minute per look.
TEST_F(NoLocks, ALockFileOfAnotherHostIsTakenOverOnceSeenUnchangedLongEnough)
{
    static int64_t clockSeconds = 0;
    const struct {
        const char *name;
        std::string text;
        int64_t mtimeFromNow;
    } cases[] = {
        {"another host's, dated a day ahead", "77 123 some-boot another-host 1234\n", 86400},
        {"another host's, dated an hour back", "77 123 some-boot another-host 1234\n", -3600},
        {"one without a token, dated a day ahead", std::string("\x01\x02 no token", 11), 86400},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(LockFile, c.text);
        struct timespec times[2] = {{time(nullptr) + c.mtimeFromNow, 0}, {time(nullptr) + c.mtimeFromNow, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, LockFile, times, AT_SYMLINK_NOFOLLOW), 0);
        FileSystemCalls.clock_gettime = [](clockid_t, struct timespec *now) {
            clockSeconds += 61;
            *now = {clockSeconds, 0};
            return 0;
        };
        TDataFile file;
        file.Bind(Data);
        file.Open(TLock::Write);
        EXPECT_EQ(ReadAll(LockFile).rfind(std::to_string(getpid()) + " ", 0), 0u);
        file.Close();
        EXPECT_FALSE(Exists(LockFile));
    }
}

// With the real clock, another host's lock file dated long ago is still
// held: it has not been seen unchanged for ten minutes.
TEST_F(NoLocks, ALockFileOfAnotherHostDatedLongAgoIsNotTakenAtFirstSight)
{
    WriteAll(LockFile, "77 123 some-boot another-host 1234\n");
    struct timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, LockFile, times, AT_SYMLINK_NOFOLLOW), 0);
    TDataFile file;
    file.Bind(Data);
    EXPECT_EQ(Outcome([&] { file.Open(TLock::Write); }), 32);
    EXPECT_EQ(ReadAll(LockFile), "77 123 some-boot another-host 1234\n");
    EXPECT_EQ(ReadAll(Data), RecordBytes(Five));
}

TEST_F(NoLocks, ALinkAtTheLockFilesNameIsNeverWrittenThrough)
{
    WriteAll("mine.txt", "the user's own file");
    ASSERT_EQ(symlink("mine.txt", LockFile), 0);
    TDataFile file;
    file.Bind(Data);
    file.Open(TLock::Write);
    file.Close();
    EXPECT_EQ(ReadAll("mine.txt"), "the user's own file");
}

} // namespace
