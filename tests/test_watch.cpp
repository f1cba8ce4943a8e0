// Other programs' changes to dings.dat, seen without a click: the file is
// changed from outside the window (appended, written over, cut, replaced
// by a rename) and the window is waited on until it shows the change.
#include "TestSupport.h"
#include "uForm.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QProcess>
#include <QTest>

#include <variant>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {


void CutTo(const std::string &path, int records) { QCOMPARE(::truncate(path.c_str(), records * RecordSize), 0); }

void ReplaceByRename(const std::string &path, const std::vector<Person> &people)
{
    WritePeople(path + ".new", people);
    QCOMPARE(std::rename((path + ".new").c_str(), path.c_str()), 0);
}

QString Caption(const TLabel *l) { return l->text(); }
QString Text(const TEdit *e) { return QString::fromStdU16String(e->Text()); }

QString Announced(const TForm1 &f)
{
    auto *a = f.widget()->findChild<QWidget *>(QStringLiteral("Announcement"));
    QAccessibleInterface *n = a ? QAccessible::queryAccessibleInterface(a) : nullptr;
    return n ? n->text(QAccessible::Name) : QString();
}

// The notice place (Notices.cpp), and what it shows now; empty while hidden.
QLabel *NoticePlace(const TForm1 &f) { return f.widget()->findChild<QLabel *>(QStringLiteral("PassingNotice")); }
QString NoticeShown(const TForm1 &f)
{
    const QLabel *n = NoticePlace(f);
    return n && !n->isHidden() ? n->text() : QString();
}

// What a screen reader reads as the window's status bar.
QString StatusBar(const TForm1 &f)
{
    return QAccessible::queryAccessibleInterface(f.Label1)->text(QAccessible::Name);
}

// The notice can be read whole: its text fits its place, and no control
// it shows covers any part of it.
void ExpectNoticeReadable(TForm1 &f, const QString &text)
{
    const QLabel *n = NoticePlace(f);
    QVERIFY(n && !n->isHidden());
    QCOMPARE(n->text(), text);
    QVERIFY2(QFontMetrics(n->font()).horizontalAdvance(text) <= n->contentsRect().width(),
             qPrintable(QString::number(n->contentsRect().width())));
    for (const TDesignedControl &c : Form1Controls()) {
        const QWidget *w = std::visit([&](auto slot) -> const QWidget * { return f.*slot; }, c.slot);
        if (w->isVisible())
            QVERIFY2(!w->geometry().intersects(n->geometry()), qPrintable(w->objectName()));
    }
}

const Person Zora = {"Zora", "Zett", 40, 1};
const Person Quinn = {"Quinn", "Q", 30, 0};

} // namespace

class WatchTest : public QObject {
    Q_OBJECT

private slots:
    void safetyModeShowsTheChange_data();
    void safetyModeShowsTheChange();
    void editingKeepsTheTypingAndTellsOfTheChange_data();
    void editingKeepsTheTypingAndTellsOfTheChange();
    void aChangeUnderneathEndsAPassingNotice();
    void burstIsShownOnceOrAFewTimes();
    void ownApplyIsNotShownAgain();
    void aFileThatCannotBeReadIsReportedOnce();
    void outOfWatchesIsToldOnceAndTriedAgain();
};

void WatchTest::safetyModeShowsTheChange_data()
{
    QTest::addColumn<int>("at");          // the position on show
    QTest::addColumn<int>("change");      // 0 append, 1 write over, 2 cut, 3 rename
    QTest::addColumn<int>("count");       // then
    QTest::addColumn<QString>("first");   // first name on show then
    QTest::addColumn<int>("next");        // "next" enabled then; -1: as it was
    QTest::addColumn<QString>("summary"); // part of the summary line then
    QTest::newRow("appended after the last") << 4 << 0 << 6 << "E" << 1 << "E";
    QTest::newRow("record on show written over") << 2 << 1 << 5 << "Zora" << 1 << "Zora";
    QTest::newRow("cut after the record on show") << 1 << 2 << 2 << "B" << 0 << "B";
    // As the refresh button shows it: no record there, the fields as they were.
    QTest::newRow("cut before the record on show") << 3 << 2 << 2 << "D" << -1 << "[error in pos]";
    QTest::newRow("replaced by a rename") << 0 << 3 << 2 << "Quinn" << 1 << "Quinn";
}

