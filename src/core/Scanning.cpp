// The chunked scan: one handle for the whole run, its shared lock taken for
// each chunk's read and let go of before the chunk is looked at, so the lock
// never stands between a writer and the file for longer than one read.
#include "Scanning.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Opens `file` for the next chunk, on the handle the run keeps where the
// name still leads to it. Where the file system keeps no locks and
// a change is under way, the chunk waits for the change to end as it would
// for a writer's lock; a journal that outlasts that wait was left by a
// writer that stopped, and the next locked action recovers it: the chunk is
// read as it stands, and the recovery's change is taken in like any other.
// False when the pass was cancelled meanwhile.
bool OpenChunk(TDataFile &file, const TPassToken &token)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs);
    auto pause = std::chrono::microseconds(200);
    while (!file.OpenToScan()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        file.PauseScan();
        if (token.Cancelled())
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    return true;
}

// The time a chunk's read should hold the lock: well under the 5 ms a
// writer may wait for a chunk, with room for a disk that slows down in the
// middle of the file.
constexpr auto ChunkAim = std::chrono::microseconds(1000);

// How often a chunk is read again after the file turned out shorter than
// its count said (only another program that writes without the lock, or a
// file system without locks, lets that happen) before the error stands.
constexpr int ShortReadRetries = 3;

} // namespace

uint64_t ChunkFingerprint(const TPersonRecord *r, int64_t n)
{
    // Two running sums over the chunk's words, the second of the first, in
    // four lanes: a pass fingerprints every chunk it filters, so this must
    // cost little beside the folding, and additions cost least. The second
    // sum weighs each word by its place, so records that trade places
    // change the fingerprint too; a change that leaves both sums as they
    // were takes bytes chosen to cancel, which an edit of a name never is.
    const auto *bytes = reinterpret_cast<const unsigned char *>(r);
    const size_t len = size_t(n) * sizeof(TPersonRecord);
    uint64_t a[4] = {1, 2, 3, 4}, b[4] = {0, 0, 0, 0};
    size_t i = 0;
    for (; i + 32 <= len; i += 32) {
        uint64_t w[4];
        std::memcpy(w, bytes + i, 32);
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] += w[lane];
            b[lane] += a[lane];
        }
    }
    uint64_t tail[4] = {};
    std::memcpy(tail, bytes + i, len - i);
    for (int lane = 0; lane < 4; ++lane) {
        a[lane] += tail[lane];
        b[lane] += a[lane];
    }
    // Every lane's sums mixed into one word.
    constexpr uint64_t Prime = 0x100000001B3ull;
    uint64_t f = 0x9E3779B97F4A7C15ull ^ len;
    for (int lane = 0; lane < 4; ++lane) {
        f = (f ^ a[lane]) * Prime;
        f ^= f >> 29;
        f = (f ^ b[lane]) * Prime;
        f ^= f >> 31;
    }
    return f;
}

int64_t NextChunkRecords(int64_t records, std::chrono::steady_clock::duration held)
{
    if (held < ChunkAim / 2)
        return std::min(records * 2, MaxScanChunkRecords);
    if (held > ChunkAim * 2) {
        const double micros = double(std::chrono::duration_cast<std::chrono::microseconds>(held).count());
        return std::clamp(int64_t(double(records) * double(ChunkAim.count()) / micros), MinScanChunkRecords,
                          MaxScanChunkRecords);
    }
    return std::clamp(records, MinScanChunkRecords, MaxScanChunkRecords);
}

TChunkedScan::TChunkedScan(std::string fileName, TChunkSizing sizing) : sizing_(sizing)
{
    file_.Bind(std::move(fileName));
}

template <class Use>
auto TChunkedScan::WithHandle(Use use)
{
    // The run's handle goes when the run ends, however it ends: a kept
    // handle would keep another program from replacing the file on Windows,
    // and a failed run's handle must not outlive it, as a failed action's
    // does not. After a failure the close's own failure would only hide the
    // first one.
    try {
        auto result = use();
        file_.EndScan();
        return result;
    } catch (...) {
        try {
            file_.EndScan();
        } catch (const EInOutError &) {
        }
        throw;
    }
}

bool TChunkedScan::Run(int64_t first, int64_t end, const TPassToken &token, const TVisit &visit)
{
    return WithHandle([&] { return RunChunks(first, end, token, visit); });
}

bool TChunkedScan::RunChunks(int64_t first, int64_t end, const TPassToken &token, const TVisit &visit)
{
    int64_t pos = std::max<int64_t>(first, 0);
    // Each run starts small: a run of a few records (a sort reading one
    // again) is read in one short chunk, and the chunks grow from there.
    int64_t records = ScanChunkRecords;
    int retries = 0;
    while (pos < end) {
        if (token.Cancelled())
            return false;
        if (!OpenChunk(file_, token))
            return false;
        const auto locked = std::chrono::steady_clock::now();
        const int64_t stop = std::min({end, int64_t(file_.Count()), pos + records});
        if (pos >= stop)
            return true;
        const int64_t n = stop - pos;
        // A short stretch (a sort reading one record again) needs no
        // chunk's room; the room grows with the chunks.
        if (int64_t(chunk_.size()) < n)
            chunk_.resize(size_t(n));
        try {
            file_.Seek(pos);
            file_.ReadRecords(chunk_.data(), n);
        } catch (const EInOutError &e) {
            // Shorter than counted: the count is read again at the next try,
            // and the scan ends where the file now ends.
            if (e.ErrorCode() != IoCode::ReadPastEnd || ++retries > ShortReadRetries)
                throw;
            continue;
        }
        retries = 0;
        // The records are the scan's own copy now: the writers need not
        // wait while the pass looks at them.
        file_.PauseScan();
        // A stretch shorter than a chunk tells little of the disk.
        if (sizing_ == TChunkSizing::ByTime && n == records)
            records = NextChunkRecords(records, std::chrono::steady_clock::now() - locked);
        visit(pos, chunk_.data(), n);
        pos = stop;
    }
    return true;
}

int32_t TChunkedScan::Count()
{
    return WithHandle([&] {
        file_.OpenToScan(); // a count is never torn: no need to wait for a change to end
        return file_.Count();
    });
}
