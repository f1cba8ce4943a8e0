// The data file layer on real files in a temporary directory.
#include "PersonFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the data file layer against real files and compares the outcome byte by byte, next to
// checks of the record layout, the error texts and the errno mapping. The fixture tests prepare a
// file under this name, take a bound TDataFile through Open, Seek, reads or writes and Close, then
// read the file back independently. Expected failures are compared as numeric codes through
// CodeOf. Tests that change something outside the handle, such as a resource limit or file modes,
// depend on the order of their steps.
const char *const Name = "dings.dat";

// Runs `body` and returns the code of the EInOutError it throws, or -1.
template <class F>
int CodeOf(F &&body)
{
    // Only EInOutError becomes a code; an exception of another type passes through to the test
    // framework and fails the test there.
    try {
        body();
    } catch (const EInOutError &e) {
        return e.ErrorCode();
    }
    return -1;
}

// Gives each test its own directory and a handle bound to the name but not yet opened. Members are
// destroyed in reverse order, so the handle goes before the directory it worked in.
class PersonFile : public ::testing::Test {
protected:
    TempWorkDir dir;
    TDataFile file;
    void SetUp() override { file.Bind(Name); }
};

TEST(RecordLayout, FieldsAreLaidOutAsInTheFileAndWritersZeroTheUnusedBytes)
{
    const TPersonRecord r = MakeRecord({"Anna", "Bergström", 34, 1});
    const auto *b = reinterpret_cast<const unsigned char *>(&r);
    // Bytes 0 to 3 are the reserved word, 4 the length of the first name, 5 to 14 its characters,
    // 15 to 25 the second name in the same form, 26 the age and 27 the female byte: 4 + 11 + 11 +
    // 2 = 28.
    const unsigned char expected[28] = {0, 0, 0, 0,
                                        4, 'A', 'n', 'n', 'a', 0, 0, 0, 0, 0, 0,
                                        10, 'B', 'e', 'r', 'g', 's', 't', 'r', 0xC3, 0xB6, 'm',
                                        34, 1};
    // "Bergström" in UTF-8 source is 10 bytes; the field takes all ten.
    EXPECT_EQ(0, std::memcmp(b, expected, 28));
}

TEST(RecordLayout, NameOfTenBytesHasNoTerminatorAndOverlongLengthReadsAsTen)
{
    // Thirteen characters are cut to ten, and the length byte holds 10, not 13.
    TPersonRecord r = MakeRecord({"ABCDEFGHIJKLM", "x", 0, 0});
    EXPECT_EQ(10, r.Name1[0]);
    EXPECT_EQ("ABCDEFGHIJ", NameBytes(r.Name1));
    EXPECT_EQ(1, r.Name2[0]); // starts right after the tenth character
    // A length byte can claim up to 255, but the field has room for ten characters; without the
    // cap the name would run on into Name2 and beyond.
    r.Name1[0] = 255;         // written by other software
    EXPECT_EQ("ABCDEFGHIJ", NameBytes(r.Name1));
}

