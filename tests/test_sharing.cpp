// Several programs on one file: the lock every action holds from its Open to
// its Close, what another program's lock does to an action, and two real
// processes removing records from one file at the same time.
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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

void Observe(const char *call)
{
    Calls.push_back({call, LockSeenFromOutside()});
}

const TFileSystemCalls Observing = {
    [](const char *path, int flags, mode_t mode) {
        Observe("open");
        return RealFileSystemCalls.open(path, flags, mode);
    },
    [](int fd) {
        Observe("close");
        return RealFileSystemCalls.close(fd);
    },
    [](int fd, void *buf, size_t n, off_t offset) {
        Observe("pread");
        return RealFileSystemCalls.pread(fd, buf, n, offset);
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

} // namespace

class SharingTest : public QObject {
    Q_OBJECT
private slots:
    void everyActionHoldsTheLockFromOpenToClose_data();
    void everyActionHoldsTheLockFromOpenToClose();
    void anotherProgramsLockMakesAnActionGiveUp_data();
    void anotherProgramsLockMakesAnActionGiveUp();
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
        if (c.call == "close")
            locked = false;
    }
    QCOMPARE(changed, kind == F_WRLCK);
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
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    ClickOn(f->Button7);
    if (action == "apply") {
        ClickOn(f->Button3);
        TypeText(f->Edit1, "X");
    }
    const QString before = f->Label1->text();
    BoxWatcher boxes; // "&Ja" to the question, OK to the error
    {
        LockHolder other(qPrintable(held));
        QVERIFY(other.Held());
        ClickOn(action == "next" ? f->Button7 : action == "apply" ? f->Button5 : f->Button10);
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

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    SharingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sharing.moc"
