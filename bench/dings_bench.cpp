// Times the window's actions through the real TForm1 on the offscreen
// platform, on files of 10,000 to 10,000,000 records, next to floors of plain
// C++ doing the least work each action must do, and on the largest file next
// to the same click on a file of 10 records (a click must cost what it costs
// there: it touches one record, whatever the file's size). Prints every
// ratio beside its target. Exits non-zero when a target is missed.
//
//   dings_bench                 10,000, 100,000 and 1,000,000 records
//   dings_bench --quick         10,000 and 100,000 records only
//   dings_bench --ten-million   also 10,000,000 records (a 280 MB file)
//   dings_bench --csv [--ten-million]  export and import as CSV alone
//   dings_bench --find [--ten-million] finding the last record alone
//   dings_bench --list [--ten-million] the list window's filter and sort alone
//   dings_bench --list-window [--ten-million]  the list window alone (list_window_bench.cpp)
//
// Child modes, run by the driver in a fresh process in the file's directory:
//   --peak          prints the peak resident size with the window open
//   --startup-cold  prints the start-up time of the first window
//   --floor-cold    prints the time of the list floor run once
//   --first-paint   shows the window on the display and exits once painted
//   --list-peak     prints a sort's peak and lasting memory (list_bench.cpp)
#include "BenchSupport.h"
#include "FirstPaintReport.h"
#include "ListBench.h"
#include "CommandLine.h"
#include "Cp1252.h"
#include "Find.h"
#include "FileSystemCalls.h"
#include "Startup.h"
#include "uForm.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double MedianOf(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// A figure: the median of its runs, and how far they spread: half the
// distance between the first and the third quartile, in percent of the
// median. One slow sync moves the median little and shows in the spread.
struct Stat {
    double median = 0;
    double spread = 0;
};

Stat StatOf(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2];
    const double q1 = t[t.size() / 4], q3 = t[(3 * t.size()) / 4];
    return {median, median > 0 ? 50 * (q3 - q1) / median : 0};
}

// Median of `runs` timings of `action`, each after an untimed `prepare`.
double Median(int runs, const std::function<void()> &prepare, const std::function<void()> &action)
{
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        if (prepare)
            prepare();
        const auto start = Clock::now();
        action();
        t.push_back(Ms(Clock::now() - start));
    }
    return MedianOf(t);
}

// Medians of `action` with the file synced as always, and with the sync left
// out (which the program never does), run in alternation.
std::pair<double, double> SyncedAndUnsynced(int runs, const std::function<void()> &prepare,
                                            const std::function<void()> &action)
{
    std::vector<double> synced, unsynced;
    for (int i = 0; i < runs; ++i) {
        synced.push_back(Median(1, prepare, action));
        FileSystemCalls.fdatasync = [](int) { return 0; };
        FileSystemCalls.fsync = [](int) { return 0; };
        unsynced.push_back(Median(1, prepare, action));
        FileSystemCalls = RealFileSystemCalls;
    }
    return {MedianOf(synced), MedianOf(unsynced)};
}

// Where the benchmark's files go: beside the benchmark, on the disk the
// build is on, so that syncing them costs what it costs on a real disk.
const std::string &ScratchRoot()
{
    static const std::string root = QCoreApplication::applicationDirPath().toStdString() + "/scratch";
    return root;
}

const char *FileSystemKind(const std::string &dir)
{
    struct statfs fs;
    if (::statfs(dir.c_str(), &fs) != 0)
        return "unknown";
    return fs.f_type == 0x01021994 /* TMPFS_MAGIC */ ? "tmpfs (syncing costs nothing here)" : "a disk";
}

// Makes `dir` and works in it.
void EnterDir(const std::string &dir)
{
    std::filesystem::create_directories(dir);
    if (::chdir(dir.c_str()) != 0)
        std::abort();
}

void MakeFile(const std::string &path, int32_t count)
{
    static const char *first[] = {"Anna", "J\xFCrgen", "Bj\xF6rn", "Clara", "\xC4nne", "Ole",
                                  "Maximilian", "Eva", "G\xFCnther", "Ida"};
    static const char *last[] = {"Wei\xDF", "M\xFCller", "Berg", "Sch\xF6n", "Ko", "Stra\xDF" "er",
                                 "Lindqvist", "Braun", "\xD6zt\xFCrk"};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes;
    for (int32_t i = 0; i < count; ++i) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, first[i % 10]);
        SetNameBytes(r.Name2, last[(i / 10) % 9]);
        r.Age = uint8_t(i % 101);
        r.Female = uint8_t(i % 2);
        bytes.append(reinterpret_cast<const char *>(&r), 28);
        if (bytes.size() >= (size_t(1) << 24) || i == count - 1) {
            out.write(bytes.data(), std::streamsize(bytes.size()));
            bytes.clear();
        }
    }
    out.close();
    // The generator's own writes on the disk now, so that the first durable
    // action timed does not pay for flushing the whole file.
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
}

// Where the records of the yardstick's file come from in a file of `count`
// records: the places the clicks go (the first records, the middle and its
// neighbours, the last), so that the same click shows the same record on
// both files, its number only shorter on the small one.
std::vector<int32_t> YardstickPlaces(int32_t count)
{
    return {0, 1, 2, 3, count / 2 - 1, count / 2, count / 2 + 1, count - 3, count - 2, count - 1};
}