void WatchTest::safetyModeShowsTheChange()
{
    QFETCH(int, at);
    QFETCH(int, change);
    QFETCH(int, count);
    QFETCH(QString, first);
    QFETCH(int, next);
    QFETCH(QString, summary);
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    for (int i = 0; i < at; ++i)
        f->Button7->Click();
    QCOMPARE(Text(f->Edit1), QString::fromLatin1(Five[size_t(at)].name1.c_str()));
    QVERIFY(f->CheckBox1->Checked());
    switch (change) {
    case 0: AppendAsAnotherProgram("dings.dat", {Zora}); break;
    case 1: WriteAsAnotherProgram("dings.dat", 2 * RecordSize, RecordBytes({Zora})); break;
    case 2: CutTo("dings.dat", 2); break;
    case 3: ReplaceByRename("dings.dat", {Quinn, Zora}); break;
    }
    QTRY_COMPARE_WITH_TIMEOUT(f->RecordCount, count, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Caption(f->Label1).contains(summary), 5000);
    QCOMPARE(Text(f->Edit1), first);
    if (next >= 0) {
        QCOMPARE(f->Button7->isEnabled(), next == 1);
        QCOMPARE(f->Button9->isEnabled(), next == 1);
    }
    QCOMPARE(f->Memo1->Lines.Count(), int64_t(count));
    QVERIFY(f->CheckBox1->Checked());
    // Replaced by a rename, the new file is watched as the old one was.
    if (change == 3) {
        AppendAsAnotherProgram("dings.dat", {Zora});
        QTRY_COMPARE_WITH_TIMEOUT(f->RecordCount, 3, 5000);
    }
}

void WatchTest::editingKeepsTheTypingAndTellsOfTheChange_data()
{
    QTest::addColumn<int>("change"); // 1 write over, 2 cut, 3 a record before it removed
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("heard");
    QTest::newRow("written over") << 1 << "Der angezeigte Datensatz wurde von einem anderen Programm geändert"
                                  << "The record on show was changed by another program.";
    QTest::newRow("removed") << 2 << "Der angezeigte Datensatz wurde von einem anderen Programm entfernt"
                             << "The record on show was removed by another program.";
    // Its place now holds the next record: it is gone from where the
    // window shows it, not changed.
    QTest::newRow("a record before it removed")
        << 3 << "Der angezeigte Datensatz wurde von einem anderen Programm entfernt"
        << "The record on show was removed by another program.";
}

void WatchTest::editingKeepsTheTypingAndTellsOfTheChange()
{
    QFETCH(int, change);
    QFETCH(QString, shown);
    QFETCH(QString, heard);
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    f->Button7->Click();
    f->Button7->Click();
    f->Button3->Click(); // edit the record at 2
    QVERIFY(!f->CheckBox1->Checked());
    f->Edit1->SetText(u"");
    TypeText(f->Edit1, QStringLiteral("Typed"));
    QCOMPARE(Text(f->Edit1), QStringLiteral("Typed"));
    const int refreshes = f->WatchRefreshes;
    if (change == 1)
        WriteAsAnotherProgram("dings.dat", 2 * RecordSize, RecordBytes({Zora}));
    else if (change == 2)
        CutTo("dings.dat", 2);
    else
        WritePeople("dings.dat", {Five[1], Five[2], Five[3], Five[4]});
    QTRY_COMPARE_WITH_TIMEOUT(NoticeShown(*f), shown, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Announced(*f), heard, 5000);
    ExpectNoticeReadable(*f, shown);
    // The summary line keeps the record on show; the status bar reads both.
    QCOMPARE(Caption(f->Label1), QStringLiteral("2: C, c (30) m."));
    QCOMPARE(StatusBar(*f), shown + QStringLiteral(". 2: C, c (30) m."));
    QCOMPARE(Text(f->Edit1), QStringLiteral("Typed"));
    QCOMPARE(Text(f->Edit2), QString::fromLatin1(Five[2].name2.c_str()));
    QVERIFY(!f->CheckBox1->Checked());
    QCOMPARE(f->WatchRefreshes, refreshes);
    // It stands while it is true, until the record is read again.
    f->Edit2->SetText(u"More");
    QTest::qWait(0);
    QCOMPARE(NoticeShown(*f), shown);
    // Put back as it was, the record is no longer changed underneath.
    WritePeople("dings.dat", Five);
    QTRY_COMPARE_WITH_TIMEOUT(NoticeShown(*f), QString(), 5000);
    QCOMPARE(Text(f->Edit2), QStringLiteral("More"));
    ClickOn(f->CheckBox1);
    QCOMPARE(NoticeShown(*f), QStringLiteral("Ihre Änderungen wurden verworfen."));
    QVERIFY(!StatusBar(*f).contains(shown));
}

