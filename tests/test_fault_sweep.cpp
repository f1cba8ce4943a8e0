// Every file-system call that an action makes fails once, in turn, on real
// files: the k-th call of the action, for every k, with EIO, ENOSPC, EACCES,
// EINTR, a short read, a short write and memory running out (std::bad_alloc
// thrown at the call). The calls go through the file
// layer's table of system calls; the failing one is made to fail here, every
// other one is the real call.
//
// After each: at most the one error box the failure calls for, with the text
// of the error table; the file holds what was written before the failing
// call and nothing else; no descriptor is left open; and the next action
// works. An interrupted call, a short read and a short write are no failure
// at all: the action ends exactly as without them.
#include "Cp1252.h"
#include "TestSupport.h"
#include "uForm.h"

#include <QDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

enum class Fault { Errno, ShortRead, ShortWrite, OutOfMemory };

struct FaultKind {
    const char *name;
    Fault fault;
    int err;
};

const FaultKind Kinds[] = {
    {"EIO", Fault::Errno, EIO},         {"ENOSPC", Fault::Errno, ENOSPC},
    {"EACCES", Fault::Errno, EACCES},   {"EINTR", Fault::Errno, EINTR},
    {"short read", Fault::ShortRead, 0}, {"short write", Fault::ShortWrite, 0},
    {"out of memory", Fault::OutOfMemory, 0},
};

// A change the file saw, in call order.
struct Mutation {
    int call;
    enum { Create, Write, Truncate } what;
    std::string bytes;
    off_t offset;
};

// What the calls of one action did, and which one was made to fail.
struct Recorder {
    const FaultKind *kind = nullptr;
    int failAt = 0; // 1-based; 0: no call fails
    int calls = 0;
    std::vector<std::string> trace;
    std::vector<Mutation> mutations; // of the data file
    std::vector<int> dataFds, journalFds;
    std::string failed; // the call that was failed, e.g. "close:dir"

    static bool Has(const std::vector<int> &fds, int fd)
    {
        return std::find(fds.begin(), fds.end(), fd) != fds.end();
    }
    bool IsData(int fd) const { return Has(dataFds, fd); }
    const char *Of(int fd) const
    {
        return IsData(fd) ? ":data" : Has(journalFds, fd) ? ":journal" : ":dir";
    }
    static const char *OfPath(const char *path)
    {
        return std::strcmp(path, "dings.dat") == 0 ? ":data" : std::strcmp(path, "dings.dat.undo") == 0 ? ":journal" : ":dir";
    }

    // Counts the call; true, with errno set, when this one is to fail.
    bool Fails(const std::string &call)
    {
        trace.push_back(call);
        if (++calls == failAt && kind->fault == Fault::OutOfMemory) {
            failed = call;
            throw std::bad_alloc(); // as an allocation right at this call would
        }
        if (calls != failAt || kind->fault != Fault::Errno)
            return false;
        failed = call;
        errno = kind->err;
        return true;
    }

    // True when this call (already counted) is the one to come back short.
    bool ComesBackShort(Fault fault) const { return calls == failAt && kind->fault == fault; }
};

Recorder Rec;

