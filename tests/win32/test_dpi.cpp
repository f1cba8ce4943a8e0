// The window at the DPI of the prefix it runs in, with dings.exe's own
// manifest (dpi_tests.rc): every designed place, size and font scaled by
// it, and at 96 exactly as designed; every caption fits its control; a move
// to a monitor of another DPI scales the window anew.
//   dpi_tests DPI    (the DPI the prefix is set to; dpi_wine sets it)
#include "Controls.h"
#include "FormDesign.h"
#include "FrontEnd.h"
#include "ListWindow.h"
#include "NoticePlace.h"
#include "Records.h"
#include "uForm.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>

namespace {

namespace fs = std::filesystem;

int ExpectedDpi = 96;

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchOne(msg);
}

int Scale(int designed, int dpi) { return MulDiv(designed, dpi, 96); }

RECT Scale(const RECT &r, int dpi)
{
    return {Scale(r.left, dpi), Scale(r.top, dpi), Scale(r.right, dpi), Scale(r.bottom, dpi)};
}

std::string Show(const RECT &r)
{
    char text[80];
    std::snprintf(text, sizeof text, "(%ld, %ld)-(%ld, %ld)", long(r.left), long(r.top), long(r.right),
                  long(r.bottom));
    return text;
}

TControl *ControlOf(TForm1 &f, const TDesignedControl &c)
{
    return std::visit([&](auto slot) -> TControl * { return f.*slot; }, c.slot);
}

