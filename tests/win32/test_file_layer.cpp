// The Windows file layer on real files in a temporary folder, run under wine
// or on Windows: the records, the error codes, sharing and locks, the undo
// journal, and every Win32 call of every step failed in turn through the
// layer's call table.
#include "FileSystem.h"
#include "FileSystemCalls.h"
#include "PersonFile.h"
#include "WatchedCalls.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---- names and plain files, through Win32 directly (never the table) ----

std::wstring WideOf(const std::string &utf8)
{
    std::wstring wide(utf8.size(), L'\0');
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), int(wide.size()));
    wide.resize(size_t(n));
    return wide;
}

std::string Utf8Of(const std::wstring &wide)
{
    std::string utf8(wide.size() * 3, '\0');
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), int(utf8.size()),
                                        nullptr, nullptr);
    utf8.resize(size_t(n));
    return utf8;
}

bool Exists(const std::string &path)
{
    return ::GetFileAttributesW(WideOf(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Another program's handle on the file, shared as the layer shares it.
HANDLE OpenRaw(const std::string &path, DWORD access = GENERIC_READ | GENERIC_WRITE)
{
    return ::CreateFileW(WideOf(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::optional<std::string> ReadAll(const std::string &path)
{
    const HANDLE h = OpenRaw(path, GENERIC_READ);
    if (h == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char block[4096];
    DWORD got = 0;
    while (::ReadFile(h, block, sizeof block, &got, nullptr) && got > 0)
        bytes.append(block, got);
    ::CloseHandle(h);
    return bytes;
}

// Writes `bytes` as the whole file, or removes it for nullopt.
void Put(const std::string &path, const std::optional<std::string> &bytes)
{
    if (!bytes) {
        ::DeleteFileW(WideOf(path).c_str());
        ASSERT_FALSE(Exists(path)) << path;
        return;
    }
    const HANDLE h = ::CreateFileW(WideOf(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h) << path << " error " << ::GetLastError();
    DWORD put = 0;
    ASSERT_TRUE(bytes->empty() || (::WriteFile(h, bytes->data(), DWORD(bytes->size()), &put, nullptr) &&
                                   put == bytes->size()));
    ::CloseHandle(h);
}

void RemoveTree(const std::wstring &dir)
{
    WIN32_FIND_DATAW found;
    const HANDLE search = ::FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring entry = found.cFileName;
            if (entry == L"." || entry == L"..")
                continue;
            const std::wstring path = dir + L"\\" + entry;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(path.c_str());
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryW(dir.c_str());
}

// A folder of its own under the temporary directory, removed with all in it.
class TTempFolder {
public:
    TTempFolder()
    {
        wchar_t temp[MAX_PATH + 1];
        const DWORD len = ::GetTempPathW(MAX_PATH + 1, temp);
        if (len == 0 || len > MAX_PATH)
            throw std::runtime_error("no temporary directory");
        static unsigned serial = 0;
        for (;;) {
            path_ = std::wstring(temp, len) + L"dings-file-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(serial++);
            if (::CreateDirectoryW(path_.c_str(), nullptr))
                break;
            if (::GetLastError() != ERROR_ALREADY_EXISTS)
                throw std::runtime_error("cannot create a temporary folder");
        }
    }
    ~TTempFolder() { RemoveTree(path_); }
    TTempFolder(const TTempFolder &) = delete;
    TTempFolder &operator=(const TTempFolder &) = delete;

    std::string Path(const std::string &name) const { return Utf8Of(path_) + "\\" + name; }

private:
    std::wstring path_;
};

// ---- records ----

TPersonRecord Rec(int i)
{
    TPersonRecord r = EmptyRecord();
    char name[16];
    SetNameBytes(r.Name1, std::string_view(name, size_t(std::snprintf(name, sizeof name, "N%d", i))));
    SetNameBytes(r.Name2, std::string_view(name, size_t(std::snprintf(name, sizeof name, "S%d", i * 7))));
    r.Age = uint8_t(i % 101);
    r.Female = uint8_t(i % 2);
    return r;
}

std::string Bytes(const TPersonRecord &r) { return std::string(reinterpret_cast<const char *>(&r), sizeof r); }

std::string Records(int n, int first = 0)
{
    std::string bytes;
    for (int i = first; i < first + n; ++i)
        bytes += Bytes(Rec(i));
    return bytes;
}

// The code of the EInOutError `body` throws, or -1 when it throws none.
template <class F>
int CodeOf(F &&body)
{
    try {
        body();
    } catch (const EInOutError &e) {
        return e.ErrorCode();
    }
    return -1;
}

// Another program's whole-file lock, as LockFileEx takes one: true when it
// could be taken (it is let go of at once).
bool OtherCanLock(HANDLE other, bool exclusive)
{
    OVERLAPPED from = {};
    if (!::LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0), 0, MAXDWORD,
                      MAXDWORD, &from))
        return false;
    ::UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &from);
    return true;
}

// ---- the changes, as the window makes them ----

// "apply" over record p (or an append at the end).
void Apply(TDataFile &f, int64_t p, const TPersonRecord &r)
{
    f.Open(TLock::Write);
    f.Seek(p);
    f.BeginChange(p, 1);
    f.Write(r);
    f.Sync();
    f.EndChange();
    f.Close();
}

// "delete" of record p: the records after it move down a block at a time,
// then the last one is cut off.
void Delete(TDataFile &f, int64_t p)
{
    f.Open(TLock::Write);
    const int64_t n = f.Count();
    f.BeginChange(p, -1);
    std::vector<TPersonRecord> block;
    for (int64_t from = p + 1; from < n; from += 16) {
        const int64_t k = std::min<int64_t>(16, n - from);
        block.resize(size_t(k));
        f.Seek(from);
        f.ReadRecords(block.data(), k);
        f.Seek(from - 1);
        f.WriteRecords(block.data(), k);
    }
    f.Seek(std::max<int64_t>(n - 1, p));
    f.Cut();
    f.Sync();
    f.EndChange();
    f.Close();
}

std::string Without(const std::string &bytes, int p)
{
    return bytes.substr(0, size_t(p) * 28) + bytes.substr(size_t(p + 1) * 28);
}

// ---- the fixture ----

class FileLayer : public ::testing::Test {
protected:
    TTempFolder dir;
    const std::string name = dir.Path("dings.dat");
    const std::string journal = name + ".undo";
    TDataFile file;
    void SetUp() override { file.Bind(name); }
};

} // namespace

// ---- records in a file ----

TEST_F(FileLayer, CreateMakesAnEmptyFileAndKeepsOneThatIsThere)
{
    EXPECT_FALSE(file.Exists());
    file.Create();
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(0, file.Count());
    file.Close();
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ("", ReadAll(name));

    Put(name, Records(2));
    file.Create(); // another program made it meanwhile: opened as it is
    EXPECT_EQ(2, file.Count());
    file.Close();
    EXPECT_EQ(Records(2), ReadAll(name));

    // A drive without a medium answers with an error code, not a dialog.
    const UINT quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    EXPECT_EQ(quiet, ::GetErrorMode() & quiet);
}

TEST_F(FileLayer, RecordsWrittenAreReadBackWhereTheyLie)
{
    file.Create();
    file.Close();
    file.Open(TLock::Write);
    for (int i = 0; i < 3; ++i)
        file.Write(Rec(i));
    const TPersonRecord more[2] = {Rec(3), Rec(4)};
    file.WriteRecords(more, 2);
    file.Seek(1);
    file.Write(Rec(11));
    file.Close();
    const std::string expected = Records(1) + Bytes(Rec(11)) + Records(3, 2);
    EXPECT_EQ(expected, ReadAll(name));

    file.Open();
    EXPECT_EQ(5, file.Count());
    file.Seek(3);
    TPersonRecord r;
    file.Read(r);
    EXPECT_EQ(Bytes(Rec(3)), Bytes(r));
    EXPECT_EQ(4, file.Position());
    EXPECT_FALSE(file.AtEnd());
    file.Seek(0);
    std::string seen;
    file.ReadEach(5, [&](const TPersonRecord &x) { seen += Bytes(x); });
    EXPECT_EQ(expected, seen);
    EXPECT_TRUE(file.AtEnd());
    file.Close();
}

TEST_F(FileLayer, ALongFileReadsInOrderThroughManyReads)
{
    // Over 2 MB: the read-ahead grows and refills at offsets past 1 MiB.
    const std::string all = Records(80000);
    Put(name, all);
    file.Open();
    ASSERT_EQ(80000, file.Count());
    std::string seen;
    seen.reserve(all.size());
    file.ReadEach(80000, [&](const TPersonRecord &x) { seen += Bytes(x); });
    EXPECT_TRUE(seen == all);
    file.Close();
}

TEST_F(FileLayer, ARecordBeyondFourGibibytesIsWrittenAndReadWhereItLies)
{
    // The offset's high half must reach the disk: a record past 4 GiB.
    // Sparse, so NTFS does not fill the gap with zeros on the disk.
    Put(name, "");
    const HANDLE h = OpenRaw(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD ignored = 0;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &ignored, nullptr);
    ::CloseHandle(h);
    const int64_t k = (int64_t(5) << 30) / RecordSize;
    file.Open(TLock::Write);
    file.Seek(k);
    file.Write(Rec(7));
    EXPECT_EQ(k + 1, file.Count());
    file.Seek(k);
    TPersonRecord r;
    file.Read(r);
    EXPECT_EQ(Bytes(Rec(7)), Bytes(r));
    file.Seek(k - 1);
    file.Read(r);
    EXPECT_EQ(Bytes(TPersonRecord{}), Bytes(r));
    file.Seek(1);
    file.Cut();
    EXPECT_EQ(1, file.Count());
    file.Close();
}

TEST_F(FileLayer, AnIncompleteTailIsIgnored)
{
    Put(name, Records(3) + "12345");
    file.Open();
    EXPECT_EQ(3, file.Count());
    file.Seek(2);
    TPersonRecord r;
    file.Read(r);
    EXPECT_EQ(Bytes(Rec(2)), Bytes(r));
    EXPECT_EQ(IoCode::ReadPastEnd, CodeOf([&] { file.Read(r); }));
}

TEST_F(FileLayer, CutDropsWhatLiesBeyondThePointerAndNeverLengthens)
{
    Put(name, Records(6));
    file.Open(TLock::Write);
    file.Seek(4);
    file.Cut();
    file.Seek(9);
    file.Cut();
    EXPECT_EQ(4, file.Count());
    file.Close();
    EXPECT_EQ(Records(4), ReadAll(name));
}

TEST_F(FileLayer, ErrorCodes)
{
    TPersonRecord r;
    EXPECT_EQ(IoCode::FileNotOpen, CodeOf([&] { file.Count(); }));
    EXPECT_EQ(IoCode::FileNotFound, CodeOf([&] { file.Open(); }));
    Put(name, Records(2));
    file.Open();
    EXPECT_EQ(IoCode::NegativeSeek, CodeOf([&] { file.Seek(-1); }));
    file.Seek(2);
    EXPECT_EQ(IoCode::ReadPastEnd, CodeOf([&] { file.Read(r); }));
    file.Close();
    EXPECT_EQ(IoCode::FileNotOpen, CodeOf([&] { file.Read(r); }));

    TDataFile nowhere;
    nowhere.Bind(dir.Path("missing\\dings.dat"));
    EXPECT_EQ(IoCode::PathNotFound, CodeOf([&] { nowhere.Open(); }));
    EXPECT_EQ(IoCode::PathNotFound, CodeOf([&] { nowhere.Create(); }));
}

TEST_F(FileLayer, ADirectoryNamedAsTheFileIsRefused)
{
    ASSERT_TRUE(::CreateDirectoryW(WideOf(name).c_str(), nullptr));
    EXPECT_FALSE(file.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Create(); }));
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Open(); }));
    EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileLayer, ADeviceOrAPipeNamedAsTheFileIsRefusedAndClosed)
{
    TWatchedCalls calls;
    TDataFile device;
    device.Bind("NUL");
    EXPECT_FALSE(device.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { device.Create(); }));
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { device.Open(); }));

    const std::wstring pipeName = L"\\\\.\\pipe\\dings-file-" + std::to_wstring(::GetCurrentProcessId());
    const HANDLE server = ::CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT,
                                             PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, server);
    TDataFile pipe;
    pipe.Bind(Utf8Of(pipeName));
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { pipe.Open(); }));
    ::CloseHandle(server);
    EXPECT_LT(0, calls.Count(TCall::CreateFileW));
    EXPECT_EQ(0u, calls.OpenHandles());
}

