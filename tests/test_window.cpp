// The main window on the offscreen platform: start-up, record view,
// navigation, safety mode, the error box and the controls' own rules.
#include "AnsiText.h"
#include "TestSupport.h"
#include "uForm.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleValueInterface>
#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMimeData>
#include <QProxyStyle>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QWindow>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::vector<Person> Three = {
    {"Anna", "Berg", 34, 1}, {"Bernd", "Cole", 51, 0}, {"Clara", "D\xFCrr", 18, 1}};

// True when every character of `text` in `w`'s font is drawn from a face
// that has it, not as the box a face draws for a character it lacks.
bool DrawnWithRealGlyphs(const QWidget *w, const QString &text)
{
    QTextLayout layout(text, w->font());
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    for (const QGlyphRun &run : layout.glyphRuns())
        if (run.glyphIndexes().contains(0))
            return false;
    return true;
}

struct Nav {
    bool first, previous, next, last;
};

Nav Navigation(const TForm1 &f)
{
    return {f.Button8->isEnabled(), f.Button6->isEnabled(), f.Button7->isEnabled(),
            f.Button9->isEnabled()};
}

bool operator==(const Nav &a, const Nav &b)
{
    return a.first == b.first && a.previous == b.previous && a.next == b.next && a.last == b.last;
}

char *toString(const Nav &n)
{
    return QTest::toString(QString("first=%1 prev=%2 next=%3 last=%4")
                               .arg(n.first).arg(n.previous).arg(n.next).arg(n.last));
}

// "on" or "off" when every control of safety mode agrees, else which differ.
QString Safety(const TForm1 &f)
{
    const bool on = f.Edit1->isReadOnly();
    const std::pair<const char *, bool> agree[] = {
        {"Edit2", f.Edit2->isReadOnly() == on},        {"SpinEdit1", f.SpinEdit1->isReadOnly() == on},
        {"RadioButton1", f.RadioButton1->isEnabled() != on},
        {"RadioButton2", f.RadioButton2->isEnabled() != on},
        {"Button5", f.Button5->isEnabled() != on},     {"CheckBox1", f.CheckBox1->isChecked() == on},
    };
    QStringList disagree;
    for (const auto &[name, ok] : agree)
        if (!ok)
            disagree << name;
    if (!disagree.isEmpty())
        return "mixed: Edit1 says " + QString(on ? "on" : "off") + ", not " + disagree.join(", ");
    return on ? "on" : "off";
}

} // namespace

class WindowTest : public QObject {
    Q_OBJECT
private slots:
    void firstStartInAnEmptyDirectory();
    void layoutAndFocusOrder();
    void startWithThreeRecordsAndRefreshList();
    void recordListReadFromTheFileWhenAsked();
    void actionsReadOnlyTheRecordsTheyShow();
    void aFileOfMoreRecordsThanAPositionCanNameIsShownButNeverChanged();
    void navigationStates();
    void recordWrittenByOtherSoftware();
    void safetyModeAndUnsavedEdits();
    void checkBoxFromCodeRunsHandlerOnlyOnChange();
    void emptyFileShowsErrorInPos();
    void fileRemovedWhileRunning();
    void readOnlyFileAtStart();
    void spinFieldValueRules_data();
    void spinFieldValueRules();
    void spinFieldKeysAndArrows();
    void editsTakeTenWindowsCharacters();
    void radioButtonsAndFocusOnDisable();
    void textRulesOfTheBoxes();
    void namesFromTheFileAreShownAsTheyAre();
    void onlyControlsTakeTheFocus();
    void enterClicksTheFocusedButton();
    void everyWayIntoANameKeepsWhatItCanStore_data();
    void everyWayIntoANameKeepsWhatItCanStore();
    void controlBytesShownAsPicturesAndWrittenBack();
    void copiedNamesKeepTheirBytes();
    void pastedControlBytesShowAsPictures();
    void leftOutCharactersAreToldAtTheField_data();
    void leftOutCharactersAreToldAtTheField();
    void screenReaderNamesAndDescriptions();
    void ageFieldForScreenReaders();
    void windowPlacedOnTheScreen();
    void boxesBelongToTheWindow();
    void commandKeysWorkTheButtonsFromAnyField();
    void upAndDownMoveInTheGenderGroup();
};

void WindowTest::firstStartInAnEmptyDirectory()
{
    TempWorkDir dir;
    auto f = StartWindow();
    struct stat st;
    QCOMPARE(stat("dings.dat", &st), 0);
    QCOMPARE(st.st_size, 0);
    QCOMPARE(f->windowTitle(), QString("Form1"));
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(f->Label2->text(), QString("2"));
    QCOMPARE(f->Edit1->text(), QString());
    QCOMPARE(f->Edit2->text(), QString());
    QCOMPARE(f->SpinEdit1->Value(), 18);
    QVERIFY(f->RadioButton1->isChecked() && !f->RadioButton2->isChecked());
    QCOMPARE(Navigation(*f), (Nav{false, false, true, true}));
    QCOMPARE(Safety(*f), "on");
    QCOMPARE(CurrentPos, 0);
    QCOMPARE(f->Memo1->property("plainText").toString(), QString());
    QVERIFY(!f->Memo1->isVisible() && !f->Button1->isVisible() && !f->Button2->isVisible());
}

void WindowTest::layoutAndFocusOrder()
{
    TempWorkDir dir;
    auto f = StartWindow();
    struct Row {
        const char *name;
        QRect rect;
        const char *caption;
    } rows[] = {
        {"CheckBox1", {88, 8, 97, 17}, "safety"},    {"Button4", {8, 32, 75, 25}, "new"},
        {"Button3", {88, 32, 75, 25}, "edit"},       {"Button10", {168, 32, 75, 25}, "delete"},
        {"Button2", {272, 40, 123, 25}, "Button2"},  {"Edit1", {88, 64, 89, 21}, ""},
        {"Edit2", {88, 104, 89, 21}, ""},            {"SpinEdit1", {88, 136, 57, 22}, "18"},
        {"Button5", {160, 136, 57, 25}, "apply"},    {"RadioGroup1", {80, 168, 137, 41}, nullptr},
        {"RadioButton1", {88, 184, 57, 17}, "male"}, {"RadioButton2", {152, 184, 57, 17}, "female"},
        {"Memo1", {416, 24, 241, 161}, nullptr},     {"Button1", {480, 216, 115, 25}, "refresh"},
        {"Button8", {24, 328, 75, 25}, "Button8"},   {"Button6", {128, 328, 75, 25}, "Button6"},
        {"Button7", {488, 328, 75, 25}, "Button7"},  {"Button9", {576, 328, 75, 25}, "Button9"},
    };
    QWidget *client = f->widget();
    for (const Row &r : rows) {
        auto *w = f->findChild<QWidget *>(r.name);
        QVERIFY2(w, r.name);
        // In the client area, wherever it sits (a radio button in its group).
        QCOMPARE(QRect(w->parentWidget()->mapTo(client, w->pos()), w->size()), r.rect);
        if (r.caption)
            QCOMPARE(w->property("text").toString(), QString(r.caption));
    }
    QCOMPARE(f->Label1->pos(), QPoint(224, 336));
    QCOMPARE(f->Label2->pos(), QPoint(32, 80));
    QCOMPARE(f->RadioGroup1->title(), QString("gender"));
    // Screen readers name the group as the user enters it.
    QCOMPARE(f->RadioButton1->parentWidget(), static_cast<QWidget *>(f->RadioGroup1));
    QCOMPARE(f->RadioButton2->parentWidget(), static_cast<QWidget *>(f->RadioGroup1));
    QCOMPARE(f->Label2->font().pixelSize(), 32);
    QCOMPARE(f->font().pixelSize(), 11);
    QCOMPARE(f->Edit1->property("maxLength").toInt(), 10);
    QCOMPARE(f->SpinEdit1->property("maxLength").toInt(), 3);

    const QStringList order = {"Edit1",   "Edit2",   "RadioGroup1", "RadioButton1", "RadioButton2",
                               "Memo1",   "Button1", "Button2",     "SpinEdit1",    "Button5",
                               "Button6", "Button7", "Button8",     "Button9",      "Button3",
                               "Button4", "CheckBox1", "Button10"};
    QStringList chain;
    QWidget *w = f->Edit1;
    do {
        if (order.contains(w->objectName()))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w != f->Edit1);
    QCOMPARE(chain, order);

    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));

    // Smaller than its controls, the window scrolls.
    f->resize(300, 200);
    QApplication::processEvents();
    QVERIFY(f->horizontalScrollBar()->isVisible() && f->verticalScrollBar()->isVisible());
}