// The change underneath stands over a passing notice: it does not wait for
// the seconds of "Ihre Änderungen wurden verworfen." to pass.
void WatchTest::aChangeUnderneathEndsAPassingNotice()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    f->Button7->Click();
    f->Button3->Click();
    TypeText(f->Edit1, QStringLiteral("x"));
    f->Button7->Click(); // drops the typing, and says so
    QCOMPARE(NoticeShown(*f), QStringLiteral("Ihre Änderungen wurden verworfen."));
    f->Button3->Click();
    WriteAsAnotherProgram("dings.dat", 2 * RecordSize, RecordBytes({Zora}));
    QTRY_COMPARE_WITH_TIMEOUT(Announced(*f), QStringLiteral("The record on show was changed by another program."), 5000);
    QCOMPARE(NoticeShown(*f), QStringLiteral("Der angezeigte Datensatz wurde von einem anderen Programm geändert"));
}

void WatchTest::burstIsShownOnceOrAFewTimes()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    for (int i = 0; i < 50; ++i)
        AppendAsAnotherProgram("dings.dat", {Zora});
    QTRY_COMPARE_WITH_TIMEOUT(f->RecordCount, 55, 5000);
    QVERIFY2(f->WatchRefreshes >= 1 && f->WatchRefreshes <= 5, qPrintable(QString::number(f->WatchRefreshes)));
}

void WatchTest::ownApplyIsNotShownAgain()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    f->Button3->Click();
    f->Edit1->SetText(u"Mine");
    const int looks = f->WatchLooks;
    f->Button5->Click();
    QCOMPARE(Text(f->Edit1), QStringLiteral("Mine"));
    // The window's own write comes back from the watch, and is found shown.
    QTRY_VERIFY_WITH_TIMEOUT(f->WatchLooks > looks, 5000);
    QCOMPARE(f->WatchRefreshes, 0);
    QCOMPARE(Caption(f->Label1).contains(QStringLiteral("Mine")), true);
}

void WatchTest::aFileThatCannotBeReadIsReportedOnce()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    BoxWatcher boxes;
    QCOMPARE(::unlink("dings.dat"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 5000);
    QCOMPARE(boxes.seen.first().text, QStringLiteral("Datei nicht gefunden."));
    // Still unreadable, in another way: the window looks again, and says
    // nothing new.
    const int looks = f->WatchLooks;
    QCOMPARE(::mkdir("dings.dat", 0700), 0);
    QTRY_VERIFY_WITH_TIMEOUT(f->WatchLooks > looks, 5000);
    QCOMPARE(boxes.seen.size(), 1);
    // Readable again: shown, and the next failure is told again.
    QCOMPARE(::rmdir("dings.dat"), 0);
    WritePeople("dings.dat", {Quinn});
    QTRY_COMPARE_WITH_TIMEOUT(f->RecordCount, 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Text(f->Edit1), QStringLiteral("Quinn"), 5000);
}

