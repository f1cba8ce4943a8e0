// Passes over the list file on a worker thread: only the latest pass runs,
// the scan reads every record once in chunks, and between chunks it holds
// no lock, so a writer gets in; on a file system without locks it takes no
// lock at all.
#include "Scanning.h"
#include "TestSupport.h"
#include "Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const TPrivateCacheHome CacheHome;

const char *const Data = "dings.dat";
constexpr auto Patience = std::chrono::seconds(10); // a condition that never comes fails by then

// A flag one thread raises and another waits for, at most Patience.
class TFlag {
public:
    void Raise()
    {
        {
            std::lock_guard lock(mutex_);
            up_ = true;
        }
        changed_.notify_all();
    }
    bool Wait()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, Patience, [this] { return up_; });
    }
    bool Up() const
    {
        std::lock_guard lock(mutex_);
        return up_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool up_ = false;
};

// Waits until `done` holds, at most Patience.
template <class Done>
bool WaitUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Record i's first name tells its place, so a test sees which record it got.
Person Numbered(int64_t i)
{
    return {"n" + std::to_string(i), "Berg", uint8_t(i % 100), uint8_t(i % 2)};
}

void WriteNumbered(int64_t n)
{
    std::string bytes;
    bytes.reserve(size_t(n * RecordSize));
    for (int64_t i = 0; i < n; ++i) {
        const TPersonRecord r = MakeRecord(Numbered(i));
        bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    WriteAll(Data, bytes);
}

std::string Name1(const TPersonRecord &r) { return std::string(NameBytes(r.Name1)); }

bool IsDataFile(const char *path)
{
    const std::string p = path;
    return p == Data || p.ends_with(std::string("/") + Data);
}

// The calls the scan makes, seen from its own thread only: the paths it
// opens, and a hold where a chunk begins (the data file's open for the
// first, the look whether its name still leads to the handle kept for the
// others), so that a test can act while the scan is between chunks.
thread_local bool InScan = false;
struct TScanCalls {
    static inline std::mutex mutex;
    static inline std::vector<std::string> opened;
    static inline int dataOpens = 0;
    static inline int chunkStarts = 0;
    static inline int holdAtChunk = -1; // the chunk whose start waits (0 is the first)
    static inline TFlag *between = nullptr;
    static inline TFlag *resume = nullptr;
    static inline bool noLocks = false;

    static void ChunkStarts()
    {
        bool hold = false;
        {
            std::lock_guard lock(mutex);
            hold = chunkStarts++ == holdAtChunk;
        }
        if (hold) {
            between->Raise();
            EXPECT_TRUE(resume->Wait()) << "the test never let the scan go on";
        }
    }

    TScanCalls(bool withoutLocks)
    {
        opened.clear();
        dataOpens = 0;
        chunkStarts = 0;
        holdAtChunk = -1;
        between = resume = nullptr;
        noLocks = withoutLocks;
        FileSystemCalls.open = [](const char *path, int flags, mode_t mode) {
            if (InScan) {
                bool data = false;
                {
                    std::lock_guard lock(mutex);
                    opened.emplace_back(path);
                    data = IsDataFile(path);
                    dataOpens += data;
                }
                if (data)
                    ChunkStarts();
            }
            return RealFileSystemCalls.open(path, flags, mode);
        };
        FileSystemCalls.stat = [](const char *path, struct stat *st) {
            if (InScan && IsDataFile(path))
                ChunkStarts();
            return RealFileSystemCalls.stat(path, st);
        };
        // As on a file system that keeps no locks; the local folder keeps them.
        FileSystemCalls.lock = [](int fd, int cmd, struct flock *l) {
            if (noLocks) {
                const std::string path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string();
                if (IsDataFile(path.c_str()))
                    return errno = ENOLCK, -1;
            }
            return RealFileSystemCalls.lock(fd, cmd, l);
        };
    }
    ~TScanCalls() { FileSystemCalls = RealFileSystemCalls; }
};

struct TVisited {
    int64_t pos;
    int64_t n;
    std::vector<std::string> names;
};

// One scan of [first, end) as a pass of a real worker; `during(pos)` runs
// inside the visit of the chunk at pos, on the worker's thread.
struct TScanResult {
    bool finished = false;
    std::vector<TVisited> chunks;
    std::string error;
};
TScanResult ScanOnWorker(int64_t first, int64_t end, std::function<void(int64_t)> during = {},
                         TChunkedScan::TChunkSizing sizing = TChunkedScan::TChunkSizing::Fixed)
{
    TScanResult result;
    TFlag done;
    TWorker worker([] {});
    worker.Start([&](const TPassToken &token) {
        InScan = true;
        try {
            TChunkedScan scan(Data, sizing);
            result.finished = scan.Run(first, end, token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
                TVisited v{pos, n, {}};
                for (int64_t i = 0; i < n; ++i)
                    v.names.push_back(Name1(r[i]));
                result.chunks.push_back(std::move(v));
                if (during)
                    during(pos);
            });
        } catch (const std::exception &e) {
            result.error = e.what();
        }
        InScan = false;
        done.Raise();
    });
    EXPECT_TRUE(done.Wait()) << "the scan never ended";
    return result;
}

