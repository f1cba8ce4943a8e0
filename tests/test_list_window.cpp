// The list window on the offscreen platform, driven by keys and clicks as a
// person drives it: Ctrl+L opens and raises it, one per main window, and it
// closes with the main window; the filter narrows the rows (folded as find
// folds) and the count follows; Enter shows the record in the main window as
// a move shows it; the table follows other programs' changes with the
// selection on its record; a header's click and Ctrl+1..5 sort; Escape
// clears, then closes; a listener hears the row with its place and the
// count once a filter has settled.
#include "Accessibility.h"
#include "ListModel.h"
#include "ListWindow.h"
#include "TestSupport.h"
#include "uForm.h"

#include <QAccessible>
#include <QHeaderView>
#include <QLayout>
#include <QPointer>
#include <QTest>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const std::vector<Person> People = {{"Clara", "Stra\xDF" "e", 18, 1},
                                    {"Bernd", "M\xFCller", 51, 0},
                                    {"Anna", "Berg", 34, 1},
                                    {"\xC4rne", "Abel", 7, 0},
                                    {"Dora", "Berg", 50, 1}};

// Ctrl+L where the focus is in the main window.
TListWindow *PressCtrlL(TForm1 &f)
{
    QWidget *at = QApplication::focusWidget() && QApplication::focusWidget()->window() == &f
                      ? QApplication::focusWidget()
                      : static_cast<QWidget *>(f.Edit1);
    QTest::keyClick(at, Qt::Key_L, Qt::ControlModifier);
    return ListWindowOf(&f);
}

// Whether `w` becomes the window keys go to: the platform's window is
// active before the widgets learn of it.
bool BecomesActive(QWidget *w)
{
    return QTest::qWaitFor([w] { return QApplication::activeWindow() == w; }, 5000);
}

// Opens the list and waits until it is the active window.
TListWindow *OpenList(TForm1 &f)
{
    TListWindow *w = PressCtrlL(f);
    if (!w) {
        QTest::qFail("Ctrl+L opened no list window", __FILE__, __LINE__);
        return nullptr;
    }
    if (!BecomesActive(w))
        QTest::qFail("the list window never became active", __FILE__, __LINE__);
    return w;
}

// What the table shows in a column, top to bottom (the screenful).
QStringList Column(TListWindow &w, TListColumn column)
{
    QStringList cells;
    QAbstractItemModel *m = w.Table()->model();
    for (int r = 0; r < m->rowCount(); ++r)
        cells << m->data(m->index(r, int(column))).toString();
    return cells;
}

QString Names(TListWindow &w) { return Column(w, TListColumn::Name1).join(u','); }

// The name in the selected row, as the table shows it, or "(none)".
QString SelectedName(TListWindow &w)
{
    const QModelIndex current = w.Table()->currentIndex();
    if (!current.isValid() || !w.Table()->selectionModel()->isRowSelected(current.row(), QModelIndex()))
        return QStringLiteral("(none)");
    return w.Table()->model()->data(w.Table()->model()->index(current.row(), int(TListColumn::Name1))).toString();
}

// The list once every pass has ended and its news is taken.
bool Settled(TListWindow &w) { return !w.Records().Searching() && !w.Count()->text().isEmpty(); }

QString Announced(QWidget *window)
{
    auto *a = window->findChild<QWidget *>(QStringLiteral("Announcement"));
    QAccessibleInterface *n = a ? QAccessible::queryAccessibleInterface(a) : nullptr;
    return n ? n->text(QAccessible::Name) : QString();
}

void TypeFilter(TListWindow &w, const QString &text)
{
    w.Filter()->selectAll();
    QTest::keyClick(w.Filter(), Qt::Key_Backspace);
    TypeText(w.Filter(), text);
}


