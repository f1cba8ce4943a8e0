// Real faults: what the box says, that nothing crashes or hangs, that the
// program still answers, and that every record written before is kept.
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QTest>

#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts the window over whatever `dings.dat` is now into `f`; empty when
// start-up showed exactly one error box with `message`.
QString StartExpectingBox(std::unique_ptr<TForm1> &f, const QString &message)
{
    BoxWatcher boxes;
    f = StartWindow();
    return OneErrorBox(boxes, message);
}

// One click; empty when it ended in exactly one error box with `message`.
QString ClickExpectingBox(QWidget *w, const QString &message)
{
    BoxWatcher boxes;
    ClickOn(w);
    return OneErrorBox(boxes, message);
}

} // namespace

class FaultsTest : public QObject {
    Q_OBJECT
private slots:
    void directoryNamedLikeTheDataFile();
    void fifoNamedLikeTheDataFile();
    void readOnlyDirectoryWithoutDataFile();
    void anotherProcessTruncatesAndAppends();
    void fullDiskOnATinyFilesystem();
    void fileSizeLimitSetFromOutside();
};

void FaultsTest::directoryNamedLikeTheDataFile()
{
    TempWorkDir dir;
    QCOMPARE(mkdir("dings.dat", 0755), 0);
    std::unique_ptr<TForm1> f;
    QVERIFY_EMPTY(StartExpectingBox(f, "Dateizugriff verweigert."));
    QVERIFY(f->isVisible());
    QVERIFY_EMPTY(ClickExpectingBox(f->Button7, "Dateizugriff verweigert."));
    QVERIFY(!DataFile.IsOpen());
    // Once the directory gives way to a file, the program carries on.
    QCOMPARE(rmdir("dings.dat"), 0);
    WritePeople("dings.dat", Five);
    ClickOn(f->Button9);
    QCOMPARE(f->Label1->text(), QString("4: E, e (50) m."));
}

void FaultsTest::fifoNamedLikeTheDataFile()
{
    TempWorkDir dir;
    QCOMPARE(mkfifo("dings.dat", 0644), 0);
    std::unique_ptr<TForm1> f;
    QVERIFY_EMPTY(StartExpectingBox(f, "Dateizugriff verweigert."));
    QVERIFY_EMPTY(ClickExpectingBox(f->Button1, "Dateizugriff verweigert.")); // no hang on reading
    {
        BoxWatcher boxes; // "delete": the question, then the same refusal
        ClickOn(f->Button10);
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.last().text, QString("Dateizugriff verweigert."));
    }
    struct stat st;
    QCOMPARE(stat("dings.dat", &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode)); // never replaced
}

void FaultsTest::readOnlyDirectoryWithoutDataFile()
{
    REQUIRE_REAL_PERMISSIONS();
    TempWorkDir dir;
    QCOMPARE(chmod(".", 0555), 0);
    std::unique_ptr<TForm1> f;
    QVERIFY_EMPTY(StartExpectingBox(f, "Dateizugriff verweigert."));
    QVERIFY(f->isVisible());
    QCOMPARE(f->Label1->text(), QString("Label1"));
    QVERIFY_EMPTY(ClickExpectingBox(f->Button7, "Datei nicht gefunden."));
    QCOMPARE(chmod(".", 0755), 0);
    WritePeople("dings.dat", Five);
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("1: B, b (20) f."));
}

void FaultsTest::anotherProcessTruncatesAndAppends()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    WritePeople("more.bin", {{"F", "f", 60, 1}, {"G", "g", 70, 0}});
    auto f = StartWindow();
    ClickOn(f->Button9);
    QCOMPARE(CurrentPos, 4);

    QCOMPARE(truncate("dings.dat", 56), 0); // another program keeps two records
    ClickOn(f->Button6);
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(CurrentPos, 4);
    {
        BoxWatcher yes(BoxWatcher::ClickButton("&Ja"));
        ClickOn(f->Button10); // removing a record that is gone changes nothing
        QCOMPARE(yes.seen.size(), 1);
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1]}));
    QCOMPARE(CurrentPos, 4);
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QVERIFY(f->Button8->isEnabled()); // the states of the last record shown
    ClickOn(f->Button8);
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("1: B, b (20) f."));
    QVERIFY(!f->Button7->isEnabled());

    QCOMPARE(std::system("cat more.bin >> dings.dat"), 0);
    f->Button1->Click();
    QCOMPARE(f->Memo1->Lines.Count(), 4);
    QVERIFY(f->Button7->isEnabled());
    ClickOn(f->Button9);
    QCOMPARE(f->Label1->text(), QString("3: G, g (70) m."));

    QCOMPARE(std::system("printf 'xy' >> dings.dat"), 0); // a torn tail, as a crashed writer leaves
    {
        BoxWatcher yes(BoxWatcher::ClickButton("&Ja"));
        ClickOn(f->Button8);
        ClickOn(f->Button10);
        QCOMPARE(yes.seen.size(), 1);
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[1], {"F", "f", 60, 1}, {"G", "g", 70, 0}}));
}

