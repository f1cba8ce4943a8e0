// The list window's model: the rows the window's thread holds and reads,
// and the filter pass that finds them on the worker.
#include "RecordTable.h"

#include "Cp1252.h"
#include "DataFile.h"
#include "Find.h"
#include "Refusals.h"
#include "Scanning.h"
#include "Sorting.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The rows read at once for Row(): a screenful and some, so a table that
// paints row by row opens the file once per block, never per row.
constexpr int64_t BlockRows = 64;

// A run of rows read together, with their records.
struct TRowBlock {
    int64_t first = -1; // -1: holds nothing
    std::vector<TPersonRecord> records;
    std::vector<bool> has; // false where the file ends before the row's record
    bool Holds(int64_t row) const { return first >= 0 && row >= first && row < first + int64_t(records.size()); }
    void Forget()
    {
        first = -1;
        records.clear();
        has.clear();
    }
};

// What one chunk of the file gave the filter: its fingerprint, and its
// matches as offsets from the chunk's start (a chunk is shorter than
// 65536 records), 2 bytes a match beside the 4 the window's rows take.
static_assert(ScanChunkRecords <= 65536);
struct TChunkMemo {
    int64_t n = 0;
    uint64_t fingerprint = 0;
    std::vector<uint16_t> matches;
};

int64_t ChunkStart(size_t i) { return int64_t(i) * ScanChunkRecords; }

std::vector<uint16_t> Matches(const TPersonRecord *r, int64_t n, std::string_view needle)
{
    std::vector<uint16_t> found;
    for (int64_t i = 0; i < n; ++i)
        if (RecordHoldsFolded(r[i], needle))
            found.push_back(uint16_t(i));
    return found;
}

void AppendRows(std::vector<int32_t> &rows, size_t chunk, const std::vector<uint16_t> &matches)
{
    const int64_t start = ChunkStart(chunk);
    for (uint16_t m : matches)
        rows.push_back(int32_t(start + m));
}

} // namespace

// ---- the state ----

struct TRecordTable::TState {
    explicit TState(std::string name, std::function<void()> wakeUp)
        : fileName(std::move(name)), scan(fileName, TChunkedScan::TChunkSizing::Fixed), worker(std::move(wakeUp))
    {
        reader.Bind(fileName);
    }

    std::string fileName;

    // The window's thread alone.
    TDataFile reader;
    int64_t count = 0;
    std::string error;
    bool filtered = false;  // a filter text is set
    std::string needle;     // its base form; empty where no name can hold it
    TListOrder order;
    std::vector<int32_t> rows; // the positions found, in file order, while filtered
    TPositions sorted;         // the rows in order, once sorted
    bool sortedValid = false;
    bool searching = false;
    uint64_t filterGen = 0; // which filter the rows are of
    uint64_t view = 0;      // which filter and order the sorted rows are of
    // The two blocks read last, the one asked last first: a page that
    // straddles two blocks is painted from both without reading either
    // again, and 2 blocks of 64 records are all the rows the table holds.
    TRowBlock blocks[2];
    int32_t selectedPos = -1;
    TPersonRecord selectedRecord{};
    bool selectedRead = false;
    TListNews news; // gathered by the window's own calls, handed out with the worker's

    // Shared with the worker, under `mutex`.
    struct TInbox {
        uint64_t filterGen = 0;
        bool replace = false; // `rows` are all rows; else they follow the rows taken
        std::vector<int32_t> rows;
        uint64_t orderView = 0;
        TPositions order;
        int64_t count = -1; // the records the pass last counted
        uint64_t settledView = 0;
        std::string error;
        bool any = false;
    };
    std::mutex mutex;
    TInbox inbox;
    uint64_t liveFilter = 0;  // the filter passes work for
    uint64_t liveView = 0;    // and the order
    bool passRunning = false; // a pass for liveView runs or is queued
    std::atomic<uint64_t> changes{0};

    // The worker's alone: passes run one at a time.
    // Chunks of one size: the memo keeps each chunk's fingerprint and
    // matches by the chunk's place.
    TChunkedScan scan;
    uint64_t memoFilter = 0;
    uint64_t memoChanges = 0;  // the changes the memo has taken in
    bool memoUnpublished = false; // chunks filtered again whose rows the window lacks
    std::vector<TChunkMemo> memo;