TEST_F(FileLayer, NamesAreUtf8)
{
    TDataFile accented;
    accented.Bind(dir.Path("d\xC3\xAFngs \xE2\x82\xAC.dat")); // "dïngs €.dat"
    accented.Create();
    accented.Close();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW((WideOf(dir.Path("")) + L"d\u00efngs \u20ac.dat").c_str()));
    // Bytes that are no UTF-8 name no file at all.
    TDataFile broken;
    broken.Bind(dir.Path("\xFF.dat"));
    EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, CodeOf([&] { broken.Open(); }));
}

TEST_F(FileLayer, AnOpenFileKeepsItsName)
{
    // Nobody removes, renames or replaces the file while the layer has it
    // open, so the name still leads to it.
    const std::string other = dir.Path("other.dat");
    Put(name, Records(1));
    Put(other, Records(2));
    Os::THandle h = Os::NoHandle;
    Os::TIdentity id;
    ASSERT_EQ(0, Os::OpenData(name, false, h, id));
    EXPECT_FALSE(::DeleteFileW(WideOf(name).c_str()));
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), ::GetLastError());
    EXPECT_FALSE(::MoveFileExW(WideOf(other).c_str(), WideOf(name).c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(::MoveFileExW(WideOf(name).c_str(), WideOf(other + ".moved").c_str(), 0));
    EXPECT_TRUE(Os::StillNamed(name, h, id));
    EXPECT_EQ(0, Os::Close(h));
    EXPECT_EQ(Records(1), ReadAll(name));
}

TEST_F(FileLayer, ANestedOpenKeepsTheHandle)
{
    Put(name, Records(3));
    TWatchedCalls calls;
    file.Open();
    file.Open(TLock::Write);
    file.Seek(1);
    file.Write(Rec(9));
    file.Close();
    EXPECT_EQ(1, calls.DataOpens());
    EXPECT_TRUE(calls.Violations().empty()) << calls.Violations().front();
}

// ---- sharing ----

TEST_F(FileLayer, AnotherProgramReadsTheFileWhileAnActionHasItOpen)
{
    Put(name, Records(3));
    file.Open();
    const HANDLE other = OpenRaw(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, other) << ::GetLastError();
    char buffer[28];
    DWORD got = 0;
    OVERLAPPED at = {};
    at.Offset = 28;
    EXPECT_TRUE(::ReadFile(other, buffer, sizeof buffer, &got, &at));
    EXPECT_EQ(Bytes(Rec(1)), std::string(buffer, got));
    ::CloseHandle(other);
    // Nobody removes it from under the action.
    EXPECT_FALSE(::DeleteFileW(WideOf(name).c_str()));
    EXPECT_EQ(DWORD(ERROR_SHARING_VIOLATION), ::GetLastError());
    file.Close();
}

TEST_F(FileLayer, AnActionsLockMeetsAnotherProgramsWholeFileLock)
{
    Put(name, Records(3));
    const HANDLE other = OpenRaw(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    file.Open();
    EXPECT_TRUE(OtherCanLock(other, false));
    EXPECT_FALSE(OtherCanLock(other, true));
    file.Open(TLock::Write);
    EXPECT_FALSE(OtherCanLock(other, false));
    file.Close();
    EXPECT_TRUE(OtherCanLock(other, true));

    // And the other way round: an action waits for the other program.
    OVERLAPPED from = {};
    ASSERT_TRUE(::LockFileEx(other, LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &from));
    EXPECT_EQ(IoCode::SharingViolation, CodeOf([&] { file.Open(TLock::Write); }));
    ::UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &from);
    ::CloseHandle(other);
}

TEST_F(FileLayer, AReaderKeepsAWriterOutUntilItCloses)
{
    Put(name, Records(3));
    TDataFile writer;
    writer.Bind(name);
    file.Open();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IoCode::SharingViolation, CodeOf([&] { writer.Open(TLock::Write); }));
    // It gave up at its deadline, not before.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(LockWaitMs));
    file.Close();

    // The writer that gave up holds no lock, though its handle is open.
    const HANDLE other = OpenRaw(name);
    EXPECT_TRUE(OtherCanLock(other, true));
    ::CloseHandle(other);

    writer.Open(TLock::Write);
    writer.Seek(1);
    writer.Write(Rec(9));
    writer.Close();
    EXPECT_EQ(Records(1) + Bytes(Rec(9)) + Records(1, 2), ReadAll(name));
}

