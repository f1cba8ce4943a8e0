// A crash, a kill or a power cut at any moment of "apply", "delete" or an
// import from the command line leaves the file exactly as before or exactly
// as after, once the next action has run; and nothing is left beside it.
//
// Through the file layer's table of system calls, each action is stopped at
// every call in turn, as a crash would stop it: that call and every later
// one do nothing. At the same moment a power cut is simulated: every file
// keeps what was synced; of what was written since its last sync, any
// pattern of whole 512-byte sectors is lost, its length may be the old or
// the new one, and a name created or removed since its directory's last
// sync may be there or not. Then the next action runs on what is left.
// Last, the real program (this test, as a child process running the window)
// is killed with SIGKILL at every call.
#include "CommandLine.h"
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>
#include <optional>
#include <random>
#include <unistd.h>

namespace {

using File = std::optional<std::string>; // none: no such name

const char *const Data = "dings.dat";
const char *const Journal = "dings.dat.undo";
constexpr size_t Sector = 512;

File FileNow(const char *name)
{
    if (access(name, F_OK) != 0)
        return std::nullopt;
    return ReadAll(name);
}

void Put(const char *name, const File &f)
{
    if (f)
        WriteAll(name, *f);
    else
        unlink(name);
}

// What a power cut at one moment may leave of one name.
struct Fate {
    File durable; // as of its last sync, name and contents
    File now;     // as the calls so far left it
};

// The action's calls: counted; from the chosen one on, nothing happens and
// every call fails, as in a process that died there.
struct Crash {
    int stopAt = 0;    // 1-based; 0: none
    bool kill = false; // SIGKILL instead of a stop
    bool once = false; // only that call fails, with `err`; the process lives on
    int err = EIO;
    int calls = 0;
    bool dead = false;
    std::map<int, std::string> names;          // descriptor -> the name opened
    std::map<std::string, std::string> synced; // contents as of the last sync
    std::map<std::string, bool> named;         // name there as of the last directory sync
    std::map<std::string, Fate> fates;         // taken at the stop

    void Begin(int at, bool killing)
    {
        *this = Crash();
        stopAt = at;
        kill = killing;
        for (const char *n : {Data, Journal}) {
            const File f = FileNow(n);
            named[n] = f.has_value();
            synced[n] = f.value_or("");
        }
    }

    // Counts the call; false when it must not happen.
    bool Goes()
    {
        if (dead)
            return false;
        if (++calls != stopAt)
            return true;
        if (once)
            return false;
        if (kill)
            raise(SIGKILL);
        for (const char *n : {Data, Journal})
            fates[n] = {named[n] ? File(synced[n]) : std::nullopt, FileNow(n)};
        dead = true;
        return false;
    }