const TFileSystemCalls Injecting = {
    [](const char *path, int flags, mode_t mode) {
        const std::string what = Recorder::OfPath(path);
        if (Rec.Fails(((flags & O_CREAT) && what == ":journal" ? "create" : "open") + what))
            return -1;
        const bool existed = access(path, F_OK) == 0;
        const int fd = RealFileSystemCalls.open(path, flags, mode);
        if (fd >= 0 && what == ":data") {
            Rec.dataFds.push_back(fd);
            if (!existed)
                Rec.mutations.push_back({Rec.calls, Mutation::Create, {}, 0});
        }
        if (fd >= 0 && what == ":journal")
            Rec.journalFds.push_back(fd);
        return fd;
    },
    [](int fd) {
        const bool fails = Rec.Fails(std::string("close") + Rec.Of(fd));
        for (std::vector<int> *fds : {&Rec.dataFds, &Rec.journalFds})
            fds->erase(std::remove(fds->begin(), fds->end(), fd), fds->end());
        const int err = errno;
        const int result = RealFileSystemCalls.close(fd); // as Linux: gone even on error
        if (fails) {
            errno = err;
            return -1;
        }
        return result;
    },
    [](int fd, void *buf, size_t n, off_t offset) -> ssize_t {
        if (Rec.Fails(std::string("pread") + Rec.Of(fd)))
            return -1;
        if (Rec.ComesBackShort(Fault::ShortRead))
            n = std::max<size_t>(1, n / 2);
        return RealFileSystemCalls.pread(fd, buf, n, offset);
    },
    [](int fd, void *buf, size_t n) -> ssize_t {
        if (Rec.Fails(std::string("read") + Rec.Of(fd)))
            return -1;
        if (Rec.ComesBackShort(Fault::ShortRead))
            n = std::max<size_t>(1, n / 2);
        return RealFileSystemCalls.read(fd, buf, n);
    },
    [](int fd, const void *buf, size_t n, off_t offset) -> ssize_t {
        if (Rec.Fails(std::string("pwrite") + Rec.Of(fd)))
            return -1;
        if (Rec.ComesBackShort(Fault::ShortWrite))
            n = std::max<size_t>(1, n / 2);
        const ssize_t put = RealFileSystemCalls.pwrite(fd, buf, n, offset);
        if (put > 0 && Rec.IsData(fd))
            Rec.mutations.push_back(
                {Rec.calls, Mutation::Write, std::string(static_cast<const char *>(buf), size_t(put)), offset});
        return put;
    },
    [](const char *path, struct stat *st) {
        if (Rec.Fails(std::string("stat") + Recorder::OfPath(path)))
            return -1;
        return RealFileSystemCalls.stat(path, st);
    },
    [](int fd, struct stat *st) {
        if (Rec.Fails("fstat"))
            return -1;
        return RealFileSystemCalls.fstat(fd, st);
    },
    [](int fd, off_t length) {
        if (Rec.Fails(std::string("ftruncate") + Rec.Of(fd)))
            return -1;
        const int result = RealFileSystemCalls.ftruncate(fd, length);
        if (result == 0 && Rec.IsData(fd))
            Rec.mutations.push_back({Rec.calls, Mutation::Truncate, {}, length});
        return result;
    },
    [](int fd, int cmd, int arg) {
        if (Rec.Fails("fcntl"))
            return -1;
        return RealFileSystemCalls.fcntl(fd, cmd, arg);
    },
    [](int fd, int cmd, struct flock *lock) {
        if (Rec.Fails("lock"))
            return -1;
        return RealFileSystemCalls.lock(fd, cmd, lock);
    },
    [](int fd) {
        if (Rec.Fails(std::string("fdatasync") + Rec.Of(fd)))
            return -1;
        return RealFileSystemCalls.fdatasync(fd);
    },
    [](int fd) {
        if (Rec.Fails(std::string("fsync") + Rec.Of(fd)))
            return -1;
        return RealFileSystemCalls.fsync(fd);
    },
    [](const char *path) {
        if (Rec.Fails(std::string("unlink") + Recorder::OfPath(path)))
            return -1;
        return RealFileSystemCalls.unlink(path);
    },
    [](const char *from, const char *to) {
        if (Rec.Fails(std::string("rename") + Recorder::OfPath(from)))
            return -1;
        return RealFileSystemCalls.rename(from, to);
    },
    [](const char *from, const char *to) {
        if (Rec.Fails(std::string("link") + Recorder::OfPath(from)))
            return -1;
        return RealFileSystemCalls.link(from, to);
    },
    [](const char *path) {
        if (Rec.Fails(std::string("rmdir") + Recorder::OfPath(path)))
            return -1;
        return RealFileSystemCalls.rmdir(path);
    },
    [](clockid_t clock, struct timespec *now) {
        if (Rec.Fails("clock_gettime"))
            return -1;
        return RealFileSystemCalls.clock_gettime(clock, now);
    },
    [](const char *path, struct stat *st) {
        if (Rec.Fails(std::string("lstat") + Recorder::OfPath(path)))
            return -1;
        return RealFileSystemCalls.lstat(path, st);
    },
    [](const char *path, char *resolved) -> char * {
        if (Rec.Fails(std::string("realpath") + Recorder::OfPath(path)))
            return nullptr;
        return RealFileSystemCalls.realpath(path, resolved);
    },
    [](const char *path, mode_t mode) {
        if (Rec.Fails("mkdir"))
            return -1;
        return RealFileSystemCalls.mkdir(path, mode);
    },
    [](const char *path) -> DIR * {
        if (Rec.Fails("opendir"))
            return nullptr;
        return RealFileSystemCalls.opendir(path);
    },
    [](DIR *dir) -> struct dirent * {
        if (Rec.Fails("readdir"))
            return nullptr;
        return RealFileSystemCalls.readdir(dir);
    },
    [](DIR *dir) {
        const bool fails = Rec.Fails("closedir");
        const int result = RealFileSystemCalls.closedir(dir); // gone even on error
        return fails ? -1 : result;
    },
    [](int fd, const void *buf, size_t n) -> ssize_t {
        if (Rec.Fails(std::string("write") + Rec.Of(fd)))
            return -1;
        if (Rec.ComesBackShort(Fault::ShortWrite))
            n = std::max<size_t>(1, n / 2);
        return RealFileSystemCalls.write(fd, buf, n);
    },
    [](const char *from, const char *to) {
        if (Rec.Fails(std::string("replace") + Recorder::OfPath(to)))
            return -1;
        return RealFileSystemCalls.replace(from, to);
    },
    [](int fd, mode_t mode) {
        if (Rec.Fails("fchmod"))
            return -1;
        return RealFileSystemCalls.fchmod(fd, mode);
    },
    [](const char *path, char *buf, size_t n) -> ssize_t {
        if (Rec.Fails("readlink"))
            return -1;
        return RealFileSystemCalls.readlink(path, buf, n);
    },
    [](int fromDir, const char *from, int toDir, const char *to, int flags) {
        if (Rec.Fails("linkat"))
            return -1;
        return RealFileSystemCalls.linkat(fromDir, from, toDir, to, flags);
    },
};

