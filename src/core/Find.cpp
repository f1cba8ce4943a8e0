// The base form of a name's letters, and the one pass over the file that
// finds a name in it.
#include "Find.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Each byte's base form: up to two bytes, the second 0 when there is one.
struct TFold {
    char c[2];
};

constexpr std::array<TFold, 256> MakeFoldTable()
{
    std::array<TFold, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[size_t(b)] = {{char(b), 0}};
    for (int b = 'A'; b <= 'Z'; ++b)
        t[size_t(b)] = {{char(b - 'A' + 'a'), 0}};
    const auto set = [&t](unsigned b, const char *to) { t[b] = {{to[0], to[1]}}; };
    // Windows-1252's letters above 0x7F, capital and small alike.
    set(0x8A, "s"), set(0x9A, "s"), set(0x8E, "z"), set(0x9E, "z");
    set(0x8C, "oe"), set(0x9C, "oe"), set(0x9F, "y");
    for (unsigned base : {0xC0u, 0xE0u}) {
        for (unsigned b = 0; b <= 5; ++b)
            set(base + b, "a"); // À Á Â Ã Ä Å
        set(base + 6, "ae");
        set(base + 7, "c");
        for (unsigned b = 8; b <= 11; ++b)
            set(base + b, "e");
        for (unsigned b = 12; b <= 15; ++b)
            set(base + b, "i");
        set(base + 16, "d");
        set(base + 17, "n");
        for (unsigned b = 18; b <= 22; ++b)
            set(base + b, "o");
        set(base + 24, "o"); // Ø
        for (unsigned b = 25; b <= 28; ++b)
            set(base + b, "u");
        set(base + 29, "y");
        set(base + 30, "th");
    }
    set(0xDF, "ss");
    set(0xFF, "y");
    return t;
}

constexpr std::array<TFold, 256> Fold = MakeFoldTable();

} // namespace

size_t FoldNameInto(char *out, std::string_view bytes)
{
    size_t n = 0;
    for (unsigned char b : bytes) {
        const TFold &f = Fold[b];
        out[n++] = f.c[0];
        if (f.c[1])
            out[n++] = f.c[1];
    }
    return n;
}

namespace {

bool Holds(const char *hay, size_t n, std::string_view needle)
{
    if (needle.size() > n)
        return false;
    const char first = needle[0];
    const size_t last = n - needle.size();
    for (size_t i = 0; i <= last; ++i)
        if (hay[i] == first && std::memcmp(hay + i + 1, needle.data() + 1, needle.size() - 1) == 0)
            return true;
    return false;
}


// The search round the file's end, over `scan(first, end, last)`: the first
// (or, with `last`, the last) record in [first, end) that holds `folded`,
// -1 for none, or nullopt when the search is to stop. One order of the
// stretches for both ways of reading the file.
template <class ScanStretch>
std::optional<TFindResult> SearchRound(int64_t n, int64_t from, TFindDirection direction, ScanStretch scan)
{
    if (n == 0)
        return TFindResult{};
    const auto found = [](int64_t p, bool wrapped) { return TFindResult{int32_t(p), wrapped}; };
    if (direction == TFindDirection::Forward) {
        from = std::clamp<int64_t>(from, 0, n);
        const std::optional<int64_t> ahead = scan(from, n, false);
        if (!ahead)
            return std::nullopt;
        if (*ahead >= 0)
            return found(*ahead, false);
        const std::optional<int64_t> round = scan(0, from, false);
        if (!round)
            return std::nullopt;
        return *round >= 0 ? found(*round, true) : TFindResult{};
    }
    from = std::clamp<int64_t>(from, -1, n - 1);
    const std::optional<int64_t> behind = scan(0, from + 1, true);
    if (!behind)
        return std::nullopt;
    if (*behind >= 0)
        return found(*behind, false);
    const std::optional<int64_t> round = scan(from + 1, n, true);
    if (!round)
        return std::nullopt;
    return *round >= 0 ? found(*round, true) : TFindResult{};
}

// The first (or, with `last`, the last) record in [first, end) that holds
// `folded`, or -1. Reads the records in order either way.
int64_t Scan(TDataFile &file, std::string_view folded, int64_t first, int64_t end, bool last)
{
    if (first >= end)
        return -1;
    file.Seek(first);
    int64_t found = -1;
    // Reading stops at the first match going forwards; a backward search
    // needs the last one, so it reads its whole stretch.
    constexpr int64_t Block = 4096;
    for (int64_t p = first; p < end; p += Block) {
        int64_t i = p;
        file.ReadEach(std::min(Block, end - p), [&](const TPersonRecord &r) {
            if ((last || found < 0) && RecordHoldsFolded(r, folded))
                found = i;
            ++i;
        });
        if (found >= 0 && !last)
            break;
    }
    return found;
}

// Inline where a pass looks at every record: a call per record costs the
// search a tenth of its time at ten million.
inline bool HoldsFolded(const TPersonRecord &r, std::string_view folded)
{
    char buf[2 * MaxNameLength];
    return Holds(buf, FoldNameInto(buf, NameBytes(r.Name1)), folded) ||
           Holds(buf, FoldNameInto(buf, NameBytes(r.Name2)), folded);
}

} // namespace

