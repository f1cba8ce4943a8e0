// The chunked scan on the Win32 file layer, under wine or on Windows: a
// writer gets the file's mandatory lock between two chunks, and where the
// file system keeps no locks the scan takes none and makes no lock file.
#include "FileSystemCalls.h"
#include "PersonFile.h"
#include "Scanning.h"
#include "Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::wstring WideOf(const std::string &s) { return std::wstring(s.begin(), s.end()); } // ASCII paths only

// Set on the thread that runs the scan, so the replaced calls count the scan's own opens and locks
// and pass over those of the test's thread.
thread_local bool InScan = false;
// Replaces two entries of the call table while it lives. The replacements capture nothing and
// reach their state through the static members, which is why the constructor resets them for each
// round.
struct TScanCalls {
    static inline std::vector<std::wstring> opened; // by the scan
    static inline int dataOpens = 0;
    static inline int chunkStarts = 0;
    static inline bool noLocks = false;
    // At the scan's second chunk, before it takes its lock (or, without
    // locks, before it looks for a change under way): the scan holds nothing.
    static inline std::function<void()> between;
    static void ChunkStarts()
    {
        // The count before this call is 0 at the first chunk, 1 at the second and 2 at the third,
        // so the writer runs once. It runs on the scan's own thread, inside the replaced call,
        // before the real call is made.
        if (chunkStarts++ == 1 && between) {
            InScan = false; // the writer's own calls are its own
            between();
            InScan = true;
        }
    }
    static bool EndsWith(const std::wstring &n, const std::wstring &end)
    {
        // The size test comes first, since the subtraction would wrap for a shorter name.
        // "dings.dat.lock" does not end with "dings.dat", so companion files are not counted as
        // opens of the data.
        return n.size() >= end.size() && n.compare(n.size() - end.size(), end.size(), end) == 0;
    }
    TScanCalls(bool withoutLocks)
    {
        opened.clear();
        dataOpens = 0;
        chunkStarts = 0;
        noLocks = withoutLocks;
        Win32Calls.CreateFileW = [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                    DWORD disposition, DWORD flags, HANDLE templateFile) {
            if (InScan) {
                const std::wstring n = name;
                opened.push_back(n);
                dataOpens += EndsWith(n, L"dings.dat");
                // Without locks LockFileEx returns before it counts, so looking for the undo file
                // marks a chunk's start instead. Just one of the two marks counts in a round.
                if (noLocks && EndsWith(n, L"dings.dat.undo"))
                    ChunkStarts();
            }
            return RealWin32Calls.CreateFileW(name, access, share, security, disposition, flags, templateFile);
        };
        Win32Calls.LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD low, DWORD high,
                                   LPOVERLAPPED overlapped) -> BOOL {
            // Refused on every thread, the writer's included, as a file system without locks would
            // do. Only the counting below depends on InScan.
            if (noLocks) {
                ::SetLastError(ERROR_NOT_SUPPORTED);
                return FALSE;
            }
            if (InScan)
                ChunkStarts();
            return RealWin32Calls.LockFileEx(file, flags, reserved, low, high, overlapped);
        };
    }
    // Runs on an early return from a failed ASSERT too, so no later test meets the replaced calls.
    // The callback is dropped because it refers to locals of the round.
    ~TScanCalls()
    {
        Win32Calls = RealWin32Calls;
        between = nullptr;
    }
};

// The folder goes only if it is empty, so a test that makes a file under another name must add
// that name to the destructor's list.
class TFolder {
public:
    TFolder()
    {
        wchar_t temp[MAX_PATH + 1];
        // The length leaves out the terminating null, and the path ends in a backslash, so the
        // folder's name can follow directly.
        const DWORD len = ::GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::string(temp, temp + len) + "dings-passes-" + std::to_string(::GetCurrentProcessId());
        ::CreateDirectoryW(WideOf(path_).c_str(), nullptr);
    }
    ~TFolder()
    {
        for (const char *name : {"dings.dat", "dings.dat.lock", "dings.dat.undo", "dings.new"})
            ::DeleteFileW(WideOf(Path(name)).c_str());
        ::RemoveDirectoryW(WideOf(path_).c_str());
    }
    std::string Path(const char *name) const { return path_ + "\\" + name; }

private:
    std::string path_;
};