    void Synced(int fd)
    {
        const auto it = names.find(fd);
        if (it == names.end())
            return;
        if (it->second == Data || it->second == Journal) {
            synced[it->second] = FileNow(it->second.c_str()).value_or("");
            return;
        }
        for (const char *n : {Data, Journal}) // a directory: the names in it
            named[n] = access(n, F_OK) == 0;
    }
};

Crash C;
// A file system that makes no file without a name (O_TMPFILE).
bool NoUnnamedFiles = false;
// A folder that takes no new file, with the list in it writable: as the
// permissions make it for anyone but root, the journal's creation refused.
bool FolderTakesNoJournal = false;

const TFileSystemCalls Crashing = {
    [](const char *path, int flags, mode_t mode) {
        if (!C.Goes())
            return errno = C.err, -1;
        if (NoUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE)
            return errno = EOPNOTSUPP, -1;
        if (FolderTakesNoJournal && (flags & O_CREAT) && std::strcmp(path, Journal) == 0)
            return errno = EACCES, -1;
        const int fd = RealFileSystemCalls.open(path, flags, mode);
        if (fd >= 0)
            C.names[fd] = path;
        return fd;
    },
    [](int fd) {
        C.names.erase(fd);
        C.Goes(); // a dead process's descriptors close too; that changes no file
        return RealFileSystemCalls.close(fd);
    },
    [](int fd, void *buf, size_t n, off_t offset) -> ssize_t {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.pread(fd, buf, n, offset);
    },
    [](int fd, void *buf, size_t n) -> ssize_t {
        if (!C.Goes())
            return errno = EIO, -1;
        return RealFileSystemCalls.read(fd, buf, n);
    },
    [](int fd, const void *buf, size_t n, off_t offset) -> ssize_t {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.pwrite(fd, buf, n, offset);
    },
    [](const char *path, struct stat *st) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.stat(path, st);
    },
    [](int fd, struct stat *st) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.fstat(fd, st);
    },
    [](int fd, off_t length) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.ftruncate(fd, length);
    },
    [](int fd, int cmd, int arg) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.fcntl(fd, cmd, arg);
    },
    [](int fd, int cmd, struct flock *lock) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.lock(fd, cmd, lock);
    },
    [](int fd) {
        if (!C.Goes())
            return errno = C.err, -1;
        const int result = RealFileSystemCalls.fdatasync(fd);
        C.Synced(fd);
        return result;
    },
    [](int fd) {
        if (!C.Goes())
            return errno = C.err, -1;
        const int result = RealFileSystemCalls.fsync(fd);
        C.Synced(fd);
        return result;
    },
    [](const char *path) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.unlink(path);
    },
    [](const char *from, const char *to) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.rename(from, to);
    },
    [](const char *from, const char *to) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.link(from, to);
    },
    [](const char *path) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.rmdir(path);
    },
    [](clockid_t clock, struct timespec *now) { return RealFileSystemCalls.clock_gettime(clock, now); },
    [](const char *path, struct stat *st) {
        if (!C.Goes())
            return errno = EIO, -1;
        return RealFileSystemCalls.lstat(path, st);
    },
    [](const char *path, char *resolved) -> char * {
        if (!C.Goes())
            return errno = EIO, nullptr;
        return RealFileSystemCalls.realpath(path, resolved);
    },
    [](const char *path, mode_t mode) {
        if (!C.Goes())
            return errno = EIO, -1;
        return RealFileSystemCalls.mkdir(path, mode);
    },
    [](const char *path) -> DIR * {
        if (!C.Goes())
            return errno = EIO, nullptr;
        return RealFileSystemCalls.opendir(path);
    },
    [](DIR *dir) -> struct dirent * {
        if (!C.Goes())
            return errno = EIO, nullptr;
        return RealFileSystemCalls.readdir(dir);
    },
    [](DIR *dir) {
        C.Goes();
        return RealFileSystemCalls.closedir(dir);
    },
    [](int fd, const void *buf, size_t n) -> ssize_t {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.write(fd, buf, n);
    },
    [](const char *from, const char *to) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.replace(from, to);
    },
    [](int fd, mode_t mode) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.fchmod(fd, mode);
    },
    [](const char *path, char *buf, size_t n) -> ssize_t {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.readlink(path, buf, n);
    },
    [](int fromDir, const char *from, int toDir, const char *to, int flags) {
        if (!C.Goes())
            return errno = C.err, -1;
        return RealFileSystemCalls.linkat(fromDir, from, toDir, to, flags);
    },
};

// ---- what a power cut leaves ----

// One way the disk may come back: one bit per choice the cut makes.
class Outcome {
public:
    explicit Outcome(uint64_t bits) : bits_(bits) {}
    bool Next() { return (bits_ >> used_++) & 1; }
    int Used() const { return used_; }

private:
    uint64_t bits_;
    int used_ = 0;
};