LONG FontHeight(HWND window)
{
    LOGFONTW font = {};
    GetObjectW(HGDIOBJ(SendMessageW(window, WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
}

// Where the find bar's three windows are designed (FindBar.cpp), and the
// notice place (Notices.cpp).
const RECT FindBarDesign[] = {{8, 387, 48, 403}, {52, 384, 212, 406}, {224, 387, 664, 403}};
const RECT NoticeDesign = {8, 296, 672, 316};

HWND FindBarWindow(TForm1 &f, int index)
{
    HWND h = FindWindowExW(f.Handle(), nullptr, L"STATIC", L"&Find:");
    for (int i = 0; i < index && h; ++i)
        h = GetWindow(h, GW_HWNDNEXT);
    return h;
}

RECT BoundsIn(HWND parent, HWND window) { return BoundsInWindow(parent, window); }

// Every control at its designed place scaled to `dpi`, in the window's
// font scaled to it. A label sizes itself to its text: only its place is
// designed. The age field's arrows take the right end of its place.
void ExpectDesignedAt(TForm1 &f, int dpi)
{
    for (const TDesignedControl &c : Form1Controls()) {
        const TControlDesign &d = c.design;
        TControl *control = ControlOf(f, c);
        RECT r = control->Bounds();
        if (auto *spin = dynamic_cast<TSpinEdit *>(control))
            r.right = BoundsIn(f.Handle(), spin->Arrows()).right;
        const RECT want = Scale(RECT{d.left, d.top, d.left + d.width, d.top + d.height}, dpi);
        if (dynamic_cast<TLabel *>(control)) {
            EXPECT_EQ(r.left, want.left) << ToUtf8(d.name) << " at " << dpi;
            EXPECT_EQ(r.top, want.top) << ToUtf8(d.name) << " at " << dpi;
        } else {
            EXPECT_TRUE(EqualRect(&r, &want))
                << ToUtf8(d.name) << " at " << dpi << ": " << Show(r) << ", not " << Show(want);
        }
        EXPECT_EQ(FontHeight(control->Handle()), -Scale(d.fontHeight ? d.fontHeight : Form1Design.fontHeight, dpi))
            << ToUtf8(d.name) << " at " << dpi;
    }
    for (int i = 0; i < 3; ++i) {
        const RECT r = BoundsIn(f.Handle(), FindBarWindow(f, i)), want = Scale(FindBarDesign[i], dpi);
        EXPECT_TRUE(EqualRect(&r, &want)) << "find bar " << i << " at " << dpi << ": " << Show(r);
        EXPECT_EQ(FontHeight(FindBarWindow(f, i)), -Scale(Form1Design.fontHeight, dpi)) << "find bar " << i;
    }
    const HWND notice = NoticePlace(f);
    ASSERT_TRUE(notice) << "the notice place";
    const RECT r = BoundsIn(f.Handle(), notice), want = Scale(NoticeDesign, dpi);
    EXPECT_TRUE(EqualRect(&r, &want)) << "the notice place at " << dpi << ": " << Show(r);
    EXPECT_EQ(FontHeight(notice), -Scale(Form1Design.fontHeight, dpi)) << "the notice place";
}

template <class Call>
Call User32(const char *name)
{
    return reinterpret_cast<Call>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// The frame and caption bar Windows draws round the window at `dpi`.
SIZE FrameAt(HWND window, int dpi)
{
    using Adjust = BOOL(WINAPI *)(RECT *, DWORD, BOOL, DWORD, UINT);
    const auto adjust = User32<Adjust>("AdjustWindowRectExForDpi");
    RECT r = {0, 0, 0, 0};
    adjust(&r, DWORD(GetWindowLongW(window, GWL_STYLE)), FALSE, DWORD(GetWindowLongW(window, GWL_EXSTYLE)), UINT(dpi));
    return {r.right - r.left, r.bottom - r.top};
}

// The client area is the one the designed outer size leaves at 96 DPI,
// scaled, with no scroll bars.
void ExpectClientAt(TForm1 &f, int dpi)
{
    const SIZE frame = FrameAt(f.Handle(), 96);
    RECT client;
    GetClientRect(f.Handle(), &client);
    EXPECT_EQ(client.right, Scale(Form1Design.width - frame.cx, dpi)) << "at " << dpi;
    EXPECT_EQ(client.bottom, Scale(Form1Design.height - frame.cy, dpi)) << "at " << dpi;
    EXPECT_EQ(GetWindowLongW(f.Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0) << "at " << dpi;
}

class Dpi : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("dings-dpi-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        WriteAll("dings.dat", Rec("J\xFCrgen", "Wei\xDF", 44, 1) + Rec("\xC4rger", "\xD6l", 7, 0));
        form_ = std::make_unique<TForm1>();
        form_->Show();
        SetStandingNotice(form_.get(), u"A standing notice");
        Pump();
    }
    void TearDown() override
    {
        form_.reset();
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    TForm1 &Form() { return *form_; }

private:
    fs::path home_, dir_;
    std::unique_ptr<TForm1> form_;
};

// Per-monitor aware: Windows 10 takes PerMonitorV2 from the manifest; wine
// 8 has no v2 and takes PerMonitor, the next in its list.
TEST_F(Dpi, TheManifestLetsTheWindowScaleItselfToTheMonitor)
{
    using GetContext = DPI_AWARENESS_CONTEXT(WINAPI *)(HWND);
    using GetAwareness = DPI_AWARENESS(WINAPI *)(DPI_AWARENESS_CONTEXT);
    const auto context = User32<GetContext>("GetWindowDpiAwarenessContext");
    const auto awareness = User32<GetAwareness>("GetAwarenessFromDpiAwarenessContext");
    ASSERT_TRUE(context && awareness);
    EXPECT_EQ(awareness(context(Form().Handle())), DPI_AWARENESS_PER_MONITOR_AWARE);
    EXPECT_EQ(Form().Dpi(), ExpectedDpi) << "the prefix's LogPixels did not take";
}

TEST_F(Dpi, EveryControlLiesAtItsDesignedPlaceScaled)
{
    TForm1 &f = Form();
    ExpectDesignedAt(f, ExpectedDpi);
    ExpectClientAt(f, ExpectedDpi);
    if (ExpectedDpi == 96) { // the outer size too, as designed
        RECT outer;
        GetWindowRect(f.Handle(), &outer);
        EXPECT_EQ(outer.right - outer.left, Form1Design.width);
        EXPECT_EQ(outer.bottom - outer.top, Form1Design.height);
    }
}

void WriteThroughOtherHandle(const std::string &bytes)
{
    const HANDLE h = CreateFileW(L"dings.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    CloseHandle(h);
}

// While editing, another program writes over the record on show: the
// notice that says so is read whole at this DPI, the summary line keeps
// the record.
TEST_F(Dpi, TheNoticeOfAChangeUnderneathIsReadWholeClearOfEveryControl)
{
    TForm1 &f = Form();
    f.Button3->Click();
    WriteThroughOtherHandle(Rec("Zora", "Zett", 40, 1));
    const TText changed = u"Der angezeigte Datensatz wurde von einem anderen Programm geändert";
    for (int i = 0; i < 1000 && NoticeShown(f) != changed; ++i) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    ExpectNoticeReadable(f, changed, ExpectedDpi);
    EXPECT_TRUE(f.Label1->Caption() == u"0: J\u00FCrgen, Wei\u00DF (44) f.");
}

// What the control needs to show its caption whole, as it measures itself.
SIZE IdealSize(HWND button)
{
    SIZE ideal = {};
    SendMessageW(button, BCM_GETIDEALSIZE, 0, LPARAM(&ideal));
    return ideal;
}

TEST_F(Dpi, EveryCaptionFitsItsControl)
{
    TForm1 &f = Form();
    f.Button3->Click(); // the gender's captions in the colour they are read in
    for (TControl *c : std::initializer_list<TControl *>{f.CheckBox1, f.RadioButton1, f.RadioButton2, f.Button3,
                                                          f.Button4, f.Button5, f.Button10}) {
        const SIZE ideal = IdealSize(c->Handle());
        const RECT r = c->Bounds();
        ASSERT_GT(ideal.cx, 0) << ToUtf8(c->Name());
        EXPECT_LE(ideal.cx, r.right - r.left) << ToUtf8(c->Name()) << " at " << ExpectedDpi;
        EXPECT_LE(ideal.cy, r.bottom - r.top) << ToUtf8(c->Name()) << " at " << ExpectedDpi;
    }
}

// Moved to monitors of other DPIs, scrolled, and back: each time at the
// place and size Windows suggests, with everything scaled to that DPI and
// nothing scrolled; back home, as it started.
TEST_F(Dpi, AMoveToAMonitorOfAnotherDpiScalesTheWindowAnew)
{
    TForm1 &f = Form();
    RECT start;
    GetWindowRect(f.Handle(), &start);
    for (const int dpi : {144, 96, 192, 120}) {
        SendMessageW(f.Handle(), WM_VSCROLL, SB_BOTTOM, 0);
        const RECT suggested = {40, 30, 40 + Scale(300, dpi), 30 + Scale(250, dpi)};
        SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
        Pump();
        EXPECT_EQ(f.Dpi(), dpi);
        RECT now;
        GetWindowRect(f.Handle(), &now);
        EXPECT_TRUE(EqualRect(&now, &suggested)) << Show(now);
        ExpectDesignedAt(f, dpi);
        EXPECT_TRUE(GetWindowLongW(f.Handle(), GWL_STYLE) & WS_VSCROLL) << "smaller than its controls at " << dpi;
    }
    SendMessageW(f.Handle(), WM_DPICHANGED, MAKEWPARAM(ExpectedDpi, ExpectedDpi), LPARAM(&start));
    Pump();
    ExpectDesignedAt(f, ExpectedDpi);
    ExpectClientAt(f, ExpectedDpi);
}

// The list window at `dpi`: its controls in the window's font scaled to it,
// every column wide enough for its title, the controls in the client area
// one below the other.
void ExpectListAt(TListWindow &list, int dpi)
{
    EXPECT_EQ(list.Dpi(), dpi);
    for (HWND h : {list.FilterField(), list.List(), list.CountLine()})
        EXPECT_EQ(FontHeight(h), -Scale(Form1Design.fontHeight, dpi)) << "the list window at " << dpi;
    const HWND view = list.List(), header = ListView_GetHeader(view);
    const HDC dc = GetDC(header);
    const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(header, WM_GETFONT, 0, 0)));
    for (int i = 0; i < ListColumnCount; ++i) {
        const TText title = TListWindow::ColumnTitle(TListColumn(i));
        SIZE size = {};
        GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t *>(title.c_str()), int(title.size()), &size);
        // The title and the sort arrow beside it.
        EXPECT_LE(size.cx + Scale(20, dpi), ListView_GetColumnWidth(view, i)) << ToUtf8(title) << " at " << dpi;
    }
    SelectObject(dc, old);
    ReleaseDC(header, dc);
    RECT client;
    GetClientRect(list.Handle(), &client);
    const RECT filter = BoundsIn(list.Handle(), list.FilterField()), rows = BoundsIn(list.Handle(), view),
               count = BoundsIn(list.Handle(), list.CountLine());
    EXPECT_LE(filter.bottom, rows.top);
    EXPECT_LE(rows.bottom, count.top);
    EXPECT_LE(count.bottom, client.bottom);
    EXPECT_LE(rows.right, client.right);
    EXPECT_GE(count.bottom - count.top, Scale(Form1Design.fontHeight, dpi)) << "the count is read whole";
}

TEST_F(Dpi, TheListWindowIsScaledToItsMonitorAndAgainWhenMoved)
{
    TForm1 &f = Form();
    f.ShowListWindow();
    ASSERT_TRUE(f.ListWindow());
    TListWindow &list = *f.ListWindow();
    Pump();
    ExpectListAt(list, ExpectedDpi);
    int widths[ListColumnCount];
    for (int i = 0; i < ListColumnCount; ++i)
        widths[i] = ListView_GetColumnWidth(list.List(), i);
    for (const int dpi : {144, 192, ExpectedDpi}) {
        const RECT suggested = {60, 40, 60 + Scale(520, dpi), 40 + Scale(480, dpi)};
        SendMessageW(list.Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), LPARAM(&suggested));
        Pump();
        RECT now;
        GetWindowRect(list.Handle(), &now);
        EXPECT_TRUE(EqualRect(&now, &suggested)) << Show(now);
        ExpectListAt(list, dpi);
        for (int i = 0; i < ListColumnCount; ++i)
            EXPECT_NEAR(ListView_GetColumnWidth(list.List(), i), MulDiv(widths[i], dpi, ExpectedDpi), 2)
                << "column " << i << " at " << dpi;
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dpi_tests DPI\n");
        return 2;
    }
    ExpectedDpi = std::atoi(argv[1]);
    StartFrontEnd(argc, argv);
    return RUN_ALL_TESTS();
}
