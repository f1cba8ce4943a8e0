// What a screen reader gets from the window, on the offscreen platform:
// answers to text questions (the end of the text included, which froze Qt
// 6.4's own line edit), one attribute run per field, what is said after each
// action, and Tab entering the gender group at the checked button.
#include "Accessibility.h"
#include "TestSupport.h"
#include "uForm.h"

#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// The names are Windows-1252 bytes. An escape such as \xFC takes in every hex digit that follows;
// "rr" ends it here, but a name with a letter from a to f next would need its literal split.
const std::vector<Person> Three = {
    {"Anna", "Berg", 34, 1}, {"Bernd", "Cole", 51, 0}, {"Clara", "D\xFCrr", 18, 1}};

// Every notification the window shows, read as a screen reader reads it
// when told that it appeared. (The offscreen platform has no accessibility
// bridge to tell; the bridge's event comes from the same show.)
class Listener : public QObject {
public:
    // Installed on the application, the filter sees the events of all objects, those of a window
    // built later included. Qt drops it when the listener is destroyed.
    Listener() { qApp->installEventFilter(this); }

    // What was said since the last call, once the action's events are done;
    // a window a box left inactive is active again first, as its window
    // manager makes it.
    QStringList Take(TForm1 &f)
    {
        // The message returned on failure matches no expected text, so the test fails and prints
        // the reason instead of an empty list.
        if (!f.isActiveWindow()) {
            f.activateWindow();
            if (!QTest::qWaitForWindowActive(&f))
                return {QStringLiteral("(the window never became active again)")};
        }
        // Several rounds, since handling one event can post another, and what is said may come out
        // of the later ones.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // With no control focused the notification stands in for the focus
        // and is read as the focus, without appearing anew.
        const auto *a = f.widget()->findChild<QWidget *>(QStringLiteral("Announcement"));
        // Null when the window has no such child; then only what eventFilter collected counts.
        QAccessibleInterface *n = a ? QAccessible::queryAccessibleInterface(const_cast<QWidget *>(a)) : nullptr;
        const bool focused = n && n->state().focused;
        // Adds the text only if it is new: not what was read in the focus at the last call, and
        // not already heard when it appeared. Otherwise one announcement would count twice.
        if (focused && n->text(QAccessible::Name) != focusedText_ && !heard_.contains(n->text(QAccessible::Name)))
            heard_ << n->text(QAccessible::Name);
        // Forgotten once the notification has lost the focus, so the same words are heard again if
        // it gets the focus back later.
        focusedText_ = focused ? n->text(QAccessible::Name) : QString();
        // Hands over the list and empties it in one step, so the next call starts from nothing.
        return std::exchange(heard_, {});
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Windows send Show events as well as widgets; only widgets are asked for their interface,
        // and only those with the role of a notification count.
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(watched))
                if (shown->role() == QAccessible::Notification)
                    heard_ << shown->text(QAccessible::Name);
        // Returning true would swallow the event, and the widget would never be shown.
        return false;
    }

private:
    QStringList heard_;
    QString focusedText_;
};

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration. The slot ending in
// _data is no test: it supplies the rows for the one with the same name.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Runs once before all tests. Qt keeps the interface it has made for an object, so this
        // must come before the first one is asked for.
        InstallAccessibility();
    }
    void textQuestionsAreAnsweredEverywhere_data();
    void textQuestionsAreAnsweredEverywhere();
    void oneAttributeRunOverTheWholeText();
    void eachActionSaysWhatChanged();
    void anInactiveWindowSaysItsLastActionOnReturn();
    void tabEntersTheGenderGroupAtTheCheckedButton();
    void aFocusedFieldChangedByTheProgramKeepsItsLook();
    void theFieldsSayWhereTheRecordStands();
};

