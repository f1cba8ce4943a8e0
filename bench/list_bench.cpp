// The list window's model on large files: a filter that matches only the
// last record, against a floor that reads the file in large blocks and
// folds both names as the filter does; the sort by first name, against a
// floor that builds the same keys and std::sort's them; the sort's memory
// while it runs and after; and the filter while another process writes ten
// records a second, against the same filter on a quiet file.
#include "ListBench.h"

#include "Find.h"
#include "RecordTable.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <mutex>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TStat {
    double median = 0, spread = 0;
};

TStat StatOf(std::vector<double> t)
{
    std::sort(t.begin(), t.end());
    const double median = t[t.size() / 2];
    const double q1 = t[t.size() / 4], q3 = t[(3 * t.size()) / 4];
    return {median, median > 0 ? 50 * (q3 - q1) / median : 0};
}

void MakeList(const std::string &path, int32_t count)
{
    static const char *first[] = {"Anna", "J\xFCrgen", "Bj\xF6rn", "Clara", "\xC4nne", "Ole",
                                  "Maximilian", "Eva", "G\xFCnther", "Ida", "Stra\xDF" "burg"};
    static const char *last[] = {"Wei\xDF", "M\xFCller", "Berg", "Sch\xF6n", "Ko", "Stra\xDF" "er",
                                 "Lindqvist", "Braun", "\xD6zt\xFCrk"};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes;
    std::mt19937 random(7);
    for (int32_t i = 0; i < count; ++i) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, first[random() % std::size(first)]);
        SetNameBytes(r.Name2, last[random() % std::size(last)]);
        r.Age = uint8_t(random() % 101);
        r.Female = uint8_t(random() % 2);
        if (i == count - 1)
            SetNameBytes(r.Name2, "Zyx");
        bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
        if (bytes.size() >= (size_t(1) << 24) || i == count - 1) {
            out.write(bytes.data(), std::streamsize(bytes.size()));
            bytes.clear();
        }
    }
}

// The file in blocks of 4 MiB, each record handed to `each`.
template <class Each>
void ReadInBlocks(const char *path, Each each)
{
    const int fd = ::open(path, O_RDONLY);
    if (fd < 0)
        std::abort();
    std::vector<TPersonRecord> block(size_t(4 << 20) / sizeof(TPersonRecord));
    int64_t pos = 0;
    for (;;) {
        const ssize_t got = ::pread(fd, block.data(), block.size() * sizeof(TPersonRecord), off_t(pos * RecordSize));
        if (got <= 0)
            break;
        const int64_t n = got / RecordSize;
        for (int64_t i = 0; i < n; ++i)
            each(pos + i, block[size_t(i)]);
        pos += n;
    }
    ::close(fd);
}

int64_t FloorFilter(const char *path, const std::string &folded)
{
    int64_t last = -1;
    ReadInBlocks(path, [&](int64_t pos, const TPersonRecord &r) {
        if (RecordHoldsFolded(r, folded))
            last = pos;
    });
    return last;
}

// The same keys as the sort's: the base form's first 11 bytes and its
// length in two big-endian words, and the position.
struct TKey {
    uint64_t hi;
    uint32_t lo;
    int32_t pos;
};

size_t FloorSort(const char *path)
{
    std::vector<TKey> keys;
    keys.reserve(size_t(std::filesystem::file_size(path) / RecordSize));
    ReadInBlocks(path, [&](int64_t pos, const TPersonRecord &r) {
        char folded[2 * MaxNameLength];
        const size_t len = FoldNameInto(folded, NameBytes(r.Name1));
        unsigned char k[12] = {};
        std::memcpy(k, folded, std::min<size_t>(len, 11));
        k[11] = uint8_t(std::min<size_t>(len, 12));
        uint64_t hi = 0;
        for (int i = 0; i < 8; ++i)
            hi = hi << 8 | k[i];
        keys.push_back({hi, uint32_t(k[8]) << 24 | uint32_t(k[9]) << 16 | uint32_t(k[10]) << 8 | k[11], int32_t(pos)});
    });
    std::sort(keys.begin(), keys.end(), [](const TKey &a, const TKey &b) {
        return a.hi != b.hi ? a.hi < b.hi : a.lo != b.lo ? a.lo < b.lo : a.pos < b.pos;
    });
    return keys.size();
}