// ---- another process on the same file ----

namespace {

// Runs this program again with only `test`, one of the disabled tests
// below, which works on the file `name` (passed in the environment).
bool StartOtherProcess(const wchar_t *test, const std::string &name, PROCESS_INFORMATION &other)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW start = {};
    start.cb = sizeof start;
    return ::SetEnvironmentVariableW(L"DINGS_HOLD", WideOf(name).c_str()) &&
           ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &other);
}

// Exits when it has, with its exit code.
DWORD AwaitExit(const PROCESS_INFORMATION &other)
{
    EXPECT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(other.hProcess, 30000)) << "the other process never ended";
    DWORD status = STILL_ACTIVE;
    ::GetExitCodeProcess(other.hProcess, &status);
    ::CloseHandle(other.hThread);
    ::CloseHandle(other.hProcess);
    return status;
}

// A file system that keeps no locks, as LockFileEx tells it.
DWORD KeepsNoLocks(TCall id, const wchar_t *) { return id == TCall::LockFileEx ? ERROR_NOT_SUPPORTED : 0; }

} // namespace

// The other process of the test below: this program run again with only
// this test, which holds the file open with a reader's lock (as another
// window's action does) until it is told to let go. The files that pass
// the word are named in the environment.
TEST(OtherProcess, DISABLED_HoldsAReadersLock)
{
    const char *name = std::getenv("DINGS_HOLD");
    ASSERT_NE(name, nullptr);
    const std::string path = name;
    TDataFile file;
    file.Bind(path);
    file.Open(TLock::Read);
    Put(path + ".ready", "");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::GetFileAttributesW(WideOf(path + ".release").c_str()) == INVALID_FILE_ATTRIBUTES) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never told to let go";
        ::Sleep(10);
    }
    file.Close();
}

TEST_F(FileLayer, AnotherProcessesLockKeepsAWriterOutUntilItCloses)
{
    Put(name, Records(3));
    PROCESS_INFORMATION other = {};
    ASSERT_TRUE(StartOtherProcess(L"OtherProcess.DISABLED_HoldsAReadersLock", name, other));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (::GetFileAttributesW(WideOf(name + ".ready").c_str()) == INVALID_FILE_ATTRIBUTES &&
           ::WaitForSingleObject(other.hProcess, 10) == WAIT_TIMEOUT)
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the other process never took the file";

    TDataFile writer;
    writer.Bind(name);
    EXPECT_EQ(IoCode::SharingViolation, CodeOf([&] { writer.Open(TLock::Write); }));
    file.Open(TLock::Read); // readers share
    file.Close();

    Put(name + ".release", "");
    EXPECT_EQ(0u, AwaitExit(other));

    writer.Open(TLock::Write);
    writer.Seek(1);
    writer.Write(Rec(9));
    writer.Close();
    EXPECT_EQ(Records(1) + Bytes(Rec(9)) + Records(1, 2), ReadAll(name));
}