// Fills the table for the next function, which runs once per row. Start and end are the offsets
// the interface must report with the answer, the end being one past its last character.
void AccessibilityTest::textQuestionsAreAnsweredEverywhere_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // Both enums travel as plain int, which a test column can hold without registering a type; the
    // test casts them back.
    const int word = QAccessible::WordBoundary, chr = QAccessible::CharBoundary, line = QAccessible::LineBoundary;
    const int before = int(TTextSide::Before), at = int(TTextSide::At), after = int(TTextSide::After);
    struct Case {
        const char *name;
        const char *field;
        const char *text;
        int offset, boundary, side;
        const char *answer;
        int start, end;
    };
    // "Anna Berg" has nine characters, so offset 9 lies behind the last one. The word there is
    // "Berg", 5 to 9, and the one before it is the space, 4 to 5, since spaces count as a word of
    // their own. Where nothing is left, the answer is empty with both offsets at that edge: 9 and
    // 9 after the end, 0 and 0 before the start.
    const Case cases[] = {
        // The end of the text: what froze Qt's own line edit.
        {"word at the end", "name", "Anna Berg", 9, word, at, "Berg", 5, 9},
        {"word before the end", "name", "Anna Berg", 9, word, before, " ", 4, 5},
        {"word after the end", "name", "Anna Berg", 9, word, after, "", 9, 9},
        {"word at the end, plain line edit", "plain", "Anna Berg", 9, word, at, "Berg", 5, 9},
        {"word after the end, plain line edit", "plain", "Anna Berg", 9, word, after, "", 9, 9},
        {"word at the end, age", "age", "34", 2, word, at, "34", 0, 2},
        {"word before the end, age", "age", "34", 2, word, before, "", 0, 0},
        {"word after the end, age", "age", "34", 2, word, after, "", 2, 2},
        {"character at the end", "name", "Anna", 4, chr, at, "", 4, 4},
        {"character before the end", "name", "Anna", 4, chr, before, "a", 3, 4},
        {"line after the end", "name", "Anna", 4, line, after, "", 4, 4},
        // Within the text.
        {"word at the start", "name", "Anna Berg", 0, word, at, "Anna", 0, 4},
        {"word after the start", "name", "Anna Berg", 0, word, after, " ", 4, 5},
        {"word at a space", "name", "Anna Berg", 4, word, at, " ", 4, 5},
        {"word before a word", "name", "Anna Berg", 5, word, before, " ", 4, 5},
        {"word at a control picture", "name", "A\u2409B", 1, word, at, "\u2409", 1, 2},
        {"character at the start", "name", "Anna", 0, chr, at, "A", 0, 1},
        {"character after", "name", "Anna", 1, chr, after, "n", 2, 3},
        {"line within", "name", "Anna Berg", 3, line, at, "Anna Berg", 0, 9},
        {"line before", "name", "Anna Berg", 3, line, before, "", 0, 0},
        // An empty field.
        {"word in an empty field", "name", "", 0, word, at, "", 0, 0},
        {"word before in an empty field", "name", "", 0, word, before, "", 0, 0},
        {"character in an empty field", "name", "", 0, chr, at, "", 0, 0},
    };
    // The texts are decoded from UTF-8 because offsets count QString's characters: the picture
    // U+2409 is three bytes in the source but takes one place, 1 to 2.
    for (const Case &c : cases)
        QTest::newRow(c.name) << c.field << QString::fromUtf8(c.text) << c.offset << c.boundary << c.side
                              << QString::fromUtf8(c.answer) << c.start << c.end;
}

void AccessibilityTest::textQuestionsAreAnsweredEverywhere()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(int, offset);
    QFETCH(int, boundary);
    QFETCH(int, side);
    QFETCH(QString, answer);
    QFETCH(int, start);
    QFETCH(int, end);

    // Lives on the stack and owns the fields created below with new, so they go with it at the end
    // of each row.
    QWidget parent;
    std::unique_ptr<QWidget> owner;
    QWidget *w = nullptr;
    // Two of the fields are the window's own classes; the plain QLineEdit is there because the
    // answers have to hold for Qt's own class as well.
    if (field == "name") {
        auto *e = new TEdit(QStringLiteral("Edit1"), &parent);
        e->SetText(text);
        w = e;
    } else if (field == "plain") {
        auto *e = new QLineEdit(text, &parent);
        w = e;
    } else {
        auto *s = new TSpinEdit(QStringLiteral("SpinEdit1"), &parent);
        s->SetText(text);
        w = s;
    }
    parent.show();
    QAccessibleTextInterface *t = QAccessible::queryAccessibleInterface(w)->textInterface();
    QVERIFY(t);
    // A reader takes the end of the text from this count, so it must match the text set, for the
    // age field too.
    QCOMPARE(t->characterCount(), int(text.size()));
    const auto type = QAccessible::TextBoundaryType(boundary);
    // No row expects -5, so an answer that leaves an offset unset fails the comparison.
    int s = -5, e = -5;
    QString got;
    switch (TTextSide(side)) {
    case TTextSide::Before: got = t->textBeforeOffset(offset, type, &s, &e); break;
    case TTextSide::At: got = t->textAtOffset(offset, type, &s, &e); break;
    case TTextSide::After: got = t->textAfterOffset(offset, type, &s, &e); break;
    }
    QCOMPARE(got, answer);
    QCOMPARE(s, start);
    QCOMPARE(e, end);
}

