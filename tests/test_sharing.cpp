// Several programs on one file: the lock every action holds from its Open to
// its Close, what another program's lock does to an action, and two real
// processes removing records from one file at the same time.
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

// The lock another description of dings.dat would run into: F_UNLCK when
// the file is free.
short LockSeenFromOutside()
{
    const int fd = ::open("dings.dat", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const int got = ::fcntl(fd, F_OFD_GETLK, &probe);
    ::close(fd);
    return got == 0 ? probe.l_type : -1;
}

// Every call an action makes, with the lock on the file just before it.
struct Observed {
    std::string call;
    short lock;
};
std::vector<Observed> Calls;
int DataFd = -1;

void Observe(const char *call)
{
    Calls.push_back({call, LockSeenFromOutside()});
}

const TFileSystemCalls Observing = {
    [](const char *path, int flags, mode_t mode) {
        Observe("open");
        const int fd = RealFileSystemCalls.open(path, flags, mode);
        if (std::strcmp(path, "dings.dat") == 0)
            DataFd = fd;
        return fd;
    },
    [](int fd) {
        Observe(fd == DataFd ? "close:data" : "close");
        return RealFileSystemCalls.close(fd);
    },
    [](int fd, void *buf, size_t n, off_t offset) {
        Observe("pread");
        return RealFileSystemCalls.pread(fd, buf, n, offset);
    },
    [](int fd, void *buf, size_t n) {
        Observe("read");
        return RealFileSystemCalls.read(fd, buf, n);
    },
    [](int fd, const void *buf, size_t n, off_t offset) {
        Observe("pwrite");
        return RealFileSystemCalls.pwrite(fd, buf, n, offset);
    },
    [](const char *path, struct stat *st) {
        Observe("stat");
        return RealFileSystemCalls.stat(path, st);
    },
    [](int fd, struct stat *st) {
        Observe("fstat");
        return RealFileSystemCalls.fstat(fd, st);
    },
    [](int fd, off_t length) {
        Observe("ftruncate");
        return RealFileSystemCalls.ftruncate(fd, length);
    },
    [](int fd, int cmd, int arg) {
        Observe("fcntl");
        return RealFileSystemCalls.fcntl(fd, cmd, arg);
    },
    [](int fd, int cmd, struct flock *lock) {
        Observe("lock");
        return RealFileSystemCalls.lock(fd, cmd, lock);
    },
    [](int fd) {
        Observe("fdatasync");
        return RealFileSystemCalls.fdatasync(fd);
    },
    [](int fd) {
        Observe("fsync");
        return RealFileSystemCalls.fsync(fd);
    },
    [](const char *path) {
        Observe("unlink");
        return RealFileSystemCalls.unlink(path);
    },
    [](const char *from, const char *to) {
        Observe("rename");
        return RealFileSystemCalls.rename(from, to);
    },
    [](const char *from, const char *to) {
        Observe("link");
        return RealFileSystemCalls.link(from, to);
    },
    [](const char *path) {
        Observe("rmdir");
        return RealFileSystemCalls.rmdir(path);
    },
    [](clockid_t clock, struct timespec *now) { return RealFileSystemCalls.clock_gettime(clock, now); },
    [](const char *path, struct stat *st) {
        Observe("lstat");
        return RealFileSystemCalls.lstat(path, st);
    },
    [](const char *path, char *resolved) {
        Observe("realpath");
        return RealFileSystemCalls.realpath(path, resolved);
    },
    [](const char *path, mode_t mode) {
        Observe("mkdir");
        return RealFileSystemCalls.mkdir(path, mode);
    },
    [](const char *path) {
        Observe("opendir");
        return RealFileSystemCalls.opendir(path);
    },
    [](DIR *dir) {
        Observe("readdir");
        return RealFileSystemCalls.readdir(dir);
    },
    [](DIR *dir) {
        Observe("closedir");
        return RealFileSystemCalls.closedir(dir);
    },
    [](int fd, const void *buf, size_t n) {
        Observe("write");
        return RealFileSystemCalls.write(fd, buf, n);
    },
    [](const char *from, const char *to) {
        Observe("replace");
        return RealFileSystemCalls.replace(from, to);
    },
    [](int fd, mode_t mode) {
        Observe("fchmod");
        return RealFileSystemCalls.fchmod(fd, mode);
    },
    [](const char *path, char *buf, size_t n) {
        Observe("readlink");
        return RealFileSystemCalls.readlink(path, buf, n);
    },
    [](int fromDir, const char *from, int toDir, const char *to, int flags) {
        Observe("linkat");
        return RealFileSystemCalls.linkat(fromDir, from, toDir, to, flags);
    },
};

// Another program holding a classic POSIX lock (lockf) on dings.dat until
// its input closes: the way a cooperating program takes its turn.
class LockHolder {
public:
    explicit LockHolder(const char *kind)
    {
        proc_.start("python3", {"-c",
                                "import fcntl, sys\n"
                                "f = open('dings.dat', 'r+b')\n"
                                "fcntl.lockf(f, fcntl.LOCK_EX if sys.argv[1] == 'write' else fcntl.LOCK_SH)\n"
                                "print('held', flush=True)\n"
                                "sys.stdin.read()\n",
                                kind});
        while (!proc_.canReadLine() && proc_.waitForReadyRead(10000)) {
        }
        held_ = proc_.readLine() == "held\n";
    }
    ~LockHolder()
    {
        proc_.closeWriteChannel();
        proc_.waitForFinished(10000);
    }
    bool Held() const { return held_; }

private:
    QProcess proc_;
    bool held_ = false;
};

// Child process: removes the record on show `times` times and prints the
// names of the records it removed, one a line.
int RemoveRecords(int times)
{
    Unattended.answerQuestion = [](const QString &) { return true; };
    bool failed = false;
    Unattended.reportError = [&](const QString &) { failed = true; };
    TForm1 f;
    for (int i = 0; i < times; ++i) {
        RunHandler(&f, [&] { f.Button1Click(); }); // the file as the other left it
        const bool onShow = f.Label1->text().startsWith(QString::number(CurrentPos) + ": ");
        const QString shown = f.Edit1->text();
        failed = false;
        RunHandler(&f, [&] { f.Button10Click(); });
        if (onShow && !failed)
            std::printf("%s\n", qPrintable(shown));
    }
    std::fflush(stdout);
    return 0;
}

// Child process for the lock churn: the data file's locks fail as on a
// file system that keeps none, so every action takes its turn through the
// local lock's file, which its holders make and remove all the time.
// `times` refreshes, every fifth followed by an append; prints each box
// as "box: ..." and the name of each record appended.
int ChurnThroughTheLocalLock(int times)
{
    static struct stat data;
    if (stat("dings.dat", &data) != 0)
        return 3;
    FileSystemCalls.lock = [](int fd, int cmd, struct flock *l) {
        struct stat st;
        if (RealFileSystemCalls.fstat(fd, &st) == 0 && st.st_dev == data.st_dev && st.st_ino == data.st_ino)
            return errno = ENOLCK, -1;
        return RealFileSystemCalls.lock(fd, cmd, l);
    };
    // A local lock file opened as it is there is looked at only a moment
    // later, so that its holder's removal comes in between as often as it
    // can (how often it comes decides nothing: no box must come either way).
    FileSystemCalls.open = [](const char *path, int flags, mode_t mode) {
        const int fd = RealFileSystemCalls.open(path, flags, mode);
        if (fd >= 0 && !(flags & O_CREAT) && std::strstr(path, "/dings-"))
            usleep(200);
        return fd;
    };
    Unattended.answerQuestion = [](const QString &) { return true; };
    Unattended.reportError = [](const QString &text) { std::printf("box: %s\n", qPrintable(text)); };
    TForm1 f;
    const std::string me = std::to_string(getpid() % 100000);
    for (int i = 0; i < times; ++i) {
        RunHandler(&f, [&] { f.Button1Click(); });
        if (i % 5 == 0) {
            const std::string name = me + "-" + std::to_string(i / 5);
            RunHandler(&f, [&] { f.Button4Click(); });
            f.Edit1->SetText(QString::fromStdString(name));
            RunHandler(&f, [&] { f.Button5Click(); });
            std::printf("%s\n", name.c_str());
        }
    }
    std::fflush(stdout);
    return 0;
}

// The window over the five records, showing record `pos`, ready for
// `action`: "next", "delete", "apply" (the record on show, its first name
// now "X") or "new" (a new record "X").
std::unique_ptr<TForm1> ReadyFor(const QString &action, int pos)
{
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    for (int i = 0; i < pos; ++i)
        ClickOn(f->Button7);
    if (action == "apply" || action == "new") {
        ClickOn(action == "new" ? f->Button4 : f->Button3);
        f->Edit1->SetText(QString());
        TypeText(f->Edit1, "X");
    }
    return f;
}

QWidget *ButtonOf(TForm1 &f, const QString &action)
{
    return action == "next" ? f.Button7 : action == "delete" ? f.Button10 : f.Button5;
}

} // namespace