void ReplaceByRename(const std::string &path, const std::vector<Person> &people)
{
    WritePeople(path + ".new", people);
    QCOMPARE(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

// Names P000 ... for a list longer than a screenful.
std::vector<Person> Numbered(int n)
{
    std::vector<Person> people;
    for (int i = 0; i < n; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "P%03d", i);
        people.push_back({name, "Num", uint8_t(i % 100), uint8_t(i % 2)});
    }
    return people;
}

// Which way the sort arrow in a header's section points, as painted: the
// arrow's top row of dark pixels is its tip when it points up.
QString ArrowDrawn(QHeaderView *header, int section)
{
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section);
    int top = -1, topWidth = 0, bottomWidth = 0;
    for (int y = 0; y < image.height(); ++y) {
        int width = 0;
        for (int x = right - 18; x < right - 2; ++x)
            width += qGray(image.pixel(x, y)) < 128;
        if (width == 0)
            continue;
        if (top < 0)
            top = y, topWidth = width;
        bottomWidth = width;
    }
    if (top < 0 || topWidth == bottomWidth)
        return QStringLiteral("none");
    return topWidth < bottomWidth ? QStringLiteral("up") : QStringLiteral("down");
}

} // namespace

class ListWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { InstallAccessibility(); }
    void ctrlLOpensRaisesOneAndClosesWithTheMainWindow();
    void filterNarrowsAndCounts();
    void enterShowsTheRecordInTheMainWindow();
    void followsOtherProgramsChangesWithTheSelection();
    void rowsPastTheEndOfACutFileAreNoError();
    void aReadErrorIsToldOnce();
    void sortsByHeaderClickAndByKey();
    void keyboardGoesOverTheWholeList();
    void escapeClearsThenCloses();
    void listenerHearsTheRowAndTheCount();
    void theFilterStaysPutAsTheCountChanges();
};

void ListWindowTest::ctrlLOpensRaisesOneAndClosesWithTheMainWindow()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    QVERIFY(!ListWindowOf(f.get()));
    QPointer<TListWindow> w = OpenList(*f);
    QVERIFY(w);
    QVERIFY(w->isWindow() && w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("List of dings.dat - %1").arg(ApplicationTitleText()));
    QTRY_VERIFY_WITH_TIMEOUT(w->Filter()->hasFocus(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Names(*w), QStringLiteral("Clara,Bernd,Anna,\u00C4rne,Dora"), 5000);
    // The columns and their headers.
    QStringList headers;
    for (int c = 0; c < ListColumnCount; ++c)
        headers << w->Table()->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers, QStringList({"Position", "First name", "Second name", "Age", "Gender"}));

    // Again from the main window: the same window, raised and active.
    f->activateWindow();
    QVERIFY(BecomesActive(f.get()));
    QCOMPARE(PressCtrlL(*f), w.data());
    QVERIFY(BecomesActive(w));
    QCOMPARE(f->findChildren<TListWindow *>().size(), 1);

    f->close();
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 5000);
}

void ListWindowTest::filterNarrowsAndCounts()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    struct Case {
        QString typed;
        QString names;
        QString count;
    };
    const Case cases[] = {
        {"mull", "Bernd", "1 of 5 records"},      // ü typed plain
        {"strasse", "Clara", "1 of 5 records"},   // ß as ss
        {"BERG", "Anna,Dora", "2 of 5 records"},  // case dropped, file order
        {"arne", "\u00C4rne", "1 of 5 records"},  // a mark on a capital
        {"zz", "", "0 of 5 records"},
        {"", "Clara,Bernd,Anna,\u00C4rne,Dora", "5 of 5 records"},
    };
    for (const Case &c : cases) {
        TypeFilter(*w, c.typed);
        QTRY_VERIFY2_WITH_TIMEOUT(Settled(*w) && Names(*w) == c.names, qPrintable(c.typed + ": " + Names(*w)), 5000);
        QVERIFY2(w->Count()->text().contains(c.count), qPrintable(c.typed + ": " + w->Count()->text()));
    }
}