TEST(RecordLayout, SummaryLine)
{
    // Only a female byte of 1 prints "f."; 0 and 2 both print "m.". An age of 200 shows that the
    // byte is read as unsigned, and the bytes above 0x7F must come through unconverted.
    struct Case {
        Person p;
        int32_t pos;
        const char *line;
    } cases[] = {
        {{"A", "B", 34, 1}, 3, "3: A, B (34) f."},
        {{"", "", 18, 0}, 0, "0: ,  (18) m."},
        {{"X", "Y", 200, 2}, 7, "7: X, Y (200) m."},
        {{"\xE4", "\xDF", 0, 1}, -1, "-1: \xE4, \xDF (0) f."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.line, SummaryLine(MakeRecord(c.p), c.pos));
}

TEST_F(PersonFile, CountIsLengthDivTwentyEight)
{
    // The count rounds down: 27 bytes hold no whole record, 60 hold two and 89 hold three.
    for (size_t len : {0, 27, 28, 60, 84 + 5}) {
        WriteAll(Name, std::string(len, 'x'));
        file.Open();
        EXPECT_EQ(int32_t(len / 28), file.Count()) << len;
        file.Close();
    }
}

TEST_F(PersonFile, ExistsOnlyForARegularFileAndCreateNeverEmptiesOne)
{
    EXPECT_FALSE(file.Exists());
    file.Create();
    EXPECT_EQ(0, file.Count());
    EXPECT_EQ(0, file.Position());
    file.Close();
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ("", ReadAll(Name));

    WriteAll(Name, RecordBytes({{"a", "b", 1, 0}}));
    // A symbolic link to a regular file counts as existing, since the link is followed to its
    // target.
    ASSERT_EQ(0, symlink(Name, "link.dat"));
    TDataFile link;
    link.Bind("link.dat");
    EXPECT_TRUE(link.Exists());
    // A file that turned up after Exists looked is opened, not emptied.
    file.Create();
    EXPECT_EQ(1, file.Count());
    EXPECT_EQ(0, file.Position());
    file.Close();
    EXPECT_EQ(RecordBytes({{"a", "b", 1, 0}}), ReadAll(Name));
}

TEST_F(PersonFile, AppendAtCountAndGapReadsBackAsZeroRecords)
{
    WritePeople(Name, {{"a", "b", 1, 0}, {"c", "d", 2, 1}});
    file.Open();
    // Seeking to Count puts the pointer just behind the last record, so the write appends and
    // moves both count and position to 3.
    file.Seek(file.Count());
    file.Write(MakeRecord({"e", "f", 3, 0}));
    EXPECT_EQ(3, file.Count());
    EXPECT_EQ(3, file.Position());
    // The pointer goes to 3 + 2 = 5, past the end, and writing there makes six records. Records 3
    // and 4 were never written: they are the 56 zero bytes from offset 84, and the new record
    // starts at 140.
    file.Seek(file.Count() + 2);
    file.Write(MakeRecord({"g", "h", 4, 1}));
    EXPECT_EQ(6, file.Count());
    file.Close();

    const std::string bytes = ReadAll(Name);
    EXPECT_EQ(RecordBytes({{"a", "b", 1, 0}, {"c", "d", 2, 1}, {"e", "f", 3, 0}}),
              bytes.substr(0, 84));
    EXPECT_EQ(std::string(56, '\0'), bytes.substr(84, 56));
    EXPECT_EQ(RecordBytes({{"g", "h", 4, 1}}), bytes.substr(140));
}

TEST_F(PersonFile, OpenOnAnOpenHandleReopensAtRecordZero)
{
    WritePeople(Name, {{"a", "", 1, 0}, {"b", "", 2, 0}});
    file.Open();
    file.Seek(1);
    // No Close comes before this second Open; it must not fail, and the pointer goes back from 1
    // to 0.
    file.Open();
    EXPECT_EQ(0, file.Position());
    TPersonRecord r;
    file.Read(r);
    EXPECT_EQ("a", NameBytes(r.Name1));
    file.Close();
}

TEST_F(PersonFile, IncompleteTailIsNotAtEndButReadingItFails)
{
    // Two records and five stray bytes make 61 bytes.
    WriteAll(Name, RecordBytes({{"a", "", 1, 0}, {"b", "", 2, 0}}) + std::string(5, 'z'));
    file.Open();
    EXPECT_EQ(2, file.Count());
    TPersonRecord r;
    file.Read(r);
    file.Read(r);
    EXPECT_EQ("b", NameBytes(r.Name1));
    // After two reads the pointer is at byte 56 of 61. Count leaves the tail out but AtEnd does
    // not, so a loop that runs until AtEnd meets the read error instead of silently skipping the
    // tail.
    EXPECT_FALSE(file.AtEnd());
    EXPECT_EQ(IoCode::ReadPastEnd, CodeOf([&] { file.Read(r); }));
    // Cutting at record 2, byte 56, drops just the five stray bytes and keeps both whole records.
    file.Seek(2);
    file.Cut();
    EXPECT_TRUE(file.AtEnd());
    file.Close();
}

TEST_F(PersonFile, CutDiscardsFromThePointerButNeverLengthens)
{
    WritePeople(Name, {{"a", "", 1, 0}, {"b", "", 2, 0}, {"c", "", 3, 0}});
    file.Open();
    // Record 5 would start at byte 140 of an 84-byte file. Setting the length to the pointer would
    // add zero records here, so Cut has to leave a shorter file alone.
    file.Seek(5);
    file.Cut();
    EXPECT_EQ(3, file.Count());
    file.Seek(1);
    file.Cut();
    EXPECT_EQ(1, file.Count());
    file.Close();
    EXPECT_EQ(28u, ReadAll(Name).size());
}

TEST_F(PersonFile, SequentialReadsSeeEveryRecordAndWritesInBetween)
{
    // Enough records to cross many read-ahead blocks at odd offsets.
    std::vector<Person> people;
    for (int i = 0; i < 50000; ++i)
        people.push_back({std::to_string(i), "n", uint8_t(i), uint8_t(i & 1)});
    WritePeople(Name, people);
    file.Open();
    TPersonRecord r;
    for (int i = 0; i < 50000; ++i) {
        file.Read(r);
        // Record 2000 is overwritten while the loop is at 1000; the old name "2000" here would
        // mean that a stale read-ahead block was served.
        ASSERT_EQ(i == 2000 ? "changed" : std::to_string(i), NameBytes(r.Name1));
        if (i == 1000) { // a write lands on a record already read ahead
            file.Seek(2000);
            file.Write(MakeRecord({"changed", "", 0, 0}));
            // The write left the pointer behind record 2000, so it is put back to the next record
            // the loop expects.
            file.Seek(1001);
        }
    }
    EXPECT_TRUE(file.AtEnd());

    std::vector<TPersonRecord> block(3000);
    // Records 40000 to 42999 are read in one call, so the last of the 3000 is named "42999".
    file.Seek(40000);
    file.ReadRecords(block.data(), 3000);
    EXPECT_EQ("42999", NameBytes(block.back().Name1));
    // The block goes back one position earlier, which leaves the record named "40000" at position
    // 39999.
    file.Seek(39999);
    file.WriteRecords(block.data(), 3000);
    file.Seek(39999);
    file.Read(r);
    EXPECT_EQ("40000", NameBytes(r.Name1));
    file.Close();
}

TEST_F(PersonFile, FileDeletedAfterStartIsNotFound)
{
    WritePeople(Name, {{"a", "", 1, 0}});
    file.Open();
    file.Close();
    ASSERT_EQ(0, unlink(Name));
    // Open does not create a missing file, and after the failure the handle still counts as
    // closed.
    EXPECT_EQ(IoCode::FileNotFound, CodeOf([&] { file.Open(); }));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(PersonFile, OperationsOnAClosedHandleFailWith103)
{
    WritePeople(Name, {{"a", "", 1, 0}});
    TPersonRecord r = EmptyRecord();
    // Close is in the list too: closing a handle that is not open is an error, not a silent no-op.
    const std::vector<std::pair<const char *, std::function<void()>>> ops = {
        {"Count", [&] { file.Count(); }},       {"Seek", [&] { file.Seek(0); }},
        {"Read", [&] { file.Read(r); }},        {"Write", [&] { file.Write(r); }},
        {"Position", [&] { file.Position(); }}, {"AtEnd", [&] { file.AtEnd(); }},
        {"Cut", [&] { file.Cut(); }},           {"Close", [&] { file.Close(); }},
    };
    for (const auto &[name, op] : ops)
        EXPECT_EQ(IoCode::FileNotOpen, CodeOf(op)) << name;
    EXPECT_EQ(RecordBytes({{"a", "", 1, 0}}), ReadAll(Name)); // nothing written
}

TEST_F(PersonFile, NegativeSeekFails)
{
    WritePeople(Name, {});
    file.Open();
    EXPECT_EQ(IoCode::NegativeSeek, CodeOf([&] { file.Seek(-1); }));
    file.Close();
}

TEST_F(PersonFile, SomethingOtherThanAFileNamedLikeTheDataFileIsRefusedWithoutHanging)
{
    // Opening a FIFO can block until another process opens its other end, so an open that waited
    // would hang the test here.
    ASSERT_EQ(0, mkfifo(Name, 0644));
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Open(); }));
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Create(); }));
    ASSERT_EQ(0, unlink(Name));
    ASSERT_EQ(0, mkdir(Name, 0755));
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Open(); }));
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Create(); }));
    // The device could be opened and read without end; it is refused because it is not a regular
    // file.
    TDataFile device;
    device.Bind("/dev/zero");
    EXPECT_FALSE(device.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { device.Open(); }));
}