class SharingTest : public QObject {
    Q_OBJECT
private slots:
    void everyActionHoldsTheLockFromOpenToClose_data();
    void everyActionHoldsTheLockFromOpenToClose();
    void anotherProgramsLockMakesAnActionGiveUp_data();
    void anotherProgramsLockMakesAnActionGiveUp();
    void twoProcessesRemovingAtOnce();
    void manyProcessesTakingTurnsThroughTheLocalLock();
    void applyAndDeleteActOnlyOnTheRecordOnShow_data();
    void applyAndDeleteActOnlyOnTheRecordOnShow();
    void applyWithNoRecordOnShowAppends();
    void deleteWithNoRecordOnShowRemovesNothing();
    void aFileWithTwoHardLinksIsReadButNeverChanged();
};

void SharingTest::everyActionHoldsTheLockFromOpenToClose_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<short>("kind"); // the lock the action's changes are made under
    for (const char *a : {"start-up", "next", "last", "refresh", "new", "edit"})
        QTest::newRow(a) << QString(a) << short(F_RDLCK);
    for (const char *a : {"apply over a record", "apply at the end", "delete"})
        QTest::newRow(a) << QString(a) << short(F_WRLCK);
}

void SharingTest::everyActionHoldsTheLockFromOpenToClose()
{
    QFETCH(QString, action);
    QFETCH(short, kind);
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    Unattended.answerQuestion = [](const QString &) { return true; };
    std::unique_ptr<TForm1> f;
    if (action != "start-up") {
        f = std::make_unique<TForm1>();
        ShowRecord(1);
        if (action.startsWith("apply")) {
            if (action.endsWith("end"))
                f->Button4Click();
            else
                f->Button3Click();
            f->Edit1->SetText("Neu");
        }
    }
    Calls.clear();
    FileSystemCalls = Observing;
    if (!f)
        f = std::make_unique<TForm1>();
    else if (action == "next")
        f->Button7Click();
    else if (action == "last")
        f->Button9Click();
    else if (action == "refresh")
        f->Button1Click();
    else if (action == "new")
        f->Button4Click();
    else if (action == "edit")
        f->Button3Click();
    else if (action.startsWith("apply"))
        f->Button5Click();
    else
        f->Button10Click();
    FileSystemCalls = RealFileSystemCalls;
    Unattended.answerQuestion = nullptr;

    // From the first lock to the last close, the file is never free; every
    // change is made under the exclusive lock, every read under at least
    // the shared one; afterwards the file is free.
    bool locked = false, changed = false;
    for (const Observed &c : Calls) {
        const QString where = QString::fromStdString(c.call);
        if (locked)
            QVERIFY2(c.lock == F_RDLCK || c.lock == F_WRLCK, qPrintable("free before " + where));
        if (c.call == "pwrite" || c.call == "ftruncate" || c.call == "fdatasync") {
            QVERIFY2(c.lock == F_WRLCK, qPrintable("not exclusive before " + where));
            changed = true;
        }
        if (c.call == "lock")
            locked = true;
        if (c.call == "close:data")
            locked = false;
    }
    QCOMPARE(changed, kind == F_WRLCK);
    // A change holds the file from its first lock until the record shown
    // after it: nobody gets in between, so a change that was made is never
    // reported as failed by the refresh that follows it.
    if (kind == F_WRLCK)
        QCOMPARE(std::count_if(Calls.begin(), Calls.end(), [](const Observed &c) { return c.call == "close:data"; }),
                 1);
    QVERIFY(std::any_of(Calls.begin(), Calls.end(), [](const Observed &c) { return c.call == "lock"; }));
    QCOMPARE(LockSeenFromOutside(), short(F_UNLCK));
    QVERIFY(!DataFile.IsOpen());
}