void ListWindowTest::enterShowsTheRecordInTheMainWindow()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    // Typing in the main window that showing another record drops.
    QTest::keyClick(f->Edit1, Qt::Key_E, Qt::ControlModifier);
    QVERIFY(!f->Edit1->ReadOnly());
    TypeText(f->Edit1, QStringLiteral("xyz"));
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    TypeFilter(*w, QStringLiteral("dora"));
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Names(*w) == QStringLiteral("Dora"), 5000);
    QTest::keyClick(w->Filter(), Qt::Key_Tab);
    QVERIFY(w->Table()->hasFocus());
    QTRY_COMPARE_WITH_TIMEOUT(SelectedName(*w), QStringLiteral("Dora"), 5000);
    QTest::keyClick(w->Table(), Qt::Key_Return);
    QCOMPARE(CurrentPos, 4);
    QCOMPARE(f->Edit1->Text(), TText(u"Dora"));
    QVERIFY(f->Edit1->ReadOnly()); // shown as a move shows it: safety on again
    QCOMPARE(NoticeShown(f->Edit1), QStringLiteral("Ihre Änderungen wurden verworfen."));
    QVERIFY(w->isVisible());

    // A double click on another row.
    TypeFilter(*w, QString());
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Column(*w, TListColumn::Name1).size() == 5, 5000);
    QWidget *cells = w->Table()->viewport();
    const QRect second = w->Table()->visualRect(w->Table()->model()->index(1, 1));
    // A double click is a click and then the second press, as the
    // platform reports it.
    QTest::mouseClick(cells, Qt::LeftButton, Qt::NoModifier, second.center());
    QTest::mouseDClick(cells, Qt::LeftButton, Qt::NoModifier, second.center());
    QCOMPARE(CurrentPos, 1);
    QCOMPARE(f->Edit1->Text(), TText(u"Bernd"));
    QVERIFY(w->isVisible());
}

void ListWindowTest::followsOtherProgramsChangesWithTheSelection()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    BoxWatcher boxes;
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Column(*w, TListColumn::Name1).size() == 5, 5000);
    w->Table()->setFocus();
    QTest::keyClick(w->Table(), Qt::Key_End);
    QCOMPARE(SelectedName(*w), QStringLiteral("Dora"));

    std::vector<Person> now = People;
    struct Step {
        const char *what;
        std::function<void()> change;
        QString names;
        QString selected;
    };
    const Step steps[] = {
        {"written over", [&] { WriteAsAnotherProgram("dings.dat", 4 * RecordSize, RecordBytes({{"Doris", "Berg", 50, 1}})); },
         "Clara,Bernd,Anna,\u00C4rne,Doris", "Doris"},
        {"appended", [&] { AppendAsAnotherProgram("dings.dat", {{"Fritz", "Abel", 9, 0}}); },
         "Clara,Bernd,Anna,\u00C4rne,Doris,Fritz", "Doris"},
        {"a record before the selection removed", [&] {
             WritePeople("dings.dat", {People[0], People[2], People[3], {"Doris", "Berg", 50, 1}, {"Fritz", "Abel", 9, 0}});
         }, "Clara,Anna,\u00C4rne,Doris,Fritz", "Doris"},
        {"replaced by a rename", [&] {
             ReplaceByRename("dings.dat", {{"Gus", "Ohm", 1, 0}, {"Hanna", "Ohm", 2, 1}, {"Ida", "Ohm", 3, 1},
                                           {"Jon", "Ohm", 4, 0}, {"Kai", "Ohm", 5, 0}});
         }, "Gus,Hanna,Ida,Jon,Kai", "Jon"},
    };
    for (const Step &s : steps) {
        s.change();
        QTRY_VERIFY2_WITH_TIMEOUT(Settled(*w) && Names(*w) == s.names, qPrintable(QString(s.what) + ": " + Names(*w)),
                                  5000);
        QVERIFY2(SelectedName(*w) == s.selected, qPrintable(QString(s.what) + ": " + SelectedName(*w)));
    }

    // While a filter holds: the change is taken in by the filter too.
    TypeFilter(*w, QStringLiteral("a"));
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Names(*w) == QStringLiteral("Hanna,Ida,Kai"), 5000);
    AppendAsAnotherProgram("dings.dat", {{"Lara", "Ohm", 6, 1}, {"Max", "Ohm", 7, 0}});
    QTRY_VERIFY2_WITH_TIMEOUT(Settled(*w) && Names(*w) == QStringLiteral("Hanna,Ida,Kai,Lara,Max"),
                              qPrintable(Names(*w)), 5000);
    // A change is no error: a row read while another program wrote it is
    // read again with the change.
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.isEmpty() ? QString() : boxes.seen.first().text));
}

// Rows painted after another program cut the file, before the watch has
// told of it, lie past its end for a moment: no error, and the rows follow.
void ListWindowTest::rowsPastTheEndOfACutFileAreNoError()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Numbered(300));
    auto f = StartWindow();
    BoxWatcher boxes;
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && w->Model().Rows() == 300, 5000);
    QCOMPARE(::truncate("dings.dat", 10 * RecordSize), 0);
    w->Bar()->setValue(200);
    w->Table()->viewport()->repaint();
    QTRY_VERIFY2_WITH_TIMEOUT(w->Model().Rows() == 10 && Column(*w, TListColumn::Name1).first() == QStringLiteral("P000"),
                              qPrintable(Names(*w)), 5000);
    QCoreApplication::processEvents();
    QVERIFY2(boxes.seen.isEmpty(), qPrintable(boxes.seen.isEmpty() ? QString() : boxes.seen.first().text));
}

