// Changing the file through the window: "new", "apply" and "delete".
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<Person> Prefix(const std::vector<Person> &all, std::initializer_list<int> keep)
{
    std::vector<Person> out;
    for (int i : keep)
        out.push_back(all[size_t(i)]);
    return out;
}

} // namespace

class ChangesTest : public QObject {
    Q_OBJECT
private slots:
    void newAndApplyAppends();
    void editAndApplyOverwrites();
    void applyIgnoresEmptyFirstName();
    void applyTakesTheSpinFieldAsTheUserLeftIt();
    void applyNeverWritesPastTheEnd();
    void applyStoresOtherGenderBytesAsMale();
    void deleteRemovesAndShowsANeighbour_data();
    void deleteRemovesAndShowsANeighbour();
    void deleteAskedInGermanAndOnlyYesGoesOn();
    void deleteOnAnEmptyFileAndAfterNew();
    void deleteWithAnIncompleteTail();
    void deleteWithSafetyOffKeepsEditing();
    void writeFailureLeavesTheUserInput();
    void heldKeyNeverAnswersABox_data();
    void heldKeyNeverAnswersABox();
    void applyToReadOnlyFile();
    void changesInADirectoryThatTakesNoJournal();
    void refusedTypingIsOfferedBack_data();
    void refusedTypingIsOfferedBack();
    void droppedTypingIsShownInTheWindow();
    void fieldsDimmedWhileNoRecordIsOnShow();
};

void ChangesTest::newAndApplyAppends()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    auto f = StartWindow();
    ClickOn(f->Button7);
    f->SpinEdit1->SetValue(77);
    ClickOn(f->Button4); // new
    QCOMPARE(f->Label2->text(), QString("3"));
    QCOMPARE(f->Edit1->text(), QString());
    QCOMPARE(f->SpinEdit1->text(), QString("18"));
    QVERIFY(f->RadioButton1->isChecked());
    QCOMPARE(f->Label1->text(), QString("1: B, b (20) f.")); // still the record on show
    QVERIFY(!f->Edit1->isReadOnly() && f->Button5->isEnabled());

    TypeText(f->Edit1, QString::fromUtf8("Jürgen"));
    TypeText(f->Edit2, QString::fromUtf8("Weiß"));
    ClickOn(f->RadioButton2);
    ClickOn(f->Button5); // apply
    QCOMPARE(ReadAll("dings.dat"),
             RecordBytes({Five[0], Five[1], Five[2], {"J\xFCrgen", "Wei\xDF", 18, 1}}));
    QCOMPARE(CurrentPos, 3);
    QCOMPARE(f->Label2->text(), QString("3"));
    QCOMPARE(f->Label1->text(), QString::fromUtf8("3: Jürgen, Weiß (18) f."));
    QVERIFY(f->Edit1->isReadOnly() && f->CheckBox1->isChecked() && !f->Button5->isEnabled());
    QVERIFY(!f->Button7->isEnabled() && !f->Button9->isEnabled());
    QVERIFY(f->Button6->isEnabled() && f->Button8->isEnabled());
    QCOMPARE(f->Memo1->Lines.Count(), 4);
}

void ChangesTest::editAndApplyOverwrites()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    auto f = StartWindow();
    ClickOn(f->Button7);
    ClickOn(f->Button3); // edit
    f->Edit1->clear();
    TypeText(f->Edit1, "ABCDEFGHIJ"); // ten characters, stored whole
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], {"ABCDEFGHIJ", "b", 20, 1}, Five[2]}));
    QCOMPARE(CurrentPos, 1);
    QCOMPARE(f->Label1->text(), QString("1: ABCDEFGHIJ, b (20) f."));
}

void ChangesTest::applyIgnoresEmptyFirstName()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0}));
    auto f = StartWindow();
    ClickOn(f->Button4);
    TypeText(f->Edit2, "only two");
    BoxWatcher boxes;
    ClickOn(f->Button5);
    QCOMPARE(boxes.seen.size(), 0);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0})));
    QVERIFY(!f->Edit1->isReadOnly()); // still editing
    QCOMPARE(f->Label2->text(), QString("1"));
}