// The other process of the test below: where the file system keeps no
// locks, it takes the file for a change and dies holding its lock file, as
// in a crash.
TEST(OtherProcess, DISABLED_DiesHoldingALockFile)
{
    const char *name = std::getenv("DINGS_HOLD");
    ASSERT_NE(name, nullptr);
    TWatchedCalls calls;
    calls.rule = KeepsNoLocks;
    TDataFile file;
    file.Bind(name);
    file.Open(TLock::Write);
    ASSERT_TRUE(Exists(file.LockFileName()));
    ::TerminateProcess(::GetCurrentProcess(), 3);
}

TEST_F(FileLayer, AProcessThatDiesHoldingTheLockFileLocksNobodyOut)
{
    Put(name, Records(3));
    PROCESS_INFORMATION other = {};
    ASSERT_TRUE(StartOtherProcess(L"OtherProcess.DISABLED_DiesHoldingALockFile", name, other));
    ASSERT_EQ(3u, AwaitExit(other)) << "it did not die holding the lock file";
    TWatchedCalls calls;
    calls.rule = KeepsNoLocks;
    EXPECT_EQ(-1, CodeOf([&] {
                  file.Open(TLock::Write);
                  file.Close();
              }));
    EXPECT_FALSE(Exists(file.LockFileName()));
}

TEST_F(FileLayer, LoweringTheExclusiveLockLeavesNoMomentUnlocked)
{
    Put(name, Records(1));
    Os::THandle h = Os::NoHandle;
    Os::TIdentity id;
    ASSERT_EQ(0, Os::OpenData(name, false, h, id));
    const HANDLE other = OpenRaw(name);
    ASSERT_NE(INVALID_HANDLE_VALUE, other);
    ASSERT_EQ(0, Os::TryLock(h, Os::TLockKind::Exclusive));
    {
        TWatchedCalls calls;
        // After each call the layer makes, another program tries to take
        // the file for itself.
        int gaps = 0;
        calls.after = [&](TCall) { gaps += OtherCanLock(other, true); };
        EXPECT_EQ(0, Os::TryLock(h, Os::TLockKind::Shared));
        EXPECT_EQ(0, gaps);
        EXPECT_LT(0, calls.Count(TCall::UnlockFileEx));
    }
    EXPECT_TRUE(OtherCanLock(other, false));
    EXPECT_FALSE(OtherCanLock(other, true));
    EXPECT_EQ(0, Os::TryLock(h, Os::TLockKind::Release));
    EXPECT_TRUE(OtherCanLock(other, true));
    ::CloseHandle(other);
    EXPECT_EQ(0, Os::Close(h));
}

