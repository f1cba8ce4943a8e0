// The list window's model: every record of the list file as a row, in file
// order or sorted, all of them or those a filter keeps. A file may hold ten
// million records, so the model keeps no row: it reads the few rows a table
// paints when it paints them, and keeps only what a filter or a sort must
// (4 bytes a row: the record's position). Filtering and sorting run on a
// worker (Worker.h) that reads the file in chunks (Scanning.h); the window's
// thread takes in what they found, a piece at a time, and never waits.
//
// Everything here but the worker's own passes runs on the window's thread,
// and nothing here throws into a front end's table: a row that cannot be
// read is shown as unreadable, and the error kept for the window to tell.
#pragma once

#include "PersonRecord.h"
#include "Text.h"
#include "Worker.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

enum class TListColumn { Position, Name1, Name2, Age, Gender };
constexpr int ListColumnCount = 5;

struct TListOrder {
    TListColumn column = TListColumn::Position;
    bool descending = false; // ties stay in file order either way
    friend bool operator==(const TListOrder &, const TListOrder &) = default;
};

// What changed since the front end last asked, for its table to follow.
struct TListNews {
    // The rows are others throughout (a new filter or sort, a file
    // replaced or shortened): the table reloads; the row to select again
    // is SelectedRow().
    bool reset = false;
    // Rows were added at the end: [grownFrom, RowCount()).
    int64_t grownFrom = -1;
    // What the rows hold may have changed: the table repaints those it shows.
    bool contents = false;
    // The count's text or the searching sign changed.
    bool count = false;
    // A filter or sort has now seen the whole file (once per pass): a
    // screen reader is told the count.
    bool settled = false;
};

class TRecordTable {
public:
    // `wake` runs on the worker thread when a pass has news; the front end
    // posts it to the window's thread, which then calls TakeNews.
    TRecordTable(std::string fileName, std::function<void()> wake);
    ~TRecordTable();
    TRecordTable(const TRecordTable &) = delete;
    TRecordTable &operator=(const TRecordTable &) = delete;

    // The records whose first or second name holds `text`, folded as the
    // find bar folds it; an empty text keeps every record. Starts a pass
    // and returns at once, cancelling the pass under way.
    void SetFilter(const TText &text);
    void SetOrder(TListOrder order);
    TListOrder Order() const;
    // The watch saw the file change: the count read again, the rows read
    // again when shown, a filter or sort made to take the change in.
    void FileChanged();
    // Takes in what the worker found since the last call.
    TListNews TakeNews();

    // The rows known now: all records without filter or sort, else what
    // the passes have found so far.
    int64_t RowCount() const;
    // The records in the file, as last counted.
    int64_t RecordCount() const;
    // True while a filter or sort has not yet seen the whole file.
    bool Searching() const;
    // True while a pass runs or waits, also one that takes a change in
    // after the filter has settled (for a test's condition).
    bool Busy() const;
    // "N of M records", with the searching sign while Searching().
    TText CountText() const;

    // The record a row shows, by its position in the file (0-based; the
    // position column shows it as the summary line numbers it).
    int32_t RecordAt(int64_t row) const;
    // The row that shows the record at `pos`, or -1.
    int64_t RowOf(int32_t pos) const;
    // The row's record, read from the file when first asked (with the rows
    // around it, forgotten at the next change). False when the file could
    // not be read (LastError() says why) or no longer holds the record.
    bool Row(int64_t row, TPersonRecord &record);
    // A cell's text as the main window shows it: names with the pictures of
    // control characters and the squares of undefined bytes, "f"/"m" as
    // the summary line writes the gender.
    TText Cell(int64_t row, TListColumn column);
    std::string LastError() const;

    // The selection the front end keeps across changes, by record: after a
    // change the model moves it as the refusals judge where a record went
    // (the same position, or one up when a record before it was removed).
    void Select(int64_t row);
    int64_t SelectedRow() const;

private:
    // A new filter or order: the rows are others, and a pass starts.
    void Restart();
    struct TState;
    std::unique_ptr<TState> state_;
};