TEST_F(PersonFile, WriteOverAFileSizeLimitIsDiskFullNotASignal)
{
    WritePeople(Name, {{"a", "", 1, 0}});
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    // The limit holds for the whole process. The destructor restores it even when a failed ASSERT
    // returns early, so later tests do not inherit it.
    struct Restore {
        rlimit old;
        ~Restore() { setrlimit(RLIMIT_FSIZE, &old); }
    } restore{old};

    rlimit limit = old;
    // Only the soft limit is lowered, which lets the test raise it again. The file already has 28
    // bytes, so not one byte of record 1 fits. By default the system answers such a write with
    // SIGXFSZ, which ends the process; the test wants an error code instead.
    limit.rlim_cur = 28;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    file.Open();
    file.Seek(1);
    EXPECT_EQ(IoCode::DiskFull, CodeOf([&] { file.Write(MakeRecord({"b", "", 2, 0})); }));
    // From offset 28, 12 of the 28 bytes fit, and the short write has a code of its own. There is
    // no new Seek: the failed write must have left the pointer at record 1. The 12 bytes stay in
    // the file, hence the 40 at the end.
    limit.rlim_cur = 40; // room for part of a record only
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &limit));
    EXPECT_EQ(IoCode::DiskWriteShort, CodeOf([&] { file.Write(MakeRecord({"b", "", 2, 0})); }));
    file.Close();
    EXPECT_EQ(40u, ReadAll(Name).size());
}