// ---- the worker ----

TEST(Worker, OnlyTheLatestPassRunsAndACancelledPassSeesItsTokenCancelled)
{
    std::atomic<int> wakes{0};
    TWorker worker([&] { ++wakes; });
    TFlag firstRuns, firstCancelled, goOn;
    std::atomic<bool> secondRan{false};
    std::atomic<uint64_t> thirdSaw{0};
    TFlag thirdRan;

    const uint64_t first = worker.Start([&](const TPassToken &token) {
        firstRuns.Raise();
        if (WaitUntil([&] { return token.Cancelled(); }))
            firstCancelled.Raise();
        // Held until the later passes are queued, so the worker must choose.
        goOn.Wait();
    });
    ASSERT_TRUE(firstRuns.Wait());
    EXPECT_TRUE(worker.Busy());
    const uint64_t second = worker.Start([&](const TPassToken &) { secondRan = true; });
    const uint64_t third = worker.Start([&](const TPassToken &token) {
        thirdSaw = token.Generation();
        EXPECT_FALSE(token.Cancelled());
        thirdRan.Raise();
    });
    EXPECT_TRUE(firstCancelled.Wait());
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_EQ(worker.Current(), third);
    goOn.Raise();
    ASSERT_TRUE(thirdRan.Wait());
    EXPECT_TRUE(WaitUntil([&] { return !worker.Busy(); }));
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(thirdSaw, third);
    EXPECT_GE(wakes, 1); // the end of the passes is news too
}

TEST(Worker, CancelAndTheEndOfTheWorkerStopAPassUnderWay)
{
    for (const bool byCancel : {true, false}) {
        SCOPED_TRACE(byCancel ? "Cancel" : "the worker's end");
        TFlag runs, stopped;
        std::optional<TWorker> worker(std::in_place, [] {});
        worker->Start([&](const TPassToken &token) {
            runs.Raise();
            if (WaitUntil([&] { return token.Cancelled(); }))
                stopped.Raise();
        });
        ASSERT_TRUE(runs.Wait());
        if (byCancel) {
            worker->Cancel();
            EXPECT_TRUE(stopped.Wait());
            EXPECT_TRUE(WaitUntil([&] { return !worker->Busy(); }));
        }
        worker.reset(); // joins: a pass that never stopped would hang here
        EXPECT_TRUE(stopped.Up());
    }
}

// ---- the chunked scan ----

TEST(ChunkedScan, VisitsEveryRecordOnceInOrderInChunks)
{
    TempWorkDir dir;
    const int64_t N = 2 * ScanChunkRecords + 123;
    WriteNumbered(N);
    const struct {
        const char *what;
        int64_t first, end;
    } cases[] = {
        {"the whole file", 0, INT64_MAX},
        {"from the middle of a chunk to the end", ScanChunkRecords / 2, INT64_MAX},
        {"a stretch inside the file", 5, ScanChunkRecords + 7},
        {"exactly one chunk", ScanChunkRecords, 2 * ScanChunkRecords},
        {"ending past the file", N - 3, N + 1000},
        {"nothing", 10, 10},
        {"starting past the end", N + 5, INT64_MAX},
    };
    for (const auto sizing : {TChunkedScan::TChunkSizing::Fixed, TChunkedScan::TChunkSizing::ByTime}) {
        for (const auto &c : cases) {
            const bool fixed = sizing == TChunkedScan::TChunkSizing::Fixed;
            SCOPED_TRACE(std::string(c.what) + (fixed ? ", chunks of one size" : ", chunks sized by time"));
            const TScanResult result = ScanOnWorker(c.first, c.end, {}, sizing);
            EXPECT_EQ(result.error, "");
            EXPECT_TRUE(result.finished);
            int64_t next = c.first;
            for (const TVisited &v : result.chunks) {
                EXPECT_EQ(v.pos, next);
                EXPECT_GE(v.n, 1);
                EXPECT_LE(v.n, fixed || v.pos == c.first ? ScanChunkRecords : MaxScanChunkRecords);
                for (int64_t i = 0; i < v.n; ++i)
                    ASSERT_EQ(v.names[size_t(i)], Numbered(v.pos + i).name1);
                next += v.n;
            }
            EXPECT_EQ(next, std::max(c.first, std::min(c.end, N)));
        }
    }
}

