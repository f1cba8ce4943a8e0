// Ctrl+F's find bar by keyboard on the offscreen platform: it opens, typing
// narrows, F3 and Shift+F3 step on and back round the file's end, Escape
// closes it and gives the focus back, and the designed controls stay where
// the design puts them.
#include "TestSupport.h"
#include "uForm.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace {

const std::vector<Person> People = {{"Anna", "Berg", 34, 1},
                                    {"Bernd", "M\xFCller", 51, 0},
                                    {"Clara", "Stra\xDF" "er", 18, 1},
                                    {"Dora", "Berg", 50, 1}};

QLineEdit *Field(TForm1 &f) { return f.findChild<QLineEdit *>(QStringLiteral("FindField")); }
QString Notice(TForm1 &f) { return f.findChild<QLabel *>(QStringLiteral("FindNotice"))->text(); }

// Where each designed control stands, and its size but for the labels',
// which size themselves to what they show.
QList<QRect> DesignedGeometry(TForm1 &f)
{
    QList<QRect> g;
    for (const TDesignedControl &c : Form1Controls())
        std::visit(
            [&](auto slot) {
                QWidget *w = f.*slot;
                g << (qobject_cast<QLabel *>(w) ? QRect(w->pos(), QSize()) : w->geometry());
            },
            c.slot);
    return g;
}

} // namespace

class FindBarTest : public QObject {
    Q_OBJECT

private slots:
    void byKeyboard();
    void aFoundRecordIsShownAsAMoveShowsIt();
    void commandKeysWorkInTheFindField();
};

void FindBarTest::byKeyboard()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    const QList<QRect> designed = DesignedGeometry(*f);
    QLineEdit *field = Field(*f);
    QVERIFY(field);
    QVERIFY(!field->isVisible());
    QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QStringLiteral("Find"));

    f->Edit2->setFocus();
    QTest::keyClick(f->Edit2, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(field->isVisible());
    QVERIFY(field->hasFocus());
    QCOMPARE(DesignedGeometry(*f), designed);
    // Below the bottom row of buttons, inside the client area.
    const QRect bar = field->parentWidget()->geometry();
    QVERIFY(bar.top() > 353 && bar.bottom() < 441);

    struct Step {
        const char *what;
        std::function<void()> keys;
        int32_t pos;
        QString notice;
    };
    const Step steps[] = {
        {"typing narrows", [&] { TypeText(field, QStringLiteral("ber")); }, 0, {}},
        {"an umlaut typed plain", [&] {
             field->clear();
             TypeText(field, QStringLiteral("MULLER"));
         }, 1, {}},
        {"typing on narrows further", [&] {
             field->clear();
             TypeText(field, QStringLiteral("berg"));
         }, 3, {}},
        {"Enter finds the next, round the end", [&] { QTest::keyClick(field, Qt::Key_Return); }, 0,
         QStringLiteral("Wrapped to the start.")},
        {"F3 finds the next", [&] { QTest::keyClick(field, Qt::Key_F3); }, 3, {}},
        {"Shift+F3 the previous", [&] { QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier); }, 0, {}},
        {"Shift+F3 round the start", [&] { QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier); }, 3,
         QStringLiteral("Wrapped to the end.")},
        {"sharp s typed as ss, each key's record shown", [&] {
             field->clear();
             for (QChar c : QStringLiteral("strasser")) {
                 TypeText(field, c);
                 QVERIFY(FindSettles(*f));
             }
         }, 2, {}},
        {"nothing found is said", [&] { TypeText(field, QStringLiteral("x")); }, 2,
         QStringLiteral("Nothing found for 'strasserx'.")},
    };
    for (const Step &s : steps) {
        s.keys();
        QVERIFY2(FindSettles(*f), s.what);
        QVERIFY2(CurrentPos == s.pos, s.what);
        QVERIFY2(Notice(*f) == s.notice, qPrintable(QString("%1: %2").arg(s.what, Notice(*f))));
    }
    QCOMPARE(f->Edit2->Text(), TText(u"Straßer"));
    QCOMPARE(DesignedGeometry(*f), designed);

    QTest::keyClick(field, Qt::Key_Escape);
    QVERIFY(!field->isVisible());
    QVERIFY(f->Edit2->hasFocus());
    QCOMPARE(DesignedGeometry(*f), designed);
}

// The buttons' keys work from the find field as from any other.
void FindBarTest::commandKeysWorkInTheFindField()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClick(Field(*f), Qt::Key_PageDown, Qt::ControlModifier);
    QCOMPARE(CurrentPos, 1);
    QTest::keyClick(Field(*f), Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(CurrentPos, 3);
    QVERIFY(Field(*f)->hasFocus());
}

void FindBarTest::aFoundRecordIsShownAsAMoveShowsIt()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    ClickOn(f->Button3); // editing
    TypeText(f->Edit1, QStringLiteral("x"));
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    // The record on show matches: it stays, typing and all.
    TypeText(Field(*f), QStringLiteral("ann"));
    QVERIFY(FindSettles(*f));
    QVERIFY(!f->CheckBox1->Checked());
    QCOMPARE(f->Edit1->Text(), TText(u"Annax"));
    Field(*f)->clear();
    TypeText(Field(*f), QStringLiteral("dora"));
    QVERIFY(FindSettles(*f));
    // Another record: safety on and the typing dropped, as a move does,
    // with the same notice.
    QCOMPARE(CurrentPos, 3);
    QVERIFY(f->CheckBox1->Checked());
    QCOMPARE(f->Edit1->Text(), TText(u"Dora"));
    QVERIFY(f->findChild<QLabel *>(QStringLiteral("PassingNotice"))->isVisible());
}

QTEST_MAIN(FindBarTest)
#include "test_find_bar.moc"
