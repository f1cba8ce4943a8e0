// Reading the whole list file on a worker thread without holding up its
// writers: through a handle of the pass's own, in chunks, each read under
// the shared lock an action reads under, and the lock let go between
// chunks. A writer that comes while a pass runs waits for one chunk's read
// at most, well within the wait after which an action gives up with the
// sharing error.
#pragma once

#include "DataFile.h"
#include "PersonRecord.h"
#include "Worker.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The records of a run's first chunk: few enough that reading them under
// the lock takes well under 5 ms on a slow disk, many enough that taking
// the lock costs little against reading. Later chunks are sized by how long
// the last one's read held the lock (NextChunkRecords), between the bounds
// below: larger where the reads are fast (under wine, taking and letting go
// of a lock costs more than reading a chunk from the cache), smaller on a
// slow disk.
constexpr int64_t ScanChunkRecords = 16384;
constexpr int64_t MinScanChunkRecords = 1024;
// At 28 bytes a record, 1.75 MiB of buffer. Chunks grow this large only
// where reads are fast; on a disk that is slow throughout they never grow,
// and the first chunk's read (a few ms at 100 MB/s) shrinks the next. Only
// a file read fast from the cache up to a part that must come from a slow
// disk holds the lock longer, for one chunk's read (some 18 ms at 100
// MB/s), before the next is sized down.
constexpr int64_t MaxScanChunkRecords = 65536;

// A cheap fingerprint of one chunk's bytes: a later look that gives the same
// fingerprint found the chunk unchanged, so a pass that the file changed
// under reads again only the chunks that changed.
uint64_t ChunkFingerprint(const TPersonRecord *r, int64_t n);

// The next chunk's records after a chunk of `records` whose read held the
// lock for `held`: twice as many while a read holds it for less than half
// a millisecond, as many as fit into one once a read holds it for more
// than two, within the bounds above.
int64_t NextChunkRecords(int64_t records, std::chrono::steady_clock::duration held);

class TChunkedScan {
public:
    // `fileName` as the window names the list; the scan opens it itself,
    // once for each Run (or Count) and closed again when that ends, however
    // it ends. Between chunks the handle stays open without its lock; where
    // the name leads to another file by then (one put in its place by a
    // rename), the scan goes on in that file, as a chunk read by a fresh
    // open would: the change that replaced it is taken in like any other.
    // With TChunkSizing::Fixed every chunk has ScanChunkRecords records (the
    // last one fewer): for a caller that keeps something for each chunk by
    // its place, as the list's model keeps each chunk's fingerprint and
    // matches, or that must know where one chunk ends and the next begins.
    enum class TChunkSizing { ByTime, Fixed };
    explicit TChunkedScan(std::string fileName, TChunkSizing sizing = TChunkSizing::ByTime);

    // Visits the records from `first` up to `end` (or the file's end, where
    // that comes first) in file order, a chunk at a time:
    // `visit(pos, records, n)` sees n records from position pos, in the
    // scan's own buffer after the lock is let go, so a writer waits for the
    // read alone, never for the visit. Before each chunk the token is asked;
    // returns false when cancelled. The count is read again at each chunk,
    // so a file that shrinks or grows meanwhile ends the scan where it ends.
    // A file error is EInOutError, as for any reading action.
    //
    // Where the file system keeps no locks, every lock would go through the
    // lock file beside the list and shut out every writer of every machine
    // for the chunk; there a scan reads without a lock, and what a writer
    // may have torn meanwhile is caught as a changed fingerprint at the
    // scan that the change brings.
    using TVisit = std::function<void(int64_t pos, const TPersonRecord *records, int64_t n)>;
    bool Run(int64_t first, int64_t end, const TPassToken &token, const TVisit &visit);

    // The record count now, under a brief shared lock.
    int32_t Count();

private:
    bool RunChunks(int64_t first, int64_t end, const TPassToken &token, const TVisit &visit);
    template <class Use>
    auto WithHandle(Use use);

    TDataFile file_;
    // A chunk's records, kept from one run to the next: a pass's memory is
    // what it keeps of the records, not what it reads them through.
    std::vector<TPersonRecord> chunk_;
    TChunkSizing sizing_;
};