void WindowTest::startWithThreeRecordsAndRefreshList()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    QCOMPARE(f->Label1->text(), QString("0: Anna, Berg (34) f."));
    QCOMPARE(f->Label2->text(), QString("0"));
    QCOMPARE(f->Edit1->text(), QString("Anna"));
    QCOMPARE(f->SpinEdit1->Value(), 34);
    QVERIFY(f->RadioButton2->isChecked() && !f->RadioButton1->isChecked());
    QCOMPARE(Navigation(*f), (Nav{false, false, true, true}));
    const QString list = "0: Anna, Berg (34) f.\n1: Bernd, Cole (51) m.\n2: Clara, Dürr (18) f.";
    QCOMPARE(f->Memo1->property("plainText").toString(), list);

    // Refresh sees what another program appended, and keeps the position.
    ClickOn(f->Button7);
    WritePeople("dings.dat", {Three[0], Three[1], Three[2], {"Dora", "", 7, 0}});
    f->Button1->Click();
    QCOMPARE(f->Memo1->Lines.Count(), 4);
    QCOMPARE(f->Label1->text(), QString("1: Bernd, Cole (51) m."));
    QCOMPARE(Navigation(*f), (Nav{true, true, true, true}));
}

namespace {
// The real calls and boxes back when a test ends, whichever way it ends.
struct TRestored {
    ~TRestored()
    {
        FileSystemCalls = RealFileSystemCalls;
        Unattended = {};
    }
};
} // namespace

void WindowTest::recordListReadFromTheFileWhenAsked()
{
    // The list keeps the count of the last refresh (less the records this
    // window removed since) and reads each line from the file as it is at
    // the window's last action; a line the file no longer holds is empty.
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    QStringList boxes;
    const TRestored restored;
    Unattended.reportError = [&](const QString &message) { boxes << message; };
    Unattended.answerQuestion = [](const QString &) { return true; };
    const Person dora = {"Dora", "", 7, 0};
    const struct Step {
        const char *what;
        std::function<void()> before; // another program, or the window, before the click
        TButton *TForm1::*click;
        qsizetype count;
        QString list;
    } steps[] = {
        {"a record written over, then a move", [&] { WritePeople("dings.dat", {Three[0], dora, Three[2]}); },
         &TForm1::Button7, 3, QString::fromUtf8("0: Anna, Berg (34) f.\n1: Dora,  (7) m.\n2: Clara, Dürr (18) f.")},
        {"a record appended, then a move", [&] { WritePeople("dings.dat", {Three[0], dora, Three[2], Three[1]}); },
         &TForm1::Button8, 3, QString::fromUtf8("0: Anna, Berg (34) f.\n1: Dora,  (7) m.\n2: Clara, Dürr (18) f.")},
        {"then a refresh", {}, &TForm1::Button1, 4,
         QString::fromUtf8("0: Anna, Berg (34) f.\n1: Dora,  (7) m.\n2: Clara, Dürr (18) f.\n3: Bernd, Cole (51) m.")},
        {"the file cut to two records, then a move", [&] { WritePeople("dings.dat", {Three[0], dora}); },
         &TForm1::Button7, 4, QString::fromUtf8("0: Anna, Berg (34) f.\n1: Dora,  (7) m.\n\n")},
        {"the first removed here", [] { ShowRecord(0); }, &TForm1::Button10, 3, QString::fromUtf8("0: Dora,  (7) m.\n\n")},
        {"the file removed, then a move", [] { QVERIFY(unlink("dings.dat") == 0); }, &TForm1::Button8, 3, "\n\n"},
    };
    for (const Step &step : steps) {
        if (step.before)
            step.before();
        RunHandler(f.get(), (f.get()->*step.click)->OnClick);
        QVERIFY2(f->Memo1->Lines.Count() == step.count, step.what);
        QVERIFY2(f->Memo1->PlainText() == step.list, qPrintable(step.what + (": " + f->Memo1->PlainText())));
    }
    // Reading the list is no action: the file gone, only the move said so.
    QCOMPARE(boxes, QStringList{"Datei nicht gefunden."});
}

namespace {
int64_t BytesRead = 0;
}

void WindowTest::actionsReadOnlyTheRecordsTheyShow()
{
    // A file of ten million records (sparse: all of them zero): every click
    // reads a few blocks around the record it shows or changes, never the
    // file; the list reads only the lines asked for.
    TempWorkDir dir;
    constexpr int64_t N = 10'000'000;
    WriteAll("dings.dat", "");
    QVERIFY(truncate("dings.dat", N * 28) == 0);
    TFileSystemCalls counting = RealFileSystemCalls;
    counting.pread = [](int fd, void *buf, size_t n, off_t offset) -> ssize_t {
        const ssize_t got = RealFileSystemCalls.pread(fd, buf, n, offset);
        BytesRead += std::max<ssize_t>(got, 0);
        return got;
    };
    const TRestored restored;
    FileSystemCalls = counting;
    QStringList boxes;
    Unattended.reportError = [&](const QString &message) { boxes << message; };
    Unattended.answerQuestion = [](const QString &) { return true; };
    constexpr int64_t Few = 64 * 1024;
    BytesRead = 0;
    auto f = StartWindow();
    QVERIFY2(BytesRead < Few, "start-up");
    const struct {
        const char *what;
        std::function<void()> act;
    } clicks[] = {
        {"refresh", [&] { f->Button1->Click(); }},
        {"last", [&] { f->Button9->Click(); }},
        {"previous", [&] { f->Button6->Click(); }},
        {"apply over a record", [&] { f->Button3->Click(); f->Edit1->SetText(u"Neu"); f->Button5->Click(); }},
        {"apply as a new record", [&] { f->Button4->Click(); f->Edit1->SetText(u"Neu"); f->Button5->Click(); }},
        {"delete the last", [&] { f->Button10->Click(); }},
        {"first", [&] { f->Button8->Click(); }},
    };
    for (const auto &click : clicks) {
        BytesRead = 0;
        RunHandler(f.get(), click.act);
        QVERIFY2(BytesRead < Few, click.what);
    }
    QCOMPARE(boxes, QStringList());
    QCOMPARE(ReadAll("dings.dat").size(), size_t(N * 28));
    QCOMPARE(f->Memo1->Lines.Count(), N);
    BytesRead = 0;
    QCOMPARE(f->Memo1->Lines.Line(N - 2), std::string("9999998: Neu,  (0) m."));
    QCOMPARE(f->Memo1->Lines.Line(N - 1), std::string("9999999: ,  (0) m."));
    QCOMPARE(f->Memo1->Lines.Line(N / 2), std::string("5000000: ,  (0) m."));
    QVERIFY(BytesRead < 3 * 4096 * 28 + Few);
}