void ChangesTest::applyTakesTheSpinFieldAsTheUserLeftIt()
{
    TempWorkDir dir;
    auto f = StartWindow();
    ClickOn(f->Button4);
    TypeText(f->Edit1, "Old");
    f->SpinEdit1->SetText(QString());
    TypeText(f->SpinEdit1, "150");
    ClickOn(f->Button5); // the click takes the focus, and leaving clamps to 100
    ClickOn(f->Button4);
    TypeText(f->Edit1, "Empty");
    f->SpinEdit1->setFocus(); // the user empties the field, then clicks "apply"
    f->SpinEdit1->selectAll();
    QTest::keyClick(f->SpinEdit1, Qt::Key_Backspace);
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({{"Old", "", 100, 0}, {"Empty", "", 0, 0}}));
}

void ChangesTest::applyNeverWritesPastTheEnd()
{
    TempWorkDir dir;
    auto f = StartWindow(); // empty file: Label2 still shows its initial 2
    QCOMPARE(f->Label2->text(), QString("2"));
    ClickOn(f->Button3);
    TypeText(f->Edit1, "First");
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({{"First", "", 18, 0}}));
    QCOMPARE(CurrentPos, 0);
    QCOMPARE(f->Label1->text(), QString("0: First,  (18) m."));

    // Another program shortens the file while a new record is being typed.
    WritePeople("dings.dat", Five);
    ClickOn(f->Button9);
    ClickOn(f->Button4);
    QCOMPARE(f->Label2->text(), QString("5"));
    TypeText(f->Edit1, "Late");
    WritePeople("dings.dat", Prefix(Five, {0, 1}));
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1], {"Late", "", 18, 0}}));
    QCOMPARE(CurrentPos, 2);
    QCOMPARE(f->Label2->text(), QString("2"));
}

void ChangesTest::applyStoresOtherGenderBytesAsMale()
{
    TempWorkDir dir;
    WritePeople("dings.dat", {{"X", "Y", 200, 2}});
    auto f = StartWindow();
    ClickOn(f->Button3);
    ClickOn(f->Button5);
    // The spin field showed 100, and "male" was checked for the byte 2.
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({{"X", "Y", 100, 0}}));
}

void ChangesTest::deleteRemovesAndShowsANeighbour_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QList<int>>("left");
    QTest::addColumn<int>("shownPos");
    QTest::addColumn<QString>("label1");
    QTest::newRow("middle") << 5 << 2 << QList<int>{0, 1, 3, 4} << 1 << "1: B, b (20) f.";
    QTest::newRow("first") << 5 << 0 << QList<int>{1, 2, 3, 4} << 1 << "1: C, c (30) m.";
    QTest::newRow("first of two") << 2 << 0 << QList<int>{1} << 0 << "0: B, b (20) f.";
    QTest::newRow("last") << 5 << 4 << QList<int>{0, 1, 2, 3} << 3 << "3: D, d (40) f.";
    QTest::newRow("only") << 1 << 0 << QList<int>{} << 0 << "[error in pos]";
}

void ChangesTest::deleteRemovesAndShowsANeighbour()
{
    QFETCH(int, count);
    QFETCH(int, removed);
    QFETCH(QList<int>, left);
    QFETCH(int, shownPos);
    QFETCH(QString, label1);
    TempWorkDir dir;
    WritePeople("dings.dat", std::vector<Person>(Five.begin(), Five.begin() + count));
    auto f = StartWindow();
    for (int i = 0; i < removed; ++i)
        ClickOn(f->Button7);
    const QString fieldsBefore = f->Edit1->text();
    BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
    ClickOn(f->Button10);
    QCOMPARE(boxes.seen.size(), 1);
    std::vector<Person> expected;
    for (int i : left)
        expected.push_back(Five[size_t(i)]);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(expected));
    QCOMPARE(CurrentPos, shownPos);
    QCOMPARE(f->Label1->text(), label1);
    if (left.isEmpty()) { // nothing to show: the fields keep their last state
        QCOMPARE(f->Edit1->text(), fieldsBefore);
        QCOMPARE(f->Label2->text(), QString::number(removed));
    }
}