// The yardstick's file at `path`, from the records of the file at `large`.
void MakeYardstick(const std::string &path, const std::string &large, int32_t count)
{
    const int in = ::open(large.c_str(), O_RDONLY);
    std::string bytes;
    char record[28];
    for (int32_t k : YardstickPlaces(count)) {
        if (::pread(in, record, 28, off_t(k) * 28) != 28)
            std::abort();
        bytes.append(record, 28);
    }
    ::close(in);
    const int out = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    if (out < 0 || ::write(out, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(out) != 0)
        std::abort();
    ::close(out);
}

// The floor of start-up and refresh: read the whole file into a buffer and
// format every summary line into a string. The warm floor keeps both from
// run to run, as a program that owned its memory would; the cold floor is
// the same run once in a fresh process.
class TListFloor {
public:
    size_t Run(const char *path)
    {
        const int fd = ::open(path, O_RDONLY);
        struct stat st;
        ::fstat(fd, &st);
        data_.resize(size_t(st.st_size));
        if (::read(fd, data_.data(), data_.size()) != ssize_t(data_.size()))
            std::abort();
        ::close(fd);
        out_.clear();
        const size_t n = data_.size() / 28;
        out_.reserve(n * 48); // room for the longest lines: no regrowth in the floor
        char num[16];
        for (size_t i = 0; i < n; ++i) {
            const unsigned char *r = reinterpret_cast<const unsigned char *>(data_.data()) + i * 28;
            out_.append(num, std::to_chars(num, num + 16, i).ptr);
            out_ += ": ";
            out_.append(reinterpret_cast<const char *>(r + 5), std::min<size_t>(r[4], 10));
            out_ += ", ";
            out_.append(reinterpret_cast<const char *>(r + 16), std::min<size_t>(r[15], 10));
            out_ += " (";
            out_.append(num, std::to_chars(num, num + 16, unsigned(r[26])).ptr);
            out_ += r[27] == 1 ? ") f.\n" : ") m.\n";
        }
        return out_.size();
    }

private:
    std::string data_, out_;
};

// The durable part of "apply" over record `k`: the record read back (the
// program checks that it is still the one on show), written, and synced.
// A record within one 512-byte sector needs no journal.
void FloorWriteOver(const char *path, int64_t k)
{
    const int fd = ::open(path, O_RDWR);
    char record[28];
    if (::pread(fd, record, 28, k * 28) != 28 || ::pwrite(fd, record, 28, k * 28) != 28 || ::fdatasync(fd) != 0)
        std::abort();
    ::close(fd);
}

// The durable part of "apply" as a new record, with the journal an append
// keeps: the fingerprint's records read (the first and the last), the
// journal created new with its header and trailer (nothing saved: no
// incomplete tail), synced, its name synced in the directory; the record
// appended and synced; the journal removed and the directory synced again.
void FloorAppend(const char *path)
{
    const int fd = ::open(path, O_RDWR);
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    struct stat st;
    ::fstat(fd, &st);
    const int64_t end = st.st_size / 28 * 28;
    char header[48] = {}, trailer[8] = {}, fingerprint[56], record[28] = {3, 'N', 'e', 'u'};
    const int journal = ::open("floor.undo", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (journal < 0 || ::pread(fd, fingerprint, std::min<int64_t>(end, 28), 0) < 0 ||
        ::pread(fd, fingerprint + 28, std::min<int64_t>(end, 28), std::max<int64_t>(end - 28, 0)) < 0 ||
        ::pwrite(journal, header, sizeof header, 0) != ssize_t(sizeof header) ||
        ::pwrite(journal, trailer, sizeof trailer, sizeof header) != ssize_t(sizeof trailer) ||
        ::fdatasync(journal) != 0 || ::fsync(dir) != 0 || ::pwrite(fd, record, 28, end) != 28 ||
        ::fdatasync(fd) != 0 || ::unlink("floor.undo") != 0 || ::fsync(dir) != 0)
        std::abort();
    ::close(journal);
    ::close(dir);
    ::close(fd);
}

// Floor for removing record `k` in place: one read of the tail, one write
// one record lower, one truncate, and the sync that makes it durable. What
// "delete" cost before it kept a journal.
void FloorDeleteInPlace(const char *path, int64_t k)
{
    const int fd = ::open(path, O_RDWR);
    struct stat st;
    ::fstat(fd, &st);
    const int64_t from = (k + 1) * 28;
    std::string tail(size_t(std::max<int64_t>(st.st_size - from, 0)), '\0');
    if (::pread(fd, tail.data(), tail.size(), from) != ssize_t(tail.size()) ||
        ::pwrite(fd, tail.data(), tail.size(), from - 28) != ssize_t(tail.size()) ||
        ::ftruncate(fd, st.st_size - 28) != 0 || ::fdatasync(fd) != 0)
        std::abort();
    ::close(fd);
}

// Floor for removing record `k` as durably as a crash or power cut demands:
// everything from the record on read once and written to a journal with a
// header and a trailer, the journal synced and its name synced in the
// directory; the records moved down, the file cut and synced; the journal
// removed and the directory synced again.
void FloorDelete(const char *path, int64_t k)
{
    const int fd = ::open(path, O_RDWR);
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    struct stat st;
    ::fstat(fd, &st);
    const int64_t from = k * 28;
    std::string saved(size_t(std::max<int64_t>(st.st_size - from, 0)), '\0');
    char header[48] = {}, trailer[8] = {}, fingerprint[56];
    const int journal = ::open("floor.undo", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    if (::pread(fd, fingerprint, std::min<int64_t>(from, 28), 0) < 0 ||
        ::pread(fd, fingerprint + 28, std::min<int64_t>(from, 28), std::max<int64_t>(from - 28, 0)) < 0 ||
        ::pread(fd, saved.data(), saved.size(), from) != ssize_t(saved.size()) ||
        ::pwrite(journal, header, sizeof header, 0) != ssize_t(sizeof header) ||
        ::pwrite(journal, saved.data(), saved.size(), 48) != ssize_t(saved.size()) ||
        ::pwrite(journal, trailer, sizeof trailer, off_t(48 + saved.size())) != ssize_t(sizeof trailer) ||
        ::fdatasync(journal) != 0 || ::fsync(dir) != 0 ||
        ::pwrite(fd, saved.data() + 28, saved.size() - 28, from) != ssize_t(saved.size() - 28) ||
        ::ftruncate(fd, st.st_size - 28) != 0 || ::fdatasync(fd) != 0 ||
        ::unlink("floor.undo") != 0 || ::fsync(dir) != 0)
        std::abort();
    ::close(journal);
    ::close(dir);
    ::close(fd);
}

// What the lock and the look for a journal add to every action, in
// microseconds: a shared lock taken and let go, and one open of a name that
// is not there, as the look makes it (no link followed, never blocking).
// Each of 301 runs is the mean of 100 rounds, short enough to run within
// one time slice of a busy machine's scheduler; the figure is their median.
Stat LockCostUs(const char *path)
{
    const int fd = ::open(path, O_RDWR);
    constexpr int rounds = 100;
    struct flock lock = {};
    lock.l_whence = SEEK_SET;
    std::vector<double> runs;
    for (int run = 0; run < 301; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            lock.l_type = F_RDLCK;
            if (::fcntl(fd, F_OFD_SETLK, &lock) != 0 ||
                ::open("dings.dat.undo", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) >= 0)
                std::abort();
            lock.l_type = F_UNLCK;
            ::fcntl(fd, F_OFD_SETLK, &lock);
        }
        runs.push_back(Ms(Clock::now() - start) * 1000 / rounds);
    }
    ::close(fd);
    return StatOf(runs);
}

void Truncate(const char *path, int32_t count)
{
    if (::truncate(path, off_t(count) * 28) != 0)
        std::abort();
}

struct Row {
    std::string action;
    int32_t records;
    Stat time;
    Stat floor; // median 0: no floor
    std::string target;
    bool ok;
};

std::vector<Row> rows;

void Report(Row r)
{
    std::printf("%-24s %9d %10.3f ms %3.0f%%", r.action.c_str(), r.records, r.time.median, r.time.spread);
    if (r.floor.median > 0)
        std::printf("  floor %9.3f ms %3.0f%%  ratio %5.2f", r.floor.median, r.floor.spread,
                    r.time.median / r.floor.median);
    else
        std::printf("  %38s", "");
    std::printf("  %-30s %s\n", r.target.c_str(), r.target.empty() ? "" : (r.ok ? "ok" : "MISSED"));
    std::fflush(stdout);
    rows.push_back(r);
}

// Against a floor: ok when the median is at most `limit` times the floor's.
Row Against(const char *action, int32_t records, Stat time, Stat floor, double limit, bool target)
{
    char text[40] = "";
    if (target)
        std::snprintf(text, sizeof text, "<= %.1f x floor", limit);
    return {action, records, time, floor, text, time.median <= limit * floor.median};
}

struct SyncCost {
    const char *action;
    int32_t records;
    double synced, unsynced;
};
std::vector<SyncCost> syncCosts;

struct Moves {
    Stat first, previous, next, last;
};

// Records in the yardstick's file.
constexpr int32_t SmallRecords = 10;

// The window over a 10-record file, the yardstick for every click on the
// large files: kept open beside the large file's window, and timed in
// alternation with it.
struct TSmallWindow {
    std::string dir;
    std::unique_ptr<TForm1> form;
};

// Makes `f` the window the handlers work on, over the file in `dir`.
void Use(TForm1 &f, const std::string &dir)
{
    if (::chdir(dir.c_str()) != 0)
        std::abort();
    Form1 = &f;
}

// The four moves from the middle of the file, on `f` over `dir` and on the
// small window, run by run in alternation: {large, small}.
std::pair<Moves, Moves> TimeMoves(TForm1 &f, const std::string &dir, int32_t count, TSmallWindow &small)
{
    const int runs = 201;
    auto time = [&](auto click) {
        std::vector<double> large, little;
        for (int i = 0; i < runs; ++i) {
            Use(*small.form, small.dir);
            little.push_back(Median(1, [&] { ShowRecord(SmallRecords / 2); }, [&] { click(*small.form); }));
            Use(f, dir);
            large.push_back(Median(1, [&] { ShowRecord(count / 2); }, [&] { click(f); }));
        }
        return std::pair{StatOf(large), StatOf(little)};
    };
    const auto first = time([](TForm1 &w) { w.Button8Click(); });
    const auto previous = time([](TForm1 &w) { w.Button6Click(); });
    const auto next = time([](TForm1 &w) { w.Button7Click(); });
    const auto last = time([](TForm1 &w) { w.Button9Click(); });
    return {{first.first, previous.first, next.first, last.first},
            {first.second, previous.second, next.second, last.second}};
}

// The same click on the large window and on the small one, `runs` times,
// each after its untimed preparation (given the window and its record
// count), in alternation and every other round the small one first, so that
// neither always follows the other's writes: {large, small}.
std::pair<Stat, Stat> AgainstSmall(TForm1 &f, const std::string &dir, int32_t count, TSmallWindow &small, int runs,
                                   const std::function<void(TForm1 &, int32_t)> &prepare,
                                   const std::function<void(TForm1 &)> &click)
{
    std::vector<double> large, little;
    const auto one = [&](TForm1 &w, const std::string &d, int32_t n, std::vector<double> &into) {
        Use(w, d);
        into.push_back(Median(1, [&] {
            if (prepare)
                prepare(w, n);
        }, [&] { click(w); }));
    };
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0)
            one(*small.form, small.dir, SmallRecords, little);
        one(f, dir, count, large);
        if (i % 2 == 1)
            one(*small.form, small.dir, SmallRecords, little);
    }
    Use(f, dir);
    return {StatOf(large), StatOf(little)};
}

