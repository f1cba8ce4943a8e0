// The list window on Qt widgets: a filter field, a count, and a table over
// the record table, one screenful at a time.
//
// Keys: Tab goes between the filter and the table (Down from the filter
// into the table too); in the table the arrows,
// Page Up/Down and Home/End move the selection over the whole list; Enter
// (or a double click) shows the selected record in the main window; Ctrl+1
// to Ctrl+5 sort by the columns in their order (position, first name, second
// name, age, gender), the same key again the other way round; Escape clears
// the filter, then closes the window. The keys are taken as they reach a
// control, as the main window's are (CommandKeys.cpp).
#include "ListWindow.h"

#include "Accessibility.h"
#include "Controls.h"
#include "ListModel.h"
#include "uForm.h"

#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleOptionHeader>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char *ListWindowName = "ListWindow";

// Qt's header hands its style a "down" sort indicator for an ascending sort.
// Fusion draws what it is handed: a list sorted A to Z would show an arrow
// pointing down, where the Windows style and the Win32 front end point it up,
// as the values grow. Other styles turn Qt's indicator round themselves.
class TSortArrowStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        const auto *header = qstyleoption_cast<const QStyleOptionHeader *>(option);
        if (element != PE_IndicatorHeaderArrow || !header ||
            baseStyle()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        QStyleOptionHeader turned = *header;
        if (header->sortIndicator == QStyleOptionHeader::SortDown)
            turned.sortIndicator = QStyleOptionHeader::SortUp;
        else if (header->sortIndicator == QStyleOptionHeader::SortUp)
            turned.sortIndicator = QStyleOptionHeader::SortDown;
        QProxyStyle::drawPrimitive(element, &turned, painter, widget);
    }
};

} // namespace

TListTable::TListTable(TListWindow *window, QScrollBar *bar) : QTableView(window), window_(window), bar_(bar)
{
    setObjectName(QStringLiteral("ListTable"));
    setAccessibleName(QStringLiteral("Records"));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the table for the filter, as it leaves any control.
    setTabKeyNavigation(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setAlternatingRowColors(true);
    // The bar beside the table scrolls the whole list; the table's own
    // would only scroll its screenful, which always fits.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSectionsClickable(true);
    auto *arrows = new TSortArrowStyle(QApplication::style()->name());
    arrows->setParent(horizontalHeader());
    horizontalHeader()->setStyle(arrows);
}

QModelIndex TListTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    TListModel &model = window_->Model();
    const int64_t rows = model.Rows();
    if (rows == 0)
        return QModelIndex();
    const int64_t selected = window_->Records().SelectedRow();
    const int64_t from = selected >= 0 ? selected : model.Top();
    int64_t to = from;
    switch (action) {
    case MoveUp: to = selected >= 0 ? from - 1 : from; break;
    case MoveDown: to = selected >= 0 ? from + 1 : from; break;
    case MovePageUp: to = from - std::max(model.Page() - 1, 1); break;
    case MovePageDown: to = from + std::max(model.Page() - 1, 1); break;
    case MoveHome: to = 0; break;
    case MoveEnd: to = rows - 1; break;
    case MoveNext:
    case MovePrevious: break; // the focus coming in: the row selected, or the first shown
    default: return QTableView::moveCursor(action, modifiers);
    }
    to = std::clamp<int64_t>(to, 0, rows - 1);
    window_->ShowOnScreen(to);
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    return model.index(model.ModelRow(to), column);
}

void TListTable::keyPressEvent(QKeyEvent *event)
{
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == Qt::NoModifier) {
        if (currentIndex().isValid())
            window_->ShowRow(window_->Model().ListRow(currentIndex().row()));
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void TListTable::wheelEvent(QWheelEvent *event)
{
    QCoreApplication::sendEvent(bar_, event);
}

void TListTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Whole rows only: a row cut at the bottom would make the table scroll
    // its screenful under the selection.
    window_->Model().SetPage(std::max(viewport()->height() / verticalHeader()->defaultSectionSize(), 1));
    window_->FollowBar();
    window_->PlaceSelection();
}

void TListTable::focusInEvent(QFocusEvent *event)
{
    QTableView::focusInEvent(event);
    window_->TableEntered();
}

namespace {

// Where a model's cell stands among the table's children for a screen
// reader: the column headers first, then the rows shown.
int ChildIndex(const QModelIndex &index)
{
    return (index.row() + 1) * ListColumnCount + index.column();
}

} // namespace

void TListTable::TellFocusedCell()
{
    const QModelIndex current = currentIndex();
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(ChildIndex(current));
        QAccessible::updateAccessibility(&event);
    }
}

void TListTable::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (current.isValid())
        TellFocusedCell();
    QAbstractItemView::currentChanged(current, previous);
}

void TListTable::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        for (const auto &[indexes, type] : {std::pair(selected.indexes(), QAccessible::SelectionAdd),
                                            std::pair(deselected.indexes(), QAccessible::SelectionRemove)}) {
            if (indexes.isEmpty())
                continue;
            QAccessibleEvent event(this, type);
            event.setChild(ChildIndex(indexes.first()));
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void TListTable::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    // The rows are read as they are painted; what failed is told after.
    QTimer::singleShot(0, window_, [w = window_] { w->TellError(); });
}