// Of the synced and the newer contents: the old or the new length, and of
// every sector that differs, the old or the new bytes (zero where the old
// file did not reach).
std::string Mix(const std::string &synced, const std::string &now, Outcome &o)
{
    const size_t size = synced.size() == now.size() ? now.size() : o.Next() ? now.size() : synced.size();
    std::string old = synced, young = now;
    const size_t span = std::max(old.size(), young.size());
    old.resize(span, '\0');
    young.resize(span, '\0');
    std::string out = old;
    for (size_t at = 0; at < span; at += Sector) {
        const size_t len = std::min(Sector, span - at);
        if (old.compare(at, len, young, at, len) != 0 && o.Next())
            out.replace(at, len, young, at, len);
    }
    out.resize(size, '\0');
    return out;
}

File Leaves(const Fate &f, Outcome &o)
{
    const bool there = f.durable.has_value() == f.now.has_value() ? f.now.has_value() : o.Next();
    if (!there)
        return std::nullopt;
    // Removed but not yet durably: the last synced contents come back.
    return Mix(f.durable.value_or(""), f.now ? *f.now : *f.durable, o);
}

// ---- the scenarios ----

std::vector<Person> Sixty()
{
    std::vector<Person> people;
    for (int i = 0; i < 60; ++i)
        people.push_back({"Name" + std::to_string(i), "Zweit" + std::to_string(i), uint8_t(i), uint8_t(i % 2)});
    return people;
}

struct Scenario {
    const char *name;
    std::function<void(TForm1 &)> prepare;
    std::function<void(TForm1 &)> act;
    bool noJournal = false; // the folder takes no journal: the change is refused, nothing written
};

void EditTo(TForm1 &f, int pos)
{
    ShowRecord(pos);
    f.Button3Click();
    f.Edit1->SetText("Neu");
}

// The command line's import of forty records after the sixty: one append
// over several sectors, through its own handle on the file.
void ImportForty()
{
    TCommandLine line;
    line.verb = TCommandLine::Import;
    line.csvName = "forty.csv";
    std::string message;
    RunVerb(line, message);
}

// The command line's export of the sixty records over an older out.csv.
const char *const OldCsv = "first name,second name,age,gender\r\nAlt,Eins,5,male\r\n";

int ExportSixty()
{
    TCommandLine line;
    line.verb = TCommandLine::Export;
    line.csvName = "out.csv";
    std::string message;
    return RunVerb(line, message);
}

// Empty when the list is `list`, out.csv the old CSV or `whole`, and
// nothing else is beside them but a new file of the export's own that a
// stop left before it could remove it.
QString ExportLeft(const std::string &list, const std::string &whole)
{
    if (FileNow(Data) != list)
        return QStringLiteral("the list changed");
    const File out = FileNow("out.csv");
    if (out != std::string(OldCsv) && out != whole)
        return QStringLiteral("out.csv is neither old nor whole (%1 bytes)").arg(out ? out->size() : 0);
    for (const QString &name : QDir().entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name != Data && name != "out.csv" && !name.startsWith(".out.csv."))
            return "left beside: " + name;
    return {};
}

std::string FortyCsv()
{
    std::string csv = "first name,second name,age,gender\r\n";
    for (int i = 0; i < 40; ++i)
        csv += "Neu" + std::to_string(i) + ",Dazu," + std::to_string(i) + (i % 2 ? ",female\r\n" : ",male\r\n");
    return csv;
}

