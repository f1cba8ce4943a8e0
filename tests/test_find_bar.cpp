// Ctrl+F's find bar by keyboard on the offscreen platform: it opens, typing
// narrows, F3 and Shift+F3 step on and back round the file's end, Escape
// closes it and gives the focus back, and the designed controls stay where
// the design puts them. The search runs on a worker while the window goes
// on answering: a later key or another action cancels it, a record the
// file no longer holds is never shown, a file error comes to the error box.
#include "TestSupport.h"
#include "uForm.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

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

// The worker's reads, held at a gate the test opens: a search that cannot
// end until the test lets it, whatever the machine's speed. Reads on the
// window's thread pass. A gate never opened lets the read on after seconds,
// so a failing test ends instead of hanging.
class TWorkerReads {
public:
    explicit TWorkerReads(bool held, int failWith = 0)
    {
        window_ = std::this_thread::get_id();
        held_ = held;
        entered_ = false;
        failWith_ = failWith;
        afterRead_ = nullptr;
        FileSystemCalls.pread = Pread;
    }
    ~TWorkerReads()
    {
        Open();
        FileSystemCalls.pread = RealFileSystemCalls.pread;
    }
    void Open()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }
    // A search is held in its read.
    static bool Entered()
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return entered_;
    }
    // Runs on the worker once, after its first read: the file changes
    // under a search that has read it.
    static inline std::function<void()> afterRead_;

private:
    static ssize_t Pread(int fd, void *buf, size_t n, off_t offset)
    {
        if (std::this_thread::get_id() == window_)
            return RealFileSystemCalls.pread(fd, buf, n, offset);
        std::function<void()> after;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            entered_ = true;
            changed_.wait_for(lock, std::chrono::seconds(10), [] { return !held_; });
            if (failWith_) {
                errno = failWith_;
                return -1;
            }
            after = std::exchange(afterRead_, nullptr);
        }
        const ssize_t got = RealFileSystemCalls.pread(fd, buf, n, offset);
        if (after)
            after();
        return got;
    }
    static inline std::mutex mutex_;
    static inline std::condition_variable changed_;
    static inline std::thread::id window_;
    static inline bool held_ = false, entered_ = false;
    static inline int failWith_ = 0;
};

} // namespace

class FindBarTest : public QObject {
    Q_OBJECT

private slots:
    void byKeyboard();
    void aFoundRecordIsShownAsAMoveShowsIt();
    void commandKeysWorkInTheFindField();
    void aLaterKeyCancelsAnEarlierSearch();
    void theWindowAnswersWhileASearchRuns();
    void aRecordTheFileNoLongerHoldsIsNotShown();
    void aFileErrorDuringASearchShowsTheErrorBox();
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

// The earlier search is held in its read while the later keys come: its
// record (Dora, which would move and drop the typing) is never shown; the
// later one's is the record on show, which stays, typing and all.
void FindBarTest::aLaterKeyCancelsAnEarlierSearch()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    TWorkerReads reads(true);
    auto f = StartWindow();
    ClickOn(f->Button3); // editing
    TypeText(f->Edit1, QStringLiteral("x"));
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    TypeText(Field(*f), QStringLiteral("d"));
    QTRY_VERIFY_WITH_TIMEOUT(TWorkerReads::Entered(), 10000);
    QCOMPARE(Notice(*f), QString::fromUtf8("Searching…"));
    Field(*f)->clear();
    TypeText(Field(*f), QStringLiteral("ann"));
    QVERIFY(f->FindSearching());
    reads.Open();
    QVERIFY(FindSettles(*f));
    QCOMPARE(CurrentPos, 0);
    QVERIFY(!f->CheckBox1->Checked());
    QCOMPARE(f->Edit1->Text(), TText(u"Annax"));
    QCOMPARE(Notice(*f), QString());
}

// While the search is held, a click is handled at once; it is the user's
// next action, so the search ends with it and its record never comes.
void FindBarTest::theWindowAnswersWhileASearchRuns()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    TWorkerReads reads(true);
    auto f = StartWindow();
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    TypeText(Field(*f), QStringLiteral("dora"));
    QTRY_VERIFY_WITH_TIMEOUT(TWorkerReads::Entered(), 10000);
    QVERIFY(f->FindSearching());
    ClickOn(f->Button7);
    QCOMPARE(CurrentPos, 1);
    QCOMPARE(f->Edit1->Text(), TText(u"Bernd"));
    QVERIFY(!f->FindSearching());
    QCOMPARE(Notice(*f), QString());
    reads.Open();
    // The worker goes on to the next search.
    TypeText(Field(*f), QStringLiteral("s"));
    QVERIFY(FindSettles(*f));
    QCOMPARE(Notice(*f), QStringLiteral("Nothing found for 'doras'."));
    QCOMPARE(CurrentPos, 1);
}

// The search read Dora at 3; another program wrote over her before the
// record came to be shown: the window looks again and finds nothing.
void FindBarTest::aRecordTheFileNoLongerHoldsIsNotShown()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    TWorkerReads reads(false);
    auto f = StartWindow();
    std::vector<Person> changed = People;
    changed[3] = {"Xaver", "Zorn", 50, 0};
    TWorkerReads::afterRead_ = [changed] { WritePeople("dings.dat", changed); };
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    TypeText(Field(*f), QStringLiteral("dora"));
    QVERIFY(FindSettles(*f));
    QCOMPARE(CurrentPos, 0);
    QCOMPARE(f->Edit1->Text(), TText(u"Anna"));
    QCOMPARE(Notice(*f), QStringLiteral("Nothing found for 'dora'."));
}

void FindBarTest::aFileErrorDuringASearchShowsTheErrorBox()
{
    TempWorkDir dir;
    WritePeople("dings.dat", People);
    auto f = StartWindow();
    BoxWatcher boxes;
    TWorkerReads reads(false, EIO);
    QTest::keyClick(f->Edit1, Qt::Key_F, Qt::ControlModifier);
    TypeText(Field(*f), QStringLiteral("dora"));
    QVERIFY(FindSettles(*f));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.seen.size(), 1, 10000);
    QVERIFY_EMPTY(OneErrorBox(boxes, QStringLiteral("I/O-Fehler %1.").arg(IoCodeFromErrno(EIO))));
    QCOMPARE(CurrentPos, 0);
    QCOMPARE(Notice(*f), QString());
}

QTEST_MAIN(FindBarTest)
#include "test_find_bar.moc"
