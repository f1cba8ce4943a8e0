// The list window against the size of its list: opened over 10,000,000
// records (1,000,000 without --ten-million) it must reach its first painted
// frame, and scroll to the end and to the middle, at no more than 1.2 times
// what it costs over 10 records; with no filter and no sort it may hold at
// most 0.05 times the file's size more memory than the same window over 10
// records; and while a filter runs over the whole list, the window's thread
// must turn its event loop at least every 16 ms (a timer's ticks, measured).
//
//   dings_bench --list-window [--ten-million]
//
// The whole bench's run has the same rows, on its largest file.
//
// Each measure runs in a fresh process started in the file's directory
// (--list-window-child WHAT), the large file's and the small one's in
// alternation, so that both see the same machine.
#include "BenchSupport.h"
#include "ListModel.h"
#include "ListWindow.h"
#include "Startup.h"
#include "uForm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

int ListWindowBench(int argc, char *argv[]);
bool ListWindowRows(int32_t count);

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The name only the last record has: a filter for it must read the whole
// list to find one row.
constexpr const char *LastName = "Zuletzt";

void MakeList(const std::string &path, int32_t count)
{
    static const char *first[] = {"Anna", "J\xFCrgen", "Bj\xF6rn", "Clara", "\xC4nne", "Ole", "Eva", "Ida"};
    static const char *last[] = {"Wei\xDF", "M\xFCller", "Berg", "Sch\xF6n", "Stra\xDF" "er", "Braun"};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::string bytes;
    for (int32_t i = 0; i < count; ++i) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, i == count - 1 ? LastName : first[i % 8]);
        SetNameBytes(r.Name2, last[(i / 8) % 6]);
        r.Age = uint8_t(i % 101);
        r.Female = uint8_t(i % 2);
        bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
        if (bytes.size() >= (size_t(1) << 24) || i == count - 1) {
            out.write(bytes.data(), std::streamsize(bytes.size()));
            bytes.clear();
        }
    }
}

// Runs the event loop until `done`, or gives up (and the bench with it)
// after a minute: a window that never paints is a failure, not a wait.
void RunUntil(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "the list window never got there\n");
            std::exit(2);
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

// Notes when a frame of the table has been painted and handed on: the paint
// event posts the note, which runs once the whole frame is done.
class TPainted : public QObject {
public:
    bool Painted() const { return painted_; }
    Clock::time_point At() const { return at_; }
    void Watch(QWidget *window)
    {
        window_ = window;
        painted_ = posted_ = false;
    }

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (window_ && !posted_ && e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget *>(o)->window() == window_ && o->objectName() != QLatin1String("ListBar")) {
            posted_ = true;
            QTimer::singleShot(0, this, [this] {
                at_ = Clock::now();
                painted_ = true;
            });
        }
        return false;
    }

private:
    QPointer<QWidget> window_;
    bool posted_ = false;
    bool painted_ = false;
    Clock::time_point at_;
};

// The main window, shown and painted, with the list window not yet open.
struct TShown {
    TShown()
    {
        qApp->installEventFilter(&painted);
        form.show();
        painted.Watch(&form);
        RunUntil([&] { return painted.Painted(); });
    }
    TPainted painted;
    TForm1 form;
};

TListWindow *OpenList(TShown &s)
{
    s.form.ShowListWindow();
    TListWindow *w = ListWindowOf(&s.form);
    if (!w)
        std::exit(2);
    return w;
}

int Child(const char *what, int argc, char *argv[])
{
    const bool onScreen = std::strcmp(what, "peak") != 0 && std::strcmp(what, "stall") != 0;
    if (!onScreen)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TStartup startup;
    QApplication app(argc, argv);
    startup.ApplicationMade();
    Unattended.reportError = [](const QString &message) {
        std::fprintf(stderr, "error box: %s\n", qPrintable(message));
        std::exit(2);
    };
    TShown s;
    const auto start = Clock::now();
    s.painted.Watch(nullptr);
    // The list window is made by Ctrl+L's handler; its first frame is its
    // table's, with the rows in it.
    TListWindow *w = OpenList(s);
    s.painted.Watch(w);
    RunUntil([&] { return s.painted.Painted(); });
    if (std::strcmp(what, "open") == 0) {
        std::printf("%.3f\n", Ms(s.painted.At() - start));
        return 0;
    }
    if (std::strcmp(what, "peak") == 0) {
        std::printf("%ld\n", PeakBytes());
        return 0;
    }
    if (std::strcmp(what, "end") == 0 || std::strcmp(what, "middle") == 0) {
        const int to = std::strcmp(what, "end") == 0 ? w->Bar()->maximum() : w->Bar()->maximum() / 2;
        // The rows read for the first frame forgotten, as after a change of
        // the file: over 10 records the frame reads its rows anew too.
        w->Records().FileChanged();
        w->Records().TakeNews();
        QCoreApplication::processEvents();
        s.painted.Watch(w);
        const auto scrolled = Clock::now();
        w->Bar()->setValue(to);
        // Over 10 records there is nothing to scroll: the frame that reads
        // the same rows again is the yardstick. The rows and the bar in
        // both, so that both frames cover the same pixels.
        w->Table()->viewport()->update();
        w->Bar()->update();
        RunUntil([&] { return s.painted.Painted(); });
        if (w->Model().Top() != to) {
            std::fprintf(stderr, "scrolled to %lld, not %d\n", static_cast<long long>(w->Model().Top()), to);
            std::exit(2);
        }
        std::printf("%.3f\n", Ms(s.painted.At() - scrolled));
        return 0;
    }
    // "stall": the filter for the last record typed key by key, while a
    // timer ticks as often as it can; the longest gap between its ticks is
    // the longest the window did not answer.
    double longest = 0;
    Clock::time_point last = Clock::now();
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    ticks.setInterval(1);
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, Ms(now - last));
        last = now;
    });
    const QString typed = QString::fromLatin1(LastName).toLower();
    for (QChar c : typed) {
        QCoreApplication::postEvent(w->Filter(), new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c)));
        QCoreApplication::postEvent(w->Filter(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c)));
    }
    const auto typing = Clock::now();
    last = typing;
    ticks.start();
    RunUntil([&] {
        return w->Filter()->text() == typed && !w->Records().Searching() && w->Model().Rows() == 1;
    });
    ticks.stop();
    std::printf("%.3f %.3f\n", longest, Ms(Clock::now() - typing));
    return 0;
}