// Each change spans several sectors of the file; record 18 lies across the
// boundary at byte 512.
const Scenario Scenarios[] = {
    {"delete the first", [](TForm1 &) { ShowRecord(0); }, [](TForm1 &f) { f.Button10Click(); }},
    {"delete in the middle", [](TForm1 &) { ShowRecord(30); }, [](TForm1 &f) { f.Button10Click(); }},
    {"delete the last", [](TForm1 &) { ShowRecord(59); }, [](TForm1 &f) { f.Button10Click(); }},
    {"apply across a sector boundary", [](TForm1 &f) { EditTo(f, 18); }, [](TForm1 &f) { f.Button5Click(); }},
    {"apply within one sector", [](TForm1 &f) { EditTo(f, 1); }, [](TForm1 &f) { f.Button5Click(); }},
    {"apply at the end",
     [](TForm1 &f) {
         f.Button4Click();
         f.Edit1->SetText("Neu");
     },
     [](TForm1 &f) { f.Button5Click(); }},
    {"import forty records", [](TForm1 &) { WriteAll("forty.csv", FortyCsv()); }, [](TForm1 &) { ImportForty(); }},
    {"import where the folder takes no journal", [](TForm1 &) { WriteAll("forty.csv", FortyCsv()); },
     [](TForm1 &) { ImportForty(); }, true},
    // Undo and redo: the change made (and taken back) before the action.
    {"undo of the removal of the first",
     [](TForm1 &f) {
         ShowRecord(0);
         f.Button10Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"redo of the removal of the first",
     [](TForm1 &f) {
         ShowRecord(0);
         f.Button10Click();
         f.UndoClick();
     },
     [](TForm1 &f) { f.RedoClick(); }},
    {"undo of the removal in the middle",
     [](TForm1 &f) {
         ShowRecord(30);
         f.Button10Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"undo of an apply across a sector boundary",
     [](TForm1 &f) {
         EditTo(f, 18);
         f.Button5Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"undo of an apply at the end",
     [](TForm1 &f) {
         f.Button4Click();
         f.Edit1->SetText("Neu");
         f.Button5Click();
     },
     [](TForm1 &f) { f.UndoClick(); }},
    {"redo of an apply at the end",
     [](TForm1 &f) {
         f.Button4Click();
         f.Edit1->SetText("Neu");
         f.Button5Click();
         f.UndoClick();
     },
     [](TForm1 &f) { f.RedoClick(); }},
};

// Starts the window on the sixty records, ready for the scenario's action.
std::unique_ptr<TForm1> Ready(const Scenario &s)
{
    WritePeople(Data, Sixty());
    auto f = std::make_unique<TForm1>();
    s.prepare(*f);
    return f;
}

// Runs the action with call `stopAt` stopping it (none: 0); returns the
// number of calls made.
int Act(TForm1 &f, const Scenario &s, int stopAt, bool kill = false)
{
    C.Begin(stopAt, kill);
    FolderTakesNoJournal = s.noJournal;
    FileSystemCalls = Crashing;
    try {
        s.act(f);
    } catch (const std::exception &) { // what the dead action still raised
    }
    FileSystemCalls = RealFileSystemCalls;
    FolderTakesNoJournal = false;
    if (DataFile.IsOpen()) // the dead action's descriptor, closed by its death
        DataFile.Close();
    return C.calls;
}

// The next action on whatever is left; empty when it leaves the file as
// `before` or `after`, without a box and without a journal.
QString NextActionFinds(TForm1 &f, const std::string &before, const std::string &after)
{
    QStringList boxes;
    Unattended.reportError = [&](const QString &m) { boxes << m; };
    RunHandler(&f, [&] { f.Button1Click(); });
    Unattended.reportError = nullptr;
    const File now = FileNow(Data);
    if (!boxes.isEmpty())
        return "the next action showed " + boxes.join(", ");
    if (now != before && now != after)
        return QStringLiteral("the file is neither as before nor as after (%1 bytes)").arg(now ? now->size() : 0);
    if (access(Journal, F_OK) == 0)
        return "the journal is left";
    return {};
}

// The bits a power cut at this stop can choose among, and the choices to
// try: all of them when few, else the extremes, each one alone, each one
// left out, and a seeded sample.
std::vector<uint64_t> Choices(const std::map<std::string, Fate> &fates, int stop)
{
    Outcome probe(~uint64_t(0));
    for (const auto &[name, fate] : fates)
        Leaves(fate, probe);
    const int bits = std::min(probe.Used(), 63);
    const uint64_t all = (uint64_t(1) << bits) - 1;
    std::vector<uint64_t> out;
    if (bits <= 6) {
        for (uint64_t b = 0; b <= all; ++b)
            out.push_back(b);
        return out;
    }
    out = {0, all};
    for (int i = 0; i < bits; ++i) {
        out.push_back(uint64_t(1) << i);
        out.push_back(all & ~(uint64_t(1) << i));
    }
    std::mt19937_64 random{uint64_t(stop)};
    for (int i = 0; i < 24; ++i)
        out.push_back(random() & all);
    return out;
}

// Child process: the export, killed at call `at`.
int ExportUntilKilled(int at, bool noUnnamedFiles)
{
    NoUnnamedFiles = noUnnamedFiles;
    C.Begin(at, true);
    FileSystemCalls = Crashing;
    ExportSixty();
    FileSystemCalls = RealFileSystemCalls;
    return 0;
}

// Child process: the scenario's action, killed at call `at`.
int ActUntilKilled(int scenario, int at)
{
    const Scenario &s = Scenarios[scenario];
    Unattended.answerQuestion = [](const QString &) { return true; };
    auto f = std::make_unique<TForm1>();
    s.prepare(*f);
    Act(*f, s, at, true);
    return 0;
}

} // namespace

class CrashTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Unattended.answerQuestion = [](const QString &) { return true; }; }
    void cleanupTestCase() { Unattended.answerQuestion = nullptr; }
    void stopOrPowerCutAtEveryCall_data();
    void stopOrPowerCutAtEveryCall();
    void killedAtEveryCall_data();
    void killedAtEveryCall();
    void journalLeftBehind_data();
    void journalLeftBehind();
    void exportStoppedOrKilledAtEveryCall_data();
    void exportStoppedOrKilledAtEveryCall();
    void exportFailingAtEveryCall_data();
    void exportFailingAtEveryCall();
    void exportIsDurableBeforeItsName();
};