// More records than a position can name: the file is shown as far as a
// position reaches, and never changed, whatever the change. A sparse file
// holds them without taking the disk.
TEST_F(PersonFile, AFileOfMoreRecordsThanAPositionCanNameIsNeverChanged)
{
    // That is 2147483658 records, while the highest count a 32-bit position allows is INT32_MAX,
    // 2147483647.
    const int64_t records = (int64_t(1) << 31) + 10;
    WritePeople(Name, {{"Erste", "", 1, 0}});
    ASSERT_EQ(truncate(Name, off_t(records * RecordSize)), 0);
    struct stat st;
    ASSERT_EQ(stat(Name, &st), 0);
    // st_blocks counts units of 512 bytes. More than 1 MiB in use means that truncate really
    // allocated the space, about 60 GB, so the test stops before going on with it.
    if (int64_t(st.st_blocks) * 512 > (int64_t(1) << 20))
        GTEST_SKIP() << "the temporary directory's file system keeps no sparse files";
    const TPersonRecord last = MakeRecord({"Letzte", "", 2, 1});
    {
        // The last record has index 2147483657, above INT32_MAX, so it is written with stdio
        // rather than through the handle. It serves as a marker that must survive every refused
        // change.
        FILE *f = fopen(Name, "r+b");
        ASSERT_TRUE(f);
        ASSERT_EQ(fseeko(f, off_t((records - 1) * RecordSize), SEEK_SET), 0);
        ASSERT_EQ(fwrite(&last, RecordSize, 1, f), 1u);
        fclose(f);
    }

    file.Open();
    // The count stops at INT32_MAX instead of wrapping to a negative number, and the last position
    // below it can still be read.
    EXPECT_EQ(file.Count(), INT32_MAX);
    TPersonRecord r;
    file.Seek(INT32_MAX - 1);
    file.Read(r);
    EXPECT_EQ(std::memcmp(&r, std::string(RecordSize, '\0').data(), RecordSize), 0); // a hole reads as zeros
    file.Seek(0);
    file.Read(r);
    EXPECT_EQ(NameBytes(r.Name1), "Erste");
    file.Close();

    // A count of 1 stands for an append as well as for a record written over, and -1 for a
    // removal.
    const struct {
        const char *name;
        int64_t at, n;
    } changes[] = {
        {"an append", INT32_MAX, 1},    {"a record written over", 0, 1},
        {"the last record written over", INT32_MAX - 1, 1}, {"a removal", 5, -1},
        {"the last record removed", INT32_MAX - 1, -1},
    };
    for (const auto &c : changes) {
        SCOPED_TRACE(c.name);
        // Stays empty when nothing is thrown, so both searches below then fail and a change that
        // went through is noticed.
        std::string why;
        // The refusal may come from whichever of these calls makes it; the handle may therefore
        // still be open afterwards, and it is closed only if it is.
        try {
            file.Open(TLock::Write);
            file.Seek(c.at);
            file.BeginChange(c.at, c.n);
            file.Write(MakeRecord({"Neu", "", 3, 0}));
        } catch (const EChangeRefused &e) {
            why = e.what();
        }
        EXPECT_NE(why.find("zu groß für dieses Programm"), std::string::npos) << why;
        EXPECT_NE(why.find(Name), std::string::npos) << why;
        if (file.IsOpen())
            file.Close();
        ASSERT_EQ(stat(Name, &st), 0);
        EXPECT_EQ(int64_t(st.st_size), records * RecordSize);
        // A refused change must not leave a journal behind either.
        EXPECT_NE(access(file.JournalName().c_str(), F_OK), 0);
    }
    file.Open();
    file.Seek(0);
    file.Read(r);
    EXPECT_EQ(NameBytes(r.Name1), "Erste");
    file.Close();
    FILE *f = fopen(Name, "rb");
    ASSERT_TRUE(f);
    ASSERT_EQ(fseeko(f, off_t((records - 1) * RecordSize), SEEK_SET), 0);
    TPersonRecord back;
    ASSERT_EQ(fread(&back, RecordSize, 1, f), 1u);
    fclose(f);
    EXPECT_EQ(std::memcmp(&back, &last, RecordSize), 0);
}