bool RecordHoldsFolded(const TPersonRecord &r, std::string_view folded) { return HoldsFolded(r, folded); }

std::string FoldedName(std::string_view cp1252)
{
    std::string out;
    for (unsigned char b : cp1252) {
        out += Fold[b].c[0];
        if (Fold[b].c[1])
            out += Fold[b].c[1];
    }
    return out;
}

bool NameContainsFolded(std::string_view cp1252, std::string_view folded)
{
    if (folded.empty())
        return false;
    char buf[2 * MaxNameLength];
    return Holds(buf, FoldNameInto(buf, cp1252.substr(0, MaxNameLength)), folded);
}

TFindResult FindRecord(TDataFile &file, std::string_view folded, int64_t from, TFindDirection direction)
{
    const int64_t n = file.Count();
    if (folded.empty() || folded.size() > 2 * MaxNameLength)
        return {};
    return *SearchRound(n, from, direction, [&](int64_t first, int64_t end, bool last) -> std::optional<int64_t> {
        return Scan(file, folded, first, end, last);
    });
}

std::optional<TFindResult> FindRecord(TChunkedScan &scan, std::string_view folded, int64_t from,
                                      TFindDirection direction, const TPassToken &token)
{
    if (token.Cancelled())
        return std::nullopt;
    if (folded.empty() || folded.size() > 2 * MaxNameLength)
        return TFindResult{};
    const auto stretch = [&](int64_t first, int64_t end, bool last) -> std::optional<int64_t> {
        if (first >= end)
            return -1;
        // The scan asks its token before each chunk: this one stops it at
        // the first match going forwards as well as when the window has
        // cancelled the search.
        std::atomic<uint64_t> go{token.Generation()};
        const TPassToken stop(go, token.Generation());
        int64_t found = -1;
        scan.Run(first, end, stop, [&](int64_t pos, const TPersonRecord *r, int64_t count) {
            for (int64_t i = 0; i < count; ++i)
                if ((last || found < 0) && HoldsFolded(r[i], folded))
                    found = pos + i;
            if ((found >= 0 && !last) || token.Cancelled())
                go.store(token.Generation() + 1, std::memory_order_relaxed);
        });
        if (token.Cancelled())
            return std::nullopt;
        return found; // the scan stopped early only at a match
    };
    // No count taken first: it would cost an open of its own (its lock, its
    // look for a journal), and a run reads the count at every chunk and
    // ends at the file's end anyway, so the stretches "to the end" run
    // unbounded. A start past the end (the file shrank) finds nothing
    // beyond it and goes round from the first record, as it did with the
    // count.
    return SearchRound(std::numeric_limits<int64_t>::max(), from, direction, stretch);
}

TFindSearch::TFindSearch(std::string fileName, std::function<void()> arrived)
    : scan_(std::move(fileName)), worker_(std::move(arrived))
{
}

uint64_t TFindSearch::Start(std::string folded, int64_t from, TFindDirection direction)
{
    return worker_.Start([this, folded = std::move(folded), from, direction](const TPassToken &token) {
        TOutcome outcome;
        outcome.generation = token.Generation();
        try {
            const std::optional<TFindResult> found = FindRecord(scan_, folded, from, direction, token);
            if (!found)
                return; // cancelled: a later search or an action took its place
            outcome.found = *found;
        } catch (...) {
            // A file error never unwinds the worker: the window tells it.
            outcome.error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
        }
        worker_.Wake();
    });
}

void TFindSearch::Cancel() { worker_.Cancel(); }

std::optional<TFindSearch::TOutcome> TFindSearch::Take()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    std::optional<TOutcome> outcome = std::exchange(outcome_, std::nullopt);
    if (outcome && outcome->generation != worker_.Current())
        return std::nullopt;
    return outcome;
}