std::string NameOf(int64_t i)
{
    char name[16];
    // snprintf returns the length it needed, not the length it wrote, so the number must fit: 14
    // characters after the "n", with one left for the null.
    return std::string(name, size_t(std::snprintf(name, sizeof name, "n%lld", static_cast<long long>(i))));
}

TPersonRecord Numbered(int64_t i)
{
    TPersonRecord r = EmptyRecord();
    SetNameBytes(r.Name1, NameOf(i));
    return r;
}

// Record i gets the name "n" and i, so a test can tell from a name which position was read.
void WriteNumbered(const std::string &path, int64_t n)
{
    std::vector<TPersonRecord> records;
    for (int64_t i = 0; i < n; ++i)
        records.push_back(Numbered(i));
    TDataFile file;
    file.Bind(path);
    file.Create();
    file.Close();
    file.Open(TLock::Write);
    file.WriteRecords(records.data(), n);
    file.Close();
}

struct TResult {
    std::vector<std::pair<int64_t, int64_t>> chunks;
    std::vector<std::string> secondChunkNames;
    std::string error;
    bool finished = false;
};

// The mutex, the flag and the result stand outside the inner block because the job refers to them
// and the worker is destroyed first. The lock is declared after the worker, so it is released
// before the worker's destructor runs.
TResult ScanOnWorker(const std::string &path)
{
    TResult result;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    {
        TWorker worker([] {});
        worker.Start([&](const TPassToken &token) {
            InScan = true;
            // An exception is turned into text here, so the job still reaches the lines that set
            // done and wake the waiting test.
            try {
                TChunkedScan scan(path, TChunkedScan::TChunkSizing::Fixed);
                result.finished = scan.Run(0, INT64_MAX, token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
                    result.chunks.push_back({pos, n});
                    // The chunk has just been added, so a size of 2 means this is the second. Its
                    // names are copied as strings to be compared after the run.
                    if (result.chunks.size() == 2)
                        for (int64_t i = 0; i < n; ++i)
                            result.secondChunkNames.emplace_back(NameBytes(r[i].Name1));
                });
            } catch (const std::exception &e) {
                result.error = e.what();
            }
            InScan = false;
            std::lock_guard lock(mutex);
            done = true;
            ended.notify_one();
        });
        std::unique_lock lock(mutex);
        // The condition is tested before the first wait too, so a job that ended earlier is not
        // missed.
        EXPECT_TRUE(ended.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) << "the scan never ended";
    }
    return result;
}

