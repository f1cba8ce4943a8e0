// The list window's model: the rows the window's thread holds and reads,
// and the filter pass that finds them on the worker.
#include "RecordTable.h"

#include "Cp1252.h"
#include "DataFile.h"
#include "Find.h"
#include "Refusals.h"
#include "Scanning.h"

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
        : fileName(std::move(name)), scan(fileName), worker(std::move(wakeUp))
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
    bool searching = false;
    uint64_t view = 0; // which filter the rows are of
    int64_t blockFirst = -1;
    std::vector<TPersonRecord> block;
    int32_t selectedPos = -1;
    TPersonRecord selectedRecord{};
    bool selectedRead = false;
    TListNews news; // gathered by the window's own calls, handed out with the worker's

    // Shared with the worker, under `mutex`.
    struct TInbox {
        uint64_t view = 0;
        bool replace = false;     // `rows` are all rows; else they follow the rows taken
        std::vector<int32_t> rows;
        int64_t count = -1;       // the records the pass last counted
        bool settled = false;
        std::string error;
        bool any = false;
    };
    std::mutex mutex;
    TInbox inbox;
    uint64_t liveView = 0;    // the view passes should work for
    bool passRunning = false; // a pass for liveView runs or is queued
    std::atomic<uint64_t> changes{0};

    // The worker's alone: passes run one at a time.
    TChunkedScan scan;
    uint64_t memoView = 0;
    uint64_t memoChanges = 0; // the changes the memo has taken in
    bool memoSettled = false;
    std::vector<TChunkMemo> memo;

    // Last, so it goes first: its passes use everything above.
    TWorker worker;

    void StartFilter();
    void FilterPass(uint64_t forView, const std::string &folded, const TPassToken &token);
    // Takes the memo up to the file: false when cancelled.
    bool Verify(const std::string &folded, const TPassToken &token, uint64_t forView);
    bool Extend(const std::string &folded, const TPassToken &token, uint64_t forView);
    void Publish(uint64_t forView, bool replace, std::vector<int32_t> rows, int64_t count, bool settled);
    std::vector<int32_t> AllRows() const;
    void ReadBlock(int64_t first);
    int32_t Position(int64_t row) const;
    int64_t Rows() const;
    void TakeCount(int64_t now);
};

void TRecordTable::TState::Publish(uint64_t forView, bool replace, std::vector<int32_t> found, int64_t n,
                                   bool settled)
{
    {
        std::lock_guard lock(mutex);
        if (liveView != forView)
            return; // nobody wants it any more
        if (inbox.view != forView)
            inbox = {};
        inbox.view = forView;
        if (replace) {
            inbox.replace = true;
            inbox.rows = std::move(found);
        } else {
            inbox.rows.insert(inbox.rows.end(), found.begin(), found.end());
        }
        if (n >= 0)
            inbox.count = n;
        inbox.settled = inbox.settled || settled;
        inbox.any = true;
    }
    worker.Wake();
}

std::vector<int32_t> TRecordTable::TState::AllRows() const
{
    std::vector<int32_t> all;
    for (size_t i = 0; i < memo.size(); ++i)
        AppendRows(all, i, memo[i].matches);
    return all;
}

bool TRecordTable::TState::Verify(const std::string &folded, const TPassToken &token, uint64_t forView)
{
    // Every chunk read again and compared by its fingerprint: only what
    // changed is filtered again. A removal moves every later record, so
    // the chunks after it differ and are filtered again; that is all.
    int64_t known = 0;
    for (const TChunkMemo &c : memo)
        known += c.n;
    bool changed = false;
    size_t seen = 0;
    const bool done = scan.Run(0, known, token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
        const size_t i = size_t(pos / ScanChunkRecords);
        seen = i + 1;
        const uint64_t fp = ChunkFingerprint(r, n);
        TChunkMemo &c = memo[i];
        if (c.n == n && c.fingerprint == fp)
            return;
        c = {n, fp, Matches(r, n, folded)};
        changed = true;
    });
    if (!done)
        return false;
    if (seen < memo.size()) { // the file is shorter now
        memo.resize(seen);
        changed = true;
    }
    if (changed)
        Publish(forView, true, AllRows(), -1, false);
    return true;
}

bool TRecordTable::TState::Extend(const std::string &folded, const TPassToken &token, uint64_t forView)
{
    // A last chunk read in part is read again from its start: what it
    // held then is compared, the records since are filtered.
    int64_t from = 0;
    for (const TChunkMemo &c : memo)
        from += c.n;
    if (!memo.empty() && memo.back().n < ScanChunkRecords)
        from -= memo.back().n;
    return scan.Run(from, INT64_MAX, token, [&](int64_t pos, const TPersonRecord *r, int64_t n) {
        const size_t i = size_t(pos / ScanChunkRecords);
        const uint64_t fp = ChunkFingerprint(r, n);
        if (i < memo.size()) {
            TChunkMemo &c = memo[i];
            if (c.n == n && c.fingerprint == fp)
                return;
            std::vector<uint16_t> matches = Matches(r, n, folded);
            const bool grown = c.n < n && ChunkFingerprint(r, c.n) == c.fingerprint;
            std::vector<int32_t> news;
            if (grown)
                for (size_t k = c.matches.size(); k < matches.size(); ++k)
                    news.push_back(int32_t(pos + matches[k]));
            c = {n, fp, std::move(matches)};
            if (grown)
                Publish(forView, false, std::move(news), -1, false);
            else
                Publish(forView, true, AllRows(), -1, false);
            return;
        }
        memo.push_back({n, fp, Matches(r, n, folded)});
        std::vector<int32_t> news;
        AppendRows(news, i, memo.back().matches);
        Publish(forView, false, std::move(news), -1, false);
    });
}