// The file as the mutations before call `before` leave it.
std::optional<std::string> Replay(std::optional<std::string> file, const std::vector<Mutation> &ms,
                                  int before)
{
    for (const Mutation &m : ms) {
        if (m.call >= before)
            break;
        switch (m.what) {
        case Mutation::Create:
            if (!file)
                file = std::string();
            break;
        case Mutation::Write:
            if (file->size() < size_t(m.offset) + m.bytes.size())
                file->resize(size_t(m.offset) + m.bytes.size(), '\0');
            file->replace(size_t(m.offset), m.bytes.size(), m.bytes);
            break;
        case Mutation::Truncate:
            file->resize(size_t(m.offset), '\0');
            break;
        }
    }
    return file;
}

std::optional<std::string> FileNow()
{
    if (access("dings.dat", F_OK) != 0)
        return std::nullopt;
    return ReadAll("dings.dat");
}

int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// The record list of a file: one summary line per record.
TText ListOf(const std::string &file)
{
    std::string lines;
    for (size_t at = 0; at + 28 <= file.size(); at += 28) {
        TPersonRecord r;
        std::memcpy(&r, file.data() + at, sizeof r);
        if (at > 0)
            lines += '\n';
        lines += SummaryLine(r, int32_t(at / 28));
    }
    return FromAnsi(lines);
}

// What the user sees of the window after an action.
QString Snapshot(const TForm1 &f)
{
    return QStringList{f.Label1->text(), f.Label2->text(), f.Edit1->text(), f.Edit2->text(),
                       f.SpinEdit1->text(), QString::number(f.RadioButton2->isChecked()),
                       QString::number(f.CheckBox1->isChecked()), QString::number(CurrentPos),
                       QString::number(f.Button6->isEnabled()), QString::number(f.Button7->isEnabled())}
        .join(" | ");
}

struct Scenario {
    const char *name;
    bool fileAtStart;
    std::function<void(TForm1 &)> prepare; // before the action, nothing fails
    std::function<void(TForm1 &)> act;     // the action; none: start-up itself
};