namespace {
// The peak of the process's resident memory since the last reset, in
// bytes; -1 where it cannot be reset.
int64_t PeakResidentSinceReset(bool reset)
{
    if (reset) {
        FILE *clear = fopen("/proc/self/clear_refs", "w");
        if (!clear)
            return -1;
        const bool done = fputs("5", clear) >= 0;
        if (fclose(clear) != 0 || !done)
            return -1;
    }
    const QStringList status = QString::fromStdString(ReadAll("/proc/self/status")).split('\n');
    for (const QString &line : status)
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}
} // namespace

void WindowTest::aFileOfMoreRecordsThanAPositionCanNameIsShownButNeverChanged()
{
    // 2^31 + 10 records (sparse, 60 GB that take no room): start-up, moves
    // and the list work within a bound of memory, and no change is made,
    // whatever the click; a box says why.
    TempWorkDir dir;
    const int64_t records = (int64_t(1) << 31) + 10;
    WritePeople("dings.dat", {{"Erste", "", 1, 0}});
    QVERIFY(truncate("dings.dat", off_t(records * 28)) == 0);
    struct stat st;
    QVERIFY(stat("dings.dat", &st) == 0);
    if (int64_t(st.st_blocks) * 512 > (int64_t(1) << 20))
        QSKIP("the temporary directory's file system keeps no sparse files");
    const TRestored restored;
    QStringList boxes;
    Unattended.reportError = [&](const QString &message) { boxes << message; };
    Unattended.answerQuestion = [](const QString &) { return true; };
    const bool measured = PeakResidentSinceReset(true) >= 0;
    const int64_t before = PeakResidentSinceReset(false);

    auto f = StartWindow();
    QCOMPARE(f->Label1->text(), QString("0: Erste,  (1) m."));
    const QString tooLarge = QString::fromUtf8("Die Änderung wurde nicht geschrieben: dings.dat hat mehr als "
                                               "2147483647 Datensätze und ist zu groß für dieses Programm; es "
                                               "wird nicht verändert.");
    const struct {
        const char *what;
        std::function<void()> act;
        QString box;
        QString shown; // the summary line afterwards
    } clicks[] = {
        {"refresh", [&] { f->Button1->Click(); }, {}, "0: Erste,  (1) m."},
        {"last", [&] { f->Button9->Click(); }, {}, "2147483646: ,  (0) m."},
        {"previous", [&] { f->Button6->Click(); }, {}, "2147483645: ,  (0) m."},
        {"last again: no next", [&] { f->Button9->Click(); QVERIFY(!f->Button7->isEnabled()); }, {},
         "2147483646: ,  (0) m."},
        {"apply over the last", [&] { f->Button3->Click(); f->Edit1->SetText(u"Neu"); f->Button5->Click(); },
         tooLarge, "2147483646: ,  (0) m."},
        {"delete the last", [&] { f->Button10->Click(); }, tooLarge, "2147483646: ,  (0) m."},
        {"first", [&] { f->Button8->Click(); }, {}, "0: Erste,  (1) m."},
        {"apply over the first", [&] { f->Button3->Click(); f->Edit1->SetText(u"Neu"); f->Button5->Click(); },
         tooLarge, "0: Erste,  (1) m."},
        {"new and apply", [&] { f->Button4->Click(); f->Edit1->SetText(u"Neu"); f->Button5->Click(); }, tooLarge,
         "0: Erste,  (1) m."},
        {"delete the first", [&] { f->Button8->Click(); f->Button10->Click(); }, tooLarge, "0: Erste,  (1) m."},
    };
    for (const auto &click : clicks) {
        boxes.clear();
        RunHandler(f.get(), click.act);
        QVERIFY2(boxes == (click.box.isEmpty() ? QStringList() : QStringList{click.box}),
                 qPrintable(QString(click.what) + ": " + boxes.join(", ")));
        QVERIFY2(f->Label1->text() == click.shown, qPrintable(QString(click.what) + ": " + f->Label1->text()));
        QVERIFY(stat("dings.dat", &st) == 0);
        QVERIFY2(int64_t(st.st_size) == records * 28, click.what);
        QVERIFY2(access("dings.dat.undo", F_OK) != 0, click.what);
    }
    QCOMPARE(f->Memo1->Lines.Count(), int64_t(INT32_MAX));
    QCOMPARE(f->Memo1->Lines.Line(INT32_MAX - 1), std::string("2147483646: ,  (0) m."));
    std::string first(28, '\0');
    FILE *file = fopen("dings.dat", "rb");
    QVERIFY(file);
    QCOMPARE(fread(first.data(), 1, 28, file), size_t(28));
    fclose(file);
    QCOMPARE(first, RecordBytes({{"Erste", "", 1, 0}}));
    if (measured)
        QVERIFY2(PeakResidentSinceReset(false) - before < (int64_t(256) << 20), "more memory than a bound");
}

void WindowTest::navigationStates()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    struct Step {
        TButton *button;
        int pos;
        Nav nav;
    } steps[] = {
        {f->Button7, 1, {true, true, true, true}},     {f->Button9, 2, {true, true, false, false}},
        {f->Button6, 1, {true, true, true, true}},     {f->Button8, 0, {false, false, true, true}},
        {f->Button9, 2, {true, true, false, false}},
    };
    for (const Step &s : steps) {
        ClickOn(s.button);
        QCOMPARE(CurrentPos, s.pos);
        QCOMPARE(f->Label2->text(), QString::number(s.pos));
        QCOMPARE(Navigation(*f), s.nav);
    }
    // A disabled button takes no click, but the handler still guards itself.
    f->Button7Click();
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(CurrentPos, 2);
    QCOMPARE(f->Label2->text(), QString("2"));

    f.reset();
    WritePeople("dings.dat", {Three[0]});
    f = StartWindow();
    QCOMPARE(Navigation(*f), (Nav{false, false, false, false}));
}

void WindowTest::recordWrittenByOtherSoftware()
{
    TempWorkDir dir;
    TPersonRecord r = MakeRecord({"\xC4rger", "Stra\xDF" "e", 200, 2});
    r.Reserved = 0xDEADBEEF;
    TPersonRecord odd = MakeRecord({"ABCDEFGHIJ", "", 0, 1});
    odd.Name1[0] = 200; // a length no writer of ours makes
    std::string bytes(reinterpret_cast<char *>(&r), 28);
    bytes.append(reinterpret_cast<char *>(&odd), 28);
    WriteAll("dings.dat", bytes);
    auto f = StartWindow();
    QCOMPARE(f->Label1->text(), QString("0: Ärger, Straße (200) m."));
    QCOMPARE(f->Edit1->text(), QString("Ärger"));
    QCOMPARE(f->SpinEdit1->text(), QString("100"));
    QVERIFY(f->RadioButton1->isChecked() && !f->RadioButton2->isChecked());
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("1: ABCDEFGHIJ,  (0) f."));
}