// Starts `argv` in `dir` with this environment plus `overrides`, waits for
// it, and returns what it wrote to its standard output; `started` is when it
// was started. posix_spawn does not copy this process's (large) memory map,
// so the start costs the child only.
std::string Spawn(const std::string &dir, const std::vector<std::string> &argv,
                  const std::vector<std::string> &overrides, Clock::time_point &started)
{
    const std::optional<std::string> text = SpawnChild(dir, argv, overrides, started);
    if (!text)
        std::abort();
    return *text;
}

// Runs this program again in `dir` in a child `mode` and returns the number
// it prints.
double Child(const std::string &dir, const char *mode)
{
    Clock::time_point started;
    return std::stod(Spawn(dir, {QCoreApplication::applicationFilePath().toStdString(), mode}, {}, started));
}

// Time from starting `argv` in `dir` on `display` to the moment it reports
// (TFirstPaintReport) that its first frame is painted, in ms.
double TimeToFirstPaint(const std::string &dir, const std::vector<std::string> &argv, const char *display)
{
    Clock::time_point started;
    const std::string report =
        Spawn(dir, argv, {"DISPLAY=" + std::string(display), "QT_QPA_PLATFORM=xcb"}, started);
    return Ms(Clock::time_point(Clock::duration(std::stoll(report))) - started);
}


// Times to the first painted window, each the median of runs in fresh
// processes started in alternation, so all see the same machine.
struct FirstPaints {
    Stat bare;     // a bare Qt window
    Stat text;     // the same with one line of text
    Stat controls; // the same with Qt's plain widgets of the program's kinds, places and captions
    Stat dings;    // the program's window over the file in the directory
};

FirstPaints FirstPaint(const TXvfb &x, const std::string &dir, int runs)
{
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const std::string bare = QCoreApplication::applicationDirPath().toStdString() + "/bare_window";
    std::vector<double> b, t, c, d;
    const std::function<void()> starts[] = {
        [&] { b.push_back(TimeToFirstPaint(dir, {bare}, x.Display().c_str())); },
        [&] { t.push_back(TimeToFirstPaint(dir, {bare, "--text"}, x.Display().c_str())); },
        [&] { c.push_back(TimeToFirstPaint(dir, {bare, "--controls"}, x.Display().c_str())); },
        [&] { d.push_back(TimeToFirstPaint(dir, {self, "--first-paint"}, x.Display().c_str())); },
    };
    // Each round in another order, so that none always starts right after
    // the same one (whose exit may still be tearing down).
    constexpr int kinds = int(std::size(starts));
    for (int i = 0; i < runs; ++i)
        for (int k = 0; k < kinds; ++k)
            starts[(i + k) % kinds]();
    return {StatOf(b), StatOf(t), StatOf(c), StatOf(d)};
}

