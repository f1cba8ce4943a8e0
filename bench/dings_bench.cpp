// Times the window's actions through the real TForm1 on the offscreen
// platform, on files of 10,000 to 1,000,000 records, next to a floor of plain
// C++ doing the least work each action must do. Prints one table.
//
//   dings_bench [--quick]       (--quick: 10,000 and 100,000 records only)
#include "uForm.h"

#include <QApplication>

#include <algorithm>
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
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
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
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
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
        unsynced.push_back(Median(1, prepare, action));
        FileSystemCalls = RealFileSystemCalls;
    }
    std::sort(synced.begin(), synced.end());
    std::sort(unsynced.begin(), unsynced.end());
    return {synced[synced.size() / 2], unsynced[unsynced.size() / 2]};
}

// Peak resident memory of this process, in bytes.
long PeakBytes()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long kb = 0;
    while (status >> key)
        if (key == "VmHWM:" && status >> kb)
            return kb * 1024;
    return 0;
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
    std::string bytes;
    bytes.reserve(size_t(count) * 28);
    for (int32_t i = 0; i < count; ++i) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, first[i % 10]);
        SetNameBytes(r.Name2, last[(i / 10) % 9]);
        r.Age = uint8_t(i % 101);
        r.Female = uint8_t(i % 2);
        bytes.append(reinterpret_cast<const char *>(&r), 28);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

// Floor for start-up and refresh: one read of the whole file and the same
// summary lines formatted into one string.
size_t FloorList(const char *path)
{
    const int fd = ::open(path, O_RDONLY);
    struct stat st;
    ::fstat(fd, &st);
    std::string data(size_t(st.st_size), '\0');
    if (::read(fd, data.data(), data.size()) != ssize_t(data.size()))
        std::abort();
    ::close(fd);
    std::string out;
    char num[16];
    const size_t n = data.size() / 28;
    out.reserve(n * 48); // room for the longest lines: no regrowth in the floor
    for (size_t i = 0; i < n; ++i) {
        const unsigned char *r = reinterpret_cast<const unsigned char *>(data.data()) + i * 28;
        out.append(num, std::to_chars(num, num + 16, i).ptr);
        out += ": ";
        out.append(reinterpret_cast<const char *>(r + 5), std::min<size_t>(r[4], 10));
        out += ", ";
        out.append(reinterpret_cast<const char *>(r + 16), std::min<size_t>(r[15], 10));
        out += " (";
        out.append(num, std::to_chars(num, num + 16, unsigned(r[26])).ptr);
        out += r[27] == 1 ? ") f.\n" : ") m.\n";
    }
    return out.size();
}

// Floor for removing record `k`: one read of the tail, one write one record
// lower, one truncate, and the sync that makes it durable.
void FloorDelete(const char *path, int64_t k)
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

// The least a durable one-record write at position `k` costs: write it (a
// copy of record 0, so the file's records stay valid), sync it.
void FloorSyncOne(const char *path, int64_t k)
{
    const int fd = ::open(path, O_RDWR);
    char record[28];
    if (::pread(fd, record, 28, 0) != 28 || ::pwrite(fd, record, 28, k * 28) != 28 ||
        ::fdatasync(fd) != 0)
        std::abort();
    ::close(fd);
}

void Truncate(const char *path, int32_t count)
{
    if (::truncate(path, off_t(count) * 28) != 0)
        std::abort();
}

struct Row {
    std::string action;
    int32_t records;
    double ms;
    double floorMs; // 0: no floor
    std::string target;
    bool ok;
};

std::vector<Row> rows;

struct SyncCost {
    const char *action;
    int32_t records;
    double synced, unsynced;
};
std::vector<SyncCost> syncCosts;

void Report(Row r)
{
    std::printf("%-22s %9d %10.3f ms", r.action.c_str(), r.records, r.ms);
    if (r.floorMs > 0)
        std::printf("  floor %9.3f ms  ratio %5.2f", r.floorMs, r.ms / r.floorMs);
    else
        std::printf("  %33s", "");
    std::printf("  %-28s %s\n", r.target.c_str(), r.target.empty() ? "" : (r.ok ? "ok" : "MISSED"));
    std::fflush(stdout);
    rows.push_back(r);
}