// A row that cannot be read: one box for the error, however many rows and
// repaints meet it, and the rows back once the file can be read again.
void ListWindowTest::aReadErrorIsToldOnce()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Numbered(300));
    auto f = StartWindow();
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && w->Model().Rows() == 300, 5000);
    {
        BoxWatcher boxes;
        FileSystemCalls.pread = [](int, void *, size_t, off_t) -> ssize_t {
            errno = EIO;
            return -1;
        };
        for (int top : {200, 100, 250}) {
            w->Bar()->setValue(top);
            w->Table()->viewport()->repaint();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.seen.isEmpty(), 5000);
        FileSystemCalls = RealFileSystemCalls;
        QCoreApplication::processEvents();
        QVERIFY_EMPTY(OneErrorBox(boxes, WithFullStop(QString::fromStdString(IoErrorMessage(IoCodeFromErrno(EIO))))));
    }
    w->FileChanged();
    w->Bar()->setValue(100);
    QTRY_COMPARE_WITH_TIMEOUT(Column(*w, TListColumn::Name1).first(), QStringLiteral("P100"), 5000);
}

void ListWindowTest::sortsByHeaderClickAndByKey()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Column(*w, TListColumn::Name1).size() == 5, 5000);
    QHeaderView *header = w->Table()->horizontalHeader();
    QVERIFY(header->isSortIndicatorShown());
    const auto clickHeader = [&](TListColumn c) {
        const int x = header->sectionViewportPosition(int(c)) + header->sectionSize(int(c)) / 2;
        QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(x, header->height() / 2));
    };
    const auto pressKey = [&](int key) { QTest::keyClick(w->Filter(), Qt::Key(key), Qt::ControlModifier); };
    struct Step {
        const char *what;
        std::function<void()> act;
        TListColumn column;
        QString shown; // the sorted column's cells, top to bottom
        Qt::SortOrder order;
    };
    const Step steps[] = {
        // Folded: Ä sorts as A, beside Anna, not after every plain letter.
        {"first name by its header", [&] { clickHeader(TListColumn::Name1); }, TListColumn::Name1,
         "Anna,\u00C4rne,Bernd,Clara,Dora", Qt::AscendingOrder},
        {"its header again", [&] { clickHeader(TListColumn::Name1); }, TListColumn::Name1,
         "Dora,Clara,Bernd,\u00C4rne,Anna", Qt::DescendingOrder},
        // Ties in file order, ascending and descending alike.
        {"second name by Ctrl+3", [&] { pressKey(Qt::Key_3); }, TListColumn::Name1, "\u00C4rne,Anna,Dora,Bernd,Clara",
         Qt::AscendingOrder},
        {"Ctrl+3 again", [&] { pressKey(Qt::Key_3); }, TListColumn::Name1, "Clara,Bernd,Anna,Dora,\u00C4rne",
         Qt::DescendingOrder},
        {"age by Ctrl+4", [&] { pressKey(Qt::Key_4); }, TListColumn::Age, "7,18,34,50,51", Qt::AscendingOrder},
        {"position by Ctrl+1", [&] { pressKey(Qt::Key_1); }, TListColumn::Name1, "Clara,Bernd,Anna,\u00C4rne,Dora",
         Qt::AscendingOrder},
    };
    const int sections[] = {1, 1, 2, 2, 3, 0};
    int i = 0;
    for (const Step &s : steps) {
        s.act();
        QTRY_VERIFY2_WITH_TIMEOUT(Settled(*w) && Column(*w, s.column).join(u',') == s.shown,
                                  qPrintable(QString(s.what) + ": " + Column(*w, s.column).join(u',')), 5000);
        QVERIFY2(header->sortIndicatorSection() == sections[i] && header->sortIndicatorOrder() == s.order, s.what);
        // Read as the values go: up for ascending, as the Win32 front end
        // shows it.
        QCOMPARE(ArrowDrawn(header, sections[i]),
                 s.order == Qt::AscendingOrder ? QStringLiteral("up") : QStringLiteral("down"));
        ++i;
    }
    // The file is as it was: the sort is a view.
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(People));
}

