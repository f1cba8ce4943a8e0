// Finding a record by its names: the matching, which ignores case and the
// marks on letters, and the search over the file, which both front ends use.
#pragma once

#include "DataFile.h"
#include "Scanning.h"
#include "Worker.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// A name's Windows-1252 bytes in their base form: lower case, letters
// without their marks ("Müller" as "muller"), "ß" as "ss", "Æ" as "ae".
// Whoever types "muller" or "MÜLLER" is looking for "Müller".
std::string FoldedName(std::string_view cp1252);

// Whether the name holds `folded` (already in its base form), compared in
// the base form.
bool NameContainsFolded(std::string_view cp1252, std::string_view folded);

// The base form of at most MaxNameLength bytes into `out`, which has room
// for 2 * MaxNameLength; returns its length. For passes that fold every
// record and must not allocate per name.
size_t FoldNameInto(char *out, std::string_view cp1252);

// Whether the record's first or second name holds `folded` (in its base
// form, not empty, at most 2 * MaxNameLength bytes), as the find matches.
bool RecordHoldsFolded(const TPersonRecord &r, std::string_view folded);

enum class TFindDirection { Forward, Backward };

struct TFindResult {
    int32_t pos = -1;     // the record found, or -1
    bool wrapped = false; // found only past the file's end (or before its start)
};

// The first record from `from` on (Forward) or the last up to `from`
// (Backward) whose first or second name holds `folded`, going round the
// file's end once. One pass over the file under the caller's Open; nothing
// is kept per record. An empty `folded` finds nothing.
TFindResult FindRecord(TDataFile &file, std::string_view folded, int64_t from, TFindDirection direction);

// The same search read a chunk at a time through `scan`, for a worker: the
// lock is let go between chunks, so a writer never waits for the whole
// file. Empty when the token was cancelled before the search ended.
std::optional<TFindResult> FindRecord(TChunkedScan &scan, std::string_view folded, int64_t from,
                                      TFindDirection direction, const TPassToken &token);

// A find on a worker thread: at ten million records one pass takes longer
// than the window may wait, so the window only starts searches and takes in
// what they found. Each Start cancels the search under way.
class TFindSearch {
public:
    struct TOutcome {
        uint64_t generation = 0;
        TFindResult found;
        std::exception_ptr error; // a file error on the worker, for the window to tell
    };

    // `arrived` runs on the worker thread when a search has ended, found,
    // found nothing or failed; it must hand on (post), not block.
    TFindSearch(std::string fileName, std::function<void()> arrived);

    // Returns the search's generation at once.
    uint64_t Start(std::string folded, int64_t from, TFindDirection direction);
    void Cancel();
    // The ended search's outcome, once, when it is the latest one started;
    // what a cancelled or superseded search left is never handed out.
    std::optional<TOutcome> Take();

private:
    // The worker's own: only its passes use it. A failed run has closed its
    // handle already, as a failed action does.
    TChunkedScan scan_;
    std::mutex mutex_;
    std::optional<TOutcome> outcome_;
    TWorker worker_; // last: it ends first, so no pass outlives what it uses
};