// Runs this program in `dir` as `--list-window-child what`, on `display`
// where it is given, and returns what it printed.
std::string Spawn(const std::string &dir, const char *what, const std::string &display)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> overrides =
        display.empty() ? std::vector<std::string>{"DISPLAY", "QT_QPA_PLATFORM"}
                        : std::vector<std::string>{"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"};
    std::chrono::steady_clock::time_point started;
    const std::optional<std::string> text = SpawnChild(dir, {self, "--list-window-child", what}, overrides, started);
    if (!text) {
        std::fprintf(stderr, "--list-window-child %s failed in %s\n", what, dir.c_str());
        std::exit(1);
    }
    return *text;
}


bool Line(const char *what, int32_t records, double value, const char *unit, double yardstick, double limit,
          const char *target)
{
    const bool ok = value <= limit;
    std::printf("%-30s %9d %10.3f %s", what, records, value, unit);
    if (yardstick > 0)
        std::printf("  at 10 records %9.3f %s  ratio %5.2f", yardstick, unit, value / yardstick);
    std::printf("  %-26s %s\n", target, ok ? "ok" : "MISSED");
    std::fflush(stdout);
    return ok;
}

int Driver(int32_t count)
{
    const std::string root =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/scratch/list-window";
    const std::string large = root + "-" + std::to_string(count), small = root + "-10";
    std::filesystem::create_directories(large);
    std::filesystem::create_directories(small);
    MakeList(large + "/dings.dat", count);
    MakeList(small + "/dings.dat", 10);
    const TXvfb x;
    if (x.Display().empty()) {
        std::fprintf(stderr, "no Xvfb\n");
        return 1;
    }
    std::printf("\nthe list window, medians of fresh processes in alternation with the same on 10 records\n");
    bool ok = true;
    constexpr int runs = 7;
    for (const char *what : {"open", "end", "middle"}) {
        std::vector<double> big, little;
        for (int i = 0; i < runs; ++i) {
            little.push_back(std::stod(Spawn(small, what, x.Display())));
            big.push_back(std::stod(Spawn(large, what, x.Display())));
        }
        const std::string name = std::strcmp(what, "open") == 0 ? "list window to its first frame"
                                                                : std::string("list window scrolled to the ") + what;
        ok &= Line(name.c_str(), count, Median(big), "ms", Median(little), 1.2 * Median(little), "<= 1.2 x at 10");
    }
    std::vector<double> peaks, smallPeaks;
    for (int i = 0; i < 3; ++i) {
        smallPeaks.push_back(std::stod(Spawn(small, "peak", std::string())));
        peaks.push_back(std::stod(Spawn(large, "peak", std::string())));
    }
    const double fileMb = double(count) * sizeof(TPersonRecord) / 1e6;
    const double aboveMb = (Median(peaks) - Median(smallPeaks)) / 1e6;
    char target[40];
    std::snprintf(target, sizeof target, "<= %.1f MB (0.05 x file)", 0.05 * fileMb);
    ok &= Line("memory above 10 records, open", count, aboveMb, "MB", 0, 0.05 * fileMb, target);
    std::vector<double> stalls, settles;
    for (int i = 0; i < 3; ++i) {
        double stall = 0, settle = 0;
        if (std::sscanf(Spawn(large, "stall", std::string()).c_str(), "%lf %lf", &stall, &settle) != 2)
            return 1;
        stalls.push_back(stall);
        settles.push_back(settle);
    }
    ok &= Line("longest stall while filtering", count, *std::max_element(stalls.begin(), stalls.end()), "ms", 0,
               16, "<= 16 ms (one frame)");
    std::printf("%-30s %9d %10.3f ms  (the filter typed key by key, for the last record)\n", "filter settled", count,
                Median(settles));
    std::filesystem::remove_all(large);
    std::filesystem::remove_all(small);
    return ok ? 0 : 1;
}

} // namespace

// The list window's measures, or -1 when the command line asks for others.
int ListWindowBench(int argc, char *argv[])
{
    if (argc > 2 && std::strcmp(argv[1], "--list-window-child") == 0)
        return Child(argv[2], 1, argv);
    if (argc > 1 && std::strcmp(argv[1], "--list-window") == 0)
        return Driver(argc > 2 && std::strcmp(argv[2], "--ten-million") == 0 ? 10000000 : 1000000);
    return -1;
}

// The same rows in the whole bench's run; true when every target is met.
bool ListWindowRows(int32_t count)
{
    return Driver(count) == 0;
}