const Scenario Scenarios[] = {
    {"start-up with a file", true, {}, {}},
    {"start-up without a file", false, {}, {}},
    {"first", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button8Click(); }},
    {"previous", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button6Click(); }},
    {"next", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button7Click(); }},
    // The search reads on the find's worker; its record is shown on the
    // window's thread when it comes.
    {"find", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) {
         f.Find(u"d", TFindStep::Narrow);
         QVERIFY(FindSettles(f));
     }},
    {"find round the end", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) {
         f.Find(u"b", TFindStep::Next);
         QVERIFY(FindSettles(f));
     }},
    {"last", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button9Click(); }},
    {"refresh", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button1Click(); }},
    {"new", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button4Click(); }},
    {"apply over a record", true,
     [](TForm1 &f) {
         ShowRecord(2);
         f.Button3Click();
         f.Edit1->SetText("Neu");
     },
     [](TForm1 &f) { f.Button5Click(); }},
    {"apply at the end", true,
     [](TForm1 &f) {
         f.Button4Click();
         f.Edit1->SetText("Neu");
     },
     [](TForm1 &f) { f.Button5Click(); }},
    {"delete the first", true, [](TForm1 &) { ShowRecord(0); }, [](TForm1 &f) { f.Button10Click(); }},
    {"delete a middle one", true, [](TForm1 &) { ShowRecord(2); }, [](TForm1 &f) { f.Button10Click(); }},
    {"delete the last", true, [](TForm1 &) { ShowRecord(4); }, [](TForm1 &f) { f.Button10Click(); }},
    // Undo and redo, with the change they take back made before.
    {"undo of a delete", true,
     [](TForm1 &f) {
         ShowRecord(1);
         f.Button10Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"redo of a delete", true,
     [](TForm1 &f) {
         ShowRecord(1);
         f.Button10Click();
         f.UndoClick();
     },
     [](TForm1 &f) { f.RedoClick(); }},
    {"undo of an apply over a record", true,
     [](TForm1 &f) {
         ShowRecord(2);
         f.Button3Click();
         f.Edit1->SetText("Neu");
         f.Button5Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"undo of an apply at the end", true,
     [](TForm1 &f) {
         f.Button4Click();
         f.Edit1->SetText("Neu");
         f.Button5Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"redo of an apply at the end", true,
     [](TForm1 &f) {
         f.Button4Click();
         f.Edit1->SetText("Neu");
         f.Button5Click();
         f.UndoClick();
     },
     [](TForm1 &f) { f.RedoClick(); }},
};

struct Outcome {
    std::optional<std::string> start; // the file before the action
    QStringList boxes;
    std::optional<std::string> file;
    QString window;
    bool applyEnabled = false;
    Recorder rec;
    int leakedDescriptors = 0;
    QString afterwards; // what went wrong in the next action, if anything
    std::optional<std::string> recovered; // the file after the next action
};

// Runs one scenario in a fresh directory with call `failAt` failing.
Outcome Run(const Scenario &s, const FaultKind &kind, int failAt)
{
    TempWorkDir dir;
    if (s.fileAtStart)
        WritePeople("dings.dat", Five);
    Outcome out;
    Unattended.reportError = [&](const QString &message) { out.boxes << message; };
    const int descriptors = OpenDescriptors();
    std::unique_ptr<TForm1> f;
    Rec = Recorder();
    Rec.kind = &kind;
    Rec.failAt = failAt;
    auto arm = [] { FileSystemCalls = Injecting; };
    auto disarm = [] { FileSystemCalls = RealFileSystemCalls; };
    if (!s.act) {
        out.start = FileNow();
        arm();
        f = std::make_unique<TForm1>();
        disarm();
    } else {
        f = std::make_unique<TForm1>();
        s.prepare(*f);
        out.start = FileNow();
        Rec = Recorder();
        Rec.kind = &kind;
        Rec.failAt = failAt;
        out.boxes.clear();
        arm();
        RunHandler(f.get(), [&] { s.act(*f); });
        disarm();
    }
    out.rec = Rec;
    out.file = FileNow();
    out.window = Snapshot(*f);
    out.applyEnabled = f->Button5->isEnabled();

    // The next action: a refresh; then the record list read in full, which
    // reads every record.
    const qsizetype boxesBefore = out.boxes.size();
    if (out.file) {
        RunHandler(f.get(), [&] { f->Button1Click(); });
        out.recovered = FileNow();
        if (out.boxes.size() != boxesBefore)
            out.afterwards = "refresh afterwards showed " + out.boxes.mid(boxesBefore).join(", ");
        else if (f->Memo1->Lines.Count() != qsizetype(out.recovered->size() / 28))
            out.afterwards = "refresh afterwards listed the wrong number of records";
        else if (f->Memo1->Lines.Text() != ListOf(*out.recovered))
            out.afterwards = "the record list read afterwards is not the file's";
        else if (access(DataFile.JournalName().c_str(), F_OK) == 0)
            out.afterwards = "the journal is left after the next action";
        out.boxes = out.boxes.mid(0, boxesBefore);
    }
    f.reset();
    if (DataFile.IsOpen()) // a failure in the last action may leave it open, by design
        DataFile.Close();
    out.leakedDescriptors = OpenDescriptors() - descriptors;
    Unattended.reportError = nullptr;
    return out;
}

QString ExpectedBox(int err)
{
    return WithFullStop(QString::fromStdString(IoErrorMessage(IoCodeFromErrno(err))));
}

} // namespace

class FaultSweepTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void everyCallFailsOnceInTurn_data();
    void everyCallFailsOnceInTurn();
    void changesAreOnDiskBeforeTheActionEnds();
};