TListWindow::TListWindow(QWidget *main, const std::string &fileName, std::function<void(int32_t)> show)
    : QWidget(main, Qt::Window), main_(main), show_(std::move(show))
{
    InstallListAccessibility();
    setObjectName(QString::fromLatin1(ListWindowName));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("List of %1 - %2").arg(QFile::decodeName(fileName.c_str()), ApplicationTitleText()));
    setFont(main->font());
    // The pictures of control characters are in few faces: the table's
    // names may take them from another.
    QFont cells = font();
    cells.setStyleStrategy(QFont::PreferDefault);

    records_ = std::make_unique<TRecordTable>(fileName, [this] {
        // On the worker's thread: only posts, and only once until taken.
        if (!newsPosted_.exchange(true))
            QMetaObject::invokeMethod(
                this,
                [this] {
                    newsPosted_ = false;
                    TakeNews();
                },
                Qt::QueuedConnection);
    });

    auto *caption = new QLabel(QStringLiteral("&Filter:"), this);
    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("ListFilter"));
    filter_->setAccessibleName(QStringLiteral("Filter"));
    filter_->setAccessibleDescription(
        QStringLiteral("Shows only the records whose first or second name holds the text; Escape clears it"));
    caption->setBuddy(filter_);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("ListCount"));
    count_->setTextFormat(Qt::PlainText);
    bar_ = new QScrollBar(Qt::Vertical, this);
    bar_->setObjectName(QStringLiteral("ListBar"));
    bar_->setFocusPolicy(Qt::NoFocus);
    table_ = new TListTable(this, bar_);
    table_->setFont(cells);
    table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(cells).height() + 6);
    table_->setAccessibleDescription(
        QStringLiteral("Enter shows the record in the main window; Ctrl+1 to Ctrl+5 sort by a column"));
    model_ = new TListModel(*records_, this);
    table_->setModel(model_);
    // The list starts in file order; a click on a header sorts by it.
    table_->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    table_->setSortingEnabled(true);
    // After the view has asked the model to sort.
    connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this,
            [this](int section, Qt::SortOrder order) {
                countToTell_ = true;
                // A listener does not see the header's arrow.
                sortToTell_ = section == int(TListColumn::Position) && order == Qt::AscendingOrder
                                  ? QStringLiteral("in file order")
                                  : QStringLiteral("sorted by %1, %2")
                                        .arg(ListColumnTitle(TListColumn(section)).toLower(),
                                             order == Qt::AscendingOrder ? QStringLiteral("ascending")
                                                                         : QStringLiteral("descending"));
                TakeNews();
            });

    auto *top = new QHBoxLayout;
    top->addWidget(caption);
    top->addWidget(filter_, 1);
    auto *rows = new QHBoxLayout;
    rows->setSpacing(0);
    rows->addWidget(table_, 1);
    rows->addWidget(bar_);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(rows, 1);
    // The count on a line of its own under the table: beside the filter,
    // each change of its length (the numbers growing, the searching sign
    // coming and going) would move the field under the user's typing.
    layout->addWidget(count_);
    setTabOrder(filter_, table_);
    resize(560, 420);

    connect(filter_, &QLineEdit::textEdited, this, &TListWindow::FilterEdited);
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) { ScrollTo(value); });
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &current) { CurrentChanged(current); });
    connect(table_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { ShowRow(model_->ListRow(index.row())); });
    filter_->installEventFilter(this);
    table_->installEventFilter(this);
    main->installEventFilter(this);
    FollowWatchedFile(main, this, [this] { FileChanged(); });

    filter_->setFocus();
    ShowCount();
    FollowBar();
}

TListWindow::~TListWindow()
{
    // The view and the model go before the records they read.
    delete table_;
    delete model_;
}

bool TListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == main_) {
        if (event->type() == QEvent::Close)
            close();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const auto mods = key->modifiers() & ~Qt::KeypadModifier;
    if (key->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        Escape();
        return true;
    }
    if (mods == Qt::ControlModifier && key->key() >= Qt::Key_1 && key->key() < Qt::Key_1 + ListColumnCount) {
        SortBy(TListColumn(key->key() - Qt::Key_1));
        return true;
    }
    // Down from the filter goes on into the rows it keeps.
    if (watched == filter_ && key->key() == Qt::Key_Down && mods == Qt::NoModifier) {
        table_->setFocus(Qt::TabFocusReason);
        return true;
    }
    return false;
}

void TListWindow::FilterEdited(const QString &text)
{
    countToTell_ = true;
    RunHandler(this, [&] { records_->SetFilter(text.toStdU16String()); });
    TakeNews();
}

void TListWindow::Escape()
{
    if (filter_->text().isEmpty()) {
        close();
        return;
    }
    filter_->clear();
    FilterEdited(QString());
}