    // Last, so it goes first: its passes use everything above.
    TWorker worker;

    struct TPassFor {
        uint64_t view, filterGen;
        bool filtered;
        std::string needle;
        TListOrder order;
    };
    bool NeedsPass() const { return filtered ? !needle.empty() : order.column != TListColumn::Position; }
    bool Sorts() const { return order.column != TListColumn::Position; }
    void StartPass();
    void Pass(const TPassFor &p, const TPassToken &token);
    bool Verify(const TPassFor &p, const TPassToken &token);
    bool Extend(const TPassFor &p, const TPassToken &token);
    void PublishRows(uint64_t forFilter, bool replace, std::vector<int32_t> found);
    int64_t Known() const;
    std::vector<int32_t> AllRows() const;
    void ReadBlock(TRowBlock &block, int64_t first);
    void ForgetRows()
    {
        blocks[0].Forget();
        blocks[1].Forget();
    }
    int32_t Position(int64_t row) const;
    int64_t Rows() const;
    void TakeCount(int64_t now);
};

void TRecordTable::TState::PublishRows(uint64_t forFilter, bool replace, std::vector<int32_t> found)
{
    {
        std::lock_guard lock(mutex);
        if (liveFilter != forFilter)
            return; // nobody wants it any more
        if (inbox.filterGen != forFilter) {
            inbox.filterGen = forFilter;
            inbox.replace = false;
            inbox.rows.clear();
        }
        if (replace) {
            inbox.replace = true;
            inbox.rows = std::move(found);
        } else {
            inbox.rows.insert(inbox.rows.end(), found.begin(), found.end());
        }
        inbox.any = true;
    }
    worker.Wake();
}

int64_t TRecordTable::TState::Known() const
{
    int64_t known = 0;
    for (const TChunkMemo &c : memo)
        known += c.n;
    return known;
}

std::vector<int32_t> TRecordTable::TState::AllRows() const
{
    std::vector<int32_t> all;
    for (size_t i = 0; i < memo.size(); ++i)
        AppendRows(all, i, memo[i].matches);
    return all;
}

bool TRecordTable::TState::Verify(const TPassFor &p, const TPassToken &token)
{
    // Every chunk read again and compared by its fingerprint: only what
    // changed is filtered again. A removal moves every later record, so
    // the chunks after it differ and are filtered again; that is all.
    size_t seen = 0;
    const bool done = scan.Run(0, Known(), token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
        const size_t i = size_t(pos / ScanChunkRecords);
        seen = i + 1;
        const uint64_t fp = ChunkFingerprint(r, n);
        TChunkMemo &c = memo[i];
        if (c.n == n && c.fingerprint == fp)
            return;
        c = {n, fp, Matches(r, n, p.needle)};
        memoUnpublished = true;
    });
    if (!done)
        return false;
    if (seen < memo.size()) { // the file is shorter now
        memo.resize(seen);
        memoUnpublished = true;
    }
    if (memoUnpublished)
        PublishRows(p.filterGen, true, AllRows());
    memoUnpublished = false;
    return true;
}

bool TRecordTable::TState::Extend(const TPassFor &p, const TPassToken &token)
{
    // A last chunk read in part is read again from its start: what it
    // held then is compared, the records since are filtered.
    int64_t from = Known();
    if (!memo.empty() && memo.back().n < ScanChunkRecords)
        from -= memo.back().n;
    return scan.Run(from, INT64_MAX, token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
        const size_t i = size_t(pos / ScanChunkRecords);
        const uint64_t fp = ChunkFingerprint(r, n);
        if (i < memo.size()) {
            TChunkMemo &c = memo[i];
            if (c.n == n && c.fingerprint == fp)
                return;
            std::vector<uint16_t> matches = Matches(r, n, p.needle);
            const bool grown = c.n < n && ChunkFingerprint(r, c.n) == c.fingerprint;
            std::vector<int32_t> news;
            if (grown)
                for (size_t k = c.matches.size(); k < matches.size(); ++k)
                    news.push_back(int32_t(pos + matches[k]));
            c = {n, fp, std::move(matches)};
            if (grown)
                PublishRows(p.filterGen, false, std::move(news));
            else
                PublishRows(p.filterGen, true, AllRows());
            return;
        }
        memo.push_back({n, fp, Matches(r, n, p.needle)});
        std::vector<int32_t> news;
        AppendRows(news, i, memo.back().matches);
        PublishRows(p.filterGen, false, std::move(news));
    });
}