// Out of inotify watches for real: in a user namespace of its own, whose
// watch limit this test may set (the machine's stays as it is), the limit
// is 0 while the window starts, then raised.
void WatchTest::outOfWatchesIsToldOnceAndTriedAgain()
{
    const char *limit = "/proc/sys/user/max_inotify_watches";
    if (qEnvironmentVariableIsEmpty("DINGS_TEST_OWN_USER_NAMESPACE")) {
        const QStringList own = {QStringLiteral("--user"), QStringLiteral("--map-root-user")};
        if (QProcess::execute(QStringLiteral("unshare"), own + QStringList{QStringLiteral("true")}) != 0)
            QSKIP("no user namespace of its own can be made here");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DINGS_TEST_OWN_USER_NAMESPACE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral("unshare"), own + QStringList{QCoreApplication::applicationFilePath(),
                                                                 QStringLiteral("outOfWatchesIsToldOnceAndTriedAgain")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    const auto setLimit = [&](int n) { WriteAll(limit, std::to_string(n) + "\n"); };
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    setLimit(0);
    auto f = StartWindow();
    const QString stopped = QStringLiteral("Änderungen anderer Programme werden erst bei der nächsten Aktion angezeigt.");
    const QString heard = QStringLiteral("Changes by other programs are shown at the next action.");
    ExpectNoticeReadable(*f, stopped);
    QTRY_VERIFY_WITH_TIMEOUT(Announced(*f).endsWith(heard), 5000);
    QCOMPARE(StatusBar(*f), stopped + QStringLiteral(" 0: A, a (10) m."));
    // Seen at the next action, which tries the watch again, and said no more.
    AppendAsAnotherProgram("dings.dat", {Zora});
    ClickOn(f->Button7);
    QCOMPARE(f->RecordCount, 6);
    QTRY_VERIFY_WITH_TIMEOUT(Announced(*f).contains(QStringLiteral("Record 1, second of 6")), 5000);
    QVERIFY(!Announced(*f).contains(heard));
    QCOMPARE(NoticeShown(*f), QString());
    ClickOn(f->Button7);
    QCOMPARE(NoticeShown(*f), QString());
    // Watches to be had again: the next action's watch sees the change
    // after it without a click.
    setLimit(100);
    ClickOn(f->Button6);
    AppendAsAnotherProgram("dings.dat", {Quinn});
    QTRY_COMPARE_WITH_TIMEOUT(f->RecordCount, 7, 5000);
    QCOMPARE(NoticeShown(*f), QString());
    // Lost while it runs: the file replaced by a rename, and no watch to be
    // had for the new one (the folder's and the old file's were had before
    // the limit fell). The new file is shown, and the loss told again.
    setLimit(1);
    ReplaceByRename("dings.dat", {Zora, Quinn});
    QTRY_COMPARE_WITH_TIMEOUT(f->RecordCount, 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(NoticeShown(*f), stopped, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(Announced(*f).endsWith(heard), 5000);
    // Lost while editing, with the record on show changed by the same
    // rename: the change underneath stands over the watch's notice, which
    // shows once the record is read again, until the next action.
    setLimit(100);
    f->Button1->Click(); // refresh: the watch runs again
    QCOMPARE(NoticeShown(*f), QString());
    f->Button3->Click();
    setLimit(1);
    ReplaceByRename("dings.dat", {Quinn, Zora});
    const QString changed = QStringLiteral("Der angezeigte Datensatz wurde von einem anderen Programm geändert");
    QTRY_COMPARE_WITH_TIMEOUT(NoticeShown(*f), changed, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(Announced(*f), QStringLiteral("The record on show was changed by another program. ") + heard,
                              5000);
    f->Button1->Click();
    QCOMPARE(NoticeShown(*f), stopped);
    f->Button1->Click();
    QCOMPARE(NoticeShown(*f), QString());
}

QTEST_MAIN(WatchTest)
#include "test_watch.moc"