// Times to the first painted window over the file in `dir` and over the
// file in `smallDir`, in fresh processes started in alternation: {dir, smallDir}.
std::pair<Stat, Stat> FirstPaintAgainst(const TXvfb &x, const std::string &dir, const std::string &smallDir,
                                        int runs)
{
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    std::vector<double> large, little;
    for (int i = 0; i < runs; ++i) {
        if (i % 2 == 0)
            little.push_back(TimeToFirstPaint(smallDir, {self, "--first-paint"}, x.Display().c_str()));
        large.push_back(TimeToFirstPaint(dir, {self, "--first-paint"}, x.Display().c_str()));
        if (i % 2 == 1)
            little.push_back(TimeToFirstPaint(smallDir, {self, "--first-paint"}, x.Display().c_str()));
    }
    return {StatOf(large), StatOf(little)};
}

struct SizeResult {
    double coldFloor = 0;
};

void RunSize(int32_t count, TSmallWindow &small, bool large, const TXvfb &x)
{
    const std::string dir = ScratchRoot() + "/dings-bench-" + std::to_string(count);
    EnterDir(dir);
    MakeFile("dings.dat", count);
    MakeYardstick(small.dir + "/dings.dat", "dings.dat", count);
    const int runs = count >= 10000000 ? 5 : 15;
    const bool target = count >= 1000000; // the sizes
    auto mark = [&](const char *t) { return target ? t : ""; };

    // Start-up against the cold floor, each once in a fresh process.
    std::vector<double> cold, startups;
    for (int i = 0; i < runs; ++i) {
        cold.push_back(Child(dir, "--floor-cold"));
        startups.push_back(Child(dir, "--startup-cold"));
    }
    const Stat coldFloor = StatOf(cold), startup = StatOf(startups);
    Report({"start-up (fresh process)", count, startup, coldFloor, mark("<= 1.2 x cold floor"),
            startup.median <= 1.2 * coldFloor.median});

    TListFloor warm;
    warm.Run("dings.dat"); // warms its buffers: from here on it owns its memory
    auto form = std::make_unique<TForm1>();
    TForm1 &f = *form;
    f.Button1Click();
    // Refresh and both forms of "apply", each in alternation with its floor,
    // so that all see the same machine. "apply" writes one record durably,
    // then refreshes: its floors do the same durable work (for a new record
    // with the journal an append keeps), then the warm floor.
    std::vector<double> warmRuns, refreshRuns, overFloorRuns, overRuns, addedFloorRuns, addedRuns;
    const auto newRecord = [&] {
        Truncate("dings.dat", count);
        f.Button4Click();
        f.Edit1->SetText("Neu");
    };
    for (int i = 0; i < runs; ++i) {
        warmRuns.push_back(Median(1, nullptr, [&] { warm.Run("dings.dat"); }));
        refreshRuns.push_back(Median(1, nullptr, [&] { f.Button1Click(); }));
        overFloorRuns.push_back(Median(1, nullptr, [&] {
            FloorWriteOver("dings.dat", count / 2);
            warm.Run("dings.dat");
        }));
        overRuns.push_back(Median(1, [&] { ShowRecord(count / 2); f.Button3Click(); }, [&] { f.Button5Click(); }));
        addedFloorRuns.push_back(Median(1, [&] { Truncate("dings.dat", count); }, [&] {
            FloorAppend("dings.dat");
            warm.Run("dings.dat");
        }));
        addedRuns.push_back(Median(1, newRecord, [&] { f.Button5Click(); }));
    }
    Truncate("dings.dat", count);
    const Stat warmFloor = StatOf(warmRuns), refresh = StatOf(refreshRuns);
    const Stat over = StatOf(overRuns), added = StatOf(addedRuns);
    Report(Against("refresh", count, refresh, warmFloor, 1.2, target));

    const auto [m, s10] = TimeMoves(f, dir, count, small);
    Use(f, dir);
    const std::pair<const char *, std::pair<Stat, Stat>> moves[] = {
        {"first", {m.first, s10.first}}, {"previous", {m.previous, s10.previous}},
        {"next", {m.next, s10.next}},    {"last", {m.last, s10.last}}};
    for (const auto &[name, t] : moves)
        Report({name, count, t.first, t.second, mark("<= 1.2 x 10 records"),
                t.first.median <= 1.2 * t.second.median});

    Report(Against("apply over a record", count, over, StatOf(overFloorRuns), 1.2, target));
    Report(Against("apply as new record", count, added, StatOf(addedFloorRuns), 1.2, target));

    // "delete" at 0 and its floors in alternation, more often than the
    // rest: each run writes the tail twice and syncs it, and a shared disk
    // spreads such runs widely. Every other round the floor goes second, so
    // that neither always follows the other's writes.
    std::vector<double> floorRuns, inPlaceRuns, deleteRuns;
    for (int i = 0; i < 2 * runs + 1; ++i) {
        const auto floor = [&] {
            floorRuns.push_back(Median(1, [&] { Truncate("dings.dat", count); }, [] { FloorDelete("dings.dat", 0); }));
        };
        if (i % 2 == 0)
            floor();
        deleteRuns.push_back(Median(1, [&] { Truncate("dings.dat", count); f.Button8Click(); },
                                    [&] { f.Button10Click(); }));
        if (i % 2 == 1)
            floor();
        inPlaceRuns.push_back(
            Median(1, [&] { Truncate("dings.dat", count); }, [] { FloorDeleteInPlace("dings.dat", 0); }));
    }
    Report(Against("delete at 0", count, StatOf(deleteRuns), StatOf(floorRuns), 1.2, target));
    Report({"  in place, no journal", count, StatOf(inPlaceRuns), {}, "", true});
    // Undo of that removal puts record 0 back: the tail moves up one place
    // through a journal of the same size, so it costs what the removal did.
    // Timed in alternation with the removal it undoes.
    std::vector<double> removalRuns, undoRuns;
    for (int i = 0; i < 2 * runs + 1; ++i) {
        removalRuns.push_back(Median(1, [&] { Truncate("dings.dat", count); f.Button8Click(); },
                                     [&] { f.Button10Click(); }));
        undoRuns.push_back(Median(1, [] {}, [&] { f.UndoClick(); }));
    }
    Report(Against("undo of delete at 0", count, StatOf(undoRuns), StatOf(removalRuns), 1.2, target));
    std::vector<double> delLast;
    for (int i = 0; i < runs; ++i)
        delLast.push_back(Median(1, [&] { f.Button9Click(); }, [&] { f.Button10Click(); }));
    Report({"delete at last", count, StatOf(delLast), {}, "", true});

    if (large) {
        // The clicks that change the file, against the same click on the
        // file of 10 records: each touches one record and syncs it, so it
        // must cost the same at any size. A sync on a shared disk takes
        // either a fraction of a millisecond or several, so the median needs
        // many runs to settle between the two.
        const int againstRuns = 151;
        const auto mid = [](TForm1 &w, int32_t n) {
            ShowRecord(n / 2);
            w.Button3Click();
        };
        const auto typedNew = [](TForm1 &w, int32_t n) {
            Truncate("dings.dat", n);
            w.Button4Click();
            w.Edit1->SetText("Neu");
        };
        const auto atLast = [](TForm1 &w, int32_t n) {
            Truncate("dings.dat", n);
            w.Button9Click();
        };
        const auto apply = [](TForm1 &w) { w.Button5Click(); };
        const auto remove = [](TForm1 &w) { w.Button10Click(); };
        const auto against = [&](const char *name, std::pair<Stat, Stat> t, bool withTarget) {
            Report({name, count, t.first, t.second, withTarget ? mark("<= 1.2 x 10 records") : "",
                    t.first.median <= 1.2 * t.second.median});
        };
        std::printf("against the same click on a file of %d records (the \"floor\" column):\n", SmallRecords);
        against("refresh vs 10", AgainstSmall(f, dir, count, small, againstRuns, nullptr,
                                               [](TForm1 &w) { w.Button1Click(); }), false);
        against("apply over vs 10", AgainstSmall(f, dir, count, small, againstRuns, mid, apply), true);
        against("apply as new vs 10", AgainstSmall(f, dir, count, small, againstRuns, typedNew, apply), true);
        against("delete at last vs 10", AgainstSmall(f, dir, count, small, againstRuns, atLast, remove), true);
        Use(*small.form, small.dir);
        Truncate("dings.dat", SmallRecords);
        Use(f, dir);
        Truncate("dings.dat", count);
    }

    // What making each change durable costs: the same actions with the sync
    // left out, in alternation and more often, as the difference is small
    // beside the refresh that "apply" includes. Not on the largest file,
    // where one run of "delete" alone takes seconds.
    if (count <= 1000000) {
        const auto [overSynced, overUnsynced] = SyncedAndUnsynced(
            3 * runs, [&] { ShowRecord(count / 2); f.Button3Click(); }, [&] { f.Button5Click(); });
        const auto [deleteSynced, deleteUnsynced] = SyncedAndUnsynced(
            3 * runs, [&] { Truncate("dings.dat", count); f.Button8Click(); }, [&] { f.Button10Click(); });
        syncCosts.push_back({"apply over a record", count, overSynced, overUnsynced});
        syncCosts.push_back({"delete at 0", count, deleteSynced, deleteUnsynced});
    }
    form.reset();
    warm = TListFloor(); // its memory back before the fresh processes below
    Truncate("dings.dat", count);

    if (large) {
        // Peak memory and the first painted window, each in fresh processes,
        // against an empty file and a bare Qt window.
        const std::string emptyDir = ScratchRoot() + "/dings-bench-empty";
        EnterDir(emptyDir);
        MakeFile("dings.dat", 0);
        // Each the median of five fresh processes, in alternation.
        std::vector<double> emptyPeaks, peaks;
        for (int i = 0; i < 5; ++i) {
            emptyPeaks.push_back(Child(emptyDir, "--peak"));
            peaks.push_back(Child(dir, "--peak"));
        }
        const double emptyPeak = MedianOf(emptyPeaks), peak = MedianOf(peaks);
        const double fileBytes = double(count) * 28;
        const double above = (peak - emptyPeak) / fileBytes;
        std::printf("peak memory: %.1f MiB with an empty file, %.1f MiB with %d records (%.1f MiB file): "
                    "%+.4f x file size above empty (%+.2f MiB)  (target <= 0.05)  %s\n",
                    emptyPeak / 1048576.0, peak / 1048576.0, count, fileBytes / 1048576.0, above,
                    (peak - emptyPeak) / 1048576.0, above <= 0.05 ? "ok" : "MISSED");
        rows.push_back({"peak memory", count, {}, {}, "<= 0.05 x file", above <= 0.05});

        // Start-up in a fresh process, against the same on 10 records.
        std::vector<double> startLarge, startSmall;
        for (int i = 0; i < runs; ++i) {
            startSmall.push_back(Child(small.dir, "--startup-cold"));
            startLarge.push_back(Child(dir, "--startup-cold"));
        }
        Report({"start-up vs 10", count, StatOf(startLarge), StatOf(startSmall), "", true});

        if (x.Display().empty()) {
            std::printf("first paint: no Xvfb here, not measured\n");
        } else {
            const FirstPaints empty = FirstPaint(x, emptyDir, 31);
            // The floor is Qt's own plain widgets of the same kinds at the
            // same places, with the same captions and font: what any window
            // of these controls pays, the font configuration included. The
            // rest is the program's own controls and its file.
            Report({"first paint, empty", 0, empty.dings, empty.controls, "<= 1.1 x plain controls",
                    empty.dings.median <= 1.1 * empty.controls.median});
            // Not targets: against the window that draws nothing.
            Report({"  vs bare window", 0, empty.dings, empty.bare, "", true});
            Report({"  bare + one line", 0, empty.text, empty.bare, "", true});
            Report({"  plain controls", 0, empty.controls, empty.bare, "", true});
            const FirstPaints full = FirstPaint(x, dir, runs);
            const Stat allowed = {full.bare.median + 1.2 * coldFloor.median, 0};
            Report({"first paint", count, full.dings, allowed, "<= bare + 1.2 x cold floor",
                    full.dings.median <= allowed.median});
            const auto [paintLarge, paintSmall] = FirstPaintAgainst(x, dir, small.dir, 31);
            Report({"first paint vs 10", count, paintLarge, paintSmall, mark("<= 1.2 x 10 records"),
                    paintLarge.median <= 1.2 * paintSmall.median});
        }
        std::filesystem::remove_all(emptyDir);
    }
    if (::chdir(ScratchRoot().c_str()) != 0)
        std::abort();
    std::filesystem::remove_all(dir);
}