void FaultSweepTest::initTestCase()
{
    Unattended.answerQuestion = [](const QString &) { return true; };
}

void FaultSweepTest::everyCallFailsOnceInTurn_data()
{
    QTest::addColumn<int>("scenario");
    for (size_t i = 0; i < std::size(Scenarios); ++i)
        QTest::newRow(Scenarios[i].name) << int(i);
}

void FaultSweepTest::everyCallFailsOnceInTurn()
{
    QFETCH(int, scenario);
    const Scenario &s = Scenarios[scenario];
    const Outcome clean = Run(s, Kinds[0], 0);
    QVERIFY2(clean.boxes.isEmpty(), qPrintable(clean.boxes.join(", ")));
    QVERIFY2(clean.afterwards.isEmpty(), qPrintable(clean.afterwards));
    const std::optional<std::string> initial = clean.start;

    int injected = 0;
    for (const FaultKind &kind : Kinds) {
        for (int k = 1; k <= clean.rec.calls; ++k) {
            const std::string &call = clean.rec.trace[size_t(k - 1)];
            // Memory runs out where the program allocates: between two
            // steps of the file layer, not inside one that holds a
            // descriptor of its own, nor while it lets go of one or of a lock.
            const bool allocates = call.rfind("fstat", 0) != 0 && call.rfind("fcntl", 0) != 0 &&
                                   call.rfind("close", 0) != 0 && call != "lock" && call != "fsync:dir";
            if ((kind.fault == Fault::ShortRead && call.rfind("pread", 0) != 0) ||
                (kind.fault == Fault::ShortWrite && call.rfind("pwrite", 0) != 0) ||
                (kind.fault == Fault::OutOfMemory && !allocates))
                continue;
            ++injected;
            const Outcome o = Run(s, kind, k);
            const QString where = QStringLiteral("%1 at call %2 (%3)")
                                      .arg(kind.name).arg(k).arg(QString::fromStdString(call));
            QVERIFY2(o.leakedDescriptors == 0, qPrintable(where + ": descriptors left open"));
            QVERIFY2(o.afterwards.isEmpty(), qPrintable(where + ": " + o.afterwards));
            // The next action leaves the file as it was before the failed
            // one or as the action would have left it: never half done.
            QVERIFY2(o.recovered == initial || o.recovered == clean.file,
                     qPrintable(where + ": the file is half changed after the next action"));
            // Exists cannot fail, and a descriptor closed after its sync has
            // nothing left to lose: neither is reported. A lock refused with
            // EACCES is held by another program: it is asked for again, and
            // given. A directory that refuses a journal gets the change in
            // place. A journal that cannot be read is someone else's file,
            // never used.
            const bool synced = std::any_of(clean.rec.trace.begin(), clean.rec.trace.begin() + (k - 1),
                                            [](const std::string &c) { return c == "fdatasync:data"; });
            // After the change's sync only the journal's clean-up is left
            // (emptying it, removing its name, syncing the folder): a
            // failure there leaves the change made, shown as made, and
            // never rolled back.
            const auto data = std::find(clean.rec.trace.begin(), clean.rec.trace.begin() + (k - 1), "fdatasync:data");
            const auto ofCleanUp = [](const std::string &c) { return c.ends_with(":journal") || c.ends_with(":dir"); };
            const bool cleanUp = data != clean.rec.trace.begin() + (k - 1) && ofCleanUp(call) &&
                                 std::all_of(data + 1, clean.rec.trace.begin() + (k - 1), ofCleanUp);
            const bool shortOnly = kind.fault == Fault::ShortRead || kind.fault == Fault::ShortWrite;
            const bool noFailure =
                shortOnly || (kind.fault == Fault::Errno &&
                              (kind.err == EINTR || call == "stat:data" || call == "close:dir" ||
                               call == "close:journal" || (call == "close:data" && synced) ||
                               // the name still goes, durably
                               (cleanUp && (call == "ftruncate:journal" || call == "fdatasync:journal")) ||
                               (kind.err == EACCES &&
                                (call == "lock" || call == "create:journal" || call == "open:journal"))));
            if (noFailure) {
                QVERIFY2(o.boxes.isEmpty(), qPrintable(where + ": " + o.boxes.join(", ")));
                QVERIFY2(o.file == clean.file, qPrintable(where + ": the file differs"));
                QCOMPARE(o.window, clean.window);
                continue;
            }
            const QString box = kind.fault == Fault::OutOfMemory ? QStringLiteral("Zu wenig Arbeitsspeicher.")
                                                                  : ExpectedBox(kind.err);
            // Memory running out before the journal is emptied is a failure
            // like any other: the journal rolls the change back.
            if (cleanUp && !(kind.fault == Fault::OutOfMemory && call == "ftruncate:journal")) {
                const QString told = kind.fault == Fault::OutOfMemory ? QStringLiteral("Arbeitsspeicher")
                                                                       : box.chopped(1);
                QVERIFY2(o.boxes.size() == 1 && o.boxes[0].startsWith("Die Änderung wurde geschrieben, aber ") &&
                             o.boxes[0].contains(told),
                         qPrintable(where + ": boxes " + o.boxes.join(", ")));
                QVERIFY2(o.rec.failed == call, qPrintable(where + ": failed " + QString::fromStdString(o.rec.failed)));
                QVERIFY2(o.file == clean.file, qPrintable(where + ": the change is not in the file"));
                QVERIFY2(o.window == clean.window, qPrintable(where + ": the window shows " + o.window));
                QVERIFY2(!o.applyEnabled, qPrintable(where + ": apply could write the record again"));
                QVERIFY2(o.recovered == clean.file, qPrintable(where + ": the next action rolled the change back"));
                continue;
            }
            QVERIFY2(o.boxes == QStringList{box},
                     qPrintable(where + ": boxes " + o.boxes.join(", ")));
            QVERIFY2(o.rec.failed == call, qPrintable(where + ": failed " + QString::fromStdString(o.rec.failed)));
            for (const Mutation &m : o.rec.mutations)
                QVERIFY2(m.call < k, qPrintable(where + ": the file changed after the failing call"));
            QVERIFY2(o.file == Replay(initial, clean.rec.mutations, k),
                     qPrintable(where + ": the file is not what was written before the failure"));
        }
    }
    qInfo("%s: %d calls, %d injected failures", s.name, clean.rec.calls, injected);
}

void FaultSweepTest::changesAreOnDiskBeforeTheActionEnds()
{
    // The data is synced after its last change and before the file closes;
    // a new file's name is synced in its directory.
    for (const Scenario &s : Scenarios) {
        const Outcome clean = Run(s, Kinds[0], 0);
        const auto &t = clean.rec.trace;
        auto last = [&](const std::string &call) {
            const auto it = std::find(t.rbegin(), t.rend(), call);
            return it == t.rend() ? -1 : int(t.rend() - it) - 1;
        };
        const int lastChange = std::max(last("pwrite:data"), last("ftruncate:data"));
        if (lastChange < 0 && s.fileAtStart)
            continue; // changes nothing
        if (!s.fileAtStart) { // created: the file, then its directory entry
            QVERIFY2(last("fsync:data") >= 0 && last("fsync:dir") > last("fsync:data"), s.name);
            continue;
        }
        const int sync = last("fdatasync:data");
        QVERIFY2(sync > lastChange, s.name);
        QVERIFY2(last("close:data") > sync, s.name);
    }
}

QTEST_MAIN(FaultSweepTest)
#include "test_fault_sweep.moc"
