// The screenful of the record table that the list window's view shows.
#include "ListModel.h"

#include "Controls.h"

#include <algorithm>
#include <climits>

QString ListColumnTitle(TListColumn column)
{
    switch (column) {
    case TListColumn::Position: return QStringLiteral("Position");
    case TListColumn::Name1: return QStringLiteral("First name");
    case TListColumn::Name2: return QStringLiteral("Second name");
    case TListColumn::Age: return QStringLiteral("Age");
    case TListColumn::Gender: return QStringLiteral("Gender");
    }
    return QString();
}

TListModel::TListModel(TRecordTable &table, QWidget *window) : QAbstractTableModel(window), table_(table), window_(window)
{
    rows_ = table_.RowCount();
}

int TListModel::Shown() const
{
    return int(std::clamp<int64_t>(rows_ - top_, 0, page_));
}

int TListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Shown();
}

int TListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ListColumnCount;
}

QVariant TListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= Shown())
        return QVariant();
    const auto column = TListColumn(index.column());
    switch (role) {
    case Qt::DisplayRole:
        // Never throws: a row that cannot be read shows as unreadable, and
        // the window tells the error once the paint is over.
        return QString::fromStdU16String(table_.Cell(ListRow(index.row()), column));
    case Qt::TextAlignmentRole:
        if (column == TListColumn::Position || column == TListColumn::Age)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default: return QVariant();
    }
}

QVariant TListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ListColumnCount)
        return QVariant();
    if (role == Qt::DisplayRole)
        return ListColumnTitle(TListColumn(section));
    return QVariant();
}

void TListModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column >= ListColumnCount)
        return;
    const TListOrder wanted{TListColumn(column), order == Qt::DescendingOrder};
    if (wanted == table_.Order())
        return;
    // Called from Qt's header: nothing thrown may reach it.
    RunHandler(window_, [&] { table_.SetOrder(wanted); });
}

int TListModel::ModelRow(int64_t listRow) const
{
    if (listRow < top_ || listRow >= top_ + Shown())
        return -1;
    return int(listRow - top_);
}

void TListModel::SetPage(int rows)
{
    rows = std::max(rows, 1);
    if (rows != page_)
        Apply(rows_, top_, rows);
}

bool TListModel::SetTop(int64_t top)
{
    const int64_t before = top_;
    Apply(rows_, top, page_);
    return top_ != before;
}

void TListModel::Follow()
{
    Apply(table_.RowCount(), top_, page_);
}

void TListModel::Apply(int64_t rows, int64_t top, int page)
{
    top = std::clamp<int64_t>(top, 0, std::max<int64_t>(rows - page, 0));
    const int before = Shown();
    const int after = int(std::clamp<int64_t>(rows - top, 0, page));
    // The view holds a screenful at most, so its rows are moved and read
    // again whole: cheaper than telling it which ones moved, and it keeps
    // the columns' widths, which a reset of the model would not.
    if (after < before) {
        beginRemoveRows(QModelIndex(), after, before - 1);
        rows_ = rows, top_ = top, page_ = page;
        endRemoveRows();
    } else if (after > before) {
        beginInsertRows(QModelIndex(), before, after - 1);
        rows_ = rows, top_ = top, page_ = page;
        endInsertRows();
    } else {
        rows_ = rows, top_ = top, page_ = page;
    }
    if (after > 0)
        emit dataChanged(index(0, 0), index(after - 1, ListColumnCount - 1));
}