void SharingTest::anotherProgramsLockMakesAnActionGiveUp_data()
{
    QTest::addColumn<QString>("held");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("givesUp");
    QTest::newRow("shared lock, next") << "read" << "next" << false;
    QTest::newRow("shared lock, apply") << "read" << "apply" << true;
    QTest::newRow("shared lock, delete") << "read" << "delete" << true;
    QTest::newRow("exclusive lock, next") << "write" << "next" << true;
}

void SharingTest::anotherProgramsLockMakesAnActionGiveUp()
{
    // The action waits about two seconds for the other program, then gives
    // up with the sharing error and changes nothing.
    QFETCH(QString, held);
    QFETCH(QString, action);
    QFETCH(bool, givesUp);
    TempWorkDir dir;
    auto f = ReadyFor(action, 1);
    const QString before = f->Label1->text();
    BoxWatcher boxes; // "&Ja" to the question, OK to the error
    {
        LockHolder other(qPrintable(held));
        QVERIFY(other.Held());
        ClickOn(ButtonOf(*f, action));
    }
    QCOMPARE(LockSeenFromOutside(), short(F_UNLCK)); // a failed action lets go too
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Five));
    if (!givesUp) {
        QVERIFY(boxes.seen.isEmpty());
        QCOMPARE(f->Label1->text(), QString("2: C, c (30) m."));
        return;
    }
    QVERIFY(!boxes.seen.isEmpty());
    QCOMPARE(boxes.seen.last().text, QString("I/O-Fehler 32."));
    QCOMPARE(f->Label1->text(), before);
}