// The child modes: each prints one number.
// ---- export and import as CSV ----

// The floors of the command line's verbs: plain C++ that formats or parses
// the CSV and writes the file, with no lock and no checks but those the data
// needs; the import's floor keeps the journal an append keeps, as the
// floor of "apply" as a new record does. A name's bytes map to UTF-8
// through a table made from the window's rules, as the program's own must.
struct TCsvFloorTables {
    char shown[256][4];
    uint8_t shownLen[256];
    int16_t byteOf[0x2600];
    TCsvFloorTables()
    {
        std::fill(std::begin(byteOf), std::end(byteOf), int16_t(-1));
        for (int b = 0; b < 256; ++b) {
            const TText pictured = WithControlPictures(FromAnsi(std::string(1, char(b))));
            const std::string utf8 = ToUtf8(pictured);
            std::memset(shown[b], 0, 4);
            std::memcpy(shown[b], utf8.data(), utf8.size());
            shownLen[b] = uint8_t(utf8.size());
            byteOf[pictured[0]] = int16_t(b);
        }
    }
};

const TCsvFloorTables &CsvFloorTables()
{
    static const TCsvFloorTables t;
    return t;
}

std::string ReadWhole(const char *path)
{
    const int fd = ::open(path, O_RDONLY);
    struct stat st;
    ::fstat(fd, &st);
    std::string data(size_t(st.st_size), '\0');
    if (fd < 0 || ::read(fd, data.data(), data.size()) != ssize_t(data.size()))
        std::abort();
    ::close(fd);
    return data;
}