void TRecordTable::TState::Pass(const TPassFor &p, const TPassToken &token)
{
    if (p.filtered && memoFilter != p.filterGen) {
        memo.clear();
        memoFilter = p.filterGen;
        memoChanges = changes.load();
        memoUnpublished = false;
    }
    const std::vector<uint16_t> none;
    try {
        for (;;) {
            const uint64_t seen = changes.load();
            if (p.filtered) {
                if (seen != memoChanges || memoUnpublished) {
                    if (!Verify(p, token))
                        return;
                    memoChanges = seen;
                }
                if (!Extend(p, token))
                    return;
            }
            const int64_t n = scan.Count();
            TPositions order;
            const bool sorts = p.order.column != TListColumn::Position;
            if (sorts) {
                TSortSelection selection;
                if (p.filtered)
                    selection = [&](size_t c) { return c < memo.size() ? &memo[c].matches : &none; };
                if (!SortRecords(scan, p.order, p.filtered ? Known() : INT64_MAX, selection, token, order))
                    return;
            }
            std::lock_guard lock(mutex);
            if (token.Cancelled() || liveView != p.view)
                return;
            if (sorts) {
                inbox.orderView = p.view;
                inbox.order = std::move(order);
            }
            inbox.count = n;
            inbox.settledView = p.view;
            inbox.any = true;
            worker.Wake();
            // A change told meanwhile, or records written since the last
            // chunk, are taken in by another round.
            if (changes.load() == seen && (!p.filtered || n == Known())) {
                passRunning = false;
                return;
            }
        }
    } catch (const std::exception &e) {
        {
            std::lock_guard lock(mutex);
            if (liveView != p.view)
                return;
            inbox.error = ErrorBoxText(e);
            inbox.settledView = p.view;
            inbox.any = true;
            passRunning = false;
        }
        worker.Wake();
    }
}

void TRecordTable::TState::StartPass()
{
    const TPassFor p{view, filterGen, filtered, needle, order};
    worker.Start([this, p](const TPassToken &token) { Pass(p, token); });
}

int64_t TRecordTable::TState::Rows() const
{
    if (Sorts() && sortedValid)
        return int64_t(sorted.size());
    return filtered ? int64_t(rows.size()) : count;
}

int32_t TRecordTable::TState::Position(int64_t row) const
{
    if (row < 0 || row >= Rows())
        return -1;
    if (Sorts() && sortedValid)
        return sorted[size_t(row)];
    const int64_t at = order.descending && order.column == TListColumn::Position ? Rows() - 1 - row : row;
    return filtered ? rows[size_t(at)] : int32_t(at);
}

void TRecordTable::TState::ReadBlock(TRowBlock &block, int64_t first)
{
    block.Forget();
    const int64_t end = std::min(first + BlockRows, Rows());
    reader.Open(TLock::Read);
    const int64_t n = reader.Count();
    for (int64_t row = first; row < end; ++row) {
        const int32_t pos = Position(row);
        TPersonRecord r = EmptyRecord();
        // The rows may know of records the file no longer holds, until
        // the change is taken in.
        if (pos < n) {
            reader.Seek(pos);
            reader.Read(r);
        }
        block.records.push_back(r);
        block.has.push_back(pos < n);
    }
    reader.Close();
    block.first = first;
}

void TRecordTable::TState::TakeCount(int64_t now)
{
    if (now == count)
        return;
    if (!filtered && !(Sorts() && sortedValid)) {
        if (now > count && news.grownFrom < 0 && !news.reset)
            news.grownFrom = count;
        else if (now < count)
            news.reset = true;
        if (order.descending)
            news.reset = true; // the rows at the top are others
    }
    count = now;
    news.count = true;
}

// ---- the model ----

TRecordTable::TRecordTable(std::string fileName, std::function<void()> wake)
    : state_(std::make_unique<TState>(std::move(fileName), std::move(wake)))
{
    FileChanged();
    state_->news = {};
}