void SharingTest::twoProcessesRemovingAtOnce()
{
    // Two windows in two processes remove records from one file at the same
    // time. Each removal is whole: the file ends as the first one less the
    // records removed, in order, none twice, no record torn or left over.
    TempWorkDir dir;
    std::vector<Person> people;
    for (int i = 0; i < 400; ++i)
        people.push_back({"R" + std::to_string(1000 + i), "", uint8_t(i % 100), 0});
    WritePeople("dings.dat", people);
    QProcess a, b;
    for (QProcess *p : {&a, &b}) {
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {"--remove-records", "60"});
    }
    QStringList removed;
    for (QProcess *p : {&a, &b}) {
        QVERIFY(p->waitForFinished(120000));
        QCOMPARE(p->exitCode(), 0);
        removed += QString::fromLatin1(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }
    // A removal is refused only when the other process removed one first.
    QVERIFY(!removed.isEmpty());
    const std::string bytes = ReadAll("dings.dat");
    QCOMPARE(bytes.size() % 28, size_t(0));
    std::vector<std::string> left;
    for (size_t at = 0; at < bytes.size(); at += 28) {
        TPersonRecord r;
        std::memcpy(&r, bytes.data() + at, 28);
        left.push_back(std::string(NameBytes(r.Name1)));
    }
    std::set<QString> gone(removed.begin(), removed.end());
    QCOMPARE(gone.size(), size_t(removed.size())); // none removed twice
    std::vector<std::string> expected;
    for (const Person &p : people)
        if (!gone.count(QString::fromStdString(p.name1)))
            expected.push_back(p.name1);
    QCOMPARE(left, expected);
}