void ChangesTest::deleteAskedInGermanAndOnlyYesGoesOn()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    ClickOn(f->Button7);
    ClickOn(f->Button7);
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_N)}) {
        BoxWatcher boxes(BoxWatcher::PressKey(key));
        ClickOn(f->Button10);
        QCOMPARE(boxes.seen.size(), 1);
        const SeenBox &box = boxes.seen.first();
        QCOMPARE(box.title, QString::fromUtf8("Bestätigen"));
        QCOMPARE(box.text, QString("Wollen sie den Datensatz #2 wirklich entfernen??"));
        QCOMPARE(box.icon, QMessageBox::Question);
        QCOMPARE(box.buttons, (QStringList{"&Ja", "&Nein"}));
        QCOMPARE(box.defaultButton, QString("&Ja"));
        QCOMPARE(box.focusedButton, QString("&Ja"));
        QCOMPARE(ReadAll("dings.dat"), RecordBytes(Five));
        QCOMPARE(CurrentPos, 2);
    }
    {
        BoxWatcher boxes(BoxWatcher::PressKey(Qt::Key_Return));
        ClickOn(f->Button10);
        QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 1, 3, 4})));
    }
    {
        BoxWatcher boxes(BoxWatcher::PressKey(Qt::Key_J));
        ClickOn(f->Button10); // now at position 1
        QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 3, 4})));
    }
}

void ChangesTest::deleteOnAnEmptyFileAndAfterNew()
{
    TempWorkDir dir;
    auto f = StartWindow();
    {
        BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
        ClickOn(f->Button10);
        QCOMPARE(boxes.seen.first().text, QString("Wollen sie den Datensatz #0 wirklich entfernen??"));
        QCOMPARE(ReadAll("dings.dat"), std::string());
        QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    }
    // After "new" the record on show is removed, not the target of "new".
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    ClickOn(f->Button7);
    ClickOn(f->Button4);
    QCOMPARE(f->Label2->text(), QString("3"));
    BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
    ClickOn(f->Button10);
    QCOMPARE(boxes.seen.first().text, QString("Wollen sie den Datensatz #1 wirklich entfernen??"));
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 2})));
}

void ChangesTest::deleteWithAnIncompleteTail()
{
    TempWorkDir dir;
    WriteAll("dings.dat", RecordBytes(Prefix(Five, {0, 1, 2})) + "tail");
    auto f = StartWindow();
    BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
    ClickOn(f->Button10);
    QCOMPARE(boxes.seen.size(), 1); // the question only, no error
    // Only whole records move, and none is left twice.
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {1, 2})));
    QCOMPARE(f->Label1->text(), QString("1: C, c (30) m."));
}

void ChangesTest::deleteWithSafetyOffKeepsEditing()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    auto f = StartWindow();
    ClickOn(f->Button9);
    ClickOn(f->Button3);
    BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
    ClickOn(f->Button10);
    QVERIFY(!f->Edit1->isReadOnly() && !f->CheckBox1->isChecked());
    QCOMPARE(f->Edit1->text(), QString("B"));
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 1})));
}

void ChangesTest::writeFailureLeavesTheUserInput()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1}));
    auto f = StartWindow();
    ClickOn(f->Button4);
    TypeText(f->Edit1, "Full");
    // A disk that holds no more than the two records.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    limit.rlim_cur = 56;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    BoxWatcher boxes;
    ClickOn(f->Button5);
    setrlimit(RLIMIT_FSIZE, &old);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().text, QString("I/O-Fehler 112."));
    QCOMPARE(boxes.seen.first().title, ApplicationTitleText());
    QCOMPARE(CurrentPos, 2);
    QVERIFY(!f->Edit1->isReadOnly()); // still editing, with the user's input
    QCOMPARE(f->Edit1->text(), QString("Full"));
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 1})));

    ClickOn(f->Button5); // room again: the same input now lands
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1], {"Full", "", 18, 0}}));
}

void ChangesTest::heldKeyNeverAnswersABox_data()
{
    QTest::addColumn<bool>("question");
    QTest::newRow("the question of delete") << true;
    QTest::newRow("an error box") << false;
}

namespace {

// What a held key sends after its first press: repeats marked as such, and
// (from an X server) repeats as a release and a press at one time stamp.
void SendRepeats(QWidget *to, int key, ulong &time)
{
    const QString text = key == Qt::Key_Return ? "\r" : key == Qt::Key_Space ? " " : "j";
    for (int i = 0; i < 3; ++i) {
        QKeyEvent marked(QEvent::KeyPress, key, Qt::NoModifier, text, true);
        QApplication::sendEvent(to, &marked);
        ++time;
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        release.setTimestamp(time);
        QApplication::sendEvent(to, &release);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        press.setTimestamp(time);
        QApplication::sendEvent(to, &press);
    }
}

} // namespace