TEST(ChunkedScan, FingerprintsTellChangedChunksApart)
{
    std::vector<TPersonRecord> a, b;
    for (int i = 0; i < 100; ++i)
        a.push_back(MakeRecord(Numbered(i)));
    b = a;
    EXPECT_EQ(ChunkFingerprint(a.data(), 100), ChunkFingerprint(b.data(), 100));
    const struct {
        const char *what;
        std::function<void(std::vector<TPersonRecord> &)> change;
    } cases[] = {
        {"one byte of one name", [](auto &r) { r[57].Name2[2] ^= 1; }},
        {"the age of the last", [](auto &r) { r[99].Age += 1; }},
        {"two records traded", [](auto &r) { std::swap(r[3], r[4]); }},
        {"the reserved bytes", [](auto &r) { r[0].Reserved = 1; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        b = a;
        c.change(b);
        EXPECT_NE(ChunkFingerprint(a.data(), 100), ChunkFingerprint(b.data(), 100));
    }
    EXPECT_NE(ChunkFingerprint(a.data(), 100), ChunkFingerprint(a.data(), 99));
}

// The chunks grow while their reads are quick and shrink to fit when one is
// slow, never beyond the bounds that keep the lock short and the buffer
// small.
TEST(ChunkedScan, ChunksAreSizedByTheTimeTheirReadHeldTheLock)
{
    using namespace std::chrono_literals;
    const struct {
        const char *what;
        int64_t records;
        std::chrono::steady_clock::duration held;
        int64_t next;
    } cases[] = {
        {"a quick read doubles", 16384, 100us, 32768},
        {"up to the largest", 65536, 10us, MaxScanChunkRecords},
        {"about the aim keeps its size", 16384, 1500us, 16384},
        {"a slow read shrinks to fit", 16384, 8ms, 2048},
        {"never below the smallest", 16384, 2s, MinScanChunkRecords},
        {"a very slow smallest stays", MinScanChunkRecords, 50ms, MinScanChunkRecords},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(NextChunkRecords(c.records, c.held), c.next);
    }
    EXPECT_LE(MaxScanChunkRecords * RecordSize, int64_t(4) << 20);
}

// While the scan is between its first and second chunk, a writer on a
// handle of its own takes the exclusive lock and writes into the second
// chunk; the second chunk's visit sees what it wrote. A scan that kept its
// lock across chunks would leave the writer with the sharing error.
TEST(ChunkedScan, AWriterGetsInBetweenChunks)
{
    for (const bool noLocks : {false, true}) {
        SCOPED_TRACE(noLocks ? "a file system without locks" : "with locks");
        TempWorkDir dir;
        WriteNumbered(2 * ScanChunkRecords);
        TScanCalls calls(noLocks);
        TFlag between, resume;
        TScanCalls::between = &between;
        TScanCalls::resume = &resume;
        TScanCalls::holdAtChunk = 1;
        const int64_t at = ScanChunkRecords + 5;

        std::string writerError;
        std::thread writer([&] {
            if (!between.Wait()) {
                writerError = "the scan never came between chunks";
                resume.Raise();
                return;
            }
            try {
                TDataFile file;
                file.Bind(Data);
                file.Open(TLock::Write);
                file.Seek(at);
                file.Write(MakeRecord({"Writer", "X", 1, 1}));
                file.Close();
            } catch (const std::exception &e) {
                writerError = e.what();
            }
            resume.Raise();
        });
        const TScanResult result = ScanOnWorker(0, INT64_MAX);
        writer.join();
        EXPECT_EQ(writerError, "");
        EXPECT_EQ(result.error, "");
        ASSERT_EQ(result.chunks.size(), 2u);
        EXPECT_EQ(result.chunks[1].names[size_t(at - ScanChunkRecords)], "Writer");
    }
}

// Without locks the scan holds nothing even while it reads: a writer gets
// in during a chunk's visit, and the scan never touches the lock file nor
// the local lock, which would shut the writers out.
TEST(ChunkedScan, WithoutLocksTheScanTakesNoLockAtAll)
{
    TempWorkDir dir;
    WriteNumbered(2 * ScanChunkRecords + 1);
    TScanCalls calls(true);
    std::string writerError;
    const TScanResult result = ScanOnWorker(0, INT64_MAX, [&](int64_t pos) {
        if (pos != 0)
            return;
        // On a thread of its own, so that its calls are the writer's.
        std::thread writer([&] {
            try {
                TDataFile file;
                file.Bind(Data);
                file.Open(TLock::Write);
                file.Seek(0);
                file.Write(MakeRecord({"Writer", "X", 1, 1}));
                file.Close();
            } catch (const std::exception &e) {
                writerError = e.what();
            }
        });
        writer.join();
    });
    EXPECT_EQ(writerError, "");
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.finished);
    ASSERT_EQ(result.chunks.size(), 3u);
    EXPECT_FALSE(fs::exists("dings.dat.lock"));
    for (const std::string &path : TScanCalls::opened)
        EXPECT_TRUE(IsDataFile(path.c_str()) || path.ends_with("dings.dat.undo")) << path;
    // One handle for the whole run, not one per chunk: an open costs many
    // times a chunk's lock on some systems.
    EXPECT_EQ(TScanCalls::dataOpens, 1);

    TScanCalls::opened.clear();
    InScan = true;
    EXPECT_EQ(TChunkedScan(Data).Count(), 2 * ScanChunkRecords + 1);
    InScan = false;
    for (const std::string &path : TScanCalls::opened)
        EXPECT_TRUE(IsDataFile(path.c_str()) || path.ends_with("dings.dat.undo")) << path;
}

// Without locks a journal beside the file means a change is under way: the
// chunk waits for it to end, as for a writer's lock, and never recovers it
// off the lock (which could undo a change in full swing).
TEST(ChunkedScan, WithoutLocksAChangeUnderWayIsWaitedFor)
{
    TempWorkDir dir;
    WriteNumbered(ScanChunkRecords + 10);
    TScanCalls calls(true);
    TDataFile writer;
    writer.Bind(Data);
    writer.Open(TLock::Write);
    writer.BeginChange(3, -1, TDataFile::TJournal::Required); // many sectors: a journal
    ASSERT_TRUE(fs::exists("dings.dat.undo"));
    writer.Seek(3);
    writer.Write(MakeRecord({"Changed", "X", 1, 1}));
    writer.Sync();

    TScanResult result;
    TFlag done;
    std::thread scanner([&] {
        result = ScanOnWorker(0, INT64_MAX);
        done.Raise();
    });
    // The scan looks again and again at its first chunk while the journal
    // stands; the change it waits for is never undone.
    EXPECT_TRUE(WaitUntil([] {
        std::lock_guard lock(TScanCalls::mutex);
        return std::count_if(TScanCalls::opened.begin(), TScanCalls::opened.end(),
                             [](const std::string &p) { return p.ends_with("dings.dat.undo"); }) >= 2;
    }));
    writer.EndChange();
    writer.Close();
    ASSERT_TRUE(done.Wait());
    scanner.join();
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.chunks.size(), 2u);
    EXPECT_EQ(result.chunks[0].names[3], "Changed");
    EXPECT_EQ(ReadAll(Data).substr(3 * RecordSize + 5, 7), "Changed");
}

