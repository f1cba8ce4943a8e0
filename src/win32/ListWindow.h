// The list window: every record of the list file in a table, narrowed by a
// filter and sorted by a column, beside the main window that opened it
// (Ctrl+L). A ListView in virtual mode over the core's TRecordTable: the
// control holds no row, it asks for the few it paints, and the table reads
// them from the file then. Filtering and sorting run on the table's worker;
// its news come to this window as one posted message at a time.
#pragma once

#include "Controls.h"
#include "RecordTable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TListPart;

class TListWindow : public TFormWindow {
public:
    // Over the list file `fileName`, beside `main`; `showListed` shows a
    // record, by its position, in the main window.
    TListWindow(TFormWindow &main, const std::string &fileName, std::function<void(int32_t)> showListed);
    ~TListWindow() override;

    // Shown, in front, with the focus in the filter field where it opens.
    void Raise();
    // The main window's watch saw the list file change.
    void FileChanged();

    TRecordTable &Table() { return *table_; }
    HWND FilterField() const;
    HWND List() const;
    HWND CountLine() const;
    // The row the ListView shows selected, or -1.
    int64_t SelectedItem() const;

    // Ctrl+1 to Ctrl+5 (a column's order, again reversed), Return (the row
    // shown in the main window) and Escape (the filter cleared, then the
    // window closed), ahead of the dialog keys that would take the last two.
    bool TranslateOwnKey(MSG &msg) override;

    // The column headers' texts, in the table's column order.
    static const char16_t *ColumnTitle(TListColumn column);

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;

private:
    friend class TListPart;
    LRESULT ListNotify(NMHDR *header);
    void FilterChanged();
    void TakeNews();
    void Layout();
    void SetColumnWidths();
    void ShowOrder();
    void SortBy(TListColumn column);
    // The row's record in the main window; the list keeps the focus.
    void Activate(int64_t row);
    // The ListView's selection put where the table keeps it.
    void FollowSelection();
    void SetCountText();
    // What the table could not read, told once in a box, after the paint
    // or the news that found it.
    void TellErrorLater();
    void TellError();

    TFormWindow &main_;
    std::function<void(int32_t)> showListed_;
    TListPart *label_ = nullptr, *filter_ = nullptr, *list_ = nullptr, *count_ = nullptr;
    int columnDpi_ = 96; // the DPI the columns' widths were last set for
    // The ListView's selection is being set from the table: its
    // notifications are the window's own echo.
    bool following_ = false;
    // A news message stands in the queue: the worker's later wakes wait for it.
    std::atomic<bool> newsPosted_{false};
    // A paint found the rows unreadable: the others it paints are left
    // blank, not read (each read waits for the lock in vain), until the
    // file changes again.
    bool rowsUnreadable_ = false;
    bool tellPosted_ = false;
    std::string errorTold_;
    std::unique_ptr<TRecordTable> table_;
};

// The window's news from the worker, and the main window's word that its
// list window was closed (it is destroyed there, outside its own messages).
constexpr UINT ListNewsMessage = WM_APP + 3;
constexpr UINT ListClosedMessage = WM_APP + 4;
constexpr UINT ListErrorMessage = WM_APP + 5;