void ChangesTest::heldKeyNeverAnswersABox()
{
    // Return or Space held on a focused button: its repeats and its release
    // reach the box that the first press opened. The box must stay up until
    // a key pressed while it is up answers it, and the button must not be
    // clicked again by the same key.
    QFETCH(bool, question);
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    TButton *held = question ? f->Button10 : f->Button7;
    if (!question)
        QCOMPARE(unlink("dings.dat"), 0);
    ulong time = 1000;
    bool stayedUp = false;
    BoxWatcher boxes([&](QMessageBox *box) {
        QWidget *focus = QApplication::focusWidget();
        for (int key : {int(Qt::Key_Return), int(Qt::Key_Space), int(Qt::Key_J)})
            SendRepeats(focus, key, time);
        QKeyEvent altJ(QEvent::KeyPress, Qt::Key_J, Qt::AltModifier, "j", true);
        QApplication::sendEvent(focus, &altJ);
        for (int key : {int(Qt::Key_Space), int(Qt::Key_J)}) { // let go, at last
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, " ");
            release.setTimestamp(++time);
            QApplication::sendEvent(focus, &release);
        }
        QApplication::processEvents(); // an animated click lands here
        stayedUp = box->isVisible() && QApplication::activeModalWidget() == box;
        QTest::keyClick(focus, Qt::Key_Escape); // a key of its own answers it
        return true;
    });
    held->setFocus();
    QKeyEvent first(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
    first.setTimestamp(time);
    QApplication::sendEvent(held, &first);
    QVERIFY(stayedUp);
    SendRepeats(held, Qt::Key_Return, time); // still held after the box
    QCOMPARE(boxes.seen.size(), 1);
    if (question)
        QCOMPARE(ReadAll("dings.dat"), RecordBytes(Five));
}

void ChangesTest::applyToReadOnlyFile()
{
    REQUIRE_REAL_PERMISSIONS();
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1}));
    auto f = StartWindow();
    ClickOn(f->Button7);
    ClickOn(f->Button3);
    TypeText(f->Edit1, "x");
    QCOMPARE(chmod("dings.dat", 0444), 0);
    {
        BoxWatcher boxes;
        ClickOn(f->Button5);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().text, QString("Dateizugriff verweigert."));
    }
    QVERIFY(!f->Edit1->isReadOnly());
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 1})));
    {
        BoxWatcher answers; // "&Ja" to the question, then OK to the error
        ClickOn(f->Button10);
        QCOMPARE(answers.seen.size(), 2);
        QCOMPARE(answers.seen.last().text, QString("Dateizugriff verweigert."));
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Prefix(Five, {0, 1})));
    QCOMPARE(CurrentPos, 1);
}

void ChangesTest::changesInADirectoryThatTakesNoJournal()
{
    // No write access to the directory, but to the file: "apply" and
    // "delete" change it in place, as before there was a journal.
    REQUIRE_REAL_PERMISSIONS();
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    QCOMPARE(chmod(".", 0555), 0);
    auto f = StartWindow();
    BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
    ClickOn(f->Button7);
    ClickOn(f->Button3);
    f->Edit1->SetText("X");
    ClickOn(f->Button5);
    ClickOn(f->Button8);
    ClickOn(f->Button10);
    QCOMPARE(boxes.seen.size(), 1); // the question, and no error
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({{"X", "b", 20, 1}, Five[2]}));
    QCOMPARE(access(DataFile.JournalName().c_str(), F_OK), -1);
}

QTEST_MAIN(ChangesTest)
#include "test_changes.moc"

// "apply" refused because another program changed the record: the box
// names the typing and offers it back; Return and Escape put it back into
// the fields, since that writes nothing.
void ChangesTest::refusedTypingIsOfferedBack_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button"); // clicked instead of a key
    QTest::addColumn<std::string>("after");
    QTest::addColumn<bool>("editing");
    const std::string changed = RecordBytes({Five[0], {"Other", "o", 9, 0}, Five[2]});
    QTest::newRow("Return") << int(Qt::Key_Return) << "" << changed << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << "" << changed << true;
    QTest::newRow("added") << 0 << QString::fromUtf8("Als neuen Datensatz anfügen")
                           << changed + RecordBytes({{"Mine", "b", 20, 1}}) << false;
    QTest::newRow("dropped") << 0 << "Verwerfen" << changed << false;
}