// Asks for the attributes at each offset of the three fields in a real window with a record on
// show.
void AccessibilityTest::oneAttributeRunOverTheWholeText()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    for (QWidget *w : {static_cast<QWidget *>(f->Edit1), static_cast<QWidget *>(f->Edit2),
                       static_cast<QWidget *>(f->SpinEdit1)}) {
        QAccessibleTextInterface *t = QAccessible::queryAccessibleInterface(w)->textInterface();
        const int length = t->characterCount();
        // With an empty text the loop would ask about offset 0 alone and prove next to nothing.
        QVERIFY(length > 0);
        // Every offset, the end included, lies in the one run: a reader that
        // builds the text from the runs builds all of it, once.
        for (int offset = 0; offset <= length; ++offset) {
            // Set anew for each offset, so a call that leaves them unset cannot pass on the values
            // of the one before.
            int start = -5, end = -5;
            t->attributes(offset, &start, &end);
            QCOMPARE(start, 0);
            QCOMPARE(end, length);
        }
    }
}

// Runs each case on a new window and file and compares all that was said during the action, word
// for word. An announcement too many fails as surely as a missing one.
void AccessibilityTest::eachActionSaysWhatChanged()
{
    struct Case {
        const char *name;
        std::function<void(TForm1 &)> before; // not heard
        std::function<void(TForm1 &)> action;
        QStringList heard;
        // The button a box's answer clicks; its first button without one.
        const char *answer = nullptr;
    };
    // In the expected texts the record's number counts from 0 and its rank from 1, so number 1 is
    // "second of 3". Where an action disables the button that had the focus, the text has to say
    // so, since the user would otherwise be left nowhere.
    const Case cases[] = {
        {"next", nullptr, [](TForm1 &f) { ClickOn(f.Button7); }, {"Record 1, second of 3: Bernd Cole, 51, male."}},
        {"previous", [](TForm1 &f) { ClickOn(f.Button7); }, [](TForm1 &f) { ClickOn(f.Button6); },
         {"Record 0, first of 3: Anna Berg, 34, female. Previous record is unavailable now; no control has the "
          "focus."}},
        {"last, from its focused button", nullptr, [](TForm1 &f) { ClickOn(f.Button9); },
         {QString::fromUtf8("Record 2, third of 3: Clara Dürr, 18, female. Last record is unavailable now; no "
                            "control has the focus.")}},
        {"refresh", nullptr, [](TForm1 &f) { f.Button1->Click(); }, {"Record 0, first of 3: Anna Berg, 34, female."}},
        {"edit", nullptr, [](TForm1 &f) { ClickOn(f.Button3); }, {"Editing: the fields can be changed."}},
        {"safety on, nothing typed", [](TForm1 &f) { ClickOn(f.Button3); },
         [](TForm1 &f) { ClickOn(f.CheckBox1); }, {"Safety on: the fields are read-only."}},
        {"a move drops what was typed",
         [](TForm1 &f) {
             ClickOn(f.Button3);
             // Typed but not applied; the move in the action has to say that it is lost.
             TypeText(f.Edit1, QStringLiteral("x"));
         },
         [](TForm1 &f) { ClickOn(f.Button7); },
         {"Your changes were dropped. Safety on: the fields are read-only. Record 1, second of 3: Bernd Cole, 51, "
          "male."}},
        {"apply",
         [](TForm1 &f) {
             ClickOn(f.Button3);
             f.Edit2->setFocus();
             // Puts the cursor behind the last letter without selecting anything, so the "s" makes
             // "Bergs" and does not replace the name.
             f.Edit2->end(false);
             TypeText(f.Edit2, QStringLiteral("s"));
         },
         [](TForm1 &f) { ClickOn(f.Button5); },
         {"Record 0 saved. Safety on: the fields are read-only. Record 0, first of 3: Anna Bergs, 34, female. "
          "apply is unavailable now; no control has the focus."}},
        {"apply with no first name writes nothing and says so",
         [](TForm1 &f) {
             ClickOn(f.Button3);
             f.Edit1->clear();
         },
         [](TForm1 &f) { ClickOn(f.Button5); }, {"Not saved: the first name is empty."}},
        {"apply refused: nothing told as done",
         [](TForm1 &f) {
             ClickOn(f.Button3);
             TypeText(f.Edit1, QStringLiteral("x"));
             // Changes record 0 in the file after the edit began, so the apply is refused and asks
             // what to do. No answer is named in this case, so the box's first button is clicked,
             // which gives the typing back.
             WritePeople("dings.dat", {{"Other", "One", 1, 0}, Three[1], Three[2]});
         },
         [](TForm1 &f) { ClickOn(f.Button5); },
         {"Not saved; your typing is back in the fields. Editing: the fields can be changed."}},
        {"apply refused, its typing dropped on request",
         [](TForm1 &f) {
             ClickOn(f.Button3);
             TypeText(f.Edit1, QStringLiteral("x"));
             // The same refusal, but answered with "Verwerfen": the window must now speak of the
             // other program's record and no longer of the typing.
             WritePeople("dings.dat", {{"Other", "One", 1, 0}, Three[1], Three[2]});
         },
         [](TForm1 &f) { ClickOn(f.Button5); },
         {"Not saved. Your changes were dropped. Safety on: the fields are read-only. Record 0, first of 3: Other "
          "One, 1, male. apply is unavailable now; no control has the focus."},
         "Verwerfen"},
        {"a key whose button is disabled says why",
         [](TForm1 &f) { ClickOn(f.Button9); }, [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_PageDown, Qt::ControlModifier); },
         {"This is the last record."}},
        {"apply's key in safety mode says why", nullptr,
         [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_S, Qt::ControlModifier); },
         {"apply is unavailable: safety is on. Ctrl+E turns editing on."}},
        {"new", nullptr, [](TForm1 &f) { ClickOn(f.Button4); },
         {"Editing: the fields can be changed. New record: the names are empty, the age is 18, male. The first "
          "name has the focus."}},
        {"find drops what was typed, as a move does",
         [](TForm1 &f) {
             ClickOn(f.Button3);
             TypeText(f.Edit1, QStringLiteral("x"));
             // Opening the find field does not drop the typing yet. That happens when a record is
             // found, and so it is heard in the action.
             QTest::keyClick(f.Edit1, Qt::Key_F, Qt::ControlModifier);
         },
         [](TForm1 &f) { TypeText(f.findChild<QLineEdit *>(QStringLiteral("FindField")), QStringLiteral("cole")); },
         {"Your changes were dropped. Safety on: the fields are read-only. Record 1, second of 3: Bernd Cole, 51, "
          "male."}},
        {"a find that drops typing says so with every record it finds next",
         [](TForm1 &f) {
             ClickOn(f.Button4);
             TypeText(f.Edit1, QStringLiteral("Hans"));
             QTest::keyClick(f.Edit1, Qt::Key_F, Qt::ControlModifier);
         },
         [](TForm1 &f) {
             auto *find = f.findChild<QLineEdit *>(QStringLiteral("FindField"));
             // Bernd Cole, then Clara Dürr, each shown: the second says
             // what the first said of the typing.
             TypeText(find, QStringLiteral("c"));
             // Waits until the first letter's search has shown Bernd Cole. Without this the second
             // key would cancel that search, as in the next case, and only one record would be
             // announced.
             QVERIFY(FindSettles(f));
             TypeText(find, QStringLiteral("l"));
         },
         {QString::fromUtf8("Your changes were dropped. Safety on: the fields are read-only. Record 1, second of 3: "
                            "Bernd Cole, 51, male."),
          QString::fromUtf8("Your changes were dropped. Record 2, third of 3: Clara Dürr, 18, female.")}},
        {"the second key's search cancels the first's: the one record shown says the typing was dropped",
         [](TForm1 &f) {
             ClickOn(f.Button4);
             TypeText(f.Edit1, QStringLiteral("Hans"));
             // Same start as in the case before; the action then types both letters with no wait
             // between them, so just the search for "cl" shows a record.
             QTest::keyClick(f.Edit1, Qt::Key_F, Qt::ControlModifier);
         },
         [](TForm1 &f) { TypeText(f.findChild<QLineEdit *>(QStringLiteral("FindField")), QStringLiteral("cl")); },
         {QString::fromUtf8("Your changes were dropped. Safety on: the fields are read-only. Record 2, third of 3: "
                            "Clara Dürr, 18, female.")}},
        {"find round the end is said",
         [](TForm1 &f) {
             // Starts at the last record, which has no "b" in its name, so the search has to go on
             // from the start of the file to reach Anna Berg.
             ClickOn(f.Button9);
             QTest::keyClick(f.Edit1, Qt::Key_F, Qt::ControlModifier);
         },
         [](TForm1 &f) { TypeText(f.findChild<QLineEdit *>(QStringLiteral("FindField")), QStringLiteral("b")); },
         {"Record 0, first of 3: Anna Berg, 34, female. Wrapped to the start."}},
        {"finding nothing is said", [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_F, Qt::ControlModifier); },
         [](TForm1 &f) { TypeText(f.findChild<QLineEdit *>(QStringLiteral("FindField")), QStringLiteral("q")); },
         {"Nothing found for 'q'."}},
        {"delete, answered Ja", [](TForm1 &f) { ClickOn(f.Button7); }, [](TForm1 &f) { ClickOn(f.Button10); },
         {"Record 1 removed. Record 0, first of 2: Anna Berg, 34, female."}},
        {"a removal undone",
         [](TForm1 &f) {
             ClickOn(f.Button7);
             ClickOn(f.Button10);
         },
         [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_Z, Qt::ControlModifier); },
         {"Removal undone: Record 1, second of 3: Bernd Cole, 51, male."}},
        {"a removal redone",
         [](TForm1 &f) {
             ClickOn(f.Button7);
             ClickOn(f.Button10);
             // A redo needs an undone step, so the removal is made and undone before the listening
             // starts.
             QTest::keyClick(f.Edit1, Qt::Key_Z, Qt::ControlModifier);
         },
         [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_Y, Qt::ControlModifier); },
         {"Removal redone: Record 0, first of 2: Anna Berg, 34, female."}},
        {"nothing to undo is said once", nullptr,
         [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_Z, Qt::ControlModifier); }, {"Nothing to undo."}},
    };
    for (const Case &c : cases) {
        // The window is declared last and so destroyed first, while its folder, the listener and
        // the box watcher still exist.
        TempWorkDir dir;
        WritePeople("dings.dat", Three);
        // Created before the window, so it also hears what is said at the start; the Take() before
        // the action throws that away.
        Listener listener;
        // The question answered with its first button, "Ja".
        BoxWatcher boxes(c.answer ? BoxWatcher::ClickButton(QString::fromUtf8(c.answer)) : BoxWatcher::Answer());
        auto f = StartWindow();
        if (c.before)
            c.before(*f);
        // Empties the list of everything said at the start and in c.before.
        listener.Take(*f);
        c.action(*f);
        // A search can still be running when the action returns, and what it says belongs to this
        // case.
        QVERIFY2(FindSettles(*f), c.name);
        const QStringList heard = listener.Take(*f);
        // The message joins all that was heard, so one failing run shows the whole difference.
        QVERIFY2(heard == c.heard, qPrintable(QString("%1: heard %2").arg(c.name, heard.join(" | "))));
    }
}