// A file that another program cuts short while the scan runs ends the scan
// where the file now ends, with no error.
TEST(ChunkedScan, AFileThatShrinksEndsTheScanCleanly)
{
    const int64_t N = 3 * ScanChunkRecords;
    const struct {
        const char *what;
        int64_t cutTo; // in bytes
        int64_t visited; // records visited in all
    } cases[] = {
        {"into the second chunk", (ScanChunkRecords + 40) * RecordSize, ScanChunkRecords + 40},
        {"to the first chunk's end", ScanChunkRecords * RecordSize, ScanChunkRecords},
        {"to nothing", 0, ScanChunkRecords},
        {"with half a record left over", (ScanChunkRecords + 2) * RecordSize + 13, ScanChunkRecords + 2},
    };
    for (const bool noLocks : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.what) + (noLocks ? ", without locks" : ""));
            TempWorkDir dir;
            WriteNumbered(N);
            TScanCalls calls(noLocks);
            TFlag between, resume;
            TScanCalls::between = &between;
            TScanCalls::resume = &resume;
            TScanCalls::holdAtChunk = 1;
            std::string writerError;
            std::thread writer([&] {
                if (between.Wait()) {
                    try {
                        TDataFile file;
                        file.Bind(Data);
                        file.Open(TLock::Write);
                        file.Seek(0);
                        file.Close();
                        ASSERT_EQ(truncate(Data, c.cutTo), 0);
                    } catch (const std::exception &e) {
                        writerError = e.what();
                    }
                }
                resume.Raise();
            });
            const TScanResult result = ScanOnWorker(0, INT64_MAX);
            writer.join();
            EXPECT_EQ(writerError, "");
            EXPECT_EQ(result.error, "");
            EXPECT_TRUE(result.finished);
            int64_t visited = 0;
            for (const TVisited &v : result.chunks)
                visited += v.n;
            EXPECT_EQ(visited, c.visited);
        }
    }
}


