// The list window's rows for Qt's table: a window onto the record table
// (RecordTable.h) that holds only the rows that fit the view. A table view
// keeps a few bytes for every row its model has (its row header does, even
// hidden), which at ten million records costs more than the file is worth
// reading; so the view is handed one screenful, and the window's own scroll
// bar moves that screenful over the list.
#pragma once

#include "RecordTable.h"

#include <QAbstractTableModel>
#include <QWidget>

class TListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // `table` outlives the model; an error of a sort started from Qt's
    // header is shown over `window`.
    TListModel(TRecordTable &table, QWidget *window);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // A click on a column's header: the list sorted by it, as a view only.
    void sort(int column, Qt::SortOrder order) override;

    // The rows of the whole list, as the view last learnt of them.
    int64_t Rows() const { return rows_; }
    // The list's row shown in the model's first row.
    int64_t Top() const { return top_; }
    // How many rows the view holds.
    int Page() const { return page_; }
    // The list's row a model row shows, and back (-1 when not shown).
    int64_t ListRow(int modelRow) const { return top_ + modelRow; }
    int ModelRow(int64_t listRow) const;

    void SetPage(int rows);
    // Clamped to the rows there are; true when the rows shown moved.
    bool SetTop(int64_t top);
    // The list's row count read again and the rows shown read again: after
    // the table's news, or anything else that may have changed what they
    // show.
    void Follow();

private:
    int Shown() const;
    // Takes the new state, telling the view of the rows it gains or loses
    // at the end, then has it read them all again.
    void Apply(int64_t rows, int64_t top, int page);

    TRecordTable &table_;
    QWidget *window_;
    int64_t rows_ = 0;
    int64_t top_ = 0;
    int page_ = 1;
};

// What the header says of each column, as people read it.
QString ListColumnTitle(TListColumn column);