struct Moves {
    double first, previous, next, last;
};

Moves TimeMoves(TForm1 &f, int32_t count)
{
    const int runs = 201;
    const int32_t mid = count / 2;
    Moves m;
    m.next = Median(runs, [&] { f.Button6Click(); ShowRecord(mid); }, [&] { f.Button7Click(); });
    m.previous = Median(runs, [&] { ShowRecord(mid); }, [&] { f.Button6Click(); });
    m.first = Median(runs, [&] { ShowRecord(mid); }, [&] { f.Button8Click(); });
    m.last = Median(runs, [&] { ShowRecord(mid); }, [&] { f.Button9Click(); });
    return m;
}

void RunSize(int32_t count, const Moves &small, bool target)
{
    const std::string dir = ScratchRoot() + "/dings-bench-" + std::to_string(count);
    EnterDir(dir);
    MakeFile("dings.dat", count);
    const int runs = count >= 1000000 ? 5 : 9;

    std::unique_ptr<TForm1> form;
    const double floorList = Median(runs, nullptr, [] { FloorList("dings.dat"); });
    const double startup = Median(runs, [&] { form.reset(); }, [&] { form = std::make_unique<TForm1>(); });
    Report({"start-up", count, startup, floorList, target ? "<= 2 x floor" : "", startup <= 2 * floorList});
    TForm1 &f = *form;
    const double refresh = Median(runs, nullptr, [&] { f.Button1Click(); });
    Report({"refresh", count, refresh, floorList, target ? "<= 2 x floor" : "", refresh <= 2 * floorList});

    const Moves m = TimeMoves(f, count);
    const std::pair<const char *, std::pair<double, double>> moves[] = {
        {"first", {m.first, small.first}}, {"previous", {m.previous, small.previous}},
        {"next", {m.next, small.next}},    {"last", {m.last, small.last}}};
    for (const auto &[name, t] : moves)
        Report({name, count, t.first, t.second, target ? "< 1 ms, <= 1.5 x 3 records" : "",
                t.first < 1.0 && t.first <= 1.5 * t.second});

    // "apply" is a durable write of one record, then a refresh.
    const double floorOver = refresh + Median(runs, nullptr, [&] { FloorSyncOne("dings.dat", count / 2); });
    const double floorNew = refresh + Median(runs, [&] { Truncate("dings.dat", count); },
                                             [&] { FloorSyncOne("dings.dat", count); });
    Truncate("dings.dat", count);
    auto applyOver = [&] {
        return Median(runs, [&] { ShowRecord(count / 2); f.Button3Click(); }, [&] { f.Button5Click(); });
    };
    auto applyNew = [&] {
        return Median(runs, [&] { Truncate("dings.dat", count); f.Button4Click(); f.Edit1->SetText("Neu"); },
                      [&] { f.Button5Click(); });
    };
    auto deleteFirst = [&] { return Median(runs, [&] { f.Button8Click(); }, [&] { f.Button10Click(); }); };
    const double over = applyOver(), added = applyNew();
    Truncate("dings.dat", count);
    Report({"apply over a record", count, over, floorOver, target ? "<= 1.1 x (refresh + sync)" : "",
            over <= 1.1 * floorOver});
    Report({"apply as new record", count, added, floorNew, target ? "<= 1.1 x (refresh + sync)" : "",
            added <= 1.1 * floorNew});

    const double floorDelete = Median(runs, nullptr, [] { FloorDelete("dings.dat", 0); });
    const double delFirst = deleteFirst();
    Report({"delete at 0", count, delFirst, floorDelete, target ? "<= 2 x floor" : "",
            delFirst <= 2 * floorDelete});
    const double delLast = Median(runs, [&] { f.Button9Click(); }, [&] { f.Button10Click(); });
    Report({"delete at last", count, delLast, 0, "", true});

    // What making each change durable costs: the same actions with the sync
    // left out, which the program never does.
    // Measured in alternation and more often, as the difference is small
    // beside the refresh that "apply" includes.
    const auto [overSynced, overUnsynced] = SyncedAndUnsynced(
        3 * runs, [&] { ShowRecord(count / 2); f.Button3Click(); }, [&] { f.Button5Click(); });
    const auto [deleteSynced, deleteUnsynced] =
        SyncedAndUnsynced(3 * runs, [&] { f.Button8Click(); }, [&] { f.Button10Click(); });
    syncCosts.push_back({"apply over a record", count, overSynced, overUnsynced});
    syncCosts.push_back({"delete at 0", count, deleteSynced, deleteUnsynced});

    form.reset();
    std::filesystem::remove_all(dir);
}