void WindowTest::safetyModeAndUnsavedEdits()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    ClickOn(f->Button3); // edit
    QCOMPARE(Safety(*f), "off");
    f->Edit1->setFocus();
    f->Edit1->selectAll();
    QTest::keyClicks(f->Edit1, "Zoe");
    QCOMPARE(f->Edit1->text(), QString("Zoe"));
    ClickOn(f->Button3); // edit again shows the stored record
    QCOMPARE(f->Edit1->text(), QString("Anna"));
    QCOMPARE(Safety(*f), "off");

    QTest::keyClicks(f->Edit1, "x");
    ClickOn(f->Button7); // a move drops the change and turns safety on
    QCOMPARE(Safety(*f), "on");
    QCOMPARE(f->Edit1->text(), QString("Bernd"));
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Three));

    ClickOn(f->CheckBox1); // the user unchecks "safety"
    QCOMPARE(Safety(*f), "off");
    ClickOn(f->Button9); // last, with safety off
    QCOMPARE(Safety(*f), "on");
    QCOMPARE(CurrentPos, 2);
    ClickOn(f->CheckBox1);
    QCOMPARE(Safety(*f), "off");
    ClickOn(f->CheckBox1);
    QCOMPARE(Safety(*f), "on");
}

void WindowTest::checkBoxFromCodeRunsHandlerOnlyOnChange()
{
    TempWorkDir dir;
    auto f = StartWindow();
    int calls = 0;
    f->CheckBox1->OnClick = [&] { ++calls; };
    f->CheckBox1->SetChecked(true);
    QCOMPARE(calls, 0);
    f->CheckBox1->SetChecked(false);
    QCOMPARE(calls, 1);
    f->CheckBox1->SetChecked(false);
    QCOMPARE(calls, 1);
    ClickOn(f->CheckBox1); // a user click runs it too
    QCOMPARE(calls, 2);
    QVERIFY(f->CheckBox1->isChecked());
}

void WindowTest::emptyFileShowsErrorInPos()
{
    TempWorkDir dir;
    WriteAll("dings.dat", "");
    auto f = StartWindow();
    f->Label1->SetCaption("x");
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(f->Label2->text(), QString("2"));
    QCOMPARE(Navigation(*f), (Nav{false, false, true, true}));
    ClickOn(f->Button9); // last of nothing is position -1
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(CurrentPos, 0);
}

void WindowTest::fileRemovedWhileRunning()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    ClickOn(f->Button3); // safety off
    QVERIFY(unlink("dings.dat") == 0);
    {
        BoxWatcher boxes;
        ClickOn(f->Button7);
        QTRY_COMPARE(boxes.seen.size(), 1);
        const SeenBox &box = boxes.seen.first();
        QCOMPARE(box.text, QString("Datei nicht gefunden."));
        QCOMPARE(box.title, ApplicationTitleText());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.buttons, QStringList{"OK"});
    }
    // Safety was set before the failing Open; the old record stays on show.
    QCOMPARE(Safety(*f), "on");
    QCOMPARE(f->Label1->text(), QString("0: Anna, Berg (34) f."));
    QCOMPARE(CurrentPos, 0);
    QVERIFY(!DataFile.IsOpen());

    // The program still answers, and sees the file once it is back.
    WritePeople("dings.dat", Three);
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("1: Bernd, Cole (51) m."));
}

void WindowTest::readOnlyFileAtStart()
{
    REQUIRE_REAL_PERMISSIONS();
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    QCOMPARE(chmod("dings.dat", 0444), 0);
    BoxWatcher boxes;
    auto f = StartWindow();
    QCOMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen.first().text, QString("Dateizugriff verweigert."));
    QVERIFY(f->isVisible());
    QCOMPARE(f->Label1->text(), QString("Label1"));
    QCOMPARE(f->Label2->text(), QString("2"));
    QCOMPARE(Safety(*f), "on");
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Three));
}

void WindowTest::spinFieldValueRules_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("afterLeaving");
    QTest::newRow("in range") << "42" << 42 << "42";
    QTest::newRow("above") << "150" << 150 << "100";
    QTest::newRow("below") << "-5" << -5 << "0";
    QTest::newRow("plus sign") << "+7" << 7 << "+7";
    QTest::newRow("empty") << "" << 0 << "";
    QTest::newRow("not a number") << "1-2" << 0 << "1-2";
    QTest::newRow("sign alone") << "-" << 0 << "-";
}

void WindowTest::spinFieldValueRules()
{
    QFETCH(QString, typed);
    QFETCH(int, value);
    QFETCH(QString, afterLeaving);
    TempWorkDir dir;
    auto f = StartWindow();
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    ClickOn(f->Button3);
    f->SpinEdit1->setFocus();
    f->SpinEdit1->SetText(QString());
    QTest::keyClicks(f->SpinEdit1, typed);
    QCOMPARE(f->SpinEdit1->text(), typed);
    QCOMPARE(f->SpinEdit1->property("value").toInt(), value); // read without clamping
    f->Edit2->setFocus();
    QCOMPARE(f->SpinEdit1->text(), afterLeaving);

    f->SpinEdit1->SetValue(value);
    QCOMPARE(f->SpinEdit1->Value(), std::clamp(value, 0, 100));
}

void WindowTest::spinFieldKeysAndArrows()
{
    TempWorkDir dir;
    auto f = StartWindow();
    TSpinEdit *spin = f->SpinEdit1;
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    spin->setFocus();
    // Read-only: keys and arrows change nothing.
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClicks(spin, "5");
    QCOMPARE(spin->text(), QString("18"));

    ClickOn(f->Button3);
    spin->setFocus();
    spin->SetText("9");
    QTest::keyClick(spin, Qt::Key_End);
    QTest::keyClicks(spin, "a x");                  // refused keys
    QTest::keyClick(spin, Qt::Key_Return);          // Enter is refused too
    QCOMPARE(spin->text(), QString("9"));
    QTest::keyClick(spin, Qt::Key_Backspace);       // control keys pass
    QTest::keyClicks(spin, "99");
    QCOMPARE(spin->text(), QString("99"));
    QTest::keyClick(spin, Qt::Key_Up);
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(spin->Value(), 100);
    spin->SetValue(1);
    QTest::keyClick(spin, Qt::Key_Down);
    QTest::keyClick(spin, Qt::Key_Down);
    QCOMPARE(spin->Value(), 0);
    spin->stepBy(5); // the arrows' step
    QCOMPARE(spin->Value(), 5);

    // Page Up and Page Down step nothing, editable or read-only, and beep
    // as a refused key does; nor do they scroll the window behind.
    int beeps = 0;
    Unattended.beep = [&] { ++beeps; };
    const auto restore = qScopeGuard([] { Unattended.beep = nullptr; });
    spin->SetValue(50);
    for (bool readOnly : {false, true}) {
        spin->SetReadOnly(readOnly);
        beeps = 0;
        for (Qt::Key key : {Qt::Key_PageUp, Qt::Key_PageDown}) {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(spin, &press);
            QVERIFY2(press.isAccepted(), readOnly ? "read-only" : "editable");
            QCOMPARE(spin->Value(), 50);
        }
        QCOMPARE(beeps, 2);
    }
    spin->SetReadOnly(false);
    QTest::keyClicks(spin, "a");
    QCOMPARE(beeps, 3); // the same beep as any refused key

    QCOMPARE(spin->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatThreshold, nullptr, spin), 400);
    QCOMPARE(spin->style()->styleHint(QStyle::SH_SpinBox_ClickAutoRepeatRate, nullptr, spin), 100);
}