void ScenarioRows()
{
    QTest::addColumn<int>("scenario");
    for (size_t i = 0; i < std::size(Scenarios); ++i)
        QTest::newRow(Scenarios[i].name) << int(i);
}

void CrashTest::stopOrPowerCutAtEveryCall_data()
{
    ScenarioRows();
}

void CrashTest::stopOrPowerCutAtEveryCall()
{
    QFETCH(int, scenario);
    const Scenario &s = Scenarios[scenario];
    std::string before, after;
    int calls = 0;
    {
        TempWorkDir dir;
        auto f = Ready(s);
        before = ReadAll(Data);
        calls = Act(*f, s, 0);
        after = ReadAll(Data);
    }
    QVERIFY(s.noJournal ? after == before : after != before);
    for (int k = 1; k <= calls; ++k) {
        TempWorkDir dir;
        auto f = Ready(s);
        Act(*f, s, k);
        const std::map<std::string, Fate> fates = C.fates;
        QCOMPARE(fates.size(), size_t(2));
        // Stopped, and the disk as the calls left it.
        const QString stopped = NextActionFinds(*f, before, after);
        QVERIFY2(stopped.isEmpty(), qPrintable(QStringLiteral("stopped at call %1: %2").arg(k).arg(stopped)));
        // Stopped by a power cut: every way the disk may come back.
        for (uint64_t bits : Choices(fates, k)) {
            Outcome o(bits);
            for (const auto &[name, fate] : fates)
                Put(name.c_str(), Leaves(fate, o));
            const QString cut = NextActionFinds(*f, before, after);
            QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("power cut at call %1, sectors %2: %3")
                                                   .arg(k).arg(bits, 0, 2).arg(cut)));
        }
    }
}

void CrashTest::killedAtEveryCall_data()
{
    QTest::addColumn<int>("scenario");
    QTest::newRow(Scenarios[0].name) << 0;
    QTest::newRow(Scenarios[3].name) << 3;
    QTest::newRow(Scenarios[6].name) << 6;
    QTest::newRow(Scenarios[7].name) << 7;
    QTest::newRow(Scenarios[8].name) << 8;
    QTest::newRow(Scenarios[9].name) << 9;
}

