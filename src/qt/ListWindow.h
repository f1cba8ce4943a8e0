// The list window: every record of the list file as a row of a table, a
// filter field over it and a count, in a second top-level window of the
// program, one per main window. The rows come from the record table
// (RecordTable.h), whose filter and sort passes run on a worker; this window
// only starts them, takes in their news when the worker wakes it, and reads
// the rows it paints.
#pragma once

#include "RecordTable.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class TListModel;
class TListWindow;

// The table of the list window. It shows one screenful of the list at a
// time (ListModel.h); the keys that move beyond it, the wheel and the scroll
// bar beside it move the screenful.
class TListTable : public QTableView {
    Q_OBJECT
public:
    TListTable(TListWindow *window, QScrollBar *bar);
    TListWindow *Window() const { return window_; }
    // A screen reader is told which cell has the focus, when the table has
    // it; the reader then reads the cell's row (ListAccessible.cpp).
    void TellFocusedCell();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // A screen reader is told of the cell by its place among the children
    // the table shows it (ListAccessible.cpp), not by Qt's own count.
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    TListWindow *window_;
    QScrollBar *bar_;
};

class TListWindow : public QWidget {
    Q_OBJECT
public:
    // Over the list file `fileName` as `main` knows it; `show` shows a
    // record, by its position, in `main` (as a move shows it).
    TListWindow(QWidget *main, const std::string &fileName, std::function<void(int32_t)> show);
    ~TListWindow() override;

    TRecordTable &Records() { return *records_; }
    TListModel &Model() { return *model_; }
    QLineEdit *Filter() const { return filter_; }
    QLabel *Count() const { return count_; }
    TListTable *Table() const { return table_; }
    QScrollBar *Bar() const { return bar_; }

    // The list file changed (the main window's watch saw it).
    void FileChanged();
    // The record the row shows, shown in the main window.
    void ShowRow(int64_t listRow);
    // Escape: the filter cleared, or with none the window closed.
    void Escape();
    // Ctrl+1 ... Ctrl+5: sorted by that column; again, the other way round.
    void SortBy(TListColumn column);
    // The screenful moved so that `listRow` is on it, the least it takes.
    void ShowOnScreen(int64_t listRow);
    // The table's selection as the record table keeps it, where it is on
    // the screenful.
    void PlaceSelection();
    // The screenful starts at `top` (the scroll bar's value).
    void ScrollTo(int64_t top);
    // The scroll bar over the whole list, where the screenful is in it.
    void FollowBar();
    // A row that could not be read is told, once, in the error box.
    void TellError();
    // The focus came into the table: a row is selected and on the screen,
    // and a screen reader is told of it.
    void TableEntered();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FilterEdited(const QString &text);
    // Takes in what the worker found, on this window's thread.
    void TakeNews();
    void ShowCount();
    void CurrentChanged(const QModelIndex &current);

    QWidget *main_;
    std::function<void(int32_t)> show_;
    // Set while a wake is on its way to this thread, so that a burst of
    // news costs one event: before the records, which the worker's wake
    // uses until they are gone.
    std::atomic<bool> newsPosted_{false};
    std::unique_ptr<TRecordTable> records_;
    TListModel *model_;
    QLineEdit *filter_;
    QLabel *count_;
    QScrollBar *bar_;
    TListTable *table_;
    // The selection is being put where the records say, not moved by the user.
    bool placing_ = false;
    // The user changed the filter or the sort: the count is heard once
    // the rows are all found.
    bool countToTell_ = false;
    // The user changed the sort: said with the count, how the rows are sorted.
    QString sortToTell_;
    std::string errorTold_;
};

// Opens the list window of `main`, or raises the one it has; the window
// closes when `main` does.
TListWindow *OpenListWindow(QWidget *main, const std::string &fileName, std::function<void(int32_t)> show);
// The list window `main` has open, or null.
TListWindow *ListWindowOf(QWidget *main);
// The table's interface for screen readers (ListAccessible.cpp); runs once.
void InstallListAccessibility();