// Opens the window over a file of `count` records in a new process and
// returns that process's peak resident memory.
long PeakInFreshProcess(const char *self, int32_t count)
{
    const std::string dir = ScratchRoot() + "/dings-bench-mem";
    EnterDir(dir);
    MakeFile("dings.dat", count);
    const std::string cmd = "cd " + dir + " && '" + self + "' --peak";
    FILE *child = ::popen(cmd.c_str(), "r");
    long peak = 0;
    if (!child || std::fscanf(child, "%ld", &peak) != 1)
        std::abort();
    ::pclose(child);
    if (::chdir(ScratchRoot().c_str()) != 0)
        std::abort();
    std::filesystem::remove_all(dir);
    return peak;
}

} // namespace

int main(int argc, char *argv[])
{
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const bool peakOnly = argc > 1 && std::strcmp(argv[1], "--peak") == 0;
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (peakOnly) { // child of PeakInFreshProcess, in the file's directory
        TForm1 f;
        std::printf("%ld\n", PeakBytes());
        return 0;
    }
    Unattended.answerQuestion = [](const QString &) { return true; };
    Unattended.reportError = [](const QString &message) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(message));
        std::abort();
    };

    std::printf("%-22s %9s %13s\n", "action", "records", "time");
    // The moves on a 3-record file are the yardstick for the large files.
    const std::string smallDir = ScratchRoot() + "/dings-bench-3";
    EnterDir(smallDir);
    MakeFile("dings.dat", 3);
    Moves small;
    {
        TForm1 f;
        TimeMoves(f, 3); // warm-up: the first run pays for caches and fonts
        small = TimeMoves(f, 3);
    }
    Report({"first", 3, small.first, 0, "", true});
    Report({"previous", 3, small.previous, 0, "", true});
    Report({"next", 3, small.next, 0, "", true});
    Report({"last", 3, small.last, 0, "", true});

    std::filesystem::remove_all(smallDir);

    std::vector<int32_t> sizes = {10000, 100000};
    if (!quick)
        sizes.push_back(1000000);
    for (int32_t n : sizes)
        RunSize(n, small, n == sizes.back());

    std::printf("\nthe cost of syncing each change, on %s:\n", FileSystemKind(ScratchRoot()));
    for (const SyncCost &c : syncCosts)
        std::printf("%-22s %9d %10.3f ms synced, %10.3f ms without the sync: %+.3f ms\n", c.action,
                    c.records, c.synced, c.unsynced, c.synced - c.unsynced);

    // Peak memory, each in a fresh process: the window over an empty file,
    // then over the largest file.
    const int32_t big = sizes.back();
    const std::string self = QCoreApplication::applicationFilePath().toStdString();
    const long emptyPeak = PeakInFreshProcess(self.c_str(), 0);
    const long peak = PeakInFreshProcess(self.c_str(), big);
    const double fileBytes = double(big) * 28;
    const double above = double(peak - emptyPeak);
    std::printf("\npeak memory: %.1f MiB with an empty file, %.1f MiB with %d records "
                "(%.1f MiB file): %.2f x file size above empty  (target <= 3)  %s\n",
                emptyPeak / 1048576.0, peak / 1048576.0, big, fileBytes / 1048576.0,
                above / fileBytes, above <= 3 * fileBytes ? "ok" : "MISSED");
    if (above > 3 * fileBytes)
        rows.push_back({"peak memory", big, 0, 0, "<= 3 x file", false});

    int missed = 0;
    for (const Row &r : rows)
        missed += !r.target.empty() && !r.ok;
    std::printf("%s\n", missed ? "some targets missed" : "all targets met");
    return missed ? 1 : 0;
}