void CrashTest::killedAtEveryCall()
{
    QFETCH(int, scenario);
    std::string before, after;
    {
        TempWorkDir dir;
        auto f = Ready(Scenarios[scenario]);
        before = ReadAll(Data);
        Act(*f, Scenarios[scenario], 0);
        after = ReadAll(Data);
    }
    for (int k = 1;; ++k) {
        TempWorkDir dir;
        WritePeople(Data, Sixty());
        auto f = std::make_unique<TForm1>(); // the window that acts next
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--act-until-killed", QString::number(scenario), QString::number(k)});
        QVERIFY(child.waitForFinished(60000));
        if (child.exitStatus() == QProcess::NormalExit) {
            QCOMPARE(child.exitCode(), 0);
            QVERIFY(k > 1);
            QCOMPARE(ReadAll(Data), after); // no call left: the action ran to its end
            break;
        }
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const QString found = NextActionFinds(*f, before, after);
        QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("killed at call %1: %2").arg(k).arg(found)));
    }
}

void CrashTest::journalLeftBehind_data()
{
    // The journal "apply" over record 18 leaves when it stops right after
    // the journal became durable. Whole, it rolls the file back. Cut short,
    // or with a byte changed, it was never finished, the file was not
    // touched after it, and it is dropped.
    QTest::addColumn<int>("keep"); // bytes of it kept (-1: all)
    QTest::addColumn<int>("flip"); // byte changed (-1: none)
    QTest::addColumn<bool>("rolledBack");
    QTest::newRow("whole") << -1 << -1 << true;
    QTest::newRow("empty") << 0 << -1 << false;
    QTest::newRow("header only") << 48 << -1 << false;
    QTest::newRow("without its checksum") << 48 + 28 << -1 << false;
    QTest::newRow("a saved byte changed") << -1 << 56 << false;
    QTest::newRow("the old length changed") << -1 << 16 << false;
    QTest::newRow("the kind of change changed") << -1 << 8 << false;
    QTest::newRow("the checksum changed") << -1 << 48 + 28 + 3 << false;
}

void CrashTest::journalLeftBehind()
{
    QFETCH(int, keep);
    QFETCH(int, flip);
    QFETCH(bool, rolledBack);
    TempWorkDir dir;
    const Scenario &apply = Scenarios[3];
    const std::string before = RecordBytes(Sixty());
    auto f = Ready(apply);
    auto durable = [] {
        const auto it = C.fates.find(Journal);
        return it != C.fates.end() && it->second.durable;
    };
    for (int k = 1; k == 1 || !durable(); ++k) {
        WritePeople(Data, Sixty());
        Put(Journal, std::nullopt); // what the last stop left
        Act(*f, apply, k);
        QVERIFY2(C.dead, "the journal never became durable");
    }
    QCOMPARE(ReadAll(Data), before);
    std::string journal = ReadAll(Journal);
    QCOMPARE(journal.size(), size_t(48 + 28 + 8));
    QCOMPARE(journal.substr(48, 28), before.substr(18 * 28, 28));
    if (keep >= 0)
        journal.resize(size_t(keep));
    if (flip >= 0)
        journal[size_t(flip)] ^= 1;
    WriteAll(Journal, journal);
    std::string changed = before;
    changed.replace(18 * 28 + 5, 3, "Neu");
    WriteAll(Data, changed);
    const std::string expected = rolledBack ? before : changed;
    const QString found = NextActionFinds(*f, expected, expected);
    QVERIFY2(found.isEmpty(), qPrintable(found));
}