void SharingTest::manyProcessesTakingTurnsThroughTheLocalLock()
{
    // On a file system without locks, processes take turns through a lock
    // file in a local folder, which each holder removes as it lets go: no
    // action of any of them fails for that, and every record appended is
    // in the file once. Nothing is left in the local folder.
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    QVERIFY(mkdir("run", 0700) == 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir.Path() + "/run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    constexpr int Processes = 6, Times = 200;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < Processes; ++i) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(), {"--churn", QString::number(Times)});
        processes.push_back(std::move(p));
    }
    QStringList appended, boxes;
    for (const auto &p : processes) {
        QVERIFY(p->waitForFinished(300000));
        QCOMPARE(p->exitCode(), 0);
        for (const QString &line : QString::fromLocal8Bit(p->readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            (line.startsWith("box: ") ? boxes : appended) << line;
    }
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join("; ")));
    QCOMPARE(appended.size(), Processes * (Times / 5));
    const std::string bytes = ReadAll("dings.dat");
    std::multiset<std::string> inFile;
    for (size_t at = 5 * 28; at + 28 <= bytes.size(); at += 28) {
        TPersonRecord r;
        std::memcpy(&r, bytes.data() + at, 28);
        inFile.insert(std::string(NameBytes(r.Name1)));
    }
    QCOMPARE(inFile.size(), size_t(appended.size()));
    for (const QString &name : appended)
        QCOMPARE(int(inFile.count(name.toStdString())), 1);
    QCOMPARE(QDir("run").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
             QStringList());
}

namespace {

using Change = std::function<void()>; // what another program does meanwhile

void Keep(std::initializer_list<int> which)
{
    std::vector<Person> people;
    for (int i : which)
        people.push_back(i < 5 ? Five[size_t(i)] : Person{"F", "f", 60, 1});
    WritePeople("dings.dat", people);
}

} // namespace

void SharingTest::applyAndDeleteActOnlyOnTheRecordOnShow_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<Change>("change");
    QTest::addColumn<std::string>("after");  // the file afterwards
    QTest::addColumn<QString>("label1");     // and what the window shows
    QTest::addColumn<QString>("refusal");    // what the refusal says happened

    const Change removeFirst = [] { Keep({1, 2, 3, 4}); };
    const Change overwriteC = [] { Keep({0, 1, 3, 3, 4}); };
    const Change cutToTwo = [] { Keep({0, 1}); };
    const Change appendF = [] { Keep({0, 1, 2, 3, 4, 5}); };
    const Change none = [] {};
    // Bytes the summary line does not show: the reserved word, a female
    // byte of 2 instead of 0 (both print "m.").
    const Change reservedC = [] {
        std::string b = RecordBytes(Five);
        b[2 * 28] = 7;
        WriteAll("dings.dat", b);
    };
    const Change femaleTwoC = [] {
        std::string b = RecordBytes(Five);
        b[2 * 28 + 27] = 2;
        WriteAll("dings.dat", b);
    };
    std::string withReserved = RecordBytes(Five), withFemaleTwo = RecordBytes(Five);
    withReserved[2 * 28] = 7;
    withFemaleTwo[2 * 28 + 27] = 2;
    const std::string x = RecordBytes({{"X", "c", 30, 0}});
    auto bytes = [](std::initializer_list<int> which) {
        std::vector<Person> people;
        for (int i : which)
            people.push_back(i < 5 ? Five[size_t(i)] : Person{"F", "f", 60, 1});
        return RecordBytes(people);
    };
    // The window shows C at position 2 when the other program acts; a
    // refusal says what the other program did and shows the record where
    // it is now, or what stands at its place.
    QTest::newRow("apply, a record before it removed")
        << "apply" << removeFirst << bytes({1, 2, 3, 4}) << "1: C, c (30) m." << "an Stelle #1 verschoben";
    QTest::newRow("delete, a record before it removed")
        << "delete" << removeFirst << bytes({1, 2, 3, 4}) << "1: C, c (30) m." << "an Stelle #1 verschoben";
    QTest::newRow("delete, written over")
        << "delete" << overwriteC << bytes({0, 1, 3, 3, 4}) << "2: D, d (40) f." << "geändert";
    QTest::newRow("delete, itself removed")
        << "delete" << Change([] { Keep({0, 1, 3, 4}); }) << bytes({0, 1, 3, 4}) << "2: D, d (40) f." << "entfernt";
    QTest::newRow("delete, its reserved bytes changed")
        << "delete" << reservedC << withReserved << "2: C, c (30) m." << "geändert";
    QTest::newRow("delete, its female byte changed from 0 to 2")
        << "delete" << femaleTwoC << withFemaleTwo << "2: C, c (30) m." << "geändert";
    QTest::newRow("apply, its female byte changed from 0 to 2")
        << "apply" << femaleTwoC << withFemaleTwo << "2: C, c (30) m." << "geändert";
    QTest::newRow("apply, gone") << "apply" << cutToTwo << bytes({0, 1}) << "[error in pos]" << "entfernt";
    QTest::newRow("apply, unchanged")
        << "apply" << none << bytes({0, 1}) + x + bytes({3, 4}) << "2: X, c (30) m." << "";
    QTest::newRow("delete, unchanged") << "delete" << none << bytes({0, 1, 3, 4}) << "1: B, b (20) f." << "";
    QTest::newRow("new and apply, a record appended meanwhile")
        << "new" << appendF << bytes({0, 1, 2, 3, 4, 5}) + RecordBytes({{"X", "", 18, 0}})
        << "6: X,  (18) m." << "";
}