void FaultsTest::fullDiskOnATinyFilesystem()
{
    if (geteuid() != 0)
        QSKIP("mounting a filesystem needs root");
    // Two disks: one whose last page has room for 8 bytes of a record once
    // the undo journal holds the other page (a short write), and one filled
    // to the last byte by 1024 records (no room for the journal even).
    struct Case {
        const char *size;
        int records;
        QString message;
    } cases[] = {{"size=8k", 146, "Kapazität der Diskette/Festplatte erschöpft."},
                 {"size=28k", 1024, "I/O-Fehler 112."}};
    for (const Case &c : cases) {
        TempWorkDir dir;
        QCOMPARE(mkdir("disk", 0755), 0);
        if (mount("tmpfs", "disk", "tmpfs", 0, c.size) != 0)
            QSKIP("this machine refuses to mount a tmpfs; the file-size limit cases cover a full disk");
        struct Unmount {
            ~Unmount()
            {
                if (chdir(dir.c_str()) != 0 || umount2("disk", MNT_DETACH) != 0)
                    qWarning("could not unmount the test disk");
            }
            std::string dir;
        } unmount{dir.Path()};
        QCOMPARE(chdir("disk"), 0);

        std::vector<Person> people;
        for (int i = 0; i < c.records; ++i)
            people.push_back({"P" + std::to_string(i), "", uint8_t(i), 0});
        WritePeople("dings.dat", people);
        QCOMPARE(ReadAll("dings.dat").size(), size_t(c.records) * 28);
        auto f = StartWindow();
        ClickOn(f->Button4);
        QTest::keyClicks(f->Edit1, "Last");
        QVERIFY_EMPTY(ClickExpectingBox(f->Button5, c.message));
        QVERIFY(!f->Edit1->isReadOnly()); // still editing the new record
        QCOMPARE(ReadAll("dings.dat").substr(0, people.size() * 28), RecordBytes(people));
        ClickOn(f->Button9); // still answering
        QCOMPARE(f->Label1->text(), QString("%1: P%1,  (%2) m.").arg(c.records - 1).arg(int(uint8_t(c.records - 1))));
    }
}

void FaultsTest::fileSizeLimitSetFromOutside()
{
    // Run as `prlimit --fsize=140 faults_tests fileSizeLimitSetFromOutside`:
    // the limit is the parent's, and SIGXFSZ must not end this process.
    rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    if (limit.rlim_cur == RLIM_INFINITY)
        QSKIP("no file-size limit set; this case runs in the faults_fsize test");
    QCOMPARE(limit.rlim_cur, rlim_t(140));
    TempWorkDir dir;
    WritePeople("dings.dat", Five); // exactly the limit
    auto f = StartWindow();
    ClickOn(f->Button4);
    QTest::keyClicks(f->Edit1, "Over");
    QVERIFY_EMPTY(ClickExpectingBox(f->Button5, "I/O-Fehler 112."));
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Five));
    // The failed "apply" already aimed at position 5; "last" comes back.
    QCOMPARE(CurrentPos, 5);
    ClickOn(f->Button9);
    QCOMPARE(CurrentPos, 4);
    {
        BoxWatcher yes(BoxWatcher::ClickButton("&Ja")); // shrinking still works
        ClickOn(f->Button10);
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1], Five[2], Five[3]}));
}

QTEST_MAIN(FaultsTest)
#include "test_faults.moc"