void WindowTest::editsTakeTenWindowsCharacters()
{
    TempWorkDir dir;
    auto f = StartWindow();
    ClickOn(f->Button3);
    TEdit *edit = f->Edit1;
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, "ABCDEFGHIJKL");
    QCOMPARE(edit->text(), QString("ABCDEFGHIJ"));

    edit->clear();
    TypeText(edit, QString::fromUtf8("Jö\u0416ß€")); // Ж has no Windows-1252 byte
    QCOMPARE(edit->text(), QString::fromUtf8("Jöß€"));
    // Refused, a typed character changes nothing: not the selection, not
    // what undo takes back.
    edit->selectAll();
    TypeText(edit, QString::fromUtf8("\u0416"));
    QCOMPARE(edit->selectedText(), QString::fromUtf8("Jöß€"));
    edit->undo();
    QCOMPARE(edit->text(), QString());

    edit->clear();
    QApplication::clipboard()->setText("Pasted-name-too-long");
    edit->paste();
    QCOMPARE(edit->text(), QString("Pasted-nam"));
}

void WindowTest::radioButtonsAndFocusOnDisable()
{
    TempWorkDir dir;
    auto f = StartWindow();
    f->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(f.get()));
    ClickOn(f->Button3);
    f->RadioButton2->SetChecked(true);
    QVERIFY(!f->RadioButton1->isChecked());
    f->RadioButton2->SetChecked(false);
    QVERIFY(!f->RadioButton1->isChecked() && !f->RadioButton2->isChecked());

    f->Button5->setFocus();
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Button5));
    f->Button5->SetEnabled(false);
    QCOMPARE(QApplication::focusWidget(), nullptr);
}

void WindowTest::textRulesOfTheBoxes()
{
    const std::pair<QString, QString> fullStops[] = {
        {"Datei nicht gefunden", "Datei nicht gefunden."},
        {"Lesen nach Dateiende (EOF)", "Lesen nach Dateiende (EOF)"},
        {QString::fromUtf8("Kapazität erschöpft"), QString::fromUtf8("Kapazität erschöpft.")},
        {"I/O-Fehler 112", "I/O-Fehler 112."},
        {"", ""}, {"Ende.", "Ende."}, {"a-", "a-"}, {"a/", "a/."}, // '-' sorts before '.'
    };
    for (const auto &[message, shown] : fullStops)
        QCOMPARE(WithFullStop(message), shown);

    const std::pair<QString, QString> titles[] = {
        {"/usr/bin/dings", "dings"},  {"DINGS.EXE", "Dings"}, {"C:/x/PROJECT1.EXE", "Project1"},
        {"/opt/My.Tool.bin", "My"},   {"./aBC", "abc"},       {"Dings", "Dings"},
        {QString::fromUtf8("/tmp/DÜNGS"), QString::fromUtf8("Düngs")},
        {QString::fromUtf8("ÄRGER.exe"), QString::fromUtf8("Ärger")},
    };
    for (const auto &[path, title] : titles)
        QCOMPARE(ApplicationTitle(path), title);
}

QString Spoken(QWidget *w, QAccessible::Text what)
{
    return QAccessible::queryAccessibleInterface(w)->text(what);
}

void WindowTest::namesFromTheFileAreShownAsTheyAre()
{
    TempWorkDir dir;
    WritePeople("dings.dat", {{"<b>Bob", "&lt;3", 34, 0}, {"<h1>Ida", "a<br>b", 5, 1}});
    auto f = StartWindow();
    const QString line = "0: <b>Bob, &lt;3 (34) m.";
    QCOMPARE(f->Label1->text(), line);
    // What is drawn and read out: every character, none taken as markup.
    QCOMPARE(Spoken(f->Label1, QAccessible::Name), line);
    QCOMPARE(f->Label1->width(), f->Label1->fontMetrics().horizontalAdvance(line));
    ClickOn(f->Button7);
    QCOMPARE(Spoken(f->Label1, QAccessible::Name), QString("1: <h1>Ida, a<br>b (5) f."));
    QVERIFY(f->Label1->height() < 2 * f->Label1->fontMetrics().height()); // one line
}

void WindowTest::onlyControlsTakeTheFocus()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    ClickOn(f->Button7); // every navigation button enabled
    f->Button10->setFocus();
    QTest::keyClick(f->Button10, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
    QTest::keyClick(f->Edit1, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Button10));

    // Clicks beside the controls leave the focus where it is.
    ClickOn(f->Label1);
    ClickOn(f->Label2);
    QTest::mouseClick(f->widget(), Qt::LeftButton, {}, QPoint(350, 250));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Button10));
}

void WindowTest::enterClicksTheFocusedButton()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    f->Button7->setFocus();
    QTest::keyClick(f->Button7, Qt::Key_Return);
    QCOMPARE(CurrentPos, 1);
    QTest::keyClick(f->Button7, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(CurrentPos, 2);
    f->Button3->setFocus();
    QTest::keyClick(f->Button3, Qt::Key_Return); // "edit"
    QCOMPARE(Safety(*f), "off");
    // Anything else about Enter stays: the spin field refuses it.
    f->SpinEdit1->setFocus();
    QTest::keyClick(f->SpinEdit1, Qt::Key_Return);
    QCOMPARE(f->SpinEdit1->text(), QString("18"));
    QCOMPARE(Safety(*f), "off");
}

// The ways text enters a name field other than typing.
enum class Way { PasteKey, MenuPaste, PasteCall, Drop, InputMethod, ScreenReader };

// The standard menu's "Paste", known by its (translated) text.
QAction *PasteAction(QWidget *menu)
{
    for (QAction *action : menu->actions())
        if (action->text().section(u'\t', 0, 0) == QLineEdit::tr("&Paste"))
            return action;
    return nullptr;
}

// Puts `text` into `edit` at character 1, the way a user, a program or an
// assistive technology would. False when the way could not be taken.
bool Insert(TEdit *edit, Way way, const QString &text)
{
    QApplication::clipboard()->setText(text);
    edit->setFocus();
    edit->setCursorPosition(1);
    switch (way) {
    case Way::PasteKey:
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        return true;
    case Way::MenuPaste: {
        QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(edit, &menuEvent);
        if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }))
            return false;
        QWidget *menu = QApplication::activePopupWidget();
        QAction *paste = PasteAction(menu);
        if (paste)
            paste->trigger();
        menu->close();
        return paste != nullptr || edit->isReadOnly(); // a read-only field's menu has none
    }
    case Way::PasteCall:
        edit->paste();
        return true;
    case Way::Drop: {
        int x = 0; // where a drop lands at character 1
        while (x < edit->width() && edit->cursorPositionAt(QPoint(x, edit->height() / 2)) < 1)
            ++x;
        const QPoint at(x, edit->height() / 2);
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(edit, &drop);
        return true;
    }
    case Way::InputMethod: {
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(edit, &commit);
        return true;
    }
    case Way::ScreenReader:
        QAccessible::queryAccessibleInterface(edit)->editableTextInterface()->insertText(1, text);
        return true;
    }
    return false;
}