void AccessibilityTest::anInactiveWindowSaysItsLastActionOnReturn()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    Listener listener;
    auto f = StartWindow();
    listener.Take(*f);
    // A second window takes the activity away, so the moves below happen while the user is
    // elsewhere.
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    // Two moves, from record 0 by way of 1 to 2. Only the last may be heard, so an announcement
    // held back must be replaced by the newer one.
    f->Button7->Click();
    f->Button7->Click();
    // Gives the window time to speak too early; anything it said now would stand in the list
    // beside the expected text. Only Take() makes it active again.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Nothing is said into a window the user is not in; back in it, the
    // user hears where it stands now, not what led there.
    QCOMPARE(listener.Take(*f), QStringList{QString::fromUtf8("Record 2, third of 3: Clara Dürr, 18, female.")});
}

void AccessibilityTest::tabEntersTheGenderGroupAtTheCheckedButton()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    const auto focused = [] { return QApplication::focusWidget(); };
    // Sets the focus first, so each check starts from a known field and does not depend on where
    // the one before ended.
    const auto tabFrom = [](QWidget *w, Qt::Key key) {
        w->setFocus();
        QTest::keyClick(w, key);
    };

    ClickOn(f->Button3); // a female record, editable
    tabFrom(f->Edit2, Qt::Key_Tab);
    QCOMPARE(focused(), static_cast<QWidget *>(f->RadioButton2));
    // Backwards from the field after the group, the entry must be the checked button too, not
    // simply the nearest one.
    tabFrom(f->SpinEdit1, Qt::Key_Backtab);
    QCOMPARE(focused(), static_cast<QWidget *>(f->RadioButton2));
    // Out of the group in one step either way.
    QTest::keyClick(f->RadioButton2, Qt::Key_Backtab);
    QCOMPARE(focused(), static_cast<QWidget *>(f->Edit2));
    tabFrom(f->RadioButton2, Qt::Key_Tab);
    QCOMPARE(focused(), static_cast<QWidget *>(f->SpinEdit1));

    // The arrows check the other one, which then takes Tab.
    f->RadioButton2->setFocus();
    // Left moves to the other button and checks it at once, so the group's way in has to move
    // along with the check.
    QTest::keyClick(f->RadioButton2, Qt::Key_Left);
    QVERIFY(f->RadioButton1->isChecked());
    tabFrom(f->Edit2, Qt::Key_Tab);
    QCOMPARE(focused(), static_cast<QWidget *>(f->RadioButton1));

    // A male record shown: Tab enters at "male".
    ClickOn(f->Button7);
    // Showing another record turns safety back on, so the fields have to be unlocked again.
    ClickOn(f->Button3);
    tabFrom(f->SpinEdit1, Qt::Key_Backtab);
    QCOMPARE(focused(), static_cast<QWidget *>(f->RadioButton1));
}