TEST(ChunkedScan, AWriterGetsTheLockBetweenChunks)
{
    for (const bool noLocks : {false, true}) {
        SCOPED_TRACE(noLocks ? "a file system without locks" : "with locks");
        TFolder folder;
        const std::string data = folder.Path("dings.dat");
        // Makes three chunks: two full ones and a last one of 3 records.
        WriteNumbered(data, 2 * ScanChunkRecords + 3);
        TScanCalls calls(noLocks);
        std::string writerError;
        TScanCalls::between = [&] {
            // Caught here, or the writer's error would pass through the replaced call into the
            // scan and be reported as the scan's.
            try {
                TDataFile writer;
                writer.Bind(data);
                writer.Open(TLock::Write);
                // The second chunk starts at ScanChunkRecords, so this is its index 1. Index 2
                // must keep its numbered name, which shows that only one record changed.
                writer.Seek(ScanChunkRecords + 1);
                TPersonRecord r = EmptyRecord();
                SetNameBytes(r.Name1, "Writer");
                writer.Write(r);
                writer.Close();
            } catch (const std::exception &e) {
                writerError = e.what();
            }
        };
        const TResult result = ScanOnWorker(data);
        EXPECT_EQ(writerError, "");
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.finished);
        ASSERT_EQ(result.chunks.size(), 3u);
        EXPECT_EQ(result.chunks[2].first + result.chunks[2].second, 2 * ScanChunkRecords + 3);
        ASSERT_EQ(result.secondChunkNames.size(), size_t(ScanChunkRecords));
        EXPECT_EQ(result.secondChunkNames[1], "Writer");
        EXPECT_EQ(result.secondChunkNames[2], NameOf(ScanChunkRecords + 2));
        // One handle for the whole run: under wine an open costs more than
        // a chunk's read.
        EXPECT_EQ(TScanCalls::dataOpens, 1);
        if (noLocks) {
            for (const std::wstring &name : TScanCalls::opened)
                EXPECT_EQ(name.find(L".lock"), std::wstring::npos) << std::string(name.begin(), name.end());
            // Covers the writer as well, whose opens are not in the list above.
            EXPECT_EQ(::GetFileAttributesW(WideOf(folder.Path("dings.dat.lock")).c_str()), INVALID_FILE_ATTRIBUTES);
        }
    }
}


// A run lets go of its handle however it ends, a failed read in its second
// chunk included: the handle shares no delete access, so while it were open
// no other program could put a new file in the list's place.
TEST(ChunkedScan, AfterARunAnotherProgramMayReplaceTheFile)
{
    TFolder folder;
    const std::string data = folder.Path("dings.dat");
    const std::wstring newer = WideOf(folder.Path("dings.new"));
    static bool failSecondChunk = false;
    Win32Calls.ReadFile = [](HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED at) -> BOOL {
        // The first chunk is read from offset 0 and passes; reads at or past one chunk's bytes
        // fail. A read without an OVERLAPPED has no offset to compare and goes through.
        if (failSecondChunk && at && at->Offset >= DWORD(ScanChunkRecords * RecordSize)) {
            ::SetLastError(ERROR_CRC);
            return FALSE;
        }
        return RealWin32Calls.ReadFile(file, buffer, toRead, read, at);
    };
    for (const bool fail : {false, true}) {
        SCOPED_TRACE(fail ? "a run that failed" : "a run that finished");
        WriteNumbered(data, 2 * ScanChunkRecords + 1);
        failSecondChunk = fail;
        TChunkedScan scan(data, TChunkedScan::TChunkSizing::Fixed); // lives on, as a worker's does from pass to pass
        // The token's number equals latest throughout, so the run is not overtaken by a newer
        // pass.
        std::atomic<uint64_t> latest{1};
        const TPassToken token(latest, 1);
        int chunks = 0;
        bool failed = false;
        try {
            scan.Run(0, INT64_MAX, token, [&](int64_t, const TPersonRecord *, int64_t) { ++chunks; });
        } catch (const EInOutError &e) {
            // Any other error code leaves this false, and the comparison with fail then reports
            // it.
            failed = e.ErrorCode() == ERROR_CRC;
        }
        // Switched off before the new file is written and counted, so that only the run meets the
        // failure.
        failSecondChunk = false;
        EXPECT_EQ(failed, fail);
        EXPECT_EQ(chunks, fail ? 1 : 3);
        WriteNumbered(folder.Path("dings.new"), 3);
        // The scan object is still alive here, so the handle must have been closed by the run's
        // end and not by the destructor.
        EXPECT_TRUE(Win32Calls.MoveFileExW(newer.c_str(), WideOf(data).c_str(), MOVEFILE_REPLACE_EXISTING))
            << ::GetLastError();
        // The same object must count the new file's 3 records, not the 2 * ScanChunkRecords + 1 of
        // the file it read before.
        EXPECT_EQ(scan.Count(), 3);
    }
    Win32Calls = RealWin32Calls;
}

} // namespace