void ListWindowTest::keyboardGoesOverTheWholeList()
{
    TempWorkDir dir;
    const int n = 300;
    WritePeople("dings.dat", Numbered(n));
    auto f = StartWindow();
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && w->Model().Rows() == n, 5000);
    // The table holds one screenful, not the list.
    const int page = w->Model().Page();
    QVERIFY(page > 3 && page < 100);
    QCOMPARE(w->Table()->model()->rowCount(), page);
    QCOMPARE(w->Bar()->maximum(), n - page);
    QCOMPARE(w->Bar()->pageStep(), page);

    QTest::keyClick(w->Filter(), Qt::Key_Tab);
    QVERIFY(w->Table()->hasFocus());
    struct Step {
        int key;
        int selected;
    };
    const Step steps[] = {
        {Qt::Key_Down, 1},
        {Qt::Key_End, n - 1},
        {Qt::Key_Up, n - 2},
        {Qt::Key_Home, 0},
        {Qt::Key_PageDown, page - 1},
        {Qt::Key_PageDown, 2 * (page - 1)},
        {Qt::Key_PageUp, page - 1},
        {Qt::Key_Up, page - 2},
    };
    for (const Step &s : steps) {
        QTest::keyClick(w->Table(), Qt::Key(s.key));
        const QString expected = QStringLiteral("P%1").arg(s.selected, 3, 10, QChar(u'0'));
        QVERIFY2(SelectedName(*w) == expected, qPrintable(QString::number(s.key, 16) + ": " + SelectedName(*w)));
        QCOMPARE(w->Records().SelectedRow(), int64_t(s.selected));
        QCOMPARE(w->Bar()->value(), int(w->Model().Top()));
    }
    // To a screen reader, the table is the whole list, its rows placed in it.
    QTest::keyClick(w->Table(), Qt::Key_End);
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(w->Table());
    QCOMPARE(table->tableInterface()->rowCount(), n);
    QAccessibleInterface *focused = table->focusChild();
    QVERIFY(focused && focused->tableCellInterface());
    QCOMPARE(focused->tableCellInterface()->rowIndex(), n - 1);
    // The position, numbered as the summary line numbers it.
    QCOMPARE(focused->tableCellInterface()->columnIndex(), 0);
    QCOMPARE(focused->text(QAccessible::Name), QString::number(n - 1));
    QCOMPARE(table->tableInterface()->cellAt(150, 1)->text(QAccessible::Name), QStringLiteral("P150"));
    QCOMPARE(table->tableInterface()->selectedRows(), QList<int>{n - 1});
    // Its children are the headers and the rows on the screen.
    QCOMPARE(table->childCount(), (page + 1) * ListColumnCount);
    QCOMPARE(table->child(1)->text(QAccessible::Name), QStringLiteral("First name"));
    QCOMPARE(table->indexOfChild(focused), page * ListColumnCount + focused->tableCellInterface()->columnIndex());

    QTest::keyClick(w->Table(), Qt::Key_Tab);
    QVERIFY(w->Filter()->hasFocus());

    // The scroll bar moves the screenful; the selection stays on its record.
    w->Bar()->setValue(200);
    QCOMPARE(Column(*w, TListColumn::Name1).first(), QStringLiteral("P200"));
    QCOMPARE(SelectedName(*w), QStringLiteral("(none)"));
    w->Bar()->setValue(w->Bar()->maximum());
    QCOMPARE(SelectedName(*w), QStringLiteral("P%1").arg(n - 1));
}