void CrashTest::exportStoppedOrKilledAtEveryCall_data()
{
    // Where the file system makes files without a name, the new file has
    // none until it is whole; elsewhere it is made under a name of its own.
    QTest::addColumn<bool>("named");
    QTest::newRow("a new file without a name") << false;
    QTest::newRow("a new file with a name") << true;
}

void CrashTest::exportStoppedOrKilledAtEveryCall()
{
    QFETCH(bool, named);
    NoUnnamedFiles = named;
    const auto restore = qScopeGuard([] { NoUnnamedFiles = false; });
    const std::string list = RecordBytes(Sixty());
    std::string whole;
    int calls = 0;
    {
        TempWorkDir dir;
        WritePeople(Data, Sixty());
        WriteAll("out.csv", OldCsv);
        C.Begin(0, false);
        FileSystemCalls = Crashing;
        QCOMPARE(ExportSixty(), 0);
        FileSystemCalls = RealFileSystemCalls;
        calls = C.calls;
        whole = ReadAll("out.csv");
    }
    QVERIFY(whole.size() > 60 * 10);
    int killsLeavingANewFile = 0;
    for (int k = 1; k <= calls + 1; ++k) {
        for (const bool kill : {false, true}) {
            TempWorkDir dir;
            WritePeople(Data, Sixty());
            WriteAll("out.csv", OldCsv);
            if (kill) {
                QProcess child;
                child.setProcessChannelMode(QProcess::ForwardedChannels);
                child.start(QCoreApplication::applicationFilePath(),
                            {"--export-until-killed", QString::number(k), named ? "named" : "unnamed"});
                QVERIFY(child.waitForFinished(60000));
                QCOMPARE(child.exitStatus(), k <= calls ? QProcess::CrashExit : QProcess::NormalExit);
            } else {
                C.Begin(k, false);
                FileSystemCalls = Crashing;
                ExportSixty();
                FileSystemCalls = RealFileSystemCalls;
            }
            const QString left = ExportLeft(list, whole);
            QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("%1 at call %2 of %3: %4")
                                                     .arg(kill ? "killed" : "stopped").arg(k).arg(calls).arg(left)));
            if (kill && !QDir().entryList({".out.csv.*"}, QDir::Files | QDir::Hidden).isEmpty())
                ++killsLeavingANewFile;
            // The next export finds the list as it was and writes it whole.
            QCOMPARE(ExportSixty(), 0);
            QCOMPARE(ReadAll("out.csv"), whole);
        }
    }
    // Without a name until whole, only a kill at the rename leaves it.
    if (!named)
        QVERIFY2(killsLeavingANewFile <= 1, qPrintable(QString::number(killsLeavingANewFile)));
}