TRecordTable::~TRecordTable() = default;

void TRecordTable::SetFilter(const TText &text)
{
    TState &s = *state_;
    const TText plain = WithoutControlPictures(text);
    const bool filtered = !plain.empty();
    // A character no name can hold matches nothing.
    const std::string needle = filtered && IsAnsiText(plain) && plain.size() <= size_t(2 * MaxNameLength)
                                   ? FoldedName(ToAnsi(plain))
                                   : std::string();
    if (filtered == s.filtered && needle == s.needle)
        return;
    s.filtered = filtered;
    s.needle = needle;
    s.rows.clear();
    s.rows.shrink_to_fit();
    {
        std::lock_guard lock(s.mutex);
        s.filterGen = ++s.liveFilter;
    }
    Restart();
}

void TRecordTable::SetOrder(TListOrder order)
{
    TState &s = *state_;
    if (order == s.order)
        return;
    s.order = order;
    Restart();
}

void TRecordTable::Restart()
{
    TState &s = *state_;
    // The sorted rows are of the order and filter before; the filter's rows
    // stay where only the order changed, and its memo lets the new pass go
    // on where the last one stopped.
    s.sorted = {};
    s.sortedValid = false;
    s.ForgetRows();
    s.news.reset = true;
    s.news.count = true;
    bool start;
    {
        std::lock_guard lock(s.mutex);
        s.view = ++s.liveView;
        s.inbox.orderView = 0;
        s.inbox.order = {};
        s.inbox.settledView = 0;
        start = s.passRunning = s.NeedsPass();
    }
    const bool was = s.searching;
    s.searching = start;
    if (start) {
        s.StartPass();
    } else {
        s.worker.Cancel();
        // A filter no name can hold has seen all it needs at once.
        if (was || s.filtered)
            s.news.settled = true;
    }
}

TListOrder TRecordTable::Order() const { return state_->order; }

void TRecordTable::FileChanged()
{
    TState &s = *state_;
    s.ForgetRows();
    s.news.contents = true;
    try {
        s.reader.Open(TLock::Read);
        const int32_t now = s.reader.Count();
        if (s.selectedPos >= 0 && s.selectedRead) {
            // The selection follows its record as a refused change judges
            // where it went.
            s.selectedPos = std::clamp<int32_t>(PlaceOfRecord(s.reader, s.selectedPos, now, s.selectedRecord), 0,
                                                std::max(now - 1, 0));
            s.selectedRead = s.selectedPos < now;
            if (s.selectedRead) {
                s.reader.Seek(s.selectedPos);
                s.reader.Read(s.selectedRecord);
            }
        }
        s.reader.Close();
        s.error.clear();
        s.TakeCount(now);
    } catch (const std::exception &e) {
        s.error = ErrorBoxText(e);
    }
    bool start = false;
    {
        std::lock_guard lock(s.mutex);
        s.changes.fetch_add(1);
        if (s.NeedsPass() && !s.passRunning)
            start = s.passRunning = true;
    }
    if (start)
        s.StartPass();
}

TListNews TRecordTable::TakeNews()
{
    TState &s = *state_;
    TListNews news = std::exchange(s.news, {});
    TState::TInbox in;
    {
        std::lock_guard lock(s.mutex);
        in = std::move(s.inbox);
        s.inbox = {};
    }
    if (!in.any)
        return news;
    const int64_t before = s.Rows();
    if (in.filterGen == s.filterGen && s.filtered) {
        if (in.replace) {
            s.rows = std::move(in.rows);
        } else {
            s.rows.insert(s.rows.end(), in.rows.begin(), in.rows.end());
        }
    }
    if (in.orderView == s.view && s.Sorts()) {
        s.sorted = std::move(in.order);
        s.sortedValid = true;
        news.reset = true;
    }
    const int64_t after = s.Rows();
    if (in.replace || (s.order.descending && s.order.column == TListColumn::Position && after != before)) {
        news.reset = news.reset || after != before;
        news.contents = true;
    } else if (after > before && !news.reset && news.grownFrom < 0) {
        news.grownFrom = before;
    }
    if (after != before || news.reset)
        s.ForgetRows();
    if (after != before)
        news.count = true;
    if (in.count >= 0 && in.count != s.count) {
        if (!s.filtered && !s.Sorts())
            s.TakeCount(in.count);
        else
            s.count = in.count;
        news.count = true;
    }
    if (in.settledView == s.view && s.searching) {
        s.searching = false;
        news.settled = true;
        news.count = true;
    }
    if (!in.error.empty())
        s.error = in.error;
    if (news.reset)
        news.grownFrom = -1;
    return news;
}

