// Times the Windows program's actions under wine, in this process, through
// the real TForm1 of the Win32 front end on a 1,000,000-record dings.dat in
// a temporary folder, next to floors made of the same Win32 calls the file
// layer makes, each floor timed in alternation with its action in the same
// run. Prints every figure with its floor, the ratio and the target, then
// the file layer's Win32 calls in one run of each action, and exits with 1
// when a target is missed.
//
//   scripts/wine-run build-bench/windows/bench/windows/dings_bench_win32.exe [--records N] [--list|--find]
//   (--list: the list window's rows alone; --find: finding the last record alone)
//
// Floors:
//   start-up  a bare window with the program's standard controls (the same
//             classes, styles, places, captions and fonts, made with plain
//             calls), shown, and the list floor on fresh memory (a fresh
//             process's start-up has no memory yet);
//   refresh   the list floor: the file opened, locked shared, its size taken,
//             read in 1 MiB blocks into a buffer and every summary line
//             formatted into a string, both kept from run to run;
//   apply     the record written durably (exclusive lock, the record read
//             back, WriteFile, FlushFileBuffers; for a new record also the
//             journal the program keeps, created, flushed, emptied and
//             removed), then the list floor;
//   moves     one record read as the file layer reads it (open, type, shared
//             lock, the look for a journal, size, one ReadFile, close), and
//             shown once in a bare window of the same standard controls,
//             stacked, set and sized in the window's order. The rows under
//             them time the floor's parts alone;
//   delete    the same durable work as "delete" with its journal, then one
//             record read. Not a target;
//   find      the file read in 1 MiB blocks under a shared lock, both names
//             of every record folded as the search folds them, then the
//             record found read and shown in the bare window as the moves'
//             floor shows one, from the first record.
//
// Then the same clicks on the large file against a file of 10 records in a
// folder beside it, in alternation: each click touches one record, so it
// must cost what it costs there. And the peak working set of a fresh process
// that opens the window over the large file, against one over an empty file.
//
// Then the list window (Ctrl+L) the same way, against one over 10 records:
// opened to its first painted frame, scrolled to the end and to the middle;
// and the longest stretch the window's thread spends away from its message
// loop while a filter that only the last record passes runs on the worker
// (target 16 ms, a frame).
//
//   dings_bench_win32.exe --peak   (in the file's folder) prints the peak
//                                  working set with the window shown
//   dings_bench_win32.exe --list-peak   the same with the list window open,
//                                  scrolled to the end and to the middle
#include "FileSystemCalls.h"
#include "Find.h"
#include "ListWindow.h"
#include "PersonFile.h"
#include "uForm.h"

#include <fcntl.h>
#include <io.h>
#include <commctrl.h>
#include <objbase.h>
#include <psapi.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A figure: the median of its runs, and how far they spread: half the
// distance between the first and the third quartile, in percent of the
// median. One slow flush moves the median little and shows in the spread.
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

// An action's runs and its floor's, made in alternation, run i of each
// beside the other: the figures of both, and the ratio of the action to its
// floor. The ratio is the median of the ratios of each run to the floor's
// run beside it, not the ratio of the two medians. Under wine every click is
// a string of round trips to wine's server and the X server, each a process
// of its own, and on a machine whose cores are busy a run either goes
// through or waits a time slice of another process somewhere in it: here up
// nearly half the runs came out 2 to 6 times the undisturbed ones, on both
// sides alike. The median of either side then lies where the undisturbed
// runs end, and a few runs more or less in the tail move it far: the ratio
// of the medians came out 0.51 for the same move on both files, and 1.84
// for a move whose undisturbed runs took 1.25 times its floor's. Two runs
// made side by side share the machine's moment, and the middle of their
// ratios stays where the undisturbed runs' ratio is.
struct TPaired {
    Stat first;  // the action's
    Stat second; // the floor's
    double ratio = 0;
};

TPaired Paired(const std::vector<double> &action, const std::vector<double> &floor)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < action.size() && i < floor.size(); ++i)
        ratios.push_back(floor[i] > 0 ? action[i] / floor[i] : 0);
    return {StatOf(action), StatOf(floor), StatOf(ratios).median};
}

[[noreturn]] void Die(const char *what)
{
    std::fprintf(stderr, "dings_bench_win32: %s failed (error %lu)\n", what, GetLastError());
    std::exit(2);
}

void Need(bool ok, const char *what)
{
    if (!ok)
        Die(what);
}

// Handles whatever the window has queued (paints, focus changes), so every
// timing starts with an empty queue and none pays for the one before it.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// One timing of `action` after an untimed `prepare` and an emptied queue.
// Painting hands the window's pixels to the X server, which draws them in a
// process of its own: a short pause lets it finish, so that no run competes
// with the drawing of the run before it (a user's clicks come seconds
// apart, not back to back).
double Time(const std::function<void()> &prepare, const std::function<void()> &action)
{
    if (prepare)
        prepare();
    Pump();
    Sleep(10);
    Pump();
    const auto start = Clock::now();
    action();
    return Ms(Clock::now() - start);
}

// Handles messages as they come until `done`; false when it has not come
// within ten seconds.
bool PumpUntil(const std::function<bool()> &done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        Pump();
    }
    return true;
}

const wchar_t *const DataName = L"dings.dat";
const wchar_t *const FloorJournal = L"floor.undo";

// ---- the Win32 calls of the floors ----