TEST(Messages, MemoryRunningOutIsSaidInGerman)
{
    // bad_array_new_length derives from bad_alloc, but length_error does not and carries the
    // library's own text, so it has to be recognised separately.
    EXPECT_EQ(ErrorBoxText(std::bad_alloc()), "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(ErrorBoxText(std::bad_array_new_length()), "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(ErrorBoxText(std::length_error("vector::_M_default_append")), "Zu wenig Arbeitsspeicher");
    EXPECT_EQ(ErrorBoxText(EInOutError(2)), "Datei nicht gefunden");
}

TEST(Messages, Table)
{
    // Codes without a text of their own, here 103, 112 and 10005, fall back to "I/O-Fehler" and
    // the number.
    struct Case {
        int code;
        const char *message;
    } cases[] = {
        {2, "Datei nicht gefunden"},
        {3, "Ungültiger Dateiname"},
        {4, "Zu viele Dateien geöffnet"},
        {5, "Dateizugriff verweigert"},
        {100, "Lesen nach Dateiende (EOF)"},
        {101, "Kapazität der Diskette/Festplatte erschöpft"},
        {103, "I/O-Fehler 103"},
        {106, "Ungültige numerische Eingabe"},
        {112, "I/O-Fehler 112"},
        {10005, "I/O-Fehler 10005"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(c.message, EInOutError(c.code).what()) << c.code;
}

TEST(Messages, ErrnoMapsToTheTableOrWellClearOfIt)
{
    // An errno without an entry becomes 10000 plus its value. EIO is 5 on Linux and would
    // otherwise read as code 5, access denied.
    struct Case {
        int err, code;
    } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {ENFILE, 4},
                 {EACCES, 5}, {EPERM, 5},   {EROFS, 5},        {EISDIR, 5}, {ETXTBSY, 32},
                 {EBUSY, 32}, {ENOSPC, 112}, {EDQUOT, 112},    {EFBIG, 112},
                 {EIO, 10000 + EIO}, {ENXIO, 10000 + ENXIO}};
    for (const Case &c : cases)
        EXPECT_EQ(c.code, IoCodeFromErrno(c.err)) << c.err;
}

// Permission cases: only real for a user that file permissions apply to.
TEST(Unprivileged, ReadOnlyFileAndReadOnlyDirectoryAreAccessDenied)
{
    std::string why;
    // GTEST_SKIP and FAIL both return from the test, so these cases need no break, and no
    // directory is made before the verdict is known.
    switch (CheckPermissionsAreReal(why)) {
    case PermissionVerdict::Run: break;
    case PermissionVerdict::Skip: GTEST_SKIP() << why;
    case PermissionVerdict::Fail: FAIL() << why;
    }
    TempWorkDir dir;
    TDataFile file;
    file.Bind(Name);
    WritePeople(Name, {{"a", "", 1, 0}});
    // Exists needs no access to the contents and stays true. Open fails although the file is
    // readable, because by default it also wants to write.
    ASSERT_EQ(0, chmod(Name, 0444));
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Open(); }));
    // The file has to go before the directory becomes read-only, since removing an entry needs
    // write permission on the directory, as does the creation tried below.
    ASSERT_EQ(0, unlink(Name));
    ASSERT_EQ(0, chmod(".", 0555));
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Create(); }));
}

} // namespace