// The export's floor writes a new file beside `to`, syncs it and renames it
// over `to`, as an export that leaves the old file or the whole new one must.
void FloorExport(const char *from, const char *to)
{
    const TCsvFloorTables &t = CsvFloorTables();
    const int in = ::open(from, O_RDONLY);
    const std::string fresh = std::string(".") + to + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    constexpr size_t Chunk = size_t(1) << 20;
    std::vector<char> data(Chunk / 28 * 28);
    std::vector<char> buffer(Chunk + 256);
    const std::string_view header = "first name,second name,age,gender\r\n";
    std::memcpy(buffer.data(), header.data(), header.size());
    char *p = buffer.data() + header.size();
    auto name = [&](const unsigned char *field) {
        const size_t len = std::min<size_t>(field[0], 10);
        bool quote = false;
        for (size_t i = 0; i < len; ++i)
            quote |= field[1 + i] == ',' || field[1 + i] == '"';
        if (quote)
            *p++ = '"';
        for (size_t i = 0; i < len; ++i) {
            if (field[1 + i] == '"')
                *p++ = '"';
            std::memcpy(p, t.shown[field[1 + i]], 4);
            p += t.shownLen[field[1 + i]];
        }
        if (quote)
            *p++ = '"';
    };
    for (ssize_t got; (got = ::read(in, data.data(), data.size())) > 0;)
    for (ssize_t at = 0; at + 28 <= got; at += 28) {
        const auto *r = reinterpret_cast<const unsigned char *>(data.data() + at);
        name(r + 4);
        *p++ = ',';
        name(r + 15);
        *p++ = ',';
        p = std::to_chars(p, p + 3, unsigned(r[26])).ptr;
        if (r[27] == 1) {
            std::memcpy(p, ",female\r\n", 9);
            p += 9;
        } else {
            std::memcpy(p, ",male\r\n", 7);
            p += 7;
        }
        if (size_t(p - buffer.data()) >= Chunk) {
            if (::write(fd, buffer.data(), size_t(p - buffer.data())) != p - buffer.data())
                std::abort();
            p = buffer.data();
        }
    }
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    if (fd < 0 || ::write(fd, buffer.data(), size_t(p - buffer.data())) != p - buffer.data() || ::fsync(fd) != 0 ||
        ::close(fd) != 0 || ::rename(fresh.c_str(), to) != 0 || ::fsync(dir) != 0)
        std::abort();
    ::close(dir);
    ::close(in);
}