// A model whose worker's news is waited for as a window's thread would:
// woken by the worker, never polling the worker's state. The longest
// TakeNews is what the window's thread would spend on one piece.
class TWaitedTable {
public:
    explicit TWaitedTable(const char *path) : table_(path, [this] { Wake(); }) {}
    TRecordTable &Table() { return table_; }

    // Until the filter or sort has settled; `tick` runs every 100 ms.
    double Settle(const std::function<void()> &tick = {})
    {
        const auto start = Clock::now();
        auto nextTick = start + std::chrono::milliseconds(100);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                woken_.wait_until(lock, std::min(nextTick, Clock::now() + std::chrono::seconds(60)),
                                  [this] { return news_; });
                news_ = false;
            }
            const auto take = Clock::now();
            table_.TakeNews();
            longestTake_ = std::max(longestTake_, Ms(Clock::now() - take));
            if (!table_.Searching())
                return Ms(Clock::now() - start);
            if (tick && Clock::now() >= nextTick) {
                tick();
                nextTick += std::chrono::milliseconds(100);
            }
        }
    }
    double LongestTake() const { return longestTake_; }

    // Until the worker rests, so that the next run starts from nothing.
    void Rest()
    {
        while (table_.Busy()) {
            std::unique_lock lock(mutex_);
            woken_.wait_for(lock, std::chrono::milliseconds(50), [this] { return news_; });
            news_ = false;
        }
        table_.TakeNews();
    }

private:
    void Wake()
    {
        {
            std::lock_guard lock(mutex_);
            news_ = true;
        }
        woken_.notify_one();
    }
    std::mutex mutex_;
    std::condition_variable woken_;
    bool news_ = false;
    double longestTake_ = 0;
    TRecordTable table_;
};

long StatusKb(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string k;
    long kb = 0;
    while (status >> k)
        if (k == key && status >> kb)
            return kb;
    return 0;
}

// Another program writing ten records a second, each under its lock, at
// places all over the file: a child process until it is killed.
pid_t StartWriter(const std::string &path, int32_t count)
{
    const pid_t child = fork();
    if (child != 0)
        return child;
    std::mt19937 random(11);
    TDataFile file;
    file.Bind(path);
    for (;;) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, "Writer");
        SetNameBytes(r.Name2, "Ten");
        file.Open(TLock::Write);
        file.Seek(int64_t(random() % uint32_t(count - 1))); // the last, the match, stays
        file.Write(r);
        file.Close();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace

void RunListRows(int32_t count, const std::function<void(const TListBenchRow &)> &report)
{
    const std::string dir =
        QCoreApplication::applicationDirPath().toStdString() + "/scratch/dings-bench-list-" + std::to_string(count);
    std::filesystem::create_directories(dir);
    if (::chdir(dir.c_str()) != 0)
        std::abort();
    MakeList("dings.dat", count);
    const char *path = "dings.dat";
    const int runs = count >= 10000000 ? 3 : 7;
    const std::string zyx = FoldedName("zyx");
    (void)FloorFilter(path, zyx); // the file in the page cache for all that follows

    std::vector<double> filter, filterFloor, sort, sortFloor;
    double longestTake = 0;
    for (int i = 0; i < runs; ++i) {
        {
            TWaitedTable t(path);
            t.Table().SetFilter(u"zyx");
            filter.push_back(t.Settle());
            if (t.Table().RowCount() != 1 || t.Table().RecordAt(0) != count - 1)
                std::abort();
            longestTake = std::max(longestTake, t.LongestTake());
            t.Table().SetFilter(u"");
            t.Table().SetOrder({TListColumn::Name1, false});
            sort.push_back(t.Settle());
            if (t.Table().RowCount() != count)
                std::abort();
            longestTake = std::max(longestTake, t.LongestTake());
        }
        const auto start = Clock::now();
        if (FloorFilter(path, zyx) != count - 1)
            std::abort();
        filterFloor.push_back(Ms(Clock::now() - start));
        const auto sortStart = Clock::now();
        if (FloorSort(path) != size_t(count))
            std::abort();
        sortFloor.push_back(Ms(Clock::now() - sortStart));
    }
    const auto against = [&](const char *action, const std::vector<double> &time, const std::vector<double> &floor,
                             double limit) {
        const TStat t = StatOf(time), f = StatOf(floor);
        char target[40];
        std::snprintf(target, sizeof target, "<= %.1f x floor", limit);
        report({action, count, t.median, t.spread, f.median, f.spread, target, t.median <= limit * f.median});
    };
    against("list: filter, last only", filter, filterFloor, 1.2);
    against("list: sort by first name", sort, sortFloor, 2.0);
    report({"  longest take of news", count, longestTake, 0, 0, 0, "<= 16 ms", longestTake <= 16});

    // The sort's memory, in a fresh process whose peak is its own.
    {
        int pipes[2];
        if (::pipe(pipes) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipes[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipes[0]);
        const std::string self = QCoreApplication::applicationFilePath().toStdString();
        char *argv[] = {const_cast<char *>(self.c_str()), const_cast<char *>("--list-peak"), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ) != 0)
            std::abort();
        ::close(pipes[1]);
        char out[128] = {};
        const ssize_t got = ::read(pipes[0], out, sizeof out - 1);
        ::close(pipes[0]);
        int status = 0;
        waitpid(child, &status, 0);
        double peak = 0, after = 0;
        if (got <= 0 || std::sscanf(out, "%lf %lf", &peak, &after) != 2)
            std::abort();
        // Beside what grows with the file, a little that does not: the
        // worker's stack as deep as the sort took it, the allocator's own.
        constexpr double Fixed = 256 * 1024;
        report({"  sort: peak bytes/record", count, peak / count, 0, 0, 0, "<= 16 (+256 KiB)",
                peak <= 16.0 * count + Fixed});
        report({"  sort: after, bytes/rec.", count, after / count, 0, 0, 0, "<= 4 (+256 KiB)",
                after <= 4.0 * count + Fixed});
    }

    // The filter while another process writes ten records a second; the
    // watch's news of it comes to the model every 100 ms, as the watch
    // would bring it.
    std::vector<double> quiet, busy, takenIn;
    for (int i = 0; i < runs; ++i) {
        {
            TWaitedTable t(path);
            t.Table().SetFilter(u"zyx");
            quiet.push_back(t.Settle());
            // One record written in the middle, as the watch tells it: the
            // chunks are compared, one is filtered again.
            TDataFile file;
            file.Bind(path);
            file.Open(TLock::Write);
            file.Seek(count / 2);
            TPersonRecord r = EmptyRecord();
            SetNameBytes(r.Name1, "Zyxel");
            file.Write(r);
            file.Close();
            const auto start = Clock::now();
            t.Table().FileChanged();
            t.Rest();
            takenIn.push_back(Ms(Clock::now() - start));
            if (t.Table().RowCount() != 2)
                std::abort();
            file.Open(TLock::Write);
            file.Seek(count / 2);
            SetNameBytes(r.Name1, "Anna");
            file.Write(r);
            file.Close();
        }
        const pid_t writer = StartWriter(path, count);
        {
            TWaitedTable t(path);
            t.Table().SetFilter(u"zyx");
            busy.push_back(t.Settle([&] { t.Table().FileChanged(); }));
            if (t.Table().RowCount() < 1)
                std::abort();
        }
        ::kill(writer, SIGKILL);
        waitpid(writer, nullptr, 0);
    }
    against("list: filter, writer 10/s", busy, quiet, 3.0);
    against("  a change taken in", takenIn, quiet, 1.0);
    std::filesystem::remove_all(dir);
}

int RunListPeakChild()
{
    // The scan's buffers made once by a filter first: the sort's memory is
    // its keys and its order, not what the model holds anyway.
    TWaitedTable t("dings.dat");
    t.Table().SetFilter(u"zyx");
    t.Settle();
    t.Table().SetFilter(u"");
    t.Rest();
    malloc_trim(0);
    const long before = StatusKb("VmRSS:");
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5"; // the peak starts again from here
    }
    t.Table().SetOrder({TListColumn::Name1, false});
    t.Settle();
    t.Rest();
    const long peak = StatusKb("VmHWM:");
    malloc_trim(0);
    const long after = StatusKb("VmRSS:");
    std::printf("%ld %ld\n", (peak - before) * 1024, (after - before) * 1024);
    return 0;
}