void SharingTest::applyAndDeleteActOnlyOnTheRecordOnShow()
{
    QFETCH(QString, action);
    QFETCH(Change, change);
    QFETCH(std::string, after);
    QFETCH(QString, label1);
    QFETCH(QString, refusal);
    TempWorkDir dir;
    auto f = ReadyFor(action, 2);
    change();
    // "&Ja" to the question, OK to the error, and the typing of a refused
    // "apply" dropped.
    BoxWatcher boxes([](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == QStringLiteral("Verwerfen"))
                return b->click(), true;
        box->buttons().first()->click();
        return true;
    });
    ClickOn(ButtonOf(*f, action));
    QCOMPARE(ReadAll("dings.dat"), after);
    QCOMPARE(f->Label1->text(), label1);
    const QString told = (action == "delete" ? QStringLiteral("Der Datensatz wurde nicht entfernt: Er wurde von "
                                                              "einem anderen Programm ")
                                             : QStringLiteral("Die Änderung wurde nicht geschrieben: Der Datensatz "
                                                              "wurde von einem anderen Programm ")) +
                         refusal + ". ";
    const bool refused = !refusal.isEmpty();
    QVERIFY2(!refused || (!boxes.seen.isEmpty() && boxes.seen.last().text.startsWith(told)),
             qPrintable(boxes.seen.isEmpty() ? QString("no box") : boxes.seen.last().text));
    if (!refused && !boxes.seen.isEmpty())
        QCOMPARE(boxes.seen.last().text, QString::fromUtf8("Wollen sie den Datensatz #2 wirklich entfernen??"));
    if (action == "new")
        QCOMPARE(f->Label2->text(), QString("6")); // the position written
    if (refused) {
        QCOMPARE(CurrentPos, label1.startsWith("1:") ? 1 : 2);
        QVERIFY(f->CheckBox1->isChecked()); // what is there now, read-only
        QVERIFY(f->Edit1->isReadOnly());
    }
}