void ListWindowTest::escapeClearsThenCloses()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    QPointer<TListWindow> w = OpenList(*f);
    QVERIFY(w);
    TypeFilter(*w, QStringLiteral("berg"));
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Names(*w) == QStringLiteral("Anna,Dora"), 5000);
    // From the table as from the filter.
    QTest::keyClick(w->Filter(), Qt::Key_Tab);
    QTest::keyClick(w->Table(), Qt::Key_Escape);
    QVERIFY(w->isVisible());
    QCOMPARE(w->Filter()->text(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Names(*w) == QStringLiteral("Clara,Bernd,Anna,\u00C4rne,Dora"), 5000);
    QTest::keyClick(w->Table(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!w || !w->isVisible(), 5000);
    QVERIFY(f->isVisible());
    // Ctrl+L opens a new one.
    f->activateWindow();
    QVERIFY(BecomesActive(f.get()));
    TListWindow *again = OpenList(*f);
    QVERIFY(again && again != w.data());
}

void ListWindowTest::listenerHearsTheRowAndTheCount()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    TypeFilter(*w, QStringLiteral("berg"));
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && Announced(w).contains(QStringLiteral("2 of 5 records")), 5000);
    QTest::keyClick(w->Filter(), Qt::Key_Tab);
    QTest::keyClick(w->Table(), Qt::Key_Down);
    QCOMPARE(SelectedName(*w), QStringLiteral("Dora"));
    // The reader reads the focused row's cells itself: they carry the
    // gender as said and the row's place, and nothing else says the row
    // again (the last announcement is still the count).
    QAccessibleInterface *table = QAccessible::queryAccessibleInterface(w->Table());
    QAccessibleInterface *focused = table->focusChild();
    QVERIFY(focused && focused->tableCellInterface());
    QStringList row;
    for (int c = 0; c < ListColumnCount; ++c)
        row << table->tableInterface()->cellAt(focused->tableCellInterface()->rowIndex(), c)->text(QAccessible::Name);
    QCOMPARE(row, QStringList({"4", "Dora", "Berg", "50", "female, row 2 of 2"}));
    QCoreApplication::processEvents();
    QCOMPARE(Announced(w), QStringLiteral("2 of 5 records"));
    // A sort is heard with the count once it has settled, as the arrow shows it.
    const struct {
        int key;
        QString heard;
    } sorts[] = {{Qt::Key_3, "2 of 5 records, sorted by second name, ascending"},
                 {Qt::Key_3, "2 of 5 records, sorted by second name, descending"},
                 {Qt::Key_1, "2 of 5 records, in file order"}};
    for (const auto &s : sorts) {
        QTest::keyClick(w->Table(), Qt::Key(s.key), Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(Announced(w), s.heard, 5000);
    }
    // The count is the window's status bar, read again on request; a
    // reader looks for it in the window's frame.
    QCOMPARE(QAccessible::queryAccessibleInterface(w)->role(), QAccessible::Window);
    QAccessibleInterface *count = QAccessible::queryAccessibleInterface(w->Count());
    QCOMPARE(count->role(), QAccessible::StatusBar);
    QCOMPARE(count->text(QAccessible::Name), QStringLiteral("2 of 5 records"));
    // The table is a table to a screen reader, with its column headers.
    QVERIFY(table && table->tableInterface());
    QCOMPARE(table->role(), QAccessible::Table);
    QAccessibleInterface *header = table->tableInterface()->cellAt(0, 1);
    QVERIFY(header && header->tableCellInterface());
    const QList<QAccessibleInterface *> headers = header->tableCellInterface()->columnHeaderCells();
    QVERIFY(!headers.isEmpty());
    QCOMPARE(headers.first()->text(QAccessible::Name), QStringLiteral("First name"));
}

// The count's text grows and shrinks as the rows are found (the numbers,
// the searching sign); the field being typed in keeps its place and size.
void ListWindowTest::theFilterStaysPutAsTheCountChanges()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Numbered(300));
    auto f = StartWindow();
    TListWindow *w = OpenList(*f);
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && w->Model().Rows() == 300, 5000);
    w->layout()->activate();
    const QRect field = w->Filter()->geometry();
    const auto counted = [&](const QString &count) {
        w->layout()->activate();
        QVERIFY2(w->Filter()->geometry() == field, qPrintable(count));
        // The count shows whole.
        QVERIFY2(w->Count()->width() >= w->Count()->sizeHint().width(), qPrintable(count));
    };
    TypeFilter(*w, QStringLiteral("zz"));
    QTRY_VERIFY_WITH_TIMEOUT(Settled(*w) && w->Model().Rows() == 0, 5000);
    counted(w->Count()->text());
    // The longest a count gets: the largest list, still searching.
    w->Count()->setText(QStringLiteral("10000000 of 10000000 records, searching\u2026"));
    counted(w->Count()->text());
}

QTEST_MAIN(ListWindowTest)
#include "test_list_window.moc"