void TListWindow::SortBy(TListColumn column)
{
    QHeaderView *header = table_->horizontalHeader();
    const int section = int(column);
    const Qt::SortOrder order = header->sortIndicatorSection() == section && header->sortIndicatorOrder() == Qt::AscendingOrder
                                    ? Qt::DescendingOrder
                                    : Qt::AscendingOrder;
    // The view sorts the model when the indicator changes, as after a click.
    header->setSortIndicator(section, order);
}

void TListWindow::FileChanged()
{
    RunHandler(this, [&] { records_->FileChanged(); });
    TakeNews();
}

void TListWindow::TakeNews()
{
    TListNews news;
    RunHandler(this, [&] { news = records_->TakeNews(); });
    const int64_t selected = records_->SelectedRow();
    // A selection on the screen stays there when the rows change under it.
    const bool selectionShown = table_->currentIndex().isValid();
    model_->Follow();
    if (news.reset && selectionShown)
        ShowOnScreen(selected);
    FollowBar();
    PlaceSelection();
    ShowCount();
    // Heard once the user's filter or sort has seen the whole file (an
    // empty filter at once), not again for each change of the file.
    if (countToTell_ && (news.settled || !records_->Searching())) {
        countToTell_ = false;
        const QString sort = std::exchange(sortToTell_, QString());
        AnnounceInWindow(filter_, sort.isEmpty() ? count_->text() : count_->text() + QStringLiteral(", ") + sort);
    }
    TellError();
}

void TListWindow::ShowCount()
{
    count_->setText(QString::fromStdU16String(records_->CountText()));
}

void TListWindow::FollowBar()
{
    const QSignalBlocker quiet(bar_);
    bar_->setRange(0, int(std::min<int64_t>(std::max<int64_t>(model_->Rows() - model_->Page(), 0), INT_MAX)));
    bar_->setPageStep(model_->Page());
    bar_->setValue(int(model_->Top()));
}

void TListWindow::ScrollTo(int64_t top)
{
    if (!model_->SetTop(top))
        return;
    FollowBar();
    PlaceSelection();
}

void TListWindow::ShowOnScreen(int64_t listRow)
{
    if (listRow < 0)
        return;
    int64_t top = model_->Top();
    if (listRow < top)
        top = listRow;
    else if (listRow >= top + model_->Page())
        top = listRow - model_->Page() + 1;
    ScrollTo(top);
}

void TListWindow::PlaceSelection()
{
    placing_ = true;
    QItemSelectionModel *selection = table_->selectionModel();
    const int row = model_->ModelRow(records_->SelectedRow());
    if (row >= 0) {
        const int column = table_->currentIndex().isValid() ? table_->currentIndex().column() : 0;
        selection->setCurrentIndex(model_->index(row, column),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (selection->currentIndex().isValid() || selection->hasSelection()) {
        selection->clear();
    }
    placing_ = false;
}

void TListWindow::CurrentChanged(const QModelIndex &current)
{
    if (placing_ || !current.isValid())
        return;
    records_->Select(model_->ListRow(current.row()));
}

void TListWindow::TableEntered()
{
    if (model_->Rows() == 0)
        return;
    const int64_t selected = records_->SelectedRow();
    if (selected < 0)
        records_->Select(model_->Top());
    ShowOnScreen(records_->SelectedRow());
    PlaceSelection();
    // The reader reads the row itself once it knows which cell has the
    // focus; told after the table's own focus, which it would read last
    // and so take for where the focus is.
    QTimer::singleShot(0, table_, [t = table_] { t->TellFocusedCell(); });
}

void TListWindow::ShowRow(int64_t listRow)
{
    const int32_t pos = records_->RecordAt(listRow);
    if (pos < 0)
        return;
    RunHandler(main_, [&] { show_(pos); });
}

void TListWindow::TellError()
{
    // A row that could not be read is told once, in a box after the paint
    // that found it, not again for every row or repaint.
    const std::string error = records_->LastError();
    // A row past the end is a file cut by another program: the watch tells
    // of it within moments, and the rows are read again.
    if (error.empty() || error == errorTold_ || error == IoErrorMessage(IoCode::ReadPastEnd))
        return;
    errorTold_ = error;
    QTimer::singleShot(0, this, [this, error] { ShowErrorBox(this, std::runtime_error(error)); });
}

TListWindow *ListWindowOf(QWidget *main)
{
    // A closed one is on its way out.
    for (auto *w : main->findChildren<TListWindow *>(QString(), Qt::FindDirectChildrenOnly))
        if (!w->isHidden())
            return w;
    return nullptr;
}

TListWindow *OpenListWindow(QWidget *main, const std::string &fileName, std::function<void(int32_t)> show)
{
    TListWindow *w = ListWindowOf(main);
    if (!w) {
        w = new TListWindow(main, fileName, std::move(show));
        w->show();
    }
    w->raise();
    w->activateWindow();
    return w;
}

void TFormWindow::ShowListWindow()
{
    auto *form = dynamic_cast<TForm1 *>(this);
    if (!form)
        return;
    OpenListWindow(this, DataFileName, [form](int32_t pos) { form->ShowListed(pos); });
}