void TRecordTable::TState::FilterPass(uint64_t forView, const std::string &folded, const TPassToken &token)
{
    if (memoView != forView) {
        memo.clear();
        memoView = forView;
        memoChanges = changes.load();
        memoSettled = false;
    }
    try {
        for (;;) {
            const uint64_t seen = changes.load();
            if (seen != memoChanges) {
                if (!Verify(folded, token, forView))
                    return;
                memoChanges = seen;
            }
            if (!Extend(folded, token, forView))
                return;
            const int64_t n = scan.Count();
            Publish(forView, false, {}, n, !memoSettled);
            memoSettled = true;
            std::lock_guard lock(mutex);
            if (token.Cancelled() || liveView != forView)
                return;
            int64_t known = 0;
            for (const TChunkMemo &c : memo)
                known += c.n;
            // A change told meanwhile, or records written since the last
            // chunk, are taken in by another round.
            if (changes.load() == memoChanges && n == known) {
                passRunning = false;
                return;
            }
        }
    } catch (const std::exception &e) {
        {
            std::lock_guard lock(mutex);
            if (liveView != forView)
                return;
            if (inbox.view != forView)
                inbox = {};
            inbox.view = forView;
            inbox.error = ErrorBoxText(e);
            inbox.settled = true;
            inbox.any = true;
            passRunning = false;
        }
        worker.Wake();
    }
}

void TRecordTable::TState::StartFilter()
{
    const uint64_t forView = view;
    const std::string folded = needle;
    worker.Start([this, forView, folded](const TPassToken &token) { FilterPass(forView, folded, token); });
}

int64_t TRecordTable::TState::Rows() const
{
    return filtered ? int64_t(rows.size()) : count;
}

int32_t TRecordTable::TState::Position(int64_t row) const
{
    if (row < 0 || row >= Rows())
        return -1;
    const int64_t at = order.descending && order.column == TListColumn::Position ? Rows() - 1 - row : row;
    return filtered ? rows[size_t(at)] : int32_t(at);
}

void TRecordTable::TState::ReadBlock(int64_t first)
{
    block.clear();
    blockFirst = first;
    const int64_t end = std::min(first + BlockRows, Rows());
    reader.Open(TLock::Read);
    const int64_t n = reader.Count();
    for (int64_t row = first; row < end; ++row) {
        const int32_t pos = Position(row);
        if (pos >= n)
            break; // the file is shorter than the rows know yet
        reader.Seek(pos);
        TPersonRecord r;
        reader.Read(r);
        block.push_back(r);
    }
    reader.Close();
}

void TRecordTable::TState::TakeCount(int64_t now)
{
    if (now == count)
        return;
    if (!filtered) {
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
    s.blockFirst = -1;
    s.news.reset = true;
    s.news.count = true;
    {
        std::lock_guard lock(s.mutex);
        s.view = ++s.liveView;
        s.inbox = {};
        s.passRunning = filtered && !needle.empty();
    }
    if (s.passRunning) {
        s.searching = true;
        s.StartFilter();
    } else {
        s.searching = false;
        s.worker.Cancel();
        s.news.settled = filtered;
    }
}

void TRecordTable::SetOrder(TListOrder order)
{
    TState &s = *state_;
    if (order == s.order)
        return;
    s.order = order;
    s.blockFirst = -1;
    s.news.reset = true;
}

TListOrder TRecordTable::Order() const { return state_->order; }

void TRecordTable::FileChanged()
{
    TState &s = *state_;
    s.blockFirst = -1;
    s.block.clear();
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
        if (s.filtered && !s.needle.empty() && !s.passRunning)
            start = s.passRunning = true;
    }
    if (start)
        s.StartFilter();
}

TListNews TRecordTable::TakeNews()
{
    TState &s = *state_;
    TListNews news = std::exchange(s.news, {});
    TState::TInbox in;
    {
        std::lock_guard lock(s.mutex);
        if (s.inbox.any && s.inbox.view == s.view)
            in = std::move(s.inbox);
        s.inbox = {};
        s.inbox.view = s.view;
    }
    if (!in.any)
        return news;
    const int64_t before = int64_t(s.rows.size());
    if (in.replace) {
        const bool sameCount = in.rows.size() == s.rows.size();
        s.rows = std::move(in.rows);
        if (sameCount)
            news.contents = true;
        else
            news.reset = true;
        s.blockFirst = -1;
    } else if (!in.rows.empty()) {
        s.rows.insert(s.rows.end(), in.rows.begin(), in.rows.end());
        if (s.order.descending && s.order.column == TListColumn::Position) {
            news.reset = true;
            s.blockFirst = -1;
        } else if (!news.reset && news.grownFrom < 0) {
            news.grownFrom = before;
        }
    }
    if (int64_t(s.rows.size()) != before)
        news.count = true;
    if (in.count >= 0 && in.count != s.count) {
        s.count = in.count;
        news.count = true;
    }
    if (in.settled && s.searching) {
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
    if (s.blockFirst < 0 || row < s.blockFirst || row >= s.blockFirst + int64_t(s.block.size())) {
        try {
            s.ReadBlock(row - row % BlockRows);
        } catch (const std::exception &e) {
            s.error = ErrorBoxText(e);
            s.blockFirst = -1;
            s.block.clear();
            return false;
        }
    }
    const int64_t at = row - s.blockFirst;
    if (at < 0 || at >= int64_t(s.block.size())) {
        s.error = IoErrorMessage(IoCode::ReadPastEnd);
        return false;
    }
    record = s.block[size_t(at)];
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