void AccessibilityTest::aFocusedFieldChangedByTheProgramKeepsItsLook()
{
    // What screen readers are told of it is heard in the orca suite (the
    // offscreen platform tells them nothing); here, what the field shows.
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    // The same field keeps the focus throughout, while keys make the program change its text under
    // the user.
    TEdit *first = f->Edit1;
    first->setFocus();
    first->selectAll(); // as Tab leaves it
    // Ctrl+End shows the last record without leaving the field. The new name must be selected as a
    // whole, as the old one was, so that typing replaces it.
    QTest::keyClick(first, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(first->text(), QString::fromUtf8("Clara"));
    QCOMPARE(first->selectedText(), first->text());
    // A new record empties the field and must leave the cursor in it, so that the letters typed
    // next arrive there.
    QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(first->text(), QString());
    QVERIFY(first->hasFocus());
    QTest::keyClicks(first, "Do");
    QCOMPARE(first->text(), QString("Do"));
}

void AccessibilityTest::theFieldsSayWhereTheRecordStands()
{
    // A screen reader asked where the user is reads the focused field's
    // description: it tells the record's place and the count.
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    const auto described = [](QWidget *w) {
        return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Description);
    };
    // The steps run one after another in the same window, each from where the last one left it, so
    // their order matters.
    const struct {
        const char *what;
        std::function<void(TForm1 &)> action;
        const char *place;
    } steps[] = {
        {"at the start", nullptr, "record 0, first of 3"},
        {"the last record", [](TForm1 &f) { QTest::keyClick(f.Edit1, Qt::Key_End, Qt::ControlModifier); },
         "record 2, third of 3"},
        {"a new record", [](TForm1 &f) { ClickOn(f.Button4); }, "a new record, to be record 3"},
        {"the file emptied", [](TForm1 &f) {
             // The window learns of the emptied file only through the refresh that follows.
             WriteAll("dings.dat", "");
             f.Button1->Click();
         }, "no record on show"},
    };
    for (const auto &step : steps) {
        if (step.action)
            step.action(*f);
        for (QWidget *field : {static_cast<QWidget *>(f->Edit1), static_cast<QWidget *>(f->Edit2),
                               static_cast<QWidget *>(f->SpinEdit1)}) {
            const QString d = described(field);
            // The place is added behind the field's own description after "; ", so that
            // description must still come first and complete.
            QVERIFY2(d.startsWith(field->accessibleDescription() + "; ") && d.endsWith(step.place),
                     qPrintable(QString("%1: %2").arg(step.what, d)));
        }
    }
    // Neither the find field nor a button is a record's field.
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    // Asked for after Ctrl+F has brought up the find field. Its description, like the button's,
    // must equal the one set on the widget, with no place added.
    auto *find = f->findChild<QLineEdit *>(QStringLiteral("FindField"));
    QCOMPARE(described(find), find->accessibleDescription());
    QCOMPARE(described(f->Button7), f->Button7->accessibleDescription());
}

// Supplies a main that creates the QApplication and runs the tests. The class is declared in a
// source file, so the moc output has to be included below it.
QTEST_MAIN(AccessibilityTest)
#include "test_accessibility.moc"