// The handles this process holds on `path` now, as /proc shows them (a file
// renamed over or removed shows its old name and " (deleted)").
int HandlesOn(const std::string &path)
{
    int n = 0;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error).string() == path)
            ++n;
    }
    return n;
}

// A run ends with its handle closed however it ends: once finished, once
// cancelled, once failed by a read error in its second chunk; the scan
// itself lives on, as a worker's does from pass to pass. A handle left
// open would keep another program from replacing the file on Windows.
TEST(ChunkedScan, ARunClosesItsHandleHoweverItEnds)
{
    TempWorkDir dir;
    WriteNumbered(2 * ScanChunkRecords + 1);
    const std::string path = fs::absolute(Data).string();
    static bool failSecondChunk = false;
    FileSystemCalls.pread = [](int fd, void *buf, size_t n, off_t at) -> ssize_t {
        if (failSecondChunk && at >= off_t(ScanChunkRecords * RecordSize))
            return errno = EIO, -1;
        return RealFileSystemCalls.pread(fd, buf, n, at);
    };
    const struct {
        const char *what;
        bool cancel, fail;
        bool finished;
        int chunks;
    } cases[] = {
        {"finished", false, false, true, 3},
        {"cancelled in the first chunk's visit", true, false, false, 1},
        {"failed in the second chunk", false, true, false, 1},
    };
    TChunkedScan scan(Data, TChunkedScan::TChunkSizing::Fixed);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        failSecondChunk = c.fail;
        std::atomic<uint64_t> latest{1};
        const TPassToken token(latest, 1);
        int chunks = 0;
        int handlesDuring = 0;
        bool finished = false;
        std::string error;
        try {
            finished = scan.Run(0, INT64_MAX, token, [&](int64_t, const TPersonRecord *, int64_t) {
                handlesDuring = HandlesOn(path);
                ++chunks;
                if (c.cancel)
                    latest = 2;
            });
        } catch (const EInOutError &e) {
            error = e.what();
        }
        EXPECT_EQ(finished, c.finished);
        EXPECT_EQ(chunks, c.chunks);
        EXPECT_EQ(error.empty(), !c.fail) << error;
        EXPECT_EQ(handlesDuring, 1);
        EXPECT_EQ(HandlesOn(path), 0);
    }
    failSecondChunk = false;
    EXPECT_EQ(scan.Count(), 2 * ScanChunkRecords + 1);
    EXPECT_EQ(HandlesOn(path), 0);
    FileSystemCalls = RealFileSystemCalls;
}

// The chunk's records are the scan's own once read: while the pass looks
// at them it holds no lock, and a writer that comes then gets in at once,
// with locks as without.
TEST(ChunkedScan, AWriterGetsInWhileAChunkIsLookedAt)
{
    for (const bool noLocks : {false, true}) {
        SCOPED_TRACE(noLocks ? "a file system without locks" : "with locks");
        TempWorkDir dir;
        WriteNumbered(2 * ScanChunkRecords);
        TScanCalls calls(noLocks);
        const int64_t at = ScanChunkRecords + 5;
        std::string writerError;
        const TScanResult result = ScanOnWorker(0, INT64_MAX, [&](int64_t pos) {
            if (pos != 0)
                return;
            std::thread writer([&] {
                try {
                    TDataFile file;
                    file.Bind(Data);
                    file.Open(TLock::Write);
                    file.Seek(at);
                    file.Write(MakeRecord({"Writer", "X", 1, 1}));
                    file.Close();
                } catch (const std::exception &e) {
                    writerError = e.what();
                }
            });
            writer.join();
        });
        EXPECT_EQ(writerError, "");
        EXPECT_EQ(result.error, "");
        ASSERT_EQ(result.chunks.size(), 2u);
        EXPECT_EQ(result.chunks[1].names[size_t(at - ScanChunkRecords)], "Writer");
    }
}