void WindowTest::everyWayIntoANameKeepsWhatItCanStore_data()
{
    QTest::addColumn<Way>("way");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept"); // inserted between "[" and "]"
    const std::pair<const char *, Way> ways[] = {
        {"paste key", Way::PasteKey},  {"menu paste", Way::MenuPaste},
        {"paste()", Way::PasteCall},   {"drop", Way::Drop},
        {"input method", Way::InputMethod}, {"screen reader", Way::ScreenReader},
    };
    const struct {
        const char *name;
        QString text, kept;
    } texts[] = {
        {"line feed", "Zeile1\nZeile2", "[Zeile1]"},
        {"carriage return", "Zeile1\r\nZeile2", "[Zeile1]"},
        {"emoji", QString::fromUtf8("Mü\U0001F600ller"), QString::fromUtf8("[Müller]")},
        {"CJK", QString::fromUtf8("Mü中ller"), QString::fromUtf8("[Müller]")},
        {"long, with unstorable characters", QString::fromUtf8("\U0001F600Müller-Lüdenscheid"),
         QString::fromUtf8("[Müller-L]")},
        {"tab, a control byte", "a\tb", QString::fromUtf8("[a\u2409b]")},
        {"a control picture is not a control byte", QString::fromUtf8("a\u2409b"), "[ab]"},
        {"nothing storable", QString::fromUtf8("中\U0001F600"), "[]"},
    };
    for (const auto &[wayName, way] : ways)
        for (const auto &t : texts)
            QTest::addRow("%s, %s", wayName, t.name) << way << t.text << t.kept;
}

void WindowTest::everyWayIntoANameKeepsWhatItCanStore()
{
    QFETCH(Way, way);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    TempWorkDir dir;
    WritePeople("dings.dat", {{"[]", "", 18, 0}});
    auto f = StartWindow();
    QVERIFY(Insert(f->Edit1, way, text)); // read-only: nothing gets in
    QCOMPARE(f->Edit1->text(), QString("[]"));

    ClickOn(f->Button3);
    QVERIFY(Insert(f->Edit1, way, text));
    QCOMPARE(f->Edit1->text(), kept);
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({{ToAnsi(WithoutControlPictures(kept)), "", 18, 0}}));
}

void WindowTest::controlBytesShownAsPicturesAndWrittenBack()
{
    TempWorkDir dir;
    // Control bytes, and the five bytes the code page leaves undefined.
    const std::vector<Person> stored = {
        {std::string("A\tB\nC\rD\0E", 9), "x\x01y\x1F\x7F\x81\x8D\x8F\x90\x9D", 30, 1}};
    WritePeople("dings.dat", stored);
    auto f = StartWindow();
    const QString name1 = QString::fromUtf8("A\u2409B\u240AC\u240DD\u2400E");
    const QString name2 = QString::fromUtf8("x\u2401y\u241F\u2421\u25A1\u25A2\u25A3\u25A4\u25A5");
    const QString line = "0: " + name1 + ", " + name2 + " (30) f.";
    QCOMPARE(f->Label1->text(), line);
    QCOMPARE(Spoken(f->Label1, QAccessible::Name), line);
    QVERIFY(f->Label1->height() < 2 * f->Label1->fontMetrics().height()); // one line
    QCOMPARE(f->Memo1->PlainText(), line); // one line of the record list
    QCOMPARE(f->Edit1->text(), name1);
    QCOMPARE(f->Edit2->text(), name2);
    for (const auto &[w, text] : {std::pair<QWidget *, QString>{f->Label1, line}, {f->Edit1, name1},
                                  {f->Edit2, name2}})
        QVERIFY2(DrawnWithRealGlyphs(w, text), qPrintable(w->objectName()));

    // The pictures are display only: edit and apply write the same bytes,
    // and the record on show is known as the one in the file.
    BoxWatcher boxes; // "Ja" to the question
    ClickOn(f->Button3);
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(stored));
    ClickOn(f->Button10);
    QCOMPARE(ReadAll("dings.dat"), std::string());
    QCOMPARE(boxes.seen.size(), 1); // the question, and no box of a changed record
}

void WindowTest::copiedNamesKeepTheirBytes()
{
    TempWorkDir dir;
    const std::string name("a\tb\nc\x81\x7F", 7);
    WritePeople("dings.dat", {{name, "x", 30, 1}});
    auto f = StartWindow();
    const QString shown = f->Edit1->text();
    ClickOn(f->Button3);
    const struct {
        const char *way;
        QKeySequence::StandardKey key;
        QString left; // in the field copied from
    } ways[] = {{"cut", QKeySequence::Cut, QString()}, {"copy", QKeySequence::Copy, shown}};
    for (const auto &w : ways) {
        f->Edit1->SetText(shown);
        f->Edit2->SetText(QStringLiteral("x"));
        f->Edit1->setFocus();
        f->Edit1->selectAll();
        QTest::keySequence(f->Edit1, w.key);
        // Another program gets the name as it is, not its pictures.
        QCOMPARE(QApplication::clipboard()->text(), QString::fromLatin1(name.data(), qsizetype(name.size())));
        QCOMPARE(f->Edit1->text(), w.left);
        f->Edit2->setFocus();
        f->Edit2->selectAll();
        QTest::keySequence(f->Edit2, QKeySequence::Paste);
        QVERIFY2(f->Edit2->text() == shown, w.way);
    }
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({{name, name, 30, 1}}));
}

void WindowTest::pastedControlBytesShowAsPictures()
{
    TempWorkDir dir;
    WritePeople("dings.dat", {{"Anna", "x\ny\rz", 30, 1}, {"a\tb", "c", 5, 0}});
    auto f = StartWindow();
    const QString pictured = QString::fromUtf8("x\u240Ay\u240Dz");
    // Copied from a record on show, pasted into a field that held no
    // picture: into "new"'s empty first name, and over a plain name.
    const struct {
        const char *where;
        TButton *TForm1::*button;
    } cases[] = {{"after new", &TForm1::Button4}, {"while editing a plain name", &TForm1::Button3}};
    for (const auto &c : cases) {
        ClickOn(f->Button8);
        f->Edit2->setFocus();
        f->Edit2->selectAll();
        QTest::keySequence(f->Edit2, QKeySequence::Copy);
        ClickOn((*f).*c.button);
        f->Edit1->setFocus();
        f->Edit1->selectAll();
        QTest::keySequence(f->Edit1, QKeySequence::Paste);
        QCOMPARE(f->Edit1->text(), pictured);
        QVERIFY2(DrawnWithRealGlyphs(f->Edit1, pictured), c.where);
    }
    // From outside, a tab comes in as its picture too.
    f->Edit2->setFocus();
    f->Edit2->selectAll();
    QApplication::clipboard()->setText("\t");
    QTest::keySequence(f->Edit2, QKeySequence::Paste);
    QCOMPARE(f->Edit2->text(), QString::fromUtf8("\u2409"));
    QVERIFY(DrawnWithRealGlyphs(f->Edit2, f->Edit2->text()));
    // A field whose pictures are gone draws from the window's face alone again.
    f->Edit2->selectAll();
    QTest::keyClicks(f->Edit2, "Berg");
    QCOMPARE(f->Edit2->font().styleStrategy(), QFont::NoFontMerging);
}

// What a screen reader is told while this lives: each notification the
// window shows, read as the reader reads it when told it appeared.
class Heard : public QObject {
public:
    // From the end of what is under way on.
    Heard()
    {
        Settle();
        qApp->installEventFilter(this);
    }
    // Once what was under way is done.
    QStringList Said()
    {
        Settle();
        return said_;
    }

private:
    // What an action says is said once the event loop has gone round.
    static void Settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (QAccessibleInterface *shown = QAccessible::queryAccessibleInterface(watched))
                if (shown->role() == QAccessible::Notification)
                    said_ << shown->text(QAccessible::Name);
        return false;
    }

private:
    QStringList said_;
};

// The notice at a name field, when it is shown, in one line (its title
// stands on a line of its own).
QString NoticeShown(const TForm1 &f)
{
    const auto *notice = f.findChild<QLabel *>(QStringLiteral("InputNotice"));
    return notice && notice->isVisible() ? notice->text().replace(u'\n', u' ') : QString();
}