// The window on an empty file shows no record ("[error in pos]", Label2
// still "2"); another program adds three records; the name typed meanwhile
// goes at the end, never over the third.
void SharingTest::applyWithNoRecordOnShowAppends()
{
    TempWorkDir dir;
    WriteAll("dings.dat", "");
    auto f = StartWindow();
    ClickOn(f->Button3);
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    QCOMPARE(f->Label2->text(), QString("2"));
    TypeText(f->Edit1, "Anna");
    WritePeople("dings.dat", {Five[0], Five[1], Five[2]});
    ClickOn(f->Button5);
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1], Five[2], {"Anna", "", 18, 0}}));
    QCOMPARE(f->Label1->text(), QString("3: Anna,  (18) m."));
}

// The window shows the last record; another program removes it; the window
// turns safety off and on ("[error in pos]"); the other program appends a
// record where the window points. "delete" removes nothing it never showed:
// it says so and shows that record.
void SharingTest::deleteWithNoRecordOnShowRemovesNothing()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    ClickOn(f->Button9);
    Keep({0, 1, 2, 3});
    ClickOn(f->CheckBox1);
    ClickOn(f->CheckBox1);
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
    Keep({0, 1, 2, 3, 5});
    {
        BoxWatcher boxes; // "&Ja" to the question, OK to the refusal
        ClickOn(f->Button10);
        QCOMPARE(boxes.seen.size(), 2);
        QCOMPARE(boxes.seen.last().text,
                 QString::fromUtf8("Nichts wurde entfernt: Es war kein Datensatz angezeigt. Jetzt wird der "
                                   "Datensatz an dieser Stelle angezeigt."));
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1], Five[2], Five[3], {"F", "f", 60, 1}}));
    QCOMPARE(f->Label1->text(), QString("4: F, f (60) f."));
    QVERIFY(f->CheckBox1->isChecked());

    // With nothing there either, nothing happens and no box comes.
    Keep({0, 1, 2, 3});
    ClickOn(f->CheckBox1);
    ClickOn(f->CheckBox1);
    {
        BoxWatcher boxes;
        ClickOn(f->Button10);
        QCOMPARE(boxes.seen.size(), 1); // the question only
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes({Five[0], Five[1], Five[2], Five[3]}));
    QCOMPARE(f->Label1->text(), QString("[error in pos]"));
}

// The list has a second hard link, under which a change would find another
// journal: "apply" and "delete" say why they write nothing, and the record
// stays on show; moving goes on.
void SharingTest::aFileWithTwoHardLinksIsReadButNeverChanged()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    QVERIFY(link("dings.dat", "second.dat") == 0);
    auto f = StartWindow();
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("1: B, b (20) f."));
    const QString why = QString::fromUtf8(
        "Die Änderung wurde nicht geschrieben: dings.dat hat 2 Namen (harte Links), und unter jedem fände eine "
        "Änderung ein anderes Journal und eine andere Sperrdatei. Lesen geht weiter; geändert wird die Datei "
        "erst, wenn sie nur noch einen Namen hat.");
    {
        BoxWatcher boxes;
        ClickOn(f->Button3);
        TypeText(f->Edit1, "X");
        ClickOn(f->Button5);
        QCOMPARE(boxes.seen.size(), 1);
        QVERIFY2(boxes.seen.last().text.startsWith(why), qPrintable(boxes.seen.last().text));
    }
    {
        BoxWatcher boxes; // "&Ja" to the question, OK to the refusal
        ClickOn(f->Button10);
        QCOMPARE(boxes.seen.size(), 2);
        QVERIFY2(boxes.seen.last().text.startsWith(why), qPrintable(boxes.seen.last().text));
    }
    QCOMPARE(ReadAll("dings.dat"), RecordBytes(Five));
    QVERIFY(access("dings.dat.undo", F_OK) != 0);
    QCOMPARE(f->Label1->text(), QString("1: B, b (20) f."));
    ClickOn(f->Button7);
    QCOMPARE(f->Label1->text(), QString("2: C, c (30) m."));
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--remove-records") == 0)
        return RemoveRecords(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], "--churn") == 0)
        return ChurnThroughTheLocalLock(std::atoi(argv[2]));
    SharingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sharing.moc"