// A file renamed over the list between two chunks: the scan notices that
// the name leads elsewhere, lets go of the old file and reads on in the
// new one, to the new one's end, as a chunk opened afresh would.
TEST(ChunkedScan, AFileReplacedBetweenChunksIsReadOnInItsPlace)
{
    for (const bool noLocks : {false, true}) {
        SCOPED_TRACE(noLocks ? "a file system without locks" : "with locks");
        TempWorkDir dir;
        WriteNumbered(2 * ScanChunkRecords);
        const std::string path = fs::absolute(Data).string();
        TScanCalls calls(noLocks);
        TFlag between, resume;
        TScanCalls::between = &between;
        TScanCalls::resume = &resume;
        TScanCalls::holdAtChunk = 1;
        const int64_t newCount = 3 * ScanChunkRecords + 7;
        std::string replaceError;
        std::thread replacer([&] {
            if (between.Wait()) {
                std::string bytes;
                for (int64_t i = 0; i < newCount; ++i) {
                    const TPersonRecord r = MakeRecord({"new" + std::to_string(i), "Berg", 1, 1});
                    bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
                }
                WriteAll("dings.new", bytes);
                if (std::rename("dings.new", Data) != 0)
                    replaceError = std::strerror(errno);
            } else {
                replaceError = "the scan never came between chunks";
            }
            resume.Raise();
        });
        int oldHandles = -1, newHandles = -1;
        const TScanResult result = ScanOnWorker(0, INT64_MAX, [&](int64_t pos) {
            if (pos == ScanChunkRecords) {
                oldHandles = HandlesOn(path + " (deleted)");
                newHandles = HandlesOn(path);
            }
        });
        replacer.join();
        EXPECT_EQ(replaceError, "");
        EXPECT_EQ(result.error, "");
        EXPECT_TRUE(result.finished);
        ASSERT_EQ(result.chunks.size(), 4u);
        EXPECT_EQ(result.chunks[0].names[0], Numbered(0).name1);
        EXPECT_EQ(result.chunks[1].names[0], "new" + std::to_string(ScanChunkRecords));
        EXPECT_EQ(result.chunks[3].pos + result.chunks[3].n, newCount);
        EXPECT_EQ(oldHandles, 0);
        EXPECT_EQ(newHandles, 1);
    }
}

// A writer that stopped in the middle of a change (its handle closed, its
// journal left beside the file) between two chunks: the next chunk, under
// its lock, finds the journal and rolls the change back before it reads,
// so the pass never takes half a change for the file's state.
TEST(ChunkedScan, AChangeLeftHalfMadeBetweenChunksIsUndoneBeforeTheNextRead)
{
    TempWorkDir dir;
    WriteNumbered(2 * ScanChunkRecords);
    TScanCalls calls(false);
    TFlag between, resume;
    TScanCalls::between = &between;
    TScanCalls::resume = &resume;
    TScanCalls::holdAtChunk = 1;
    const int64_t at = ScanChunkRecords + 1;
    std::string writerError;
    std::thread writer([&] {
        if (between.Wait()) {
            try {
                TDataFile file;
                file.Bind(Data);
                file.Open(TLock::Write);
                // Forty records over many sectors, begun but not all
                // written: a journal, and a file its change could leave.
                file.BeginChange(at, 40, TDataFile::TJournal::Required);
                file.Seek(at);
                file.Write(MakeRecord({"Half", "X", 1, 1}));
                file.Sync();
                // Gone without EndChange: the handle closes, the journal stays.
            } catch (const std::exception &e) {
                writerError = e.what();
            }
            if (!fs::exists("dings.dat.undo"))
                writerError = "the change left no journal";
        } else {
            writerError = "the scan never came between chunks";
        }
        resume.Raise();
    });
    const TScanResult result = ScanOnWorker(0, INT64_MAX);
    writer.join();
    EXPECT_EQ(writerError, "");
    EXPECT_EQ(result.error, "");
    ASSERT_EQ(result.chunks.size(), 2u);
    EXPECT_EQ(result.chunks[1].names[1], Numbered(at).name1);
    EXPECT_FALSE(fs::exists("dings.dat.undo"));
    EXPECT_FALSE(fs::exists("dings.dat.undo.1"));
    const std::string before = Numbered(at).name1;
    EXPECT_EQ(ReadAll(Data).substr(size_t(at * RecordSize + 5), before.size()), before);
}

} // namespace