TEST_F(FileLayer, WhereTheFileSystemKeepsNoLocksALockFileStandsIn)
{
    Put(name, Records(3));
    const std::string lockFile = name + ".lock";
    TWatchedCalls calls;
    calls.rule = KeepsNoLocks;
    TDataFile writer;
    writer.Bind(name);
    file.Open(TLock::Write);
    EXPECT_TRUE(Exists(lockFile));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(IoCode::SharingViolation, CodeOf([&] { writer.Open(TLock::Write); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(LockWaitMs));
    EXPECT_TRUE(Exists(lockFile));
    file.Close();
    EXPECT_FALSE(Exists(lockFile));

    writer.Open(TLock::Write);
    EXPECT_TRUE(Exists(lockFile));
    writer.Seek(1);
    writer.Write(Rec(9));
    writer.Close();
    EXPECT_FALSE(Exists(lockFile));
    EXPECT_EQ(Records(1) + Bytes(Rec(9)) + Records(1, 2), ReadAll(name));

    // One left by a power cut has no handle open on it: the next action
    // takes its place.
    Put(lockFile, "");
    file.Open(TLock::Write);
    file.Close();
    EXPECT_FALSE(Exists(lockFile));
    EXPECT_EQ(0u, calls.OpenHandles());
}

// ---- the journal ----

// A delete of record 3 of 40 stopped where it cuts the file: the records
// after it moved down, the journal whole beside it.
void StopDeleteHalfWay(const std::string &name)
{
    TWatchedCalls calls;
    calls.rule = [](TCall id, const wchar_t *) -> DWORD { return id == TCall::SetEndOfFile ? ERROR_IO_DEVICE : 0; };
    TDataFile f;
    f.Bind(name);
    EXPECT_EQ(ERROR_IO_DEVICE, CodeOf([&] { Delete(f, 3); }));
}

TEST_F(FileLayer, AChangeGoesThroughAJournalAndLeavesNone)
{
    Put(name, Records(40));
    TWatchedCalls calls;
    int journalOpens = 0;
    calls.rule = [&](TCall id, const wchar_t *n) -> DWORD {
        journalOpens += id == TCall::CreateFileW && IsJournalName(n);
        return 0;
    };
    Apply(file, 18, Rec(100)); // record 18 lies across two sectors
    EXPECT_FALSE(Exists(journal));
    Apply(file, 40, Rec(101)); // an append
    EXPECT_FALSE(Exists(journal));
    Delete(file, 3);
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(Without(Records(18) + Bytes(Rec(100)) + Records(21, 19) + Bytes(Rec(101)), 3), ReadAll(name));
    // Each change looked for a journal left behind (none), created its own,
    // and opened it once more to empty it before it went.
    EXPECT_EQ(9, journalOpens);
    EXPECT_TRUE(calls.Violations().empty()) << calls.Violations().front();
}

TEST_F(FileLayer, AJournalIsEmptiedOnTheDiskBeforeItIsRemoved)
{
    // A removal is not on the disk before the file system flushes its own
    // log, which no call asks for: a journal that came back whole after a
    // power cut would undo the finished change. One that comes back empty
    // is dropped.
    Put(name, Records(40));
    TWatchedCalls calls;
    std::vector<TCall> made;
    calls.after = [&](TCall id) { made.push_back(id); };
    int removals = 0;
    calls.rule = [&](TCall id, const wchar_t *n) -> DWORD {
        if (id == TCall::DeleteFileW && IsJournalName(n)) {
            ++removals;
            EXPECT_EQ("", ReadAll(journal));
            // Emptied and flushed through the handle that wrote it, closed;
            // then opened by name, found to be a plain empty file, closed.
            const std::vector<TCall> last = {TCall::SetEndOfFile, TCall::FlushFileBuffers,
                                             TCall::CloseHandle,  TCall::CreateFileW,
                                             TCall::GetFileType,  TCall::GetFileInformationByHandle,
                                             TCall::CloseHandle};
            EXPECT_TRUE(made.size() >= last.size() &&
                        std::equal(last.begin(), last.end(), made.end() - std::ptrdiff_t(last.size())));
        }
        return 0;
    };
    Apply(file, 18, Rec(100));
    EXPECT_EQ(1, removals);
    EXPECT_FALSE(Exists(journal));
}

// On a full disk the journal is created but nothing fits into it. The file
// is untouched then, and the journal goes at once: a journal left there
// would have to be removed by every later action, on a disk that still has
// no room.
TEST_F(FileLayer, AJournalTheDiskHasNoRoomForIsGoneWithTheFailedChange)
{
    Put(name, Records(40));
    const std::string before = *ReadAll(name);
    for (const int writes : {1, 2, 3}) { // the header, the saved bytes, the checksum
        TWatchedCalls calls;
        int journalWrites = 0;
        calls.rule = [&](TCall id, const wchar_t *) -> DWORD {
            return id == TCall::WriteFile && ++journalWrites == writes ? ERROR_DISK_FULL : 0;
        };
        // Writes to the data file come only after the journal: the first
        // writes the layer makes are the journal's.
        EXPECT_EQ(int(ERROR_DISK_FULL), CodeOf([&] {
                      file.Open(TLock::Write);
                      file.Seek(2);
                      file.BeginChange(2, -1);
                  }))
            << writes;
        EXPECT_FALSE(Exists(journal)) << writes;
        file.Close();
        EXPECT_EQ(before, ReadAll(name)) << writes;
        EXPECT_EQ(0u, calls.OpenHandles()) << writes;
    }
}

// Wine sets the end of a file where it already is by writing a byte there,
// which fails on a full disk: an empty journal is removed without that.
TEST_F(FileLayer, AnEmptyJournalGoesOnAFullDisk)
{
    Put(name, Records(3));
    Put(journal, "");
    TWatchedCalls calls;
    calls.rule = [&](TCall id, const wchar_t *) -> DWORD {
        return id == TCall::SetEndOfFile || id == TCall::WriteFile ? ERROR_DISK_FULL : 0;
    };
    EXPECT_EQ(-1, CodeOf([&] {
                  file.Open();
                  file.Close();
              }));
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ("", file.TakeNotice());
}

// Flushed, then the journal's name cannot go (a virus scanner holding it,
// a failing disk): the change stays and is said to be written; the journal
// left at the name is empty, dropped by the next open, never applied.
TEST_F(FileLayer, AJournalNotRemovableAfterTheChangeNeverRollsItBack)
{
    for (const DWORD code : {DWORD(ERROR_ACCESS_DENIED), DWORD(ERROR_IO_DEVICE)}) {
        Put(name, Records(40));
        {
            TWatchedCalls calls;
            calls.rule = [code](TCall id, const wchar_t *n) -> DWORD {
                return id == TCall::DeleteFileW && IsJournalName(n) ? code : 0;
            };
            bool written = false;
            try {
                Delete(file, 0);
            } catch (const EChangeWritten &e) {
                written = std::string(e.what()).starts_with("Die Änderung wurde geschrieben, aber ");
            }
            EXPECT_TRUE(written) << code;
            file.Close();
            EXPECT_EQ(0u, calls.OpenHandles()) << code;
        }
        ASSERT_TRUE(Exists(journal)) << code;
        EXPECT_EQ("", ReadAll(journal)) << code;
        file.Open();
        file.Close();
        EXPECT_EQ(Records(39, 1), ReadAll(name)) << code;
        EXPECT_FALSE(Exists(journal)) << code;
        EXPECT_EQ("", file.TakeNotice()) << code;
    }
}

// A change that asks for a journal is refused where the folder takes none,
// before a byte is written: an import of many records.
TEST_F(FileLayer, AChangeThatNeedsAJournalIsRefusedWhereTheFolderTakesNone)
{
    Put(name, Records(3));
    TWatchedCalls calls;
    calls.rule = [](TCall id, const wchar_t *n) -> DWORD {
        return id == TCall::CreateFileW && IsJournalName(n) ? ERROR_ACCESS_DENIED : 0;
    };
    bool refused = false;
    try {
        file.Open(TLock::Write);
        file.Seek(3);
        file.BeginChange(3, 40, TDataFile::TJournal::Required);
    } catch (const EChangeRefused &) {
        refused = true;
    }
    EXPECT_TRUE(refused);
    file.Close();
    EXPECT_EQ(Records(3), ReadAll(name));
    EXPECT_FALSE(Exists(journal));
    EXPECT_EQ(0, calls.Count(TCall::WriteFile));
}

TEST_F(FileLayer, ADirectoryThatTakesNoJournalGetsTheChangeInPlace)
{
    Put(name, Records(40));
    TWatchedCalls calls;
    calls.rule = [](TCall id, const wchar_t *n) -> DWORD {
        return id == TCall::CreateFileW && IsJournalName(n) ? ERROR_ACCESS_DENIED : 0;
    };
    Delete(file, 0);
    EXPECT_EQ(Records(39, 1), ReadAll(name));
    EXPECT_FALSE(Exists(journal));
}

TEST_F(FileLayer, AJournalLeftBehindIsRolledBackByTheNextOpen)
{
    Put(name, Records(40));
    StopDeleteHalfWay(name);
    ASSERT_TRUE(Exists(journal));
    ASSERT_NE(Records(40), ReadAll(name));

    TWatchedCalls calls;
    file.Open(); // for reading: it raises its lock to roll back, then lowers it
    EXPECT_FALSE(Exists(journal));
    const HANDLE other = OpenRaw(name);
    EXPECT_TRUE(OtherCanLock(other, false));
    EXPECT_FALSE(OtherCanLock(other, true));
    ::CloseHandle(other);
    std::string seen;
    file.ReadEach(file.Count(), [&](const TPersonRecord &x) { seen += Bytes(x); });
    EXPECT_EQ(Records(40), seen);
    file.Close();
    EXPECT_EQ(Records(40), ReadAll(name));
    EXPECT_TRUE(calls.Violations().empty()) << calls.Violations().front();
}

TEST_F(FileLayer, ABrokenJournalIsDroppedAndTheFileLeftAsItIs)
{
    Put(name, Records(40));
    StopDeleteHalfWay(name);
    const std::string halfWay = *ReadAll(name);
    const std::string whole = *ReadAll(journal);
    ASSERT_GT(whole.size(), 48u);
    std::string changed = whole;
    changed[40] ^= 1;
    std::string badSum = whole;
    badSum.back() ^= 0x80;
    const std::string broken[] = {whole.substr(0, whole.size() - 1), changed, badSum, whole.substr(0, 32), ""};
    for (const std::string &j : broken) {
        Put(name, halfWay);
        Put(journal, j);
        TDataFile f;
        f.Bind(name);
        f.Open();
        f.Close();
        EXPECT_EQ(halfWay, ReadAll(name)) << j.size();
        EXPECT_FALSE(Exists(journal)) << j.size();
    }
}

TEST_F(FileLayer, AWholeJournalThatDoesNotFitIsKeptAsideAndTheFileLeftAsItIs)
{
    Put(name, Records(40));
    StopDeleteHalfWay(name);
    const std::string whole = *ReadAll(journal);
    // The file replaced by another of the same length, as from a backup.
    const std::string other = Records(40, 100);
    Put(name, std::nullopt);
    Put(name, other);
    // One from an earlier version of the program cannot tell what it fits.
    std::string earlier = whole;
    earlier.replace(0, 8, "dingsUJ1");
    const std::pair<std::string, std::string> journals[] = {{whole, ".1"}, {earlier, ".2"}};
    for (const auto &[j, aside] : journals) {
        Put(journal, j);
        file.Open();
        EXPECT_EQ(40, file.Count());
        file.Close();
        EXPECT_EQ(other, ReadAll(name)) << aside;
        EXPECT_FALSE(Exists(journal)) << aside;
        EXPECT_EQ(j, ReadAll(journal + aside));
        EXPECT_NE("", file.TakeNotice()) << aside;
        EXPECT_EQ("", file.TakeNotice()) << aside;
    }
    EXPECT_EQ(whole, ReadAll(journal + ".1")); // never replaced
}

// ---- what someone else put at the journal's name ----

namespace {

// What the row made, and what it leaves the user's own file: a whole
// journal that fits the data file, so that a layer that read through it
// would roll the data file back.
struct THostileSetup {
    std::string journal, mine, nowhere;
    HANDLE held = INVALID_HANDLE_VALUE; // another program's handle, for the row that needs one
};

struct THostileThing {
    const char *name;
    bool removable; // by this user, so a change can go on
    // Puts the thing at the journal's name; a reason when this system
    // cannot make it.
    std::string (*make)(THostileSetup &);
};

// Windows makes a symbolic link only with a privilege or in developer
// mode; wine answers success but makes nothing.
std::string SymbolicLink(const std::string &at, const std::string &to, DWORD flags = 0)
{
    if (!::CreateSymbolicLinkW(WideOf(at).c_str(), WideOf(to).c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | flags))
        return "no symbolic link can be made here (error " + std::to_string(::GetLastError()) + ")";
    const DWORD attributes = ::GetFileAttributesW(WideOf(at).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return "CreateSymbolicLinkW reported success but made no link (wine)";
    return "";
}

const THostileThing HostileThings[] = {
    {"SymbolicLinkToAFileOfTheUsers", true, [](THostileSetup &s) { return SymbolicLink(s.journal, s.mine); }},
    {"DanglingSymbolicLink", true, [](THostileSetup &s) { return SymbolicLink(s.journal, s.nowhere); }},
    {"HardLinkToAFileOfTheUsers", true,
     [](THostileSetup &s) -> std::string {
         if (!::CreateHardLinkW(WideOf(s.journal).c_str(), WideOf(s.mine).c_str(), nullptr))
             return "no hard link can be made here (error " + std::to_string(::GetLastError()) + ")";
         return "";
     }},
    {"Directory", false,
     [](THostileSetup &s) -> std::string {
         EXPECT_TRUE(::CreateDirectoryW(WideOf(s.journal).c_str(), nullptr));
         return "";
     }},
    {"WholeJournalHeldOpenWithoutSharing", false,
     [](THostileSetup &s) -> std::string {
         Put(s.journal, ReadAll(s.mine));
         s.held = ::CreateFileW(WideOf(s.journal).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
         EXPECT_NE(INVALID_HANDLE_VALUE, s.held);
         return "";
     }},
};

void PrintTo(const THostileThing &thing, std::ostream *out) { *out << thing.name; }

class HostileJournal : public FileLayer, public ::testing::WithParamInterface<THostileThing> {};

} // namespace

TEST_P(HostileJournal, IsNeverReadOrWrittenThroughAndStopsOnlyChanges)
{
    const THostileThing &thing = GetParam();
    THostileSetup setup{journal, dir.Path("mine.txt"), dir.Path("nowhere.txt")};
    Put(name, Records(40));
    StopDeleteHalfWay(name);
    ASSERT_TRUE(::MoveFileExW(WideOf(journal).c_str(), WideOf(setup.mine).c_str(), 0));
    const std::string halfWay = *ReadAll(name), mine = *ReadAll(setup.mine);
    if (const std::string why = thing.make(setup); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(Exists(journal));

    auto reads = [&] {
        file.Open();
        EXPECT_EQ(40, file.Count());
        file.Seek(20);
        TPersonRecord r;
        file.Read(r);
        EXPECT_EQ(halfWay.substr(20 * 28, 28), Bytes(r));
        file.Close();
    };
    EXPECT_NO_THROW(reads());
    EXPECT_EQ(halfWay, ReadAll(name)) << "a journal read through it";

    // Record 18 lies across two sectors: the change needs the journal's name.
    std::string changed = halfWay;
    changed.replace(18 * 28, 28, Bytes(Rec(100)));
    if (thing.removable) {
        EXPECT_NO_THROW(Apply(file, 18, Rec(100)));
        EXPECT_EQ(changed, ReadAll(name));
        EXPECT_FALSE(Exists(journal));
    } else {
        EXPECT_THROW(Apply(file, 18, Rec(100)), EChangeRefused);
        EXPECT_EQ(halfWay, ReadAll(name));
        EXPECT_TRUE(Exists(journal));
        EXPECT_NO_THROW(reads());
    }
    EXPECT_EQ(mine, ReadAll(setup.mine));
    EXPECT_FALSE(Exists(setup.nowhere));
    if (setup.held != INVALID_HANDLE_VALUE)
        ::CloseHandle(setup.held);
}

INSTANTIATE_TEST_SUITE_P(AtTheJournalsName, HostileJournal, ::testing::ValuesIn(HostileThings),
                         [](const ::testing::TestParamInfo<THostileThing> &info) { return info.param.name; });

// ---- one file under several names ----

// A change stopped under one name is rolled back under another, both ways
// round: every link to the file leads to one journal beside the real file.
TEST_F(FileLayer, EveryLinkToTheFileFindsTheSameJournal)
{
    const std::string realFolder = dir.Path("real"), realName = dir.Path("real\\dings.dat");
    ASSERT_TRUE(::CreateDirectoryW(WideOf(realFolder).c_str(), nullptr));
    Put(realName, Records(40));
    const struct {
        const char *name;
        std::string via;
        std::function<std::string()> make;
    } cases[] = {
        {"a symbolic link to the file", dir.Path("other.dat"),
         [&] { return SymbolicLink(dir.Path("other.dat"), realName); }},
        {"a symbolic link to its folder", dir.Path("other\\dings.dat"),
         [&] { return SymbolicLink(dir.Path("other"), realFolder, SYMBOLIC_LINK_FLAG_DIRECTORY); }},
    };
    for (const auto &c : cases) {
        if (const std::string why = c.make(); !why.empty())
            GTEST_SKIP() << why;
        for (const bool throughLink : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (throughLink ? ", stopped through the link" : ", stopped at the file"));
            Put(realName, Records(40));
            StopDeleteHalfWay(throughLink ? c.via : realName);
            EXPECT_TRUE(Exists(realName + ".undo"));
            EXPECT_FALSE(Exists(dir.Path("other.dat.undo")));
            TDataFile other;
            other.Bind(throughLink ? realName : c.via);
            other.Open();
            EXPECT_EQ(40, other.Count());
            other.Close();
            EXPECT_EQ(Records(40), ReadAll(realName));
            EXPECT_FALSE(Exists(realName + ".undo"));
        }
    }
}

// Where a part of the name is a reparse point (here a folder reported as
// one, for wine makes none), the name is resolved through the path Windows
// gives its handle, without the "\\?\" before it; a file not there yet is
// made in its resolved folder. A name with no reparse point stays as given.
TEST_F(FileLayer, ANameThroughAReparsePointIsResolvedAndTheJournalLiesBesideTheFile)
{
    ASSERT_TRUE(::CreateDirectoryW(WideOf(dir.Path("other")).c_str(), nullptr));
    Put(dir.Path("other\\dings.dat"), Records(40));
    TWatchedCalls calls;
    static DWORD (WINAPI *watched)(LPCWSTR) = nullptr;
    watched = Win32Calls.GetFileAttributesW;
    Win32Calls.GetFileAttributesW = [](LPCWSTR n) -> DWORD {
        const DWORD attributes = watched(n);
        const bool other = EndsWith(n, L"\\other") || std::wcscmp(n, L"other") == 0;
        return attributes != INVALID_FILE_ATTRIBUTES && other ? attributes | FILE_ATTRIBUTE_REPARSE_POINT : attributes;
    };
    // Given relative to the working folder, so that the resolved name, which
    // is whole, tells itself apart.
    wchar_t before[MAX_PATH + 1];
    ASSERT_NE(0u, ::GetCurrentDirectoryW(MAX_PATH + 1, before));
    ASSERT_TRUE(::SetCurrentDirectoryW(WideOf(dir.Path("")).c_str()));
    for (const char *last : {"dings.dat", "new.dat"}) {
        SCOPED_TRACE(last);
        TDataFile f;
        f.Bind(std::string("other\\") + last);
        if (!f.Exists())
            f.Create();
        else
            f.Open();
        f.Close();
        const std::string j = f.JournalName(), end = "\\other\\" + std::string(last) + ".undo";
        EXPECT_NE(0u, j.rfind("\\\\?\\", 0)) << j;
        EXPECT_EQ(0u, j.rfind(dir.Path(""), 0)) << j; // whole
        EXPECT_TRUE(j.size() > end.size() && j.compare(j.size() - end.size(), end.size(), end) == 0) << j;
        EXPECT_TRUE(Exists(dir.Path("other\\") + last)) << j;
    }
    ASSERT_TRUE(::SetCurrentDirectoryW(before));
    EXPECT_GT(calls.Count(TCall::GetFinalPathNameByHandleW), 0);
    Put(name, Records(2));
    file.Open();
    file.Close();
    EXPECT_EQ(journal, file.JournalName());
}

// Under another hard link a change would find another journal: it is
// refused, and the file is read as before.
TEST_F(FileLayer, AFileWithMoreThanOneHardLinkIsReadButNotChanged)
{
    Put(name, Records(40));
    ASSERT_TRUE(::CreateHardLinkW(WideOf(dir.Path("second.dat")).c_str(), WideOf(name).c_str(), nullptr));
    for (const std::string &which : {name, dir.Path("second.dat")}) {
        TDataFile f;
        f.Bind(which);
        EXPECT_THROW(Apply(f, 3, Rec(100)), EChangeRefused);
        EXPECT_THROW(Delete(f, 3), EChangeRefused);
        f.Open();
        EXPECT_EQ(40, f.Count());
        f.Close();
    }
    EXPECT_EQ(Records(40), ReadAll(name));
    EXPECT_FALSE(Exists(journal));
    ASSERT_TRUE(::DeleteFileW(WideOf(dir.Path("second.dat")).c_str()));
    Apply(file, 3, Rec(100));
    EXPECT_EQ(Records(3) + Bytes(Rec(100)) + Records(36, 4), ReadAll(name));
}

// ---- every call failed in turn ----

// What lies on the disk: the data file and the journal, each there or not.
struct TFiles {
    std::optional<std::string> data, journal;
};

class FaultSweep : public FileLayer {
protected:
    TFiles Snapshot() const { return {ReadAll(name), ReadAll(journal)}; }
    void Restore(const TFiles &files) const
    {
        Put(name, files.data);
        Put(journal, files.journal);
    }

    // Runs `step` on the files `before` once as it is, then again with the
    // n-th Win32 call failing, for n = 1, 2, ... until the step gets through
    // without reaching it, with two codes. Each failing run throws exactly
    // the code given (unless the failure may pass, see FailureMayPass, or
    // the layer tells of it as a notice: a journal applied that will not
    // go), leaves no handle open, writes only under the
    // exclusive lock, and after the next ordinary open, which rolls back
    // what a journal shows unfinished, the file holds the bytes from
    // before the step or from after it, and no journal is left.
    void Sweep(const TFiles &before, const std::function<void(TDataFile &)> &step)
    {
        Restore(before);
        {
            TWatchedCalls calls;
            {
                TDataFile f;
                f.Bind(name);
                step(f);
            }
            ASSERT_EQ(0u, calls.OpenHandles());
            ASSERT_TRUE(calls.Violations().empty()) << calls.Violations().front();
        }
        const TFiles after = Snapshot();
        ASSERT_FALSE(after.journal);

        for (const DWORD code : {DWORD(ERROR_DISK_FULL), DWORD(ERROR_IO_DEVICE)}) {
            for (int n = 1;; ++n) {
                ASSERT_LT(n, 1000) << "the step never got through";
                Restore(before);
                TWatchedCalls calls;
                int thrown = -1;
                std::string notice;
                {
                    TDataFile f;
                    f.Bind(name);
                    calls.FailCall(n, code);
                    try {
                        thrown = CodeOf([&] { step(f); });
                    } catch (const EChangeWritten &) {
                        thrown = -3;
                    }
                    notice = f.TakeNotice();
                    calls.Disarm();
                }
                if (!calls.Failed()) {
                    EXPECT_EQ(-1, thrown);
                    EXPECT_EQ("", notice);
                    EXPECT_TRUE(Snapshot().data == after.data) << "the step without a failure";
                    break;
                }
                const std::string where = "code " + std::to_string(code) + ", call " + std::to_string(n) + " (" +
                                          CallNames[int(*calls.Failed())] + ")";
                // In the clean-up after a change is flushed, the change stays:
                // said to be written, or nothing to say where the journal
                // still went.
                if (calls.FailedInCleanUp())
                    EXPECT_TRUE(thrown == -3 || thrown == -1) << where << ": " << thrown;
                else if (thrown == -1)
                    EXPECT_TRUE(calls.FailureMayPass() || !notice.empty()) << where << ": the failure went unreported";
                else
                    EXPECT_EQ(int(code), thrown) << where;
                EXPECT_EQ(0u, calls.OpenHandles()) << where << ": a handle left open";

                if (Exists(name)) {
                    TDataFile next;
                    next.Bind(name);
                    EXPECT_EQ(-1, CodeOf([&] {
                                  next.Open();
                                  next.Close();
                              }))
                        << where << ": the next open";
                }
                const TFiles now = Snapshot();
                EXPECT_TRUE(now.data == before.data || now.data == after.data) << where << ": the file is half changed";
                if (calls.FailedInCleanUp()) {
                    EXPECT_TRUE(now.data == after.data) << where << ": the next open rolled the change back";
                }
                EXPECT_FALSE(now.journal) << where << ": a journal is left";
                EXPECT_EQ(0u, calls.OpenHandles()) << where << ": the next open left a handle";
                EXPECT_TRUE(calls.Violations().empty()) << where << ": " << calls.Violations().front();
                if (HasFailure())
                    return; // the first failing call says it all
            }
        }
    }

    const std::string forty = Records(40);
};

// Fails the step when `condition` does not hold, as an exception no
// failure injected can be mistaken for.
void Require(bool condition)
{
    if (!condition)
        throw std::logic_error("the step read something else than it should");
}

TEST_F(FaultSweep, Create)
{
    Sweep({}, [](TDataFile &f) {
        f.Create();
        f.Close();
    });
}

TEST_F(FaultSweep, OpenAndClose)
{
    Sweep({forty, {}}, [](TDataFile &f) {
        f.Open();
        f.Close();
    });
    Sweep({forty, {}}, [](TDataFile &f) {
        f.Open(TLock::Write);
        f.Close();
    });
}

TEST_F(FaultSweep, NestedOpen)
{
    Sweep({forty, {}}, [](TDataFile &f) {
        f.Open();
        f.Open();
        f.Open(TLock::Write);
        f.Close();
    });
}

TEST_F(FaultSweep, CountAndRead)
{
    Sweep({forty, {}}, [](TDataFile &f) {
        f.Open();
        Require(f.Count() == 40);
        f.Seek(7);
        TPersonRecord r;
        f.Read(r);
        Require(Bytes(r) == Bytes(Rec(7)));
        f.Seek(0);
        std::string seen;
        f.ReadEach(40, [&](const TPersonRecord &x) { seen += Bytes(x); });
        Require(seen == Records(40));
        Require(f.AtEnd());
        f.Close();
    });
}

TEST_F(FaultSweep, WriteAndSync)
{
    Sweep({forty, {}}, [](TDataFile &f) {
        f.Open(TLock::Write);
        f.Seek(5);
        f.Write(Rec(100));
        f.Sync();
        f.Close();
    });
}

TEST_F(FaultSweep, Cut)
{
    Sweep({forty, {}}, [](TDataFile &f) {
        f.Open(TLock::Write);
        f.Seek(30);
        f.Cut();
        f.Close();
    });
}

TEST_F(FaultSweep, Apply)
{
    Sweep({forty, {}}, [](TDataFile &f) { Apply(f, 18, Rec(100)); });
    Sweep({forty, {}}, [](TDataFile &f) { Apply(f, 40, Rec(100)); });
}

TEST_F(FaultSweep, Delete)
{
    Sweep({forty, {}}, [](TDataFile &f) { Delete(f, 3); });
}

TEST_F(FaultSweep, Recovery)
{
    Put(name, forty);
    StopDeleteHalfWay(name);
    const TFiles halfWay = Snapshot();
    ASSERT_TRUE(halfWay.journal);
    Sweep(halfWay, [](TDataFile &f) {
        f.Open();
        Require(f.Count() == 40);
        f.Close();
    });
}

// ---- as a user the file system's permissions hold for ----

// Root under wine opens a read-only file for writing all the same: run
// these as an ordinary user.
TEST(Unprivileged, AReadOnlyFileIsRefusedWith5)
{
    TTempFolder dir;
    const std::string name = dir.Path("dings.dat");
    Put(name, Records(2));
    ASSERT_TRUE(::SetFileAttributesW(WideOf(name).c_str(), FILE_ATTRIBUTE_READONLY));
    TDataFile file;
    file.Bind(name);
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Open(); }));
    EXPECT_EQ(IoCode::AccessDenied, CodeOf([&] { file.Create(); }));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(Records(2), ReadAll(name));
}