void WindowTest::leftOutCharactersAreToldAtTheField_data()
{
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");
    QTest::addColumn<QString>("notice");
    const QString prefix = QString::fromUtf8("Zeichen ausgelassen: ");
    const struct {
        const char *name;
        bool typed;
        const char *text, *kept, *notice; // UTF-8; the notice after its prefix
    } rows[] = {
        {"typed Ł", true, "Ł", "", "„Ł“ kann die Datei nicht speichern."},
        {"typed Łukasz", true, "Łukasz", "ukasz", "„Ł“ kann die Datei nicht speichern."},
        {"pasted Łukasz", false, "Łukasz", "ukasz", "„Ł“ kann die Datei nicht speichern."},
        {"pasted, an emoji among them", false, "Zoë😀łä€", "Zoëä€", "„😀“ und „ł“ kann die Datei nicht speichern."},
        {"pasted, two lines", false, "Łódź\nZweite Zeile", "ód",
         "„Ł“ und „ź“ kann die Datei nicht speichern. Nur die erste Zeile wurde eingefügt."},
        {"pasted, too long", false, "Müller-Lüdenscheid", "Müller-Lüd", "Höchstens 10 Zeichen."},
        {"typed past the end", true, "ABCDEFGHIJK", "ABCDEFGHIJ", "Höchstens 10 Zeichen."},
        {"pasted, one line with its line end", false, "Anna\r\n", "Anna", nullptr},
        {"pasted, all of it", false, "Anna", "Anna", nullptr},
        {"typed, all of it", true, "Jörg", "Jörg", nullptr},
    };
    for (const auto &r : rows)
        QTest::newRow(r.name) << r.typed << QString::fromUtf8(r.text) << QString::fromUtf8(r.kept)
                              << (r.notice ? prefix + QString::fromUtf8(r.notice) : QString());
}

void WindowTest::leftOutCharactersAreToldAtTheField()
{
    QFETCH(bool, typed);
    QFETCH(QString, text);
    QFETCH(QString, kept);
    QFETCH(QString, notice);
    // The program's own face for everything, as it starts with it, which
    // holds no emoji.
    const QFont before = QApplication::font();
    QApplication::setFont(WindowFont(11));
    const auto restore = qScopeGuard([&] { QApplication::setFont(before); });
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    auto enter = [&] {
        f->Edit1->setFocus();
        if (typed) {
            TypeText(f->Edit1, text);
        } else {
            QApplication::clipboard()->setText(text);
            QTest::keySequence(f->Edit1, QKeySequence::Paste);
        }
    };
    // A read-only field takes nothing and has nothing to tell.
    Heard heard;
    enter();
    QCOMPARE(f->Edit1->text(), QString("Anna"));
    QCOMPARE(heard.Said(), QStringList());
    QCOMPARE(NoticeShown(*f), QString());

    ClickOn(f->Button4); // "new": the first name empty, with the focus
    Heard afterNew;
    enter();
    QCOMPARE(f->Edit1->text(), kept);
    // Shown at the field and said once, or nothing at all.
    QCOMPARE(afterNew.Said(), notice.isEmpty() ? QStringList() : QStringList{notice});
    QCOMPARE(NoticeShown(*f), notice);
    if (notice.isEmpty())
        return;
    const auto *label = f->findChild<QLabel *>(QStringLiteral("InputNotice"));
    QVERIFY(label->isWindow());
    // Drawn, not as boxes, where any installed face has the characters (the
    // window's face has no emoji; the usual default face has this one).
    if (!notice.contains(QString::fromUtf8("😀")) || QFontDatabase::families().contains("DejaVu Sans"))
        QVERIFY(DrawnWithRealGlyphs(label, label->text()));
    QVERIFY(QRect(label->pos(), label->size()).intersects(
        QRect(f->Edit1->mapToGlobal(QPoint(0, 0)), f->Edit1->size() + QSize(0, 10)))); // at the field
    // It takes nothing from the field: typing goes on there.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
    QVERIFY(f->isActiveWindow());
    // Gone once the field is left, or shows another record.
    f->Edit2->setFocus();
    QTRY_COMPARE(NoticeShown(*f), QString());
}

void WindowTest::screenReaderNamesAndDescriptions()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    const std::pair<QWidget *, QString> names[] = {
        {f->Button8, "First record"}, {f->Button6, "Previous record"}, {f->Button7, "Next record"},
        {f->Button9, "Last record"},  {f->Edit1, "First name"},        {f->Edit2, "Second name"},
        {f->SpinEdit1, "Age"},        {f->Button4, "new"},             {f->CheckBox1, "safety"},
        {f->Label1, "0: Anna, Berg (34) f."}, {f->Label2, "0"},
    };
    for (const auto &[w, name] : names) {
        QCOMPARE(Spoken(w, QAccessible::Name), name);
        QVERIFY2(!Spoken(w, QAccessible::Description).isEmpty(), qPrintable(w->objectName()));
    }
    // The captions stay as they are.
    QCOMPARE(f->Button8->text(), QString("Button8"));

    // A frame with a title, and a status bar that reads the summary line.
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(f.get());
    QCOMPARE(window->role(), QAccessible::Window);
    QCOMPARE(window->text(QAccessible::Name), QString("Form1"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f->Label1)->role(), QAccessible::StatusBar);
    // Each button with a key says it where people look: its description and
    // its tooltip.
    const std::pair<QWidget *, QString> keys[] = {
        {f->Button4, "Ctrl+N"},       {f->Button3, "Ctrl+E"},    {f->Button5, "Ctrl+S"},
        {f->Button10, "Ctrl+D"},      {f->Button8, "Ctrl+Home"}, {f->Button9, "Ctrl+End"},
        {f->Button6, "Ctrl+Page Up"}, {f->Button7, "Ctrl+Page Down"},
    };
    for (const auto &[w, key] : keys) {
        QVERIFY2(Spoken(w, QAccessible::Description).endsWith("(" + key + ")"), qPrintable(key));
        QCOMPARE(w->toolTip(), Spoken(w, QAccessible::Description));
    }
}

void WindowTest::commandKeysWorkTheButtonsFromAnyField()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    BoxWatcher boxes; // "Ja" to the question
    auto f = StartWindow();
    const auto press = [](QWidget *w, Qt::Key key) { QTest::keyClick(w, key, Qt::ControlModifier); };
    const auto at = [&] { return f->Label1->text().section(':', 0, 0); };

    // The moves, in safety mode, from the fields that use Ctrl+Home and
    // Ctrl+End themselves.
    for (QWidget *field : {static_cast<QWidget *>(f->Edit1), static_cast<QWidget *>(f->SpinEdit1)}) {
        field->setFocus();
        press(field, Qt::Key_PageDown);
        QCOMPARE(at(), QString("1"));
        press(field, Qt::Key_End);
        QCOMPARE(at(), QString("2"));
        press(field, Qt::Key_PageUp);
        QCOMPARE(at(), QString("1"));
        press(field, Qt::Key_Home);
        QCOMPARE(at(), QString("0"));
    }

    // Edit, type, save: all from the first name.
    f->Edit1->setFocus();
    press(f->Edit1, Qt::Key_E);
    QVERIFY(!f->Edit1->isReadOnly());
    f->Edit1->end(false);
    QTest::keyClicks(f->Edit1, "x");
    QCOMPARE(f->Edit1->text(), QString("Annax"));
    press(f->Edit1, Qt::Key_S);
    QCOMPARE(ReadAll("dings.dat").substr(5, 5), std::string("Annax"));
    QVERIFY(f->Edit1->isReadOnly());

    // New: the caret goes to the first name, where typing starts.
    f->Button7->setFocus();
    press(f->Button7, Qt::Key_N);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(f->Edit1));
    QTest::keyClicks(f->Edit1, "Dora");
    press(f->Edit1, Qt::Key_S);
    QCOMPARE(ReadAll("dings.dat").size(), size_t(4 * 28));
    QCOMPARE(at(), QString("3"));

    // Delete asks first.
    press(f->Edit1, Qt::Key_D);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(ReadAll("dings.dat").size(), size_t(3 * 28));

    // A key whose button is disabled does nothing.
    const std::string before = ReadAll("dings.dat");
    press(f->Edit1, Qt::Key_S); // safety is on: apply is disabled
    press(f->Edit1, Qt::Key_End);
    press(f->Edit1, Qt::Key_PageDown); // at the last record
    QCOMPARE(at(), QString("2"));
    QCOMPARE(ReadAll("dings.dat"), before);
    QCOMPARE(boxes.seen.size(), 1);
}