HANDLE OpenData()
{
    const HANDLE h = CreateFileW(DataName, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    Need(h != INVALID_HANDLE_VALUE, "CreateFileW");
    return h;
}

OVERLAPPED At(int64_t offset)
{
    OVERLAPPED o = {};
    o.Offset = DWORD(uint64_t(offset));
    o.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    return o;
}

// Closing the handle lets go of it.
void LockWhole(HANDLE h, bool exclusive)
{
    OVERLAPPED o = At(0);
    Need(LockFileEx(h, (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                    MAXDWORD, &o),
         "LockFileEx");
}

int64_t SizeOf(HANDLE h)
{
    LARGE_INTEGER size;
    Need(GetFileSizeEx(h, &size), "GetFileSizeEx");
    return size.QuadPart;
}

DWORD ReadAt(HANDLE h, void *data, DWORD n, int64_t at)
{
    OVERLAPPED o = At(at);
    DWORD got = 0;
    Need(ReadFile(h, data, n, &got, &o) && got == n, "ReadFile");
    return got;
}

void WriteAt(HANDLE h, const void *data, DWORD n, int64_t at)
{
    OVERLAPPED o = At(at);
    DWORD put = 0;
    Need(WriteFile(h, data, n, &put, &o) && put == n, "WriteFile");
}

void CutAt(HANDLE h, int64_t length)
{
    LARGE_INTEGER to;
    to.QuadPart = length;
    Need(SetFilePointerEx(h, to, nullptr, FILE_BEGIN) && SetEndOfFile(h), "SetEndOfFile");
}

void Flush(HANDLE h) { Need(FlushFileBuffers(h), "FlushFileBuffers"); }

void Close(HANDLE h) { Need(CloseHandle(h), "CloseHandle"); }

// The least a refresh must do: every record read, in blocks, and its
// summary line formatted into one string. A block holds whole records.
class TListFloor {
public:
    size_t Run()
    {
        constexpr DWORD BlockBytes = (DWORD(1) << 20) / 28 * 28;
        const HANDLE h = OpenData();
        LockWhole(h, false);
        const int64_t size = SizeOf(h) / 28 * 28;
        block_.resize(BlockBytes);
        out_.clear();
        out_.reserve(size_t(size / 28) * 48); // room for the longest lines: no regrowth in the floor
        char num[16];
        size_t i = 0;
        for (int64_t at = 0; at < size;) {
            const DWORD got = ReadAt(h, block_.data(), DWORD(std::min<int64_t>(BlockBytes, size - at)), at);
            const unsigned char *r = reinterpret_cast<const unsigned char *>(block_.data());
            for (const unsigned char *end = r + got; r < end; r += 28, ++i) {
                out_.append(num, std::to_chars(num, num + 16, i).ptr);
                out_ += ": ";
                out_.append(reinterpret_cast<const char *>(r + 5), std::min<size_t>(r[4], 10));
                out_ += ", ";
                out_.append(reinterpret_cast<const char *>(r + 16), std::min<size_t>(r[15], 10));
                out_ += " (";
                out_.append(num, std::to_chars(num, num + 16, unsigned(r[26])).ptr);
                out_ += r[27] == 1 ? ") f.\n" : ") m.\n";
            }
            at += got;
        }
        Close(h);
        return out_.size();
    }

private:
    std::vector<char> block_;
    std::string out_;
};

// The floor of finding a name: the file read in 1 MiB blocks under a
// shared lock, both names of every record folded as the search folds them
// (its table, FoldNameInto) and looked through for the text; the position
// of the first record that holds it.
int64_t FloorFind(std::string_view needle)
{
    constexpr DWORD BlockBytes = (DWORD(1) << 20) / 28 * 28;
    static std::vector<char> block(BlockBytes);
    const HANDLE h = OpenData();
    LockWhole(h, false);
    const int64_t size = SizeOf(h) / 28 * 28;
    const auto holds = [&](const uint8_t(&field)[11]) {
        char name[2 * MaxNameLength];
        const size_t n = FoldNameInto(name, NameBytes(field));
        // The search's own comparison: the first byte, then the rest.
        for (size_t i = 0; i + needle.size() <= n; ++i)
            if (name[i] == needle[0] && std::memcmp(name + i + 1, needle.data() + 1, needle.size() - 1) == 0)
                return true;
        return false;
    };
    int64_t found = -1, pos = 0;
    for (int64_t at = 0; at < size && found < 0;) {
        const DWORD got = ReadAt(h, block.data(), DWORD(std::min<int64_t>(BlockBytes, size - at)), at);
        const auto *r = reinterpret_cast<const TPersonRecord *>(block.data());
        for (DWORD i = 0; i < got / 28 && found < 0; ++i, ++pos)
            if (holds(r[i].Name1) || holds(r[i].Name2))
                found = pos;
        at += got;
    }
    Close(h);
    return found;
}

// The look for a journal left behind, as every action makes it under its
// lock: an open of the name that finds nothing there.
void LookForJournal()
{
    const HANDLE j = CreateFileW(L"dings.dat.undo", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr);
    Need(j == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND, "the look for a journal");
}

// The count "last" takes before it shows the last record: the file opened,
// locked, looked beside, its size taken.
int64_t FloorCount()
{
    const HANDLE h = OpenData();
    Need(GetFileType(h) == FILE_TYPE_DISK, "GetFileType");
    LockWhole(h, false);
    LookForJournal();
    const int64_t n = SizeOf(h) / 28;
    Close(h);
    return n;
}

// What showing a record needs of the file: opened, found to be a file on a
// disk (not a pipe or a device), locked, looked beside for a journal, its
// size taken, the record read.
TPersonRecord FloorReadOne(int64_t k)
{
    const HANDLE h = OpenData();
    Need(GetFileType(h) == FILE_TYPE_DISK, "GetFileType");
    LockWhole(h, false);
    LookForJournal();
    const int64_t n = SizeOf(h) / 28;
    TPersonRecord r;
    ReadAt(h, &r, 28, std::min(k, n - 1) * 28);
    Close(h);
    return r;
}

// The record at k written over durably: the record read back first, as the
// program checks that it is still the one on show.
void FloorWriteOver(int64_t k, const TPersonRecord &r)
{
    const HANDLE h = OpenData();
    LockWhole(h, true);
    SizeOf(h);
    TPersonRecord was;
    ReadAt(h, &was, 28, k * 28);
    WriteAt(h, &r, 28, k * 28);
    Flush(h);
    Close(h);
}

// An undo journal as the program keeps one: header, the saved bytes and a
// trailer, flushed before the data file changes. `saved` is its whole
// content; the handle stays open for Forget.
HANDLE Journal(const std::vector<char> &saved)
{
    const HANDLE j = CreateFileW(FloorJournal, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    Need(j != INVALID_HANDLE_VALUE, "CreateFileW journal");
    WriteAt(j, saved.data(), DWORD(saved.size()), 0);
    Flush(j);
    return j;
}

// Gone durably: Windows cannot flush a directory, so the journal is emptied
// and flushed before its name goes, as the program does.
void Forget(HANDLE j)
{
    CutAt(j, 0);
    Flush(j);
    Close(j);
    Need(DeleteFileW(FloorJournal), "DeleteFileW");
}

// A record appended durably, with the journal an append keeps: the
// fingerprint's records read (the first and the last), then header and
// trailer, nothing saved.
void FloorAppend(const TPersonRecord &r)
{
    const HANDLE h = OpenData();
    LockWhole(h, true);
    const int64_t size = SizeOf(h);
    TPersonRecord fingerprint[2];
    ReadAt(h, &fingerprint[0], 28, 0);
    ReadAt(h, &fingerprint[1], 28, size / 28 * 28 - 28);
    const HANDLE j = Journal(std::vector<char>(48 + 8));
    WriteAt(h, &r, 28, size / 28 * 28);
    Flush(h);
    Forget(j);
    Close(h);
}

// Record k removed durably: everything from it on saved in the journal, the
// rest moved one record lower, the file cut, flushed, the journal forgotten;
// then the record now on show read. `tail` is kept from run to run.
void FloorDelete(int64_t k, std::vector<char> &tail)
{
    const HANDLE h = OpenData();
    LockWhole(h, true);
    const int64_t size = SizeOf(h) / 28 * 28;
    tail.resize(size_t(32 + size - k * 28 + 8));
    ReadAt(h, tail.data() + 32, DWORD(size - k * 28), k * 28);
    const HANDLE j = Journal(tail);
    if (size - (k + 1) * 28 > 0)
        WriteAt(h, tail.data() + 32 + 28, DWORD(size - (k + 1) * 28), k * 28);
    CutAt(h, size - 28);
    Flush(h);
    Forget(j);
    Close(h);
    FloorReadOne(k);
}

// ---- the bare windows of the floors ----

LRESULT CALLBACK BareProc(HWND h, UINT msg, WPARAM w, LPARAM l) { return DefWindowProcW(h, msg, w, l); }

// A window of the program's size and place with its controls on it, made
// with one plain call each: no objects, no handlers.
class TBareWindow {
public:
    static void Register()
    {
        static const bool registered = [] {
            WNDCLASSEXW cls = {};
            cls.cbSize = sizeof cls;
            cls.lpfnWndProc = BareProc;
            cls.hInstance = GetModuleHandleW(nullptr);
            cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
            cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
            cls.lpszClassName = L"DingsBenchBare";
            return RegisterClassExW(&cls) != 0;
        }();
        Need(registered, "RegisterClassExW");
    }

    TBareWindow()
    {
        Register();
        window_ = CreateWindowExW(0, L"DingsBenchBare", L"Form1", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 200, 146,
                                  696, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        Need(window_ != nullptr, "CreateWindowExW");
        font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
        large_ = CreateFontW(-32, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
        struct TControlDesign {
            const wchar_t *cls, *caption;
            DWORD style, exStyle;
            int x, y, w, h;
        } const controls[] = {
            {L"BUTTON", L"safety", BS_AUTOCHECKBOX | WS_TABSTOP, 0, 88, 8, 97, 17},
            {L"BUTTON", L"new", BS_PUSHBUTTON | WS_TABSTOP, 0, 8, 32, 75, 25},
            {L"BUTTON", L"edit", BS_PUSHBUTTON | WS_TABSTOP, 0, 88, 32, 75, 25},
            {L"BUTTON", L"delete", BS_PUSHBUTTON | WS_TABSTOP, 0, 168, 32, 75, 25},
            {L"BUTTON", L"Button2", BS_PUSHBUTTON | WS_TABSTOP, 0, 272, 40, 123, 25},
            {L"EDIT", L"Anna", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 88, 64, 89, 21},
            {L"STATIC", L"0", SS_LEFT | SS_NOPREFIX, 0, 32, 80, 18, 37},
            {L"EDIT", L"Wei\u00DF", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 88, 104, 89, 21},
            {L"EDIT", L"18", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE, 88, 136, 40, 22},
            {UPDOWN_CLASSW, L"", UDS_NOTHOUSANDS, 0, 128, 136, 17, 22},
            {L"BUTTON", L"apply", BS_PUSHBUTTON | WS_TABSTOP, 0, 160, 136, 57, 25},
            {L"BUTTON", L"gender", BS_GROUPBOX, WS_EX_TRANSPARENT, 80, 168, 137, 41},
            {L"BUTTON", L"male", BS_RADIOBUTTON | WS_TABSTOP, 0, 88, 184, 57, 17},
            {L"BUTTON", L"female", BS_RADIOBUTTON | WS_TABSTOP, 0, 152, 184, 57, 17},
            {L"EDIT", L"", ES_MULTILINE | ES_READONLY | WS_VSCROLL, WS_EX_CLIENTEDGE, 416, 24, 241, 161},
            {L"BUTTON", L"refresh", BS_PUSHBUTTON | WS_TABSTOP, 0, 480, 216, 115, 25},
            {L"BUTTON", L"Button8", BS_PUSHBUTTON | WS_TABSTOP, 0, 24, 328, 75, 25},
            {L"BUTTON", L"Button6", BS_PUSHBUTTON | WS_TABSTOP, 0, 128, 328, 75, 25},
            {L"STATIC", L"0: Anna, Wei\u00DF (0) m.", SS_LEFT | SS_NOPREFIX, 0, 224, 336, 120, 13},
            {L"BUTTON", L"Button7", BS_PUSHBUTTON | WS_TABSTOP, 0, 488, 328, 75, 25},
            {L"BUTTON", L"Button9", BS_PUSHBUTTON | WS_TABSTOP, 0, 576, 328, 75, 25},
        };
        for (const TControlDesign &c : controls) {
            // The hidden ones of the program (Button2, the list, refresh)
            // are made hidden here too; all are clipped by their siblings,
            // as the program's are.
            const bool hidden = c.x == 272 || c.x == 416 || c.x == 480;
            const HWND control = CreateWindowExW(c.exStyle, c.cls, c.caption,
                                                 WS_CHILD | (hidden ? 0 : WS_VISIBLE) | WS_CLIPSIBLINGS | c.style, c.x,
                                                 c.y, c.w, c.h, window_, nullptr, GetModuleHandleW(nullptr), nullptr);
            Need(control != nullptr, "CreateWindowExW control");
            SendMessageW(control, WM_SETFONT, WPARAM(c.x == 32 ? large_ : font_), FALSE);
        }
    }
    ~TBareWindow()
    {
        DestroyWindow(window_);
        DeleteObject(font_);
        DeleteObject(large_);
    }
    TBareWindow(const TBareWindow &) = delete;
    TBareWindow &operator=(const TBareWindow &) = delete;
    void Show()
    {
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }

private:
    HWND window_ = nullptr;
    HFONT font_ = nullptr, large_ = nullptr;
};

// The window side of showing a record, on a bare window of the standard
// controls the program's window shows a record in: two labels (the
// summary, the position), three edits (the names, the age), two radio
// buttons and the four move buttons, each set with one plain call.
class TShowFloor {
public:
    TShowFloor()
    {
        TBareWindow::Register();
        const HINSTANCE self = GetModuleHandleW(nullptr);
        // Below the program's window, so neither covers the other.
        window_ = CreateWindowExW(0, L"DingsBenchBare", L"floor", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 200, 640,
                                  696, 380, nullptr, nullptr, self, nullptr);
        Need(window_ != nullptr, "CreateWindowExW");
        const auto make = [&](const wchar_t *cls, DWORD style, DWORD exStyle, int x, int y, int w, int h) {
            // Clipped by their siblings, as the program's controls are.
            const HWND c = CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style, x, y,
                                           w, h, window_, nullptr, self, nullptr);
            Need(c != nullptr, "CreateWindowExW control");
            return c;
        };
        summary_ = make(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, 224, 336, 200, 13);
        position_ = make(L"STATIC", SS_LEFT | SS_NOPREFIX, 0, 32, 80, 60, 37);
        name1_ = make(L"EDIT", ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 88, 64, 89, 21);
        name2_ = make(L"EDIT", ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 88, 104, 89, 21);
        age_ = make(L"EDIT", ES_AUTOHSCROLL | ES_READONLY, WS_EX_CLIENTEDGE, 88, 136, 40, 22);
        male_ = make(L"BUTTON", BS_RADIOBUTTON, 0, 88, 184, 57, 17);
        female_ = make(L"BUTTON", BS_RADIOBUTTON, 0, 152, 184, 57, 17);
        const int xs[4] = {24, 128, 488, 576};
        for (int i = 0; i < 4; ++i)
            moves_[i] = make(L"BUTTON", BS_PUSHBUTTON, 0, xs[i], 328, 75, 25);
        safety_ = make(L"BUTTON", BS_AUTOCHECKBOX, 0, 88, 8, 97, 17);
        SendMessageW(safety_, BM_SETCHECK, BST_CHECKED, 0);
        apply_ = make(L"BUTTON", BS_PUSHBUTTON | WS_DISABLED, 0, 160, 136, 57, 25);
        EnableWindow(male_, FALSE);
        EnableWindow(female_, FALSE);
        // The labels beneath the other controls, as the window stacks them
        // (its tab order puts the controls that take the focus on top): a
        // label that grows or shrinks repaints none of them.
        for (HWND label : {position_, summary_})
            SetWindowPos(label, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The program's fonts: its window font, and the large one of the
        // position.
        font_ = CreateFontW(-11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
        large_ = CreateFontW(-32, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Tahoma");
        for (HWND c : {summary_, name1_, name2_, age_, male_, female_, moves_[0], moves_[1], moves_[2], moves_[3],
                       safety_, apply_})
            SendMessageW(c, WM_SETFONT, WPARAM(font_), FALSE);
        SendMessageW(position_, WM_SETFONT, WPARAM(large_), FALSE);
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        UpdateWindow(window_);
    }
    ~TShowFloor()
    {
        DestroyWindow(window_);
        DeleteObject(font_);
        DeleteObject(large_);
    }
    // Safety mode on or off, as the window switches it: the fields
    // read-only, the radio buttons and "apply" disabled, the box checked.
    void SetSafety(bool on)
    {
        for (HWND edit : {name1_, name2_, age_})
            SendMessageW(edit, EM_SETREADONLY, on, 0);
        for (HWND c : {male_, female_, apply_})
            EnableWindow(c, !on);
        SendMessageW(safety_, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    // The focus where a click on move button `i` leaves it.
    void Focus(int i) { SetFocus(moves_[i]); }
    TShowFloor(const TShowFloor &) = delete;
    TShowFloor &operator=(const TShowFloor &) = delete;

    // The record shown, as the window shows it: what is already there is
    // left as it is, as the window's controls leave it.
    void Show(const TPersonRecord &r, int32_t pos, int32_t count)
    {
        ShowSummary(r, pos);
        ShowFields(r, pos, count);
    }

    void ShowSummary(const TPersonRecord &r, int32_t pos)
    {
        char line[64];
        const int n = std::snprintf(line, sizeof line, "%d: %.*s, %.*s (%u) %s", pos,
                                    std::min<uint8_t>(r.Name1[0], 10), reinterpret_cast<const char *>(r.Name1 + 1),
                                    std::min<uint8_t>(r.Name2[0], 10), reinterpret_cast<const char *>(r.Name2 + 1),
                                    unsigned(r.Age), r.Female == 1 ? "f." : "m.");
        SetLabel(summary_, line, n);
    }

    void ShowFields(const TPersonRecord &r, int32_t pos, int32_t count)
    {
        const int len1 = std::min<uint8_t>(r.Name1[0], 10), len2 = std::min<uint8_t>(r.Name2[0], 10);
        const char *name1 = reinterpret_cast<const char *>(r.Name1 + 1);
        const char *name2 = reinterpret_cast<const char *>(r.Name2 + 1);
        // In the window's order: the position after the fields, so that
        // its label's resizing paints what the fields left to paint, there
        // as here, within the click.
        char line[64];
        SetText(name1_, name1, len1);
        SetText(name2_, name2, len2);
        const int a = std::snprintf(line, sizeof line, "%u", unsigned(r.Age));
        SetText(age_, line, a);
        Check(female_, r.Female == 1);
        Check(male_, r.Female != 1);
        const int p = std::snprintf(line, sizeof line, "%d", pos);
        SetLabel(position_, line, p);
        // In the window's order: "previous" before "first", "next" before
        // "last".
        Enable(moves_[1], pos > 0);
        Enable(moves_[0], pos > 0);
        Enable(moves_[2], pos < count - 1);
        Enable(moves_[3], pos < count - 1);
    }

private:
    // A label sizes itself to its text, as the window's labels must: its
    // text measured, and the label sized when the size changes.
    static void SetLabel(HWND label, const char *ansi, int n)
    {
        if (!SetText(label, ansi, n))
            return;
        static const HDC dc = CreateCompatibleDC(nullptr);
        wchar_t wide[64];
        const int w = std::max(MultiByteToWideChar(1252, 0, ansi, n, wide, 63), 0);
        const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(label, WM_GETFONT, 0, 0)));
        SIZE size = {};
        GetTextExtentPoint32W(dc, wide, w, &size);
        TEXTMETRICW metrics = {};
        GetTextMetricsW(dc, &metrics);
        SelectObject(dc, old);
        RECT now = {};
        GetClientRect(label, &now);
        if (now.right != std::max<LONG>(size.cx, 1) || now.bottom != metrics.tmHeight)
            SetWindowPos(label, nullptr, 0, 0, std::max<LONG>(size.cx, 1), metrics.tmHeight,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // A disabled button keeps no focus: no key would reach anything.
    void Enable(HWND button, bool enabled)
    {
        if (!enabled && IsWindowEnabled(button) && GetFocus() == button)
            SetFocus(window_);
        EnableWindow(button, enabled);
    }

    // False when the control shows the text already.
    static bool SetText(HWND control, const char *ansi, int n)
    {
        wchar_t wide[64], now[64];
        const int w = MultiByteToWideChar(1252, 0, ansi, n, wide, 63);
        wide[std::max(w, 0)] = 0;
        GetWindowTextW(control, now, 64);
        if (std::wcscmp(now, wide) == 0)
            return false;
        SetWindowTextW(control, wide);
        return true;
    }

    static void Check(HWND radio, bool checked)
    {
        if ((SendMessageW(radio, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked)
            SendMessageW(radio, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    HWND window_ = nullptr;
    HWND summary_, position_, name1_, name2_, age_, male_, female_;
    HWND moves_[4];
    HWND safety_, apply_;
    HFONT font_ = nullptr, large_ = nullptr;
};

// ---- the data file ----

void MakeFile(int32_t count)
{
    static const char *first[] = {"Anna", "J\xFCrgen", "Bj\xF6rn", "Clara", "\xC4nne", "Ole",
                                  "Maximilian", "Eva", "G\xFCnther", "Ida"};
    static const char *last[] = {"Wei\xDF", "M\xFCller", "Berg", "Sch\xF6n", "Ko", "Stra\xDF" "er",
                                 "Lindqvist", "Braun", "\xD6zt\xFCrk"};
    const HANDLE h = CreateFileW(DataName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    Need(h != INVALID_HANDLE_VALUE, "CreateFileW dings.dat");
    std::string bytes;
    int64_t at = 0;
    for (int32_t i = 0; i < count; ++i) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, first[i % 10]);
        SetNameBytes(r.Name2, last[(i / 10) % 9]);
        r.Age = uint8_t(i % 101);
        r.Female = uint8_t(i % 2);
        bytes.append(reinterpret_cast<const char *>(&r), 28);
        if (bytes.size() >= (size_t(1) << 24) || i == count - 1) {
            WriteAt(h, bytes.data(), DWORD(bytes.size()), at);
            at += int64_t(bytes.size());
            bytes.clear();
        }
    }
    // On the disk now, so that the first durable action timed does not pay
    // for writing the generator's output.
    Flush(h);
    Close(h);
}

// Back to `count` records: cut, or lengthened with all-zero records.
void Resize(int32_t count)
{
    const HANDLE h = OpenData();
    CutAt(h, int64_t(count) * 28);
    Close(h);
}

// ---- the table ----

struct Row {
    std::string action;
    int32_t records;
    Stat time;
    Stat floor; // median 0: no floor
    std::string target;
    bool ok;
    double ratio = 0; // to the floor
};

std::vector<Row> rows;

void Report(const Row &r)
{
    char line[200];
    int n = std::snprintf(line, sizeof line, "%-22s %9d %10.3f ms %3.0f%%", r.action.c_str(), r.records,
                          r.time.median, r.time.spread);
    if (r.floor.median > 0)
        n += std::snprintf(line + n, sizeof line - size_t(n), "  floor %9.3f ms %3.0f%%  ratio %5.2f",
                           r.floor.median, r.floor.spread, r.ratio);
    if (!r.target.empty())
        std::snprintf(line + n, sizeof line - size_t(n), "%*s  %-16s %s", r.floor.median > 0 ? 0 : 38, "",
                      r.target.c_str(), r.ok ? "ok" : "MISSED");
    std::printf("%s\n", line);
    std::fflush(stdout);
    rows.push_back(r);
}

// An action against its floor, `runs` times in alternation so both see the
// same machine. Each run after its own untimed preparation.
TPaired Alternate(int runs, const std::function<void()> &prepare, const std::function<void()> &action,
                                const std::function<void()> &prepareFloor, const std::function<void()> &floor)
{
    std::vector<double> a, f;
    for (int i = 0; i < runs; ++i) {
        f.push_back(Time(prepareFloor, floor));
        a.push_back(Time(prepare, action));
    }
    return Paired(a, f);
}

TPaired Alternate(int runs, const std::function<void()> &prepare, const std::function<void()> &action,
                                const std::function<void()> &floor)
{
    return Alternate(runs, prepare, action, prepare, floor);
}

void ReportRatio(const char *action, int32_t count, const TPaired &t, double limit)
{
    char target[32];
    std::snprintf(target, sizeof target, "<= %.1f x floor", limit);
    Report({action, count, t.first, t.second, target, t.ratio <= limit, t.ratio});
}

// ---- fresh processes ----

// Runs this program again in `dir` with `mode` and returns the number it
// prints.
double Child(const std::wstring &dir, const wchar_t *mode)
{
    wchar_t self[MAX_PATH];
    Need(GetModuleFileNameW(nullptr, self, MAX_PATH) != 0, "GetModuleFileNameW");
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE readEnd, writeEnd;
    Need(CreatePipe(&readEnd, &writeEnd, &inherited, 0), "CreatePipe");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = writeEnd;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + mode;
    PROCESS_INFORMATION pi;
    Need(CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &si, &pi),
         "CreateProcessW");
    CloseHandle(writeEnd);
    std::string text;
    char buf[64];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0)
        text.append(buf, got);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    Need(code == 0 && !text.empty(), "the child process");
    return std::stod(text);
}

// The child: the window over the folder's file, shown, and the process's
// peak working set printed.
int RunPeak(bool withList)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Unattended.reportError = [](const TText &message) {
        std::fprintf(stderr, "error box: %s\n", ToUtf8(message).c_str());
        std::exit(2);
    };
    {
        TForm1 form;
        form.Show();
        Pump();
        if (withList) {
            // The list window as a reader leaves it: opened, counted, and
            // scrolled to the end and to the middle.
            form.ShowListWindow();
            TListWindow &list = *form.ListWindow();
            Need(PumpUntil([&] { return !list.Table().Busy(); }), "the list window's count");
            for (const int64_t row : {list.Table().RowCount() - 1, list.Table().RowCount() / 2}) {
                ListView_EnsureVisible(list.List(), int(row), FALSE);
                UpdateWindow(list.List());
            }
            Pump();
        }
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        Need(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters), "GetProcessMemoryInfo");
        std::printf("%zu\n", size_t(counters.PeakWorkingSetSize));
        std::fflush(stdout);
    }
    CoUninitialize();
    return 0;
}

// Records in the yardstick's file.
constexpr int32_t SmallRecords = 10;

// ---- the file layer's Win32 calls, per action ----

struct TTally {
    int count = 0;
    double ms = 0;
};
std::map<std::string, TTally> tally;

// Counts and times one call made through the file layer's table of calls.
class TTallied {
public:
    explicit TTallied(const char *name) : name_(name) {}
    ~TTallied()
    {
        const DWORD error = GetLastError(); // the file layer reads it after the call
        const double ms = Ms(Clock::now() - start_);
        TTally &t = tally[name_];
        ++t.count;
        t.ms += ms;
        SetLastError(error);
    }
    TTallied(const TTallied &) = delete;
    TTallied &operator=(const TTallied &) = delete;

private:
    const char *name_;
    Clock::time_point start_ = Clock::now();
};

#define DINGS_TALLIED(NAME) \
    calls.NAME = [](auto... a) { const TTallied tallied(#NAME); return RealWin32Calls.NAME(a...); }

TWin32Calls TalliedCalls()
{
    TWin32Calls calls = RealWin32Calls;
    DINGS_TALLIED(CreateFileW);
    DINGS_TALLIED(ReadFile);
    DINGS_TALLIED(WriteFile);
    DINGS_TALLIED(GetFileSizeEx);
    DINGS_TALLIED(SetFilePointerEx);
    DINGS_TALLIED(SetEndOfFile);
    DINGS_TALLIED(FlushFileBuffers);
    DINGS_TALLIED(CloseHandle);
    DINGS_TALLIED(GetFileType);
    DINGS_TALLIED(GetFileInformationByHandle);
    DINGS_TALLIED(GetFileAttributesW);
    DINGS_TALLIED(DeleteFileW);
    DINGS_TALLIED(LockFileEx);
    DINGS_TALLIED(UnlockFileEx);
    DINGS_TALLIED(GetErrorMode);
    DINGS_TALLIED(SetErrorMode);
    return calls;
}

// One run of `action` with the file layer's calls counted and timed: what
// the action spends in them, and in which. The rest is the window's.
std::string CallsOf(const char *name, const std::function<void()> &prepare, const std::function<void()> &action)
{
    if (prepare)
        prepare();
    Pump();
    tally.clear();
    Win32Calls = TalliedCalls();
    const auto start = Clock::now();
    action();
    const double ms = Ms(Clock::now() - start);
    Win32Calls = RealWin32Calls;
    std::vector<std::pair<std::string, TTally>> byTime(tally.begin(), tally.end());
    std::sort(byTime.begin(), byTime.end(), [](const auto &a, const auto &b) { return a.second.ms > b.second.ms; });
    int count = 0;
    double fileMs = 0;
    for (const auto &[call, t] : byTime) {
        count += t.count;
        fileMs += t.ms;
    }
    char line[160];
    std::snprintf(line, sizeof line, "%-22s %9.3f ms, %8.3f ms of it in %3d file calls:\n   ", name, ms, fileMs,
                  count);
    std::string text = line;
    for (const auto &[call, t] : byTime) {
        std::snprintf(line, sizeof line, " %s %dx %.3f ms;", call.c_str(), t.count, t.ms);
        text += line;
    }
    return text + "\n";
}

// The wine this runs under, as its ntdll tells; "Windows" elsewhere.
std::string WineVersion()
{
    using TVersion = const char *(CDECL *)();
    // Through void (*)(), which stands for any function type.
    const auto version = reinterpret_cast<TVersion>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version ? std::string("wine ") + version() : "Windows";
}

// A folder of its own in the temporary folder, made the current one.
std::wstring EnterTempFolder()
{
    wchar_t temp[MAX_PATH + 1];
    Need(GetTempPathW(MAX_PATH + 1, temp) != 0, "GetTempPathW");
    const std::wstring dir = std::wstring(temp) + L"dings-bench-" + std::to_wstring(GetCurrentProcessId());
    Need(CreateDirectoryW(dir.c_str(), nullptr), "CreateDirectoryW");
    Need(SetCurrentDirectoryW(dir.c_str()), "SetCurrentDirectoryW");
    return dir;
}

void LeaveTempFolder(const std::wstring &dir)
{
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    SetCurrentDirectoryW(temp);
    for (const wchar_t *name : {L"dings.dat", L"dings.dat.undo", L"floor.undo"})
        DeleteFileW((dir + L"\\" + name).c_str());
    RemoveDirectoryW(dir.c_str());
}

// ---- the list window ----

std::string Utf8(const std::wstring &wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// The list window over the large file against the same over a small file
// in a folder beside it, in alternation: opening it to its first painted
// frame, and a scroll to the end and to the middle, each to the frame that
// shows the rows there. The ListView holds no row and the table reads only
// the rows a frame shows, so neither may cost more with the file's size.
// The yardstick is a file of 10 records; and, without a target, one of 100,
// whose list fills its page and scrolls as the large one does: a list of 10
// has no scroll bar and never scrolls, and under wine showing and painting
// the bar, and the frame the ListView paints itself as it scrolls, cost
// more than the file's size does (the rows themselves hardly count).
// Then a filter that only the last record passes, run on the worker while
// this thread turns its message loop as the program's does: the longest
// stretch it spends without coming back to wait for messages.
void BenchListWindow(TForm1 &main, const std::wstring &dir, int32_t count, int runs)
{
    const auto open = [&](const std::string &name) {
        auto list = std::make_unique<TListWindow>(main, name, [](int32_t) {});
        list->Raise();
        RedrawWindow(list->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        return list;
    };
    // By full name: both tables read their files on their workers whatever
    // folder is current.
    const std::string large = Utf8(dir + L"\\dings.dat");
    for (const int32_t small : {SmallRecords, 100}) {
        const bool target = small == SmallRecords;
        std::printf("\nthe list window against the same on a file of %d records (the \"floor\" column):\n", small);
        const std::wstring smallDir = dir + L"\\list-" + std::to_wstring(small);
        Need(CreateDirectoryW(smallDir.c_str(), nullptr), "CreateDirectoryW");
        Need(SetCurrentDirectoryW(smallDir.c_str()), "SetCurrentDirectoryW");
        MakeFile(small);
        Need(SetCurrentDirectoryW(dir.c_str()), "SetCurrentDirectoryW");
        const std::string names[2] = {large, Utf8(smallDir + L"\\dings.dat")};
        const int32_t records[2] = {count, small};
        const auto report = [&](const char *name, const std::vector<double> (&t)[2]) {
            const TPaired p = Paired(t[0], t[1]);
            char row[40];
            std::snprintf(row, sizeof row, "%s vs %d", name, small);
            Report({row, count, p.first, p.second, target ? "<= 1.2 x 10 rec." : "", !target || p.ratio <= 1.2,
                    p.ratio});
        };
        {
            open(names[0]);
            open(names[1]);
            Pump();
            std::vector<double> t[2];
            for (int i = 0; i < runs; ++i)
                for (int k = 0; k < 2; ++k) {
                    const int side = (i + k) % 2;
                    std::unique_ptr<TListWindow> list;
                    t[side].push_back(Time(nullptr, [&] { list = open(names[side]); }));
                    list.reset();
                    Pump();
                }
            report("list open", t);
        }
        {
            std::unique_ptr<TListWindow> lists[2] = {open(names[0]), open(names[1])};
            Need(PumpUntil([&] { return !lists[0]->Table().Searching() && !lists[1]->Table().Searching(); }),
                 "the list windows' count");
            const auto scroll = [&](const char *name, int32_t (*to)(int32_t)) {
                std::vector<double> t[2];
                for (int i = 0; i < runs; ++i)
                    for (int k = 0; k < 2; ++k) {
                        const int side = (i + k) % 2;
                        const HWND view = lists[side]->List();
                        t[side].push_back(Time(
                            [&] {
                                ListView_EnsureVisible(view, 0, FALSE);
                                UpdateWindow(view);
                            },
                            [&] {
                                // The whole page drawn on both, also where
                                // the row is in view already.
                                ListView_EnsureVisible(view, to(records[side]), FALSE);
                                RedrawWindow(view, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                            }));
                    }
                report(name, t);
            };
            scroll("list to end", [](int32_t n) { return n - 1; });
            scroll("list to middle", [](int32_t n) { return n / 2; });
        }
        if (target) {
            // Memory without filter or sort: the peak working set of a
            // fresh process with the list window open over the large file,
            // against one over the small file, the median of five each.
            std::vector<double> smallPeaks, peaks;
            for (int i = 0; i < 5; ++i) {
                smallPeaks.push_back(Child(smallDir, L"--list-peak"));
                peaks.push_back(Child(dir, L"--list-peak"));
            }
            const double smallPeak = StatOf(smallPeaks).median, peak = StatOf(peaks).median;
            const double above = (peak - smallPeak) / (double(count) * 28);
            std::printf("list window peak working set: %.1f MiB over %d records, %.1f MiB over %d: "
                        "%+.4f x file size above  (target <= 0.05)  %s\n",
                        smallPeak / 1048576.0, small, peak / 1048576.0, count, above,
                        above <= 0.05 ? "ok" : "MISSED");
            std::fflush(stdout);
            rows.push_back({"list peak memory", count, {}, {}, "<= 0.05 x file", above <= 0.05});
        }
        Need(DeleteFileW((smallDir + L"\\dings.dat").c_str()), "DeleteFileW");
        RemoveDirectoryW(smallDir.c_str());
    }
    {
        // The last record made the only one with its name.
        const TPersonRecord kept = FloorReadOne(count - 1);
        TPersonRecord unique = kept;
        SetNameBytes(unique.Name1, "Zyxw");
        HANDLE h = OpenData();
        WriteAt(h, &unique, 28, int64_t(count - 1) * 28);
        Close(h);
        auto list = open(large);
        Need(PumpUntil([&] { return !list->Table().Searching(); }), "the list window's count");
        std::vector<double> longest, settle;
        for (int i = 0; i < 5; ++i) {
            double worst = 0;
            const auto start = Clock::now();
            auto stretch = Clock::now();
            SetWindowTextW(list->FilterField(), L"zyxw");
            worst = Ms(Clock::now() - stretch);
            const auto deadline = start + std::chrono::seconds(120);
            while (list->Table().Searching() || list->Table().RowCount() != 1) {
                Need(Clock::now() < deadline, "the filter to settle");
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
                stretch = Clock::now();
                Pump();
                worst = std::max(worst, Ms(Clock::now() - stretch));
            }
            settle.push_back(Ms(Clock::now() - start));
            longest.push_back(worst);
            SetWindowTextW(list->FilterField(), L"");
            Need(PumpUntil([&] { return !list->Table().Searching(); }), "the filter cleared");
        }
        const Stat gap = StatOf(longest), took = StatOf(settle);
        const double worst = *std::max_element(longest.begin(), longest.end());
        std::printf("%-22s %9d %10.3f ms %3.0f%%  (worst of 5 %.3f ms; the filter settled in %.1f ms)  "
                    "<= 16 ms  %s\n",
                    "list filter gap", count, gap.median, gap.spread, worst, took.median,
                    gap.median <= 16 ? "ok" : "MISSED");
        std::fflush(stdout);
        rows.push_back({"list filter gap", count, gap, {}, "<= 16 ms", gap.median <= 16});
        list.reset();
        Pump();
        h = OpenData();
        WriteAt(h, &kept, 28, int64_t(count - 1) * 28);
        Close(h);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--peak") == 0)
        return RunPeak(false);
    if (argc == 2 && std::strcmp(argv[1], "--list-peak") == 0)
        return RunPeak(true);
    int32_t count = 1000000;
    // --list: the list window's rows alone; --find: the find's.
    const bool listOnly = argc > 1 && std::strcmp(argv[argc - 1], "--list") == 0;
    const bool findOnly = argc > 1 && std::strcmp(argv[argc - 1], "--find") == 0;
    if (listOnly || findOnly)
        --argc;
    if (argc == 3 && std::strcmp(argv[1], "--records") == 0)
        count = int32_t(std::atol(argv[2]));
    if (count < 3 || (argc != 1 && argc != 3)) {
        std::fprintf(stderr, "usage: dings_bench_win32 [--records N] [--list|--find]  (N >= 3, default 1000000)\n");
        return 2;
    }
    // The table is read on Linux: line ends without a carriage return.
    _setmode(_fileno(stdout), _O_BINARY);
    // As the program's entry point: the controls' screen reader names go
    // through COM.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    Unattended.answerQuestion = [](const TText &) { return true; };
    Unattended.reportError = [](const TText &message) {
        std::fprintf(stderr, "error box: %s\n", ToUtf8(message).c_str());
        std::exit(2);
    };

    const std::wstring dir = EnterTempFolder();
    MakeFile(count);
    const int runs = 21, moveRuns = 201;
    std::printf("the Windows program under %s, in one process; medians of %d runs (moves %d), each run\n"
                "interleaved with a run of its floor; beside each, the spread of its runs (half the distance\n"
                "between the quartiles, in percent of the median); the ratio is the median of each run's\n"
                "ratio to its floor's run beside it\n\n",
                WineVersion().c_str(), runs, moveRuns);
    std::printf("%-22s %9s %13s %4s\n", "action", "records", "time", "+-");
    if (listOnly) {
        auto form = std::make_unique<TForm1>();
        form->Show();
        Pump();
        BenchListWindow(*form, dir, count, runs);
        form.reset();
        Pump();
        LeaveTempFolder(dir);
        CoUninitialize();
        int missed = 0;
        for (const Row &r : rows)
            missed += !r.target.empty() && !r.ok;
        return missed ? 1 : 0;
    }

    // Start-up: the window built (FormCreate reads the file) and shown,
    // against a bare window with the same controls and the list floor on
    // fresh memory.
    // One untimed round first: classes, fonts and the common controls are
    // loaded once per process, not per window.
    const auto startProgram = [] {
        auto form = std::make_unique<TForm1>();
        form->Show();
        return form;
    };
    const auto startFloor = [] {
        auto window = std::make_unique<TBareWindow>();
        auto list = std::make_unique<TListFloor>();
        list->Run();
        window->Show();
        return std::pair{std::move(window), std::move(list)};
    };
    {
        startProgram();
        startFloor();
        Pump();
        std::vector<double> a, f;
        for (int i = 0; i < runs; ++i) {
            // What is built is torn down after the clock stops.
            decltype(startFloor()) bare;
            f.push_back(Time(nullptr, [&] { bare = startFloor(); }));
            bare = {};
            Pump();
            std::unique_ptr<TForm1> form;
            a.push_back(Time(nullptr, [&] { form = startProgram(); }));
            form.reset();
            Pump();
        }
        ReportRatio("start-up", count, Paired(a, f), 1.2);
    }
    std::vector<std::string> calls;
    {
        std::unique_ptr<TForm1> started;
        calls.push_back(CallsOf("start-up", nullptr, [&] { started = startProgram(); }));
        started.reset();
        Pump();
    }

    auto form = std::make_unique<TForm1>();
    TForm1 &f = *form;
    f.Show();
    Pump();
    TListFloor warm;
    warm.Run(); // from here on it owns its memory, as the window does

    const int32_t middle = count / 2;
    const TPersonRecord shown = FloorReadOne(middle);
    TPersonRecord added = EmptyRecord();
    SetNameBytes(added.Name1, "Neu");
    added.Age = 18;

    // The actions and what each is prepared with, untimed.
    const auto refresh = [&] { f.Button1Click(); };
    const auto apply = [&] { f.Button5Click(); };
    const auto editMiddle = [&] {
        ShowRecord(middle);
        f.Button3Click();
    };
    const auto newRecord = [&] {
        Resize(count);
        f.Button4Click();
        f.Edit1->SetText(u"Neu");
    };
    const auto atLast = [&] {
        Resize(count);
        f.Button9Click();
    };
    const auto atFirst = [&] {
        Resize(count);
        f.Button8Click();
    };
    const auto remove = [&] { f.Button10Click(); };

    // The window side of the floors: the same standard controls, bare.
    TShowFloor bare;
    const auto showMiddle = [&] { bare.Show(shown, middle, count); };

    // Find: the key returns at once and the worker's search shows the last
    // record when it has found it. Timed to the record shown, against the
    // floor that reads and folds every name; and the longest time the
    // window's thread did not turn its message loop meanwhile, the key's
    // own handling and the result's included.
    const auto benchFind = [&] {
        const TPersonRecord lastBefore = FloorReadOne(count - 1);
        TPersonRecord zyx = lastBefore;
        SetNameBytes(zyx.Name1, "Zyx");
        FloorWriteOver(count - 1, zyx);
        double longest = 0;
        const auto find = [&] {
            auto turned = Clock::now();
            f.Find(u"zyx", TFindStep::Narrow);
            while (f.FindSearching()) {
                longest = std::max(longest, Ms(Clock::now() - turned));
                MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
                turned = Clock::now();
                // One message at a time: the clock stops when the result's
                // handler has shown the record, as a move's stops when its
                // click returns, not after the paints that the showing
                // queued (a move's are not timed either).
                MSG msg;
                while (f.FindSearching() && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&msg);
                    DispatchMessageW(&msg);
                }
            }
            longest = std::max(longest, Ms(Clock::now() - turned));
            if (CurrentPos != count - 1)
                Die("the find");
        };
        const int findRuns = count >= 10000000 ? 5 : runs;
        // The floor: the search's reading and folding, then the found
        // record read and shown as a move's floor shows it, from the first
        // record, where the find starts.
        const TPersonRecord first = FloorReadOne(0);
        ReportRatio("find the last record", count,
                    Alternate(findRuns, [&] { f.Button8Click(); }, find, [&] { bare.Show(first, 0, count); },
                              [&] {
                                  const int64_t found = FloorFind("zyx");
                                  if (found < 0)
                                      Die("the find's floor");
                                  bare.Show(FloorReadOne(found), int32_t(found), count);
                              }),
                    1.2);
        Report({"find: window unanswered", count, {longest, 0}, {}, "<= 16 ms", longest <= 16});
        // The worker's calls and the window's, in one run: what the chunks cost.
        calls.push_back(CallsOf("find the last record", [&] { f.Button8Click(); }, find));
        FloorWriteOver(count - 1, lastBefore);
        f.Button8Click();
    };
    const auto finish = [&] {
        form.reset();
        Pump();
        LeaveTempFolder(dir);
        CoUninitialize();

        std::printf("\nthe file layer's Win32 calls in one run of each action (the rest of the time is the window's):\n");
        for (const std::string &line : calls)
            std::printf("%s", line.c_str());

        int missed = 0;
        for (const Row &r : rows)
            missed += !r.target.empty() && !r.ok;
        std::printf("%s\n", missed ? "some targets missed" : "all targets met");
        return missed ? 1 : 0;
    };
    if (findOnly) {
        benchFind();
        return finish();
    }

    ReportRatio("refresh", count, Alternate(runs, nullptr, refresh, [&] { warm.Run(); }), 1.2);
    // "apply" writes, then puts the window back in safety mode and shows
    // the record written: so do its floors, from the editing state.
    const auto editing = [&] {
        showMiddle();
        bare.SetSafety(false);
    };
    ReportRatio("apply over a record", count, Alternate(runs, editMiddle, apply, editing, [&] {
                    FloorWriteOver(middle, shown);
                    bare.SetSafety(true);
                    warm.Run();
                    bare.Show(shown, middle, count);
                }),
                1.2);
    ReportRatio("apply as new record", count, Alternate(runs, newRecord, apply, [&] {
                    // As "new" and the typed name leave it.
                    Resize(count);
                    bare.ShowSummary(shown, middle);
                    bare.ShowFields(added, count, count + 1);
                    bare.SetSafety(false);
                }, [&] {
                    FloorAppend(added);
                    bare.SetSafety(true);
                    warm.Run();
                    bare.Show(added, count, count + 1);
                }),
                1.2);
    Resize(count);

    {
        // The moves from the middle of the file, each clicked as a click
        // leaves the window (the focus on the button clicked), against its
        // floor: the record read as the file layer must read it, and shown
        // once in a bare window of the same standard controls, from the
        // middle record there too.
        const auto move = [&](const char *name, TButton *button, int index, void (TForm1::*click)(), int32_t to) {
            const auto t = Alternate(
                moveRuns,
                [&] {
                    ShowRecord(middle);
                    button->SetFocus();
                },
                [&] { (f.*click)(); },
                [&] {
                    showMiddle();
                    bare.Focus(index);
                },
                [&] { bare.Show(FloorReadOne(to), to, count); });
            ReportRatio(name, count, t, 1.3);
        };
        move("first", f.Button8, 0, &TForm1::Button8Click, 0);
        move("previous", f.Button6, 1, &TForm1::Button6Click, middle - 1);
        move("next", f.Button7, 2, &TForm1::Button7Click, middle + 1);
        // "last" counts the records first, in an open of its own.
        const auto lastTimes = Alternate(
            moveRuns,
            [&] {
                ShowRecord(middle);
                f.Button9->SetFocus();
            },
            [&] { f.Button9Click(); },
            [&] {
                showMiddle();
                bare.Focus(3);
            },
            [&] {
                const int32_t last = int32_t(FloorCount() - 1);
                bare.Show(FloorReadOne(last), last, count);
            });
        ReportRatio("last", count, lastTimes, 1.3);

        // The floor's parts: the window's alone, from the middle record to
        // its neighbour (texts and checks change) and to the first (two
        // buttons disabled), and the file's.
        const TPersonRecord first = FloorReadOne(0), next = FloorReadOne(middle + 1);
        const auto timeShowing = [&](const TPersonRecord &r, int32_t pos) {
            std::vector<double> t;
            for (int i = 0; i < moveRuns; ++i)
                t.push_back(Time(showMiddle, [&] { bare.Show(r, pos, count); }));
            return StatOf(t);
        };
        Report({"  showing next, bare", count, timeShowing(next, middle + 1), {}, "", true});
        Report({"  showing first, bare", count, timeShowing(first, 0), {}, "", true});
        std::vector<double> t;
        for (int i = 0; i < moveRuns; ++i)
            t.push_back(Time(nullptr, [&] { FloorReadOne(middle + 1); }));
        Report({"  reading one, floor", count, StatOf(t), {}, "", true});
    }

    {
        // What the lock and the look for a journal add to every action with
        // no journal present: each run the mean of 200 rounds.
        const HANDLE h = OpenData();
        std::vector<double> t;
        for (int run = 0; run < 31; ++run)
            t.push_back(Time(nullptr, [&] {
                           for (int i = 0; i < 200; ++i) {
                               LockWhole(h, false);
                               LookForJournal();
                               OVERLAPPED o = At(0);
                               Need(UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &o), "UnlockFileEx");
                           }
                       }) * 1000 / 200);
        Close(h);
        const Stat lock = StatOf(t);
        std::printf("%-22s %9d %10.3f us %3.0f%%\n", "the lock and the look", count, lock.median, lock.spread);
    }

    // "delete" at the last record and at the first, against the same
    // durable work; no targets. The file is brought back to its length
    // before each run.
    std::vector<char> tail;
    const auto deleteLast = Alternate(runs, atLast, remove, [&] { FloorDelete(count - 1, tail); });
    Report({"delete at last", count, deleteLast.first, deleteLast.second, "", true, deleteLast.ratio});
    const auto deleteFirst = Alternate(runs, atFirst, remove, [&] { FloorDelete(0, tail); });
    Report({"delete at 0", count, deleteFirst.first, deleteFirst.second, "", true, deleteFirst.ratio});
    Resize(count);

    {
        // The same clicks on a file of 10 records, in a folder of its own
        // with a window of its own, in alternation with the large file's.
        std::printf("\nagainst the same click on a file of %d records (the \"floor\" column):\n", SmallRecords);
        const std::wstring smallDir = dir + L"\\ten", emptyDir = dir + L"\\empty";
        for (const std::wstring &d : {smallDir, emptyDir})
            Need(CreateDirectoryW(d.c_str(), nullptr), "CreateDirectoryW");
        const auto use = [](TForm1 &w, const std::wstring &d) {
            Need(SetCurrentDirectoryW(d.c_str()), "SetCurrentDirectoryW");
            Form1 = &w;
        };
        // The small file holds the large one's records at the places the
        // clicks go (the first, the middle and its neighbours, the last), so
        // that the same click shows the same record on both, its number only
        // shorter on the small one.
        std::vector<TPersonRecord> picked;
        for (int32_t k : {0, 1, 2, 3, count / 2 - 1, count / 2, count / 2 + 1, count - 3, count - 2, count - 1})
            picked.push_back(FloorReadOne(k));
        Need(SetCurrentDirectoryW(emptyDir.c_str()), "SetCurrentDirectoryW");
        MakeFile(0);
        Need(SetCurrentDirectoryW(smallDir.c_str()), "SetCurrentDirectoryW");
        MakeFile(SmallRecords);
        const HANDLE small = OpenData();
        WriteAt(small, picked.data(), DWORD(picked.size() * 28), 0);
        Flush(small);
        Close(small);
        auto smallForm = std::make_unique<TForm1>();
        smallForm->Show();
        Pump();
        struct TSide {
            TForm1 *form;
            std::wstring dir;
            int32_t records;
        };
        const TSide sides[2] = {{&f, dir, count}, {smallForm.get(), smallDir, SmallRecords}};
        // A change flushes the file, which a shared disk spreads widely (a
        // flush takes either a fraction of a millisecond or several), and a
        // start-up builds 21 controls on a busy X server: five times the runs.
        const int changeRuns = 5 * runs;
        // {large, small}; every other round the small one goes first, so
        // that neither always follows the other's writes. A click that
        // `changes` the file comes back to its window through the window's
        // watch of its folder, as another program's change would, and the
        // window looks at the file (finding what it shows). That look waits
        // for its own window's turn to end: both windows share the
        // program's globals (Form1, the file's name in the current folder,
        // CurrentPos), and a look run in the other's turn would read the
        // other file, find it different and refresh the other window, out
        // of the editing state its turn had prepared, so that the click
        // timed next would do other work than the one it stands for.
        const auto against = [&](int n, const std::function<void(TForm1 &, int32_t)> &prepare,
                                 const std::function<void(TForm1 &)> &click, bool changes = false) {
            std::vector<double> t[2];
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < 2; ++k) {
                    const int side = (i + k) % 2;
                    TForm1 &w = *sides[side].form;
                    use(w, sides[side].dir);
                    int looks = 0;
                    t[side].push_back(Time(
                        [&] {
                            if (prepare)
                                prepare(w, sides[side].records);
                        },
                        [&] {
                            looks = w.WatchLooks;
                            click(w);
                        }));
                    if (changes)
                        Need(PumpUntil([&] { return w.WatchLooks > looks; }), "the window's look at its own change");
                }
            use(f, dir);
            return Paired(t[0], t[1]);
        };
        const auto report = [&](const char *name, const TPaired &t, bool target) {
            Report({name, count, t.first, t.second, target ? "<= 1.2 x 10 rec." : "", t.ratio <= 1.2, t.ratio});
        };
        {
            // Start-up as above: the window built and shown.
            std::vector<double> t[2];
            for (int i = 0; i < changeRuns; ++i)
                for (int k = 0; k < 2; ++k) {
                    const int side = (i + k) % 2;
                    Need(SetCurrentDirectoryW(sides[side].dir.c_str()), "SetCurrentDirectoryW");
                    std::unique_ptr<TForm1> started;
                    t[side].push_back(Time(nullptr, [&] { started = startProgram(); }));
                    started.reset();
                    Pump();
                }
            use(f, dir);
            report("start-up vs 10", Paired(t[0], t[1]), true);
        }
        report("refresh vs 10", against(changeRuns, nullptr, [](TForm1 &w) { w.Button1Click(); }), false);
        report("apply over vs 10", against(changeRuns, [](TForm1 &w, int32_t n) {
                   ShowRecord(n / 2);
                   w.Button3Click();
               }, [](TForm1 &w) { w.Button5Click(); }, true), true);
        report("apply as new vs 10", against(changeRuns, [](TForm1 &w, int32_t n) {
                   Resize(n);
                   w.Button4Click();
                   w.Edit1->SetText(u"Neu");
               }, [](TForm1 &w) { w.Button5Click(); }, true), true);
        report("delete at last vs 10", against(changeRuns, [](TForm1 &w, int32_t n) {
                   Resize(n);
                   w.Button9Click();
               }, [](TForm1 &w) { w.Button10Click(); }, true), true);
        // Each click as a click leaves the window: the focus on its button.
        // Each goes from the same record on both files, so that both show
        // the same texts: from the middle, but "first" from record 3. From
        // the middle of the large file the summary would lose five digits
        // and its label be resized (a SetWindowPos, several requests to
        // wine's server), where on the small one it keeps its size: work
        // that follows the number shown, not the file's size. The row
        // "first" above times it from the middle against its floor.
        struct TMove {
            const char *name;
            TButton *TForm1::*button;
            void (TForm1::*click)();
            bool fromMiddle;
        };
        const TMove moves[] = {{"first vs 10", &TForm1::Button8, &TForm1::Button8Click, false},
                               {"previous vs 10", &TForm1::Button6, &TForm1::Button6Click, true},
                               {"next vs 10", &TForm1::Button7, &TForm1::Button7Click, true},
                               {"last vs 10", &TForm1::Button9, &TForm1::Button9Click, true}};
        for (const TMove &m : moves)
            report(m.name, against(moveRuns, [m](TForm1 &w, int32_t n) {
                       ShowRecord(m.fromMiddle ? n / 2 : 3);
                       (w.*m.button)->SetFocus();
                   }, [m](TForm1 &w) { (w.*m.click)(); }), true);
        for (const TSide &side : sides) {
            Need(SetCurrentDirectoryW(side.dir.c_str()), "SetCurrentDirectoryW");
            Resize(side.records);
        }
        use(f, dir);
        smallForm.reset();
        Form1 = &f;

        // Peak working set of a fresh process with the window shown, over
        // the large file and over an empty one, each the median of five in
        // alternation.
        std::vector<double> emptyPeaks, peaks;
        for (int i = 0; i < 5; ++i) {
            emptyPeaks.push_back(Child(emptyDir, L"--peak"));
            peaks.push_back(Child(dir, L"--peak"));
        }
        const double emptyPeak = StatOf(emptyPeaks).median, peak = StatOf(peaks).median;
        const double fileBytes = double(count) * 28, above = (peak - emptyPeak) / fileBytes;
        std::printf("peak working set: %.1f MiB with an empty file, %.1f MiB with %d records (%.1f MiB file): "
                    "%+.4f x file size above empty (%+.2f MiB)  (target <= 0.05)  %s\n",
                    emptyPeak / 1048576.0, peak / 1048576.0, count, fileBytes / 1048576.0, above,
                    (peak - emptyPeak) / 1048576.0, above <= 0.05 ? "ok" : "MISSED");
        std::fflush(stdout);
        rows.push_back({"peak memory", count, {}, {}, "<= 0.05 x file", above <= 0.05});
        for (const std::wstring &d : {smallDir, emptyDir}) {
            for (const wchar_t *name : {L"dings.dat", L"dings.dat.undo"})
                DeleteFileW((d + L"\\" + name).c_str());
            RemoveDirectoryW(d.c_str());
        }
    }

    benchFind();

    calls.push_back(CallsOf("refresh", nullptr, refresh));
    calls.push_back(CallsOf("apply over a record", editMiddle, apply));
    calls.push_back(CallsOf("apply as new record", newRecord, apply));
    Resize(count);
    const auto fromMiddle = [&](TButton *button) {
        return [&f, button, middle] {
            ShowRecord(middle);
            button->SetFocus();
        };
    };
    calls.push_back(CallsOf("first", fromMiddle(f.Button8), [&] { f.Button8Click(); }));
    calls.push_back(CallsOf("previous", fromMiddle(f.Button6), [&] { f.Button6Click(); }));
    calls.push_back(CallsOf("next", fromMiddle(f.Button7), [&] { f.Button7Click(); }));
    calls.push_back(CallsOf("last", fromMiddle(f.Button9), [&] { f.Button9Click(); }));
    calls.push_back(CallsOf("delete at last", atLast, remove));
    Resize(count);

    BenchListWindow(f, dir, count, runs);

    return finish();
}