// The import's floor reads the CSV once in blocks of a megabyte and checks
// every line as it parses it (each character one with a byte, at most ten
// to a name, an age of one to three digits up to 255, "male" or "female",
// the line's end), as any import must; a line it cannot judge by these
// plain rules (quotes, which the bench's list has none of) ends it. The
// records go out a block at a time, then one sync.
void FloorImport(const char *from, const char *to)
{
    const TCsvFloorTables &t = CsvFloorTables();
    const int fd = ::open(to, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY);
    const int journal = ::open("floor.undo", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
    char header[48] = {}, trailer[8] = {};
    if (fd < 0 || journal < 0 || ::pwrite(journal, header, sizeof header, 0) != ssize_t(sizeof header) ||
        ::pwrite(journal, trailer, sizeof trailer, sizeof header) != ssize_t(sizeof trailer) ||
        ::fdatasync(journal) != 0 || ::fsync(dir) != 0)
        std::abort();
    const int in = ::open(from, O_RDONLY);
    constexpr size_t Block = size_t(1) << 20;
    std::vector<char> buffer(Block + 256);
    std::vector<TPersonRecord> records(Block / 16);
    size_t filled = 0;
    bool header_ = true, last = false;
    const auto bad = [] {
        std::fprintf(stderr, "the floor found a line it cannot judge\n");
        std::abort();
    };
    while (!last) {
        const ssize_t got = ::read(in, buffer.data() + filled, Block);
        if (got < 0)
            std::abort();
        last = got == 0;
        filled += size_t(got);
        const char *d = buffer.data();
        size_t at = 0, n = 0;
        for (;;) {
            const void *end = std::memchr(d + at, '\n', filled - at);
            if (!end)
                break;
            const size_t lineEnd = size_t(static_cast<const char *>(end) - d);
            if (header_) {
                header_ = false;
                at = lineEnd + 1;
                continue;
            }
            TPersonRecord &r = records[n];
            r.Reserved = 0;
            const auto name = [&](uint8_t(&field)[11]) {
                std::memset(field, 0, sizeof field);
                int k = 0;
                for (; d[at] != ','; ++k) {
                    const auto b = uint8_t(d[at]);
                    char32_t c = b;
                    if (b >= 0xE0 && b < 0xF0 && (d[at + 1] & 0xC0) == 0x80 && (d[at + 2] & 0xC0) == 0x80) {
                        c = char32_t((b & 0x0F) << 12 | (d[at + 1] & 0x3F) << 6 | (d[at + 2] & 0x3F));
                        at += 3;
                    } else if (b >= 0xC2 && b < 0xE0 && (d[at + 1] & 0xC0) == 0x80) {
                        c = char32_t((b & 0x1F) << 6 | (d[at + 1] & 0x3F));
                        at += 2;
                    } else if (b < 0x80 && b != '"' && b != '\r' && b != '\n') {
                        ++at;
                    } else {
                        bad();
                    }
                    const int byte = c < 0x2600 ? t.byteOf[c] : -1;
                    if (byte < 0 || k == 10)
                        bad();
                    field[1 + k] = uint8_t(byte);
                }
                field[0] = uint8_t(k);
                ++at;
            };
            name(r.Name1);
            name(r.Name2);
            unsigned age = 0, digits = 0;
            for (; d[at] >= '0' && d[at] <= '9'; ++at, ++digits)
                age = age * 10 + unsigned(d[at] - '0');
            if (digits == 0 || digits > 3 || age > 255 || d[at] != ',')
                bad();
            r.Age = uint8_t(age);
            const size_t rest = lineEnd - at - 1 - (d[lineEnd - 1] == '\r');
            if (rest == 4 && std::memcmp(d + at + 1, "male", 4) == 0)
                r.Female = 0;
            else if (rest == 6 && std::memcmp(d + at + 1, "female", 6) == 0)
                r.Female = 1;
            else
                bad();
            at = lineEnd + 1;
            ++n;
        }
        if (last && at < filled)
            bad(); // the bench's CSV ends every line
        const size_t bytes = n * sizeof(TPersonRecord);
        if (::write(fd, records.data(), bytes) != ssize_t(bytes))
            std::abort();
        std::memmove(buffer.data(), d + at, filled - at);
        filled -= at;
    }
    if (::fdatasync(fd) != 0 || ::unlink("floor.undo") != 0 || ::fsync(dir) != 0 || ::close(fd) != 0)
        std::abort();
    ::close(in);
    ::close(journal);
    ::close(dir);
}

double TimeVerb(const TCommandLine &line)
{
    const auto start = Clock::now();
    std::string message;
    if (RunVerb(line, message) != 0 || !message.empty()) {
        std::fprintf(stderr, "%s", message.c_str());
        std::abort();
    }
    return Ms(Clock::now() - start);
}

double TimeFloor(const std::function<void()> &floor)
{
    const auto start = Clock::now();
    floor();
    return Ms(Clock::now() - start);
}

// A list of `count` records exported to CSV and imported from it into an
// empty list, as the command line runs them, each against its floor.
void RunCsvRows(int32_t count)
{
    const std::string dir = ScratchRoot() + "/dings-bench-csv-" + std::to_string(count);
    EnterDir(dir);
    MakeFile("dings.dat", count);
    const int runs = count >= 10000000 ? 3 : 7;
    TCommandLine exporting;
    exporting.verb = TCommandLine::Export;
    exporting.csvName = "out.csv";
    TCommandLine importing;
    importing.verb = TCommandLine::Import;
    importing.csvName = "out.csv";
    importing.dataName = "in.dat";

    std::vector<double> time, floor;
    for (int i = 0; i < runs; ++i) {
        time.push_back(TimeVerb(exporting));
        floor.push_back(TimeFloor([] { FloorExport("dings.dat", "floor.csv"); }));
    }
    if (ReadWhole("out.csv") != ReadWhole("floor.csv"))
        std::abort();
    Report(Against("export CSV", count, StatOf(time), StatOf(floor), 1.2, true));

    time.clear();
    floor.clear();
    for (int i = 0; i < runs; ++i) {
        std::ofstream("in.dat", std::ios::trunc);
        time.push_back(TimeVerb(importing));
        std::filesystem::remove("floor.dat");
        floor.push_back(TimeFloor([] { FloorImport("out.csv", "floor.dat"); }));
    }
    if (ReadWhole("in.dat") != ReadWhole("dings.dat") || ReadWhole("floor.dat") != ReadWhole("dings.dat")) {
        std::fprintf(stderr, "the imports differ from the list\n");
        std::abort();
    }
    Report(Against("import CSV", count, StatOf(time), StatOf(floor), 1.2, true));
    std::filesystem::remove_all(dir);
}

// The floor of finding a name: read the whole file in large blocks and
// fold both names of every record as the search folds them (its table,
// FoldNameInto), then look for the text in them; the position of the first
// record that holds it. What the search does beyond this is its own cost:
// the chunks, the lock per chunk, the worker.
int64_t FloorFind(const char *path, std::string_view needle)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        std::abort();
    std::vector<char> block(size_t(RecordSize) << 15); // whole records, about a megabyte
    int64_t pos = 0, found = -1;
    const auto holds = [&](const uint8_t(&field)[11]) {
        char name[2 * MaxNameLength];
        const size_t n = FoldNameInto(name, NameBytes(field));
        // The search's own comparison: the first byte, then the rest.
        for (size_t i = 0; i + needle.size() <= n; ++i)
            if (name[i] == needle[0] && std::memcmp(name + i + 1, needle.data() + 1, needle.size() - 1) == 0)
                return true;
        return false;
    };
    for (ssize_t got; found < 0 && (got = ::read(fd, block.data(), block.size())) > 0;) {
        const auto *r = reinterpret_cast<const TPersonRecord *>(block.data());
        for (ssize_t i = 0; i < got / RecordSize && found < 0; ++i, ++pos)
            if (holds(r[i].Name1) || holds(r[i].Name2))
                found = pos;
    }
    ::close(fd);
    return found;
}

// Runs `begin`, then turns the window's event loop until `done`, with a
// timer ticking every millisecond; returns the longest time between two
// ticks, from before `begin` to `done`: how long the window's thread did
// not answer.
double LongestGapMs(const std::function<void()> &begin, const std::function<bool()> &done)
{
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    auto last = Clock::now();
    double longest = 0;
    const auto tick = [&] {
        const auto now = Clock::now();
        longest = std::max(longest, Ms(now - last));
        last = now;
    };
    QObject::connect(&ticks, &QTimer::timeout, tick);
    ticks.start();
    begin();
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick();
    return longest;
}

// Finding the last record of `count` from the first, as the find bar does
// it: the key returns at once and the record is shown when the worker's
// search has found it. Against the floor that reads the file and folds
// every name, then shows the record found as the moves' yardstick shows
// one: "last" clicked from the first record on a file of 10 records, the
// least a record's showing costs, whatever the file's size. And the
// window's longest time without answering meanwhile.
void RunFindRow(int32_t count)
{
    const std::string dir = ScratchRoot() + "/dings-bench-find-" + std::to_string(count);
    const std::string smallDir = dir + "-10";
    EnterDir(dir);
    MakeFile("dings.dat", count);
    {
        std::fstream last("dings.dat", std::ios::binary | std::ios::in | std::ios::out);
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, "Zyx");
        last.seekp(std::streamoff(int64_t(count - 1) * RecordSize));
        last.write(reinterpret_cast<const char *>(&r), RecordSize);
    }
    EnterDir(smallDir);
    MakeFile("dings.dat", SmallRecords);
    MakeYardstick("dings.dat", dir + "/dings.dat", count); // the same record shown at its end
    TForm1 small;
    Use(small, smallDir);
    small.Button8Click();
    TForm1 f;
    Use(f, dir);
    const std::string large = dir + "/dings.dat";
    const int runs = count >= 10000000 ? 3 : 7;
    std::vector<double> time, floor, gaps;
    for (int i = 0; i < runs; ++i) {
        f.Button8Click();
        const auto start = Clock::now();
        const double gap =
            LongestGapMs([&] { f.Find(u"zyx", TFindStep::Narrow); }, [&] { return !f.FindSearching(); });
        time.push_back(Ms(Clock::now() - start));
        gaps.push_back(gap);
        if (CurrentPos != count - 1)
            std::abort();
        Use(small, smallDir);
        small.Button8Click();
        const auto floorStart = Clock::now();
        if (FloorFind(large.c_str(), "zyx") != count - 1)
            std::abort();
        small.Button9Click();
        floor.push_back(Ms(Clock::now() - floorStart));
        Use(f, dir);
    }
    Report(Against("find the last record", count, StatOf(time), StatOf(floor), 1.2, true));
    const double longest = *std::max_element(gaps.begin(), gaps.end());
    Report({"find: window unanswered", count, {longest, 0}, {}, "<= 16 ms", longest <= 16});
    Form1 = nullptr;
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(smallDir);
}