void CrashTest::exportFailingAtEveryCall_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<int>("err");
    for (const bool named : {false, true})
        for (const auto &[name, err] : {std::pair{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EACCES", EACCES}})
            QTest::addRow("%s, %s", named ? "with a name" : "without a name", name) << named << err;
}

// Each call of the export fails once, in turn: reported as failed, the
// export left out.csv as it was and removed its new file; reported as
// done, out.csv is whole. The list is never touched.
void CrashTest::exportFailingAtEveryCall()
{
    QFETCH(bool, named);
    NoUnnamedFiles = named;
    const auto restore = qScopeGuard([] { NoUnnamedFiles = false; });
    QFETCH(int, err);
    const std::string list = RecordBytes(Sixty());
    std::string whole;
    int calls = 0;
    {
        TempWorkDir dir;
        WritePeople(Data, Sixty());
        WriteAll("out.csv", OldCsv);
        C.Begin(0, false);
        FileSystemCalls = Crashing;
        QCOMPARE(ExportSixty(), 0);
        FileSystemCalls = RealFileSystemCalls;
        calls = C.calls;
        whole = ReadAll("out.csv");
    }
    int failed = 0, leftBeside = 0;
    for (int k = 1; k <= calls; ++k) {
        TempWorkDir dir;
        WritePeople(Data, Sixty());
        WriteAll("out.csv", OldCsv);
        C.Begin(k, false);
        C.once = true;
        C.err = err;
        FileSystemCalls = Crashing;
        TCommandLine line;
        line.verb = TCommandLine::Export;
        line.csvName = "out.csv";
        std::string message;
        const int status = RunVerb(line, message);
        FileSystemCalls = RealFileSystemCalls;
        const QString at = QStringLiteral("call %1 of %2 failing: ").arg(k).arg(calls);
        const QString left = ExportLeft(list, whole);
        QVERIFY2(left.isEmpty(), qPrintable(at + left));
        const QStringList beside = QDir().entryList({".out.csv.*"}, QDir::Files | QDir::Hidden);
        if (status == 0) {
            QVERIFY2(ReadAll("out.csv") == whole, qPrintable(at + "done, but not whole"));
        } else {
            ++failed;
            QVERIFY2(message.find("out.csv") != std::string::npos || message.find(Data) != std::string::npos,
                     qPrintable(at + QString::fromStdString(message)));
        }
        // Only the failed removal of the new file itself leaves it.
        if (!beside.isEmpty())
            ++leftBeside;
        QVERIFY2(status != 0 || beside.isEmpty(), qPrintable(at + "done, with its new file left"));
        QCOMPARE(ExportSixty(), 0);
        QCOMPARE(ReadAll("out.csv"), whole);
    }
    QVERIFY(failed > 5);
    QVERIFY(leftBeside <= 1);
}

// What a power cut after each call would keep of the export: its new file
// is synced whole before it takes out.csv's name, and the folder is synced
// after, before the export says it is done.
struct DurableOrder {
    std::map<int, std::string> names; // descriptor -> the name opened
    std::set<std::string> unsynced;   // written since their last sync
    std::vector<std::string> events;
};
DurableOrder Order;

void CrashTest::exportIsDurableBeforeItsName()
{
    TempWorkDir dir;
    WritePeople(Data, Sixty());
    WriteAll("out.csv", OldCsv);
    Order = {};
    TFileSystemCalls watching = RealFileSystemCalls;
    watching.open = [](const char *path, int flags, mode_t mode) {
        const int fd = RealFileSystemCalls.open(path, flags, mode);
        if (fd >= 0)
            Order.names[fd] = path;
        return fd;
    };
    watching.write = [](int fd, const void *buf, size_t n) {
        Order.unsynced.insert(Order.names[fd]);
        return RealFileSystemCalls.write(fd, buf, n);
    };
    watching.fsync = [](int fd) {
        Order.unsynced.erase(Order.names[fd]);
        Order.events.push_back("fsync " + Order.names[fd]);
        return RealFileSystemCalls.fsync(fd);
    };
    watching.replace = [](const char *from, const char *to) {
        Order.events.push_back(std::string(Order.unsynced.count(from) ? "unsynced " : "synced ") + "replace " + to);
        return RealFileSystemCalls.replace(from, to);
    };
    FileSystemCalls = watching;
    const int status = ExportSixty();
    FileSystemCalls = RealFileSystemCalls;
    QCOMPARE(status, 0);
    std::string seen;
    for (const std::string &e : Order.events)
        seen += e + "; ";
    const auto replaced = std::find(Order.events.begin(), Order.events.end(), "synced replace out.csv");
    QVERIFY2(replaced != Order.events.end(), seen.c_str());
    QVERIFY2(std::find(replaced, Order.events.end(), "fsync .") != Order.events.end(), seen.c_str());
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && std::strcmp(argv[1], "--export-until-killed") == 0)
        return ExportUntilKilled(std::atoi(argv[2]), std::strcmp(argv[3], "named") == 0);
    if (argc == 4 && std::strcmp(argv[1], "--act-until-killed") == 0)
        return ActUntilKilled(std::atoi(argv[2]), std::atoi(argv[3]));
    CrashTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash.moc"
