// The list window's table as screen readers meet it: a table of the whole
// list, its rows counted and placed in the list, not in the screenful the
// view holds (ListModel.h). Without this, a reader would hear "table with 20
// rows" over ten million records and number each row by its place on the
// screen. The cells it may walk through as children are those on the
// screen, with the column headers first, as Qt's own table gives them, so
// that the view's focus and selection news name the cell they mean.
#include "ListModel.h"
#include "ListWindow.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QLabel>

#include <map>
#include <utility>

namespace {

class TListTableAccessible;

// One cell of the list, by its row in the list (a header where row is -1).
class TListCellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    TListCellAccessible(TListTable *view, int64_t row, int column) : view_(view), row_(row), column_(column) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface *>(this) : nullptr;
    }
    bool isValid() const override { return view_ && row_ < Model().Rows(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return view_ ? view_->window()->windowHandle() : nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return table(); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return QString();
        if (row_ < 0)
            return ListColumnTitle(TListColumn(column_));
        const QString shown = QString::fromStdU16String(view_->Window()->Records().Cell(row_, TListColumn(column_)));
        if (TListColumn(column_) != TListColumn::Gender)
            return shown;
        // A reader reads the row's cells in turn as the selection comes to
        // it, and says nothing of where the row stands unless its user asked
        // for positions: the last cell carries the place, so that the row is
        // heard once, whole ("Anna. Berg. 34. female, row 3 of 500").
        const QString gender = shown == QStringLiteral("f")   ? QStringLiteral("female")
                               : shown == QStringLiteral("m") ? QStringLiteral("male")
                                                              : shown;
        return QStringLiteral("%1, row %2 of %3").arg(gender).arg(row_ + 1).arg(Model().Rows());
    }
    void setText(QAccessible::Text, const QString &) override {}

    QRect rect() const override
    {
        if (!isValid())
            return QRect();
        if (row_ < 0) {
            QHeaderView *header = view_->horizontalHeader();
            const QRect r(header->sectionViewportPosition(column_), 0, header->sectionSize(column_), header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const int shown = Model().ModelRow(row_);
        if (shown < 0)
            return QRect();
        const QRect r = view_->visualRect(Model().index(shown, column_));
        return QRect(view_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid() || row_ < 0)
            return s;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.invisible = Model().ModelRow(row_) < 0;
        const QModelIndex current = view_->currentIndex();
        s.focused = view_->hasFocus() && current.isValid() && Model().ListRow(current.row()) == row_ &&
                    current.column() == column_;
        return s;
    }

    bool isSelected() const override
    {
        return isValid() && row_ >= 0 && view_->Window()->Records().SelectedRow() == row_;
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override;
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return int(row_); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }

private:
    const TListModel &Model() const { return view_->Window()->Model(); }

    QPointer<TListTable> view_;
    int64_t row_;
    int column_;
};

class TListTableAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit TListTableAccessible(TListTable *view) : QAccessibleWidget(view, QAccessible::Table) {}
    ~TListTableAccessible() override { Forget(); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        return t == QAccessible::TableInterface ? static_cast<QAccessibleTableInterface *>(this)
                                                : QAccessibleWidget::interface_cast(t);
    }

    // The children: the headers, then the cells on the screen, row by row.
    int childCount() const override { return (Model().rowCount() + 1) * ListColumnCount; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const int row = index / ListColumnCount - 1;
        return Cell(row < 0 ? -1 : Model().ListRow(row), index % ListColumnCount);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const QAccessibleTableCellInterface *cell =
            const_cast<QAccessibleInterface *>(child)->tableCellInterface();
        if (!cell)
            return -1;
        const int row = child->role() == QAccessible::ColumnHeader ? -1 : Model().ModelRow(cell->rowIndex());
        if (row < 0 && child->role() != QAccessible::ColumnHeader)
            return -1;
        return (row + 1) * ListColumnCount + cell->columnIndex();
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint at = View()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = View()->indexAt(at);
        if (index.isValid())
            return Cell(Model().ListRow(index.row()), index.column());
        return QAccessibleWidget::childAt(x, y);
    }
    QAccessibleInterface *focusChild() const override
    {
        const QModelIndex current = View()->currentIndex();
        if (!View()->hasFocus() || !current.isValid())
            return nullptr;
        return Cell(Model().ListRow(current.row()), current.column());
    }

    // The table.
    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override
    {
        if (row < 0 || row >= rowCount() || column < 0 || column >= ListColumnCount)
            return nullptr;
        return Cell(row, column);
    }
    int selectedCellCount() const override { return selectedRowCount() * ListColumnCount; }
    QList<QAccessibleInterface *> selectedCells() const override
    {
        QList<QAccessibleInterface *> cells;
        for (int row : selectedRows())
            for (int c = 0; c < ListColumnCount; ++c)
                cells << Cell(row, c);
        return cells;
    }
    QString columnDescription(int column) const override { return ListColumnTitle(TListColumn(column)); }
    QString rowDescription(int) const override { return QString(); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return ListColumnCount; }
    int rowCount() const override { return int(std::min<int64_t>(Model().Rows(), INT_MAX)); }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        const int64_t selected = View()->Window()->Records().SelectedRow();
        return selected >= 0 && selected < Model().Rows() ? QList<int>{int(selected)} : QList<int>{};
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override { return View()->Window()->Records().SelectedRow() == row; }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        TListWindow *w = View()->Window();
        w->Records().Select(row);
        w->ShowOnScreen(row);
        w->PlaceSelection();
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // What the cells show may be others now; they are made anew when asked.
    void modelChange(QAccessibleTableModelChangeEvent *) override { Forget(); }

private:
    TListTable *View() const { return static_cast<TListTable *>(widget()); }
    const TListModel &Model() const { return View()->Window()->Model(); }

    // The same interface for the same cell while it is asked for: a reader
    // knows a cell by its id. Kept to a screenful or two.
    QAccessibleInterface *Cell(int64_t row, int column) const
    {
        const auto key = std::make_pair(row, column);
        if (const auto found = cells_.find(key); found != cells_.end())
            return QAccessible::accessibleInterface(found->second);
        if (cells_.size() > 2048)
            const_cast<TListTableAccessible *>(this)->Forget();
        auto *cell = new TListCellAccessible(View(), row, column);
        cells_[key] = QAccessible::registerAccessibleInterface(cell);
        return cell;
    }
    void Forget()
    {
        for (const auto &[key, id] : std::exchange(cells_, {}))
            QAccessible::deleteAccessibleInterface(id);
    }

    mutable std::map<std::pair<int64_t, int>, QAccessible::Id> cells_;
};

QList<QAccessibleInterface *> TListCellAccessible::columnHeaderCells() const
{
    if (!view_ || row_ < 0)
        return {};
    QAccessibleInterface *t = table();
    QAccessibleTableInterface *cells = t ? t->tableInterface() : nullptr;
    // The header row is the table's first row of children.
    return cells ? QList<QAccessibleInterface *>{t->child(column_)} : QList<QAccessibleInterface *>{};
}

// The count under the table is the list window's status bar: a listener
// hears it again on request ("read status bar"), as the summary line of the
// main window.
class TListCountAccessible : public QAccessibleWidget {
public:
    explicit TListCountAccessible(QLabel *count) : QAccessibleWidget(count, QAccessible::StatusBar) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? static_cast<QLabel *>(widget())->text() : QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *ListAccessible(const QString &, QObject *object)
{
    if (auto *view = qobject_cast<TListTable *>(object))
        return new TListTableAccessible(view);
    // A frame, as the main window is: a reader reads a window's title and
    // looks for its status bar only in a frame.
    if (auto *window = qobject_cast<TListWindow *>(object))
        return new QAccessibleWidget(window, QAccessible::Window);
    if (auto *count = qobject_cast<QLabel *>(object); count && count->objectName() == QStringLiteral("ListCount"))
        return new TListCountAccessible(count);
    return nullptr;
}

} // namespace

void InstallListAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(ListAccessible);
        return true;
    }();
    (void)installed;
}