int64_t TRecordTable::RowCount() const { return state_->Rows(); }

int64_t TRecordTable::RecordCount() const { return state_->count; }

bool TRecordTable::Searching() const { return state_->searching; }

bool TRecordTable::Busy() const { return state_->worker.Busy(); }

TText TRecordTable::CountText() const
{
    const TState &s = *state_;
    TText text = Number(RowCount()) + u" of " + Number(s.count) + (s.count == 1 ? u" record" : u" records");
    if (s.searching)
        text += u", searching\u2026";
    return text;
}

int32_t TRecordTable::RecordAt(int64_t row) const { return state_->Position(row); }

int64_t TRecordTable::RowOf(int32_t pos) const
{
    const TState &s = *state_;
    if (pos < 0)
        return -1;
    if (s.Sorts() && s.sortedValid) {
        const auto it = std::find(s.sorted.begin(), s.sorted.end(), pos);
        return it == s.sorted.end() ? -1 : it - s.sorted.begin();
    }
    const bool reversed = s.order.descending && s.order.column == TListColumn::Position;
    int64_t at = -1;
    if (!s.filtered) {
        at = pos < s.count ? pos : -1;
    } else {
        const auto it = std::lower_bound(s.rows.begin(), s.rows.end(), pos);
        if (it != s.rows.end() && *it == pos)
            at = it - s.rows.begin();
    }
    return at < 0 ? -1 : reversed ? s.Rows() - 1 - at : at;
}

bool TRecordTable::Row(int64_t row, TPersonRecord &record)
{
    TState &s = *state_;
    if (row < 0 || row >= s.Rows())
        return false;
    if (!s.blocks[0].Holds(row)) {
        // The block asked longest ago makes room.
        std::swap(s.blocks[0], s.blocks[1]);
        if (!s.blocks[0].Holds(row)) {
            try {
                // The row asked first is a page's top, as a table paints
                // downwards: the block starts a little above it, so that
                // a page up to three quarters of a block comes from one
                // read wherever it lies, and a line up reads nothing.
                s.ReadBlock(s.blocks[0], std::max<int64_t>(row - BlockRows / 4, 0));
            } catch (const std::exception &e) {
                s.error = ErrorBoxText(e);
                s.blocks[0].Forget();
                return false;
            }
        }
    }
    // A record the file no longer holds is no error: the change that cut
    // it short is on its way.
    const TRowBlock &block = s.blocks[0];
    const int64_t at = row - block.first;
    if (at < 0 || at >= int64_t(block.records.size()) || !block.has[size_t(at)])
        return false;
    record = block.records[size_t(at)];
    return true;
}

TText TRecordTable::Cell(int64_t row, TListColumn column)
{
    if (column == TListColumn::Position) {
        const int32_t pos = RecordAt(row);
        return pos < 0 ? TText() : Number(pos);
    }
    TPersonRecord r;
    if (!Row(row, r))
        return {};
    switch (column) {
    case TListColumn::Name1: return WithControlPictures(FromAnsi(NameBytes(r.Name1)));
    case TListColumn::Name2: return WithControlPictures(FromAnsi(NameBytes(r.Name2)));
    case TListColumn::Age: return Number(r.Age);
    case TListColumn::Gender: return r.Female == 1 ? u"f" : u"m";
    case TListColumn::Position: break;
    }
    return {};
}

std::string TRecordTable::LastError() const { return state_->error; }

void TRecordTable::Select(int64_t row)
{
    TState &s = *state_;
    s.selectedPos = RecordAt(row);
    s.selectedRead = s.selectedPos >= 0 && Row(row, s.selectedRecord);
}

int64_t TRecordTable::SelectedRow() const { return RowOf(state_->selectedPos); }