void ChangesTest::refusedTypingIsOfferedBack()
{
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(std::string, after);
    QFETCH(bool, editing);
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    auto f = StartWindow();
    ClickOn(f->Button7);
    ClickOn(f->Button3);
    f->Edit1->SetText(QStringLiteral("Mine"));
    WritePeople("dings.dat", {Five[0], {"Other", "o", 9, 0}, Five[2]});
    QStringList buttons;
    BoxWatcher boxes([&](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            buttons << b->text();
        if (key)
            return BoxWatcher::PressKey(key)(box);
        return BoxWatcher::ClickButton(button)(box);
    });
    ClickOn(f->Button5);
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.seen[0].title, ApplicationTitleText());
    QVERIFY2(boxes.seen[0].text.contains(QStringLiteral("\n\nIhre Eingabe: Mine, b (20) f\n\n")),
             qPrintable(boxes.seen[0].text));
    QCOMPARE(buttons, (QStringList{"In die Felder", QString::fromUtf8("Als neuen Datensatz anfügen"), "Verwerfen"}));
    QCOMPARE(ReadAll("dings.dat"), after);
    QCOMPARE(!f->CheckBox1->isChecked(), editing);
    if (editing) { // over the record now on show, which "apply" writes over
        QCOMPARE(f->Label1->text(), QString("1: Other, o (9) m."));
        QCOMPARE(f->Edit1->text(), QString("Mine"));
        QCOMPARE(f->Edit2->text(), QString("b"));
        QVERIFY(f->RadioButton2->isChecked());
        ClickOn(f->Button5);
        QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], {"Mine", "b", 20, 1}, Five[2]}));
    }
}

// A move while editing drops the typing, as it always has; a sighted user
// sees a notice say so, which goes away by itself.
void ChangesTest::droppedTypingIsShownInTheWindow()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Prefix(Five, {0, 1, 2}));
    auto f = StartWindow();
    auto notice = [&] { return f->findChild<QLabel *>(QStringLiteral("PassingNotice")); };
    ClickOn(f->Button3);
    ClickOn(f->Button7); // nothing typed: nothing dropped
    QVERIFY(!notice() || !notice()->isVisible());
    ClickOn(f->Button3);
    TypeText(f->Edit1, QStringLiteral("x"));
    ClickOn(f->Button7);
    QVERIFY(notice() && notice()->isVisible());
    QCOMPARE(notice()->text(), QString::fromUtf8("Ihre Änderungen wurden verworfen."));
    // Below the gender group, above the bottom row: it covers no control.
    for (QWidget *control : {static_cast<QWidget *>(f->RadioGroup1), static_cast<QWidget *>(f->Button8),
                             static_cast<QWidget *>(f->Label1)})
        QVERIFY(!notice()->geometry().intersects(control->geometry()));
    QTRY_VERIFY_WITH_TIMEOUT(!notice()->isVisible(), 15000);
}

// After the last record is deleted the fields still hold its names; they
// are dimmed until a record is on show again, or the user edits them.
void ChangesTest::fieldsDimmedWhileNoRecordIsOnShow()
{
    TempWorkDir dir;
    WritePeople("dings.dat", {Five[0]});
    auto f = StartWindow();
    const QColor normal = f->Edit1->palette().color(QPalette::Active, QPalette::Text);
    auto dimmed = [&] {
        const QColor text = f->Edit1->palette().color(QPalette::Active, QPalette::Text);
        const bool all = f->Edit1->Dimmed() && f->Edit2->Dimmed() && f->SpinEdit1->Dimmed();
        return all && text != normal && text == f->palette().color(QPalette::Disabled, QPalette::Text);
    };
    QVERIFY(!dimmed());
    BoxWatcher boxes; // "Ja"
    ClickOn(f->Button10);
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(f->Edit1->text(), QString("A"));
    QVERIFY(dimmed());
    ClickOn(f->Button3); // editing: what is typed is the user's own
    QVERIFY(!f->Edit1->Dimmed());
    QCOMPARE(f->Edit1->palette().color(QPalette::Active, QPalette::Text), normal);
    ClickOn(f->CheckBox1);
    QVERIFY(dimmed());
    WritePeople("dings.dat", {Five[1]});
    ClickOn(f->Button1);
    QCOMPARE(f->Label1->text(), QString("0: B, b (20) f."));
    QVERIFY(!f->Edit1->Dimmed());
}