void WindowTest::upAndDownMoveInTheGenderGroup()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    ClickOn(f->Button3); // Anna, female, editable
    TRadioButton *male = f->RadioButton1, *female = f->RadioButton2;
    // Every arrow moves, round the ends too, and checks the button it
    // reaches: male comes first, female second.
    const struct {
        TRadioButton *from;
        Qt::Key key;
        TRadioButton *reached;
    } steps[] = {
        {female, Qt::Key_Up, male},    {male, Qt::Key_Down, female},  {female, Qt::Key_Down, male},
        {male, Qt::Key_Up, female},    {female, Qt::Key_Right, male}, {male, Qt::Key_Right, female},
        {female, Qt::Key_Left, male},  {male, Qt::Key_Left, female},
    };
    female->setFocus();
    for (const auto &step : steps) {
        const QString what = QString("%1 from %2").arg(QKeySequence(step.key).toString(), step.from->text());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(step.from));
        QTest::keyClick(step.from, step.key);
        QVERIFY2(step.reached->isChecked(), qPrintable(what));
        QVERIFY2(!(step.reached == male ? female : male)->isChecked(), qPrintable(what));
        QVERIFY2(QApplication::focusWidget() == step.reached, qPrintable(what));
    }
}

void WindowTest::ageFieldForScreenReaders()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    QAccessibleInterface *age = QAccessible::queryAccessibleInterface(f->SpinEdit1);
    QAccessibleValueInterface *value = age->valueInterface();
    QVERIFY(value && age->textInterface() && age->editableTextInterface());
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(value->currentValue().toInt(), 34);
    QCOMPARE(age->textInterface()->text(0, age->textInterface()->characterCount()), QString("34"));

    // Editable or read-only as the name fields are, and read-only for
    // screen readers too.
    const auto states = [&](QWidget *w) {
        const QAccessible::State s = QAccessible::queryAccessibleInterface(w)->state();
        return std::pair<bool, bool>(s.editable, s.readOnly);
    };
    QVERIFY(states(f->SpinEdit1).second);
    QCOMPARE(states(f->SpinEdit1), states(f->Edit1));
    value->setCurrentValue(50);
    age->editableTextInterface()->insertText(0, "9");
    QCOMPARE(f->SpinEdit1->text(), QString("34"));

    ClickOn(f->Button3);
    QCOMPARE(states(f->SpinEdit1), std::make_pair(true, false));
    QCOMPARE(states(f->SpinEdit1), states(f->Edit1));
    age->editableTextInterface()->replaceText(0, 2, "42");
    QCOMPARE(f->SpinEdit1->Value(), 42);
    value->setCurrentValue(50);
    QCOMPARE(f->SpinEdit1->Value(), 50);
    value->setCurrentValue(500); // set from outside, like from code: kept to the range
    QCOMPARE(f->SpinEdit1->Value(), 100);
}

void WindowTest::windowPlacedOnTheScreen()
{
    const QRect area(0, 0, 1024, 768);
    const struct {
        QRect frame;
        QPoint place;
    } cases[] = {
        {{200, 146, 696, 480}, {200, 146}},  // fits: the designed place
        {{500, 146, 696, 480}, {328, 146}},  // off the right: just enough to the left
        {{200, 400, 696, 480}, {200, 288}},  // off the bottom
        {{-50, -20, 696, 480}, {0, 0}},      // off the top left
        {{200, 146, 1392, 480}, {0, 146}},   // wider than the screen: its left edge
        {{200, 146, 696, 960}, {200, 0}},    // taller: its top edge
    };
    for (const auto &c : cases)
        QCOMPARE(PlaceOnArea(c.frame, area), c.place);
    // A panel above and a second screen to the left move the area.
    QCOMPARE(PlaceOnArea({200, 10, 696, 480}, {-1280, 32, 2304, 736}), QPoint(200, 32));
    QCOMPARE(PlaceOnArea({200, 146, 1392, 960}, {-1280, 32, 1280, 736}), QPoint(-1280, 32));

    // The offscreen screen has too little room for the designed place.
    TempWorkDir dir;
    auto f = StartWindow();
    const QRect available = f->screen()->availableGeometry();
    QVERIFY(available.width() >= f->frameGeometry().width());
    QVERIFY2(available.contains(f->frameGeometry()), qPrintable(QString("%1,%2 %3x%4 on %5x%6")
        .arg(f->frameGeometry().x()).arg(f->frameGeometry().y()).arg(f->frameGeometry().width())
        .arg(f->frameGeometry().height()).arg(available.width()).arg(available.height())));
}

void WindowTest::boxesBelongToTheWindow()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Three);
    auto f = StartWindow();
    struct Seen {
        QWindow *parent;
        QRect frame;
    };
    QList<Seen> seen;
    BoxWatcher boxes([&](QMessageBox *box) {
        seen << Seen{box->windowHandle()->transientParent(), box->frameGeometry()};
        box->buttons().last()->click(); // "Nein" for the question, OK for the error
        return true;
    });
    ClickOn(f->Button10);
    QVERIFY(unlink("dings.dat") == 0);
    ClickOn(f->Button7);
    QTRY_COMPARE(boxes.seen.size(), 2);
    QCOMPARE(boxes.seen[0].buttons, QStringList({"&Ja", "&Nein"}));
    QCOMPARE(boxes.seen[1].text, QString("Datei nicht gefunden."));
    // Each box is transient for the window, so that a window manager keeps
    // it over the window, and comes up over its middle, as the desktop's
    // own programs' boxes do, not wherever the middle of the screen is.
    const QPoint middle = f->frameGeometry().center();
    const QRect summary(f->Label1->mapToGlobal(QPoint(0, 0)), f->Label1->size());
    QVERIFY(f->screen()->availableGeometry().center() != middle); // the test tells them apart
    for (const Seen &s : seen) {
        QCOMPARE(s.parent, f->windowHandle());
        const QPoint off = s.frame.center() - middle; // rounding of odd sizes aside
        QVERIFY2(std::abs(off.x()) <= 2 && std::abs(off.y()) <= 2,
                 qPrintable(QString("%1 px right, %2 px down of the window's middle").arg(off.x()).arg(off.y())));
        QVERIFY2(!s.frame.intersects(summary), "the box covers the summary line");
    }
}

QTEST_MAIN(WindowTest)
#include "test_window.moc"
