// Ctrl+Z, Ctrl+Y and Ctrl+Shift+Z on the offscreen platform: they act on
// the file from every control but an editable text field, which keeps its
// own undo even where it has nothing to undo.
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>

namespace {

const std::vector<Person> Three = {{"Anna", "Berg", 34, 1}, {"Bernd", "Cole", 51, 0}, {"Clara", "Dorn", 18, 1}};

void Press(QWidget *w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
{
    w->setFocus();
    QTest::keyClick(w, key, mods);
}

} // namespace

class UndoTest : public QObject {
    Q_OBJECT

private slots:
    void keysUndoAndRedoFromEveryControlInSafetyMode();
    void editableFieldsKeepTheirOwnUndo();
};

void UndoTest::keysUndoAndRedoFromEveryControlInSafetyMode()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    BoxWatcher boxes; // "Ja" to the question
    auto f = StartWindow();
    const std::string three = ReadAll("dings.dat");
    ClickOn(f->Button7);
    ClickOn(f->Button10);
    QTRY_COMPARE(boxes.seen.size(), 1);
    const std::string two = ReadAll("dings.dat");
    QCOMPARE(two.size(), size_t(2 * 28));
    // Read-only fields, a button and the list all hand the keys on.
    for (QWidget *w : {static_cast<QWidget *>(f->Edit1), static_cast<QWidget *>(f->SpinEdit1),
                       static_cast<QWidget *>(f->Button7), static_cast<QWidget *>(f->Memo1)}) {
        Press(w, Qt::Key_Z);
        QCOMPARE(ReadAll("dings.dat"), three);
        QCOMPARE(f->Label1->text(), QStringLiteral("1: Bernd, Cole (51) m."));
        Press(w, Qt::Key_Y);
        QCOMPARE(ReadAll("dings.dat"), two);
        Press(w, Qt::Key_Z);
        Press(w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(ReadAll("dings.dat"), two);
    }
    QCOMPARE(boxes.seen.size(), 1); // and no error box
}

void UndoTest::editableFieldsKeepTheirOwnUndo()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    BoxWatcher boxes;
    auto f = StartWindow();
    ClickOn(f->Button7);
    ClickOn(f->Button10);
    QTRY_COMPARE(boxes.seen.size(), 1);
    const std::string two = ReadAll("dings.dat");
    ClickOn(f->Button3); // editing
    QVERIFY(!f->Edit1->isReadOnly());
    const QString name = f->Edit1->text();

    // The name field's typing is taken back; its history used up, it
    // takes the keys all the same.
    f->Edit1->setFocus();
    f->Edit1->end(false);
    QTest::keyClicks(f->Edit1, "x");
    QCOMPARE(f->Edit1->text(), name + "x");
    Press(f->Edit1, Qt::Key_Z);
    QVERIFY(f->Edit1->text() != name + "x");
    for (int i = 0; i < 10; ++i) {
        Press(f->Edit1, Qt::Key_Z);
        QVERIFY2(!f->Edit1->isReadOnly(), "z");
        Press(f->Edit1, Qt::Key_Y);
        QVERIFY2(!f->Edit1->isReadOnly(), "y");
        Press(f->Edit1, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    }
    QCOMPARE(ReadAll("dings.dat"), two);
    QVERIFY(!f->Edit1->isReadOnly());

    // The age field's own.
    const QString age = f->SpinEdit1->text();
    f->SpinEdit1->setFocus();
    QTest::keyClick(f->SpinEdit1, Qt::Key_End);
    QTest::keyClick(f->SpinEdit1, Qt::Key_Backspace);
    Press(f->SpinEdit1, Qt::Key_Z);
    QCOMPARE(f->SpinEdit1->text(), age);
    Press(f->SpinEdit1, Qt::Key_Z);
    QCOMPARE(ReadAll("dings.dat"), two);

    // The find field's own.
    Press(f->Edit1, Qt::Key_F);
    auto *find = f->findChild<QLineEdit *>(QStringLiteral("FindField"));
    QVERIFY(find);
    QTRY_COMPARE(f->focusWidget(), static_cast<QWidget *>(find));
    QTest::keyClicks(find, "q");
    Press(find, Qt::Key_Z);
    QCOMPARE(find->text(), QString());
    Press(find, Qt::Key_Z);
    QCOMPARE(ReadAll("dings.dat"), two);
    QTest::keyClick(find, Qt::Key_Escape);

    // Outside the fields, while editing, the removal is undone.
    ClickOn(f->Button3);
    QVERIFY(!f->Edit1->isReadOnly());
    Press(f->Button8, Qt::Key_Z);
    QCOMPARE(ReadAll("dings.dat").size(), size_t(3 * 28));
    QCOMPARE(boxes.seen.size(), 1);
}

QTEST_MAIN(UndoTest)
#include "test_undo.moc"