// The list's rows, as every other row is reported.
void ReportListRow(const TListBenchRow &r)
{
    Report({r.action, r.records, {r.median, r.spread}, {r.floorMedian, r.floorSpread}, r.target, r.ok});
}

int RunChild(const char *mode, int argc, char *argv[])
{
    if (std::strcmp(mode, "--floor-cold") == 0) {
        const auto start = Clock::now();
        TListFloor cold;
        cold.Run("dings.dat");
        std::printf("%.3f\n", Ms(Clock::now() - start));
        return 0;
    }
    if (std::strcmp(mode, "--first-paint") == 0) {
        // As the program's own entry point does, then out at the first paint.
        TStartup startup;
        QApplication app(argc, argv);
        startup.ApplicationMade();
        TForm1 form;
        TFirstPaintReport report(&form);
        app.installEventFilter(&report);
        form.show();
        return app.exec();
    }
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Unattended.reportError = [](const QString &message) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(message));
        std::abort();
    };
    if (std::strcmp(mode, "--peak") == 0) {
        TForm1 f;
        std::printf("%ld\n", PeakBytes());
        return 0;
    }
    const auto start = Clock::now(); // --startup-cold
    TForm1 f;
    std::printf("%.3f\n", Ms(Clock::now() - start));
    return 0;
}

} // namespace

int ListWindowBench(int argc, char *argv[]); // list_window_bench.cpp
bool ListWindowRows(int32_t count);

int main(int argc, char *argv[])
{
    if (const int listWindow = ListWindowBench(argc, argv); listWindow >= 0)
        return listWindow;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--list-peak")
        return RunListPeakChild();
    if (mode == "--peak" || mode == "--startup-cold" || mode == "--floor-cold" || mode == "--first-paint")
        return RunChild(argv[1], argc, argv);
    const bool quick = mode == "--quick";
    const bool tenMillion = mode == "--ten-million";
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (mode == "--find") {
        RunFindRow(argc > 2 && std::strcmp(argv[2], "--ten-million") == 0 ? 10000000 : 1000000);
        return rows.back().ok ? 0 : 1;
    }
    if (mode == "--list") {
        RunListRows(argc > 2 && std::strcmp(argv[2], "--ten-million") == 0 ? 10000000 : 1000000, ReportListRow);
        return std::all_of(rows.begin(), rows.end(), [](const Row &r) { return r.ok; }) ? 0 : 1;
    }
    if (mode == "--csv") {
        RunCsvRows(argc > 2 && std::strcmp(argv[2], "--ten-million") == 0 ? 10000000 : 1000000);
        return rows.back().ok && rows.front().ok ? 0 : 1;
    }
    Unattended.answerQuestion = [](const QString &) { return true; };
    Unattended.reportError = [](const QString &message) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(message));
        std::abort();
    };
    const TXvfb x;

    std::printf("files on %s\n\n", FileSystemKind(ScratchRoot().substr(0, ScratchRoot().rfind('/'))));
    std::printf("medians of runs interleaved with their floors' runs; beside each, the spread of its runs\n"
                "(half the distance between the quartiles, in percent of the median)\n\n");
    std::printf("%-24s %9s %13s %4s\n", "action", "records", "time", "+-");
    // The clicks on a 10-record file are the yardstick for the large files.
    TSmallWindow small{ScratchRoot() + "/dings-bench-10", nullptr};
    EnterDir(small.dir);
    MakeFile("dings.dat", SmallRecords);
    small.form = std::make_unique<TForm1>();
    {
        (void)TimeMoves(*small.form, small.dir, SmallRecords, small); // warm-up: caches and fonts
        const Moves s10 = TimeMoves(*small.form, small.dir, SmallRecords, small).second;
        Report({"first", SmallRecords, s10.first, {}, "", true});
        Report({"previous", SmallRecords, s10.previous, {}, "", true});
        Report({"next", SmallRecords, s10.next, {}, "", true});
        Report({"last", SmallRecords, s10.last, {}, "", true});
    }

    std::vector<int32_t> sizes = {10000, 100000};
    if (!quick)
        sizes.push_back(1000000);
    if (tenMillion)
        sizes.push_back(10000000);
    for (int32_t n : sizes)
        RunSize(n, small, n == sizes.back(), x);
    std::printf("\n");
    RunCsvRows(tenMillion ? 10000000 : quick ? 100000 : 1000000);
    RunFindRow(quick ? 100000 : 1000000);
    if (tenMillion)
        RunFindRow(10000000);
    RunListRows(tenMillion ? 10000000 : quick ? 100000 : 1000000, ReportListRow);
    const bool listWindowMet = ListWindowRows(tenMillion ? 10000000 : quick ? 100000 : 1000000);
    small.form.reset();
    std::filesystem::remove_all(small.dir);

    EnterDir(small.dir);
    MakeFile("dings.dat", 3);
    // With no journal present: the lock taken and let go, and the look.
    const Stat lock = LockCostUs("dings.dat");
    std::printf("\n");
    std::printf("%-24s %9d %10.3f us %3.0f%%  %38s  %-30s %s\n", "the lock and the look", 3, lock.median,
                lock.spread, "", "<= 20 us", lock.median <= 20 ? "ok" : "MISSED");
    rows.push_back({"the lock and the look", 3, lock, {}, "<= 20 us", lock.median <= 20});
    std::filesystem::remove_all(small.dir);

    std::printf("\nthe cost of syncing each change, on %s:\n", FileSystemKind(ScratchRoot()));
    for (const SyncCost &c : syncCosts)
        std::printf("%-22s %9d %10.3f ms synced, %10.3f ms without the sync: %+.3f ms\n", c.action,
                    c.records, c.synced, c.unsynced, c.synced - c.unsynced);

    int missed = 0;
    for (const Row &r : rows)
        missed += !r.target.empty() && !r.ok;
    missed += !listWindowMet;
    std::printf("%s\n", missed ? "some targets missed" : "all targets met");
    return missed ? 1 : 0;
}
