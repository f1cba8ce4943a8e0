// The list window of the Windows front end, in-process under wine: Ctrl+L
// opens it beside the main window, a virtual ListView shows the records of
// a real file in a temporary folder, the filter narrows them on the worker,
// Return shows a row's record in the main window, another program's change
// comes in through the main window's watch, and a header click or a key
// sorts. Every wait is for what the window shows, bounded by seconds.
#include "Controls.h"
#include "FrontEnd.h"
#include "ListWindow.h"
#include "NoticePlace.h"
#include "Records.h"
#include "uForm.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchOne(msg);
}

// Waits for `done`, handling messages meanwhile; one that never comes
// fails the test within seconds.
bool PumpUntil(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        Pump();
    }
    return true;
}

void PostKey(HWND to, WPARAM key)
{
    PostMessageW(to, WM_KEYDOWN, key, 1);
    PostMessageW(to, WM_KEYUP, key, LPARAM(1 | (1u << 30) | (1u << 31)));
}

// A key pressed while `held` are down, as the thread's key state says.
void PressWith(HWND to, std::initializer_list<int> held, WPARAM key)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    for (int k : held)
        keys[k] |= 0x80;
    SetKeyboardState(keys);
    PostKey(to, key);
    Pump();
    for (int k : held)
        keys[k] &= 0x7F;
    SetKeyboardState(keys);
}

void Type(HWND to, const std::wstring &text)
{
    for (wchar_t c : text)
        PostMessageW(to, WM_CHAR, WPARAM(c), 1);
    Pump();
}

std::wstring Text(HWND h)
{
    wchar_t text[256] = {};
    GetWindowTextW(h, text, 256);
    return text;
}

std::wstring CellText(HWND list, int row, int column)
{
    wchar_t text[256] = {};
    ListView_GetItemText(list, row, column, text, 256);
    return text;
}

// One column's texts, top to bottom.
std::vector<std::wstring> ColumnTexts(HWND list, int column)
{
    std::vector<std::wstring> texts;
    for (int row = 0, n = ListView_GetItemCount(list); row < n; ++row)
        texts.push_back(CellText(list, row, column));
    return texts;
}

// Another program's write: a handle of its own, `bytes` at `offset` (-1:
// at the end).
void WriteThroughOtherHandle(const std::string &bytes, LONGLONG offset)
{
    const HANDLE h = CreateFileW(L"dings.dat", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER at;
    at.QuadPart = offset < 0 ? 0 : offset;
    SetFilePointerEx(h, at, nullptr, offset < 0 ? FILE_END : FILE_BEGIN);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &written, nullptr));
    EXPECT_EQ(written, bytes.size());
    CloseHandle(h);
}

// Clicks the middle of `column`'s header, as the mouse does.
void ClickHeader(HWND list, int column)
{
    const HWND header = ListView_GetHeader(list);
    RECT r;
    ASSERT_TRUE(Header_GetItemRect(header, column, &r));
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    PostMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(header, WM_LBUTTONUP, 0, at);
    Pump();
}

int SortArrow(HWND list, int column)
{
    HDITEMW item = {};
    item.mask = HDI_FORMAT;
    Header_GetItem(ListView_GetHeader(list), column, &item);
    return item.fmt & (HDF_SORTUP | HDF_SORTDOWN);
}

class ListWindow : public testing::Test {
protected:
    void SetUp() override
    {
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() /
               ("dings-list-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter_++));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
        AnswerBoxes(nullptr, [](const TText &message) { ADD_FAILURE() << "error box: " << ToUtf8(message); });
    }
    void TearDown() override
    {
        forms_.clear();
        Pump();
        AnswerBoxes(nullptr, nullptr);
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
    TForm1 &Start(const std::string &records)
    {
        WriteAll("dings.dat", records);
        return Another();
    }
    TForm1 &Another()
    {
        forms_.push_back(std::make_unique<TForm1>());
        TForm1 &f = *forms_.back();
        f.Show();
        SetForegroundWindow(f.Handle());
        Pump();
        return f;
    }
    // Ctrl+L in the main window, and the list window once it is up with
    // every record counted.
    TListWindow &Open(TForm1 &f)
    {
        PressWith(GetFocus() ? GetFocus() : f.Handle(), {VK_CONTROL}, 'L');
        TListWindow *list = f.ListWindow();
        if (!list) {
            ADD_FAILURE() << "Ctrl+L opened no list window";
            f.ShowListWindow();
            list = f.ListWindow();
        }
        EXPECT_TRUE(Settled(*list));
        return *list;
    }
    // The filter and sort have seen the whole file and the ListView shows
    // what the table knows.
    static bool Settled(TListWindow &list)
    {
        return PumpUntil([&] {
            return !list.Table().Searching() && ListView_GetItemCount(list.List()) == list.Table().RowCount() &&
                   Text(list.CountLine()) == std::wstring(Wide(list.Table().CountText()));
        });
    }
    void Close(TForm1 &f)
    {
        for (auto it = forms_.begin(); it != forms_.end(); ++it)
            if (it->get() == &f) {
                forms_.erase(it);
                return;
            }
    }

private:
    static const wchar_t *Wide(const TText &t) { return reinterpret_cast<const wchar_t *>(t.c_str()); }
    fs::path home_, dir_;
    std::vector<std::unique_ptr<TForm1>> forms_;
    static inline int counter_ = 0;
};

const std::string Five = Rec("Anna", "Berg", 34, 1) + Rec("Bert", "M\xFCller", 51, 0) + Rec("Cleo", "Lang", 7, 1) +
                         Rec("Dora", "Stra\xDF" "er", 62, 1) + Rec("Emil", "Mullan", 19, 0);

TEST_F(ListWindow, CtrlLOpensOneWindowPerMainWindowRaisesItAndItClosesWithTheMainWindow)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    EXPECT_TRUE(IsWindowVisible(list.Handle()));
    EXPECT_EQ(Text(list.Handle()), L"List of dings.dat - " + std::wstring(reinterpret_cast<const wchar_t *>(
                                                                  ApplicationTitleText().c_str())));
    EXPECT_EQ(GetFocus(), list.FilterField()) << "the filter has the focus on opening";
    EXPECT_NE(list.Handle(), f.Handle());
    EXPECT_EQ(GetAncestor(list.Handle(), GA_ROOT), list.Handle()) << "a top-level window of its own";

    // Back in the main window, Ctrl+L raises the same window.
    SetForegroundWindow(f.Handle());
    f.Button7->SetFocus();
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == f.Handle(); }));
    PressWith(f.Button7->Handle(), {VK_CONTROL}, 'L');
    EXPECT_EQ(f.ListWindow(), &list);
    EXPECT_TRUE(PumpUntil([&] { return GetForegroundWindow() == list.Handle(); }));

    // Another main window has a list window of its own.
    TForm1 &g = Another();
    TListWindow &other = Open(g);
    EXPECT_NE(&other, &list);
    EXPECT_EQ(f.ListWindow(), &list);

    const HWND gone = list.Handle();
    Close(f);
    Pump();
    EXPECT_FALSE(IsWindow(gone)) << "closed with its main window";
    EXPECT_TRUE(IsWindowVisible(other.Handle()));
}

TEST_F(ListWindow, TheListViewIsVirtualWithAHeaderAndShowsEveryRecordWithoutFilter)
{
    TForm1 &f = Start(Five + Rec("Fe\x01", "\x81x", 100, 0));
    TListWindow &list = Open(f);
    const HWND view = list.List();
    const LONG style = GetWindowLongW(view, GWL_STYLE);
    for (LONG wanted : {LONG(LVS_REPORT), LONG(LVS_OWNERDATA), LONG(LVS_SINGLESEL), LONG(LVS_SHOWSELALWAYS)})
        EXPECT_EQ(style & wanted, wanted) << std::hex << wanted;
    EXPECT_TRUE(ListView_GetExtendedListViewStyle(view) & LVS_EX_FULLROWSELECT);
    EXPECT_EQ(ListView_GetItemCount(view), 6);
    EXPECT_EQ(list.Table().RecordCount(), 6);

    ASSERT_EQ(Header_GetItemCount(ListView_GetHeader(view)), ListColumnCount);
    const std::vector<std::wstring> titles = {L"Position", L"First name", L"Second name", L"Age", L"Gender"};
    for (int i = 0; i < ListColumnCount; ++i) {
        wchar_t text[64] = {};
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT;
        column.pszText = text;
        column.cchTextMax = 64;
        ListView_GetColumn(view, i, &column);
        EXPECT_EQ(text, titles[size_t(i)]);
    }
    // The cells as the main window's summary line writes them: a control
    // character as its picture, an undefined byte as the square.
    struct TRow {
        int row;
        std::vector<std::wstring> cells;
    };
    const TRow rows[] = {{0, {L"0", L"Anna", L"Berg", L"34", L"f"}},
                         {3, {L"3", L"Dora", L"Stra\u00DFer", L"62", L"f"}},
                         {5, {L"5", L"Fe\u2401", L"\u25A1x", L"100", L"m"}}};
    for (const TRow &r : rows)
        for (int c = 0; c < ListColumnCount; ++c)
            EXPECT_EQ(CellText(view, r.row, c), r.cells[size_t(c)]) << "row " << r.row << " column " << c;
    EXPECT_EQ(Text(list.CountLine()).rfind(L"6 of 6 records", 0), 0u) << Text(list.CountLine());
}

TEST_F(ListWindow, TheFilterNarrowsTheRowsFoldedAndCountsThem)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    struct TCase {
        std::wstring typed;
        std::vector<std::wstring> positions;
    };
    const TCase cases[] = {
        {L"mull", {L"1", L"4"}},       // "Müller" and "Mullan"
        {L"strasse", {L"3"}},          // "Straßer"
        {L"M\u00DCLLER", {L"1"}},      // upper case, with its umlaut
        {L"a", {L"0", L"2", L"3", L"4"}},     // all but "Bert Müller"
        {L"zz", {}},
        {L"", {L"0", L"1", L"2", L"3", L"4"}},
    };
    for (const TCase &c : cases) {
        SetWindowTextW(list.FilterField(), L"");
        Type(list.FilterField(), c.typed);
        ASSERT_TRUE(Settled(list)) << "filter " << testing::PrintToString(c.typed);
        EXPECT_EQ(ColumnTexts(list.List(), 0), c.positions) << testing::PrintToString(c.typed);
        const std::wstring count = std::to_wstring(c.positions.size()) + L" of 5 records";
        EXPECT_EQ(Text(list.CountLine()).rfind(count, 0), 0u) << Text(list.CountLine());
    }
}

TEST_F(ListWindow, ReturnShowsTheRowsRecordInTheMainWindowAndTheListStaysOpen)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    // Typed into the filter, Return shows the first row found.
    Type(list.FilterField(), L"lang");
    ASSERT_TRUE(Settled(list));
    PostKey(list.FilterField(), VK_RETURN);
    Pump();
    EXPECT_EQ(f.Label1->Caption(), u"2: Cleo, Lang (7) f.");
    EXPECT_EQ(CurrentPos, 2);
    EXPECT_TRUE(IsWindowVisible(list.Handle()));

    // In the table, the row selected; the arrows move the selection.
    SetWindowTextW(list.FilterField(), L"");
    ASSERT_TRUE(Settled(list));
    SetFocus(list.List());
    ListView_SetItemState(list.List(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PostKey(list.List(), VK_DOWN);
    PostKey(list.List(), VK_DOWN);
    PostKey(list.List(), VK_DOWN);
    Pump();
    EXPECT_EQ(list.SelectedItem(), 3);
    EXPECT_EQ(list.Table().SelectedRow(), 3);
    PostKey(list.List(), VK_RETURN);
    Pump();
    EXPECT_EQ(f.Label1->Caption(), u"3: Dora, Stra\u00DFer (62) f.");
    PostKey(list.List(), VK_END);
    Pump();
    EXPECT_EQ(list.SelectedItem(), 4);

    // A double click on a row.
    RECT r;
    ASSERT_TRUE(ListView_GetItemRect(list.List(), 1, &r, LVIR_LABEL));
    const LPARAM at = MAKELPARAM(r.left + 2, (r.top + r.bottom) / 2);
    PostMessageW(list.List(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(list.List(), WM_LBUTTONUP, 0, at);
    PostMessageW(list.List(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    PostMessageW(list.List(), WM_LBUTTONUP, 0, at);
    EXPECT_TRUE(PumpUntil([&] { return f.Label1->Caption() == u"1: Bert, M\u00FCller (51) m."; }))
        << ToUtf8(f.Label1->Caption());
    EXPECT_EQ(f.ListWindow(), &list);

    // While a box stands over the main window (it disables its owner), the
    // action that waits on it is not stepped into: a beep, nothing shown.
    int beeps = 0;
    Unattended.beep = [&] { ++beeps; };
    EnableWindow(f.Handle(), FALSE);
    ListView_SetItemState(list.List(), 4, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PostKey(list.List(), VK_RETURN);
    Pump();
    EnableWindow(f.Handle(), TRUE);
    Unattended.beep = nullptr;
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(f.Label1->Caption(), u"1: Bert, M\u00FCller (51) m.");

    // Typing in the main window is dropped as a move drops it, and said so.
    f.Button3->Click();
    f.Edit1->SetText(u"Typed");
    ListView_SetItemState(list.List(), 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    PostKey(list.List(), VK_RETURN);
    Pump();
    EXPECT_EQ(f.Label1->Caption(), u"0: Anna, Berg (34) f.");
    EXPECT_EQ(f.Edit1->Text(), u"Anna");
    EXPECT_EQ(NoticeShown(f), u"Ihre \u00C4nderungen wurden verworfen.");
}

TEST_F(ListWindow, AnotherProgramsChangeShowsAndTheSelectionStaysOnItsRecord)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    ListView_SetItemState(list.List(), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_EQ(list.Table().SelectedRow(), 2);

    // Appended: a row more.
    WriteThroughOtherHandle(Rec("Zora", "Zett", 40, 1), -1);
    EXPECT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list.List()) == 6; }));
    EXPECT_TRUE(Settled(list));
    EXPECT_EQ(CellText(list.List(), 5, 1), L"Zora");
    // Written over: the row shows what the file holds.
    WriteThroughOtherHandle(Rec("Yves", "Berg", 34, 0), 0);
    EXPECT_TRUE(PumpUntil([&] { return CellText(list.List(), 0, 1) == L"Yves"; }));
    EXPECT_EQ(list.SelectedItem(), 2);
    EXPECT_EQ(CellText(list.List(), list.SelectedItem(), 1), L"Cleo");

    // The filter follows too: a record written that it now keeps.
    SetWindowTextW(list.FilterField(), L"zett");
    ASSERT_TRUE(Settled(list));
    EXPECT_EQ(ColumnTexts(list.List(), 0), std::vector<std::wstring>{L"5"});
    WriteThroughOtherHandle(Rec("Xaver", "Zettel", 20, 0), 28);
    EXPECT_TRUE(PumpUntil([&] {
        return ColumnTexts(list.List(), 0) == std::vector<std::wstring>{L"1", L"5"} && !list.Table().Searching();
    }));
    EXPECT_EQ(Text(list.CountLine()).rfind(L"2 of 6 records", 0), 0u) << Text(list.CountLine());

    // Replaced by a rename with its first record gone: the selection goes
    // one up with its record.
    SetWindowTextW(list.FilterField(), L"");
    ASSERT_TRUE(Settled(list));
    ListView_SetItemState(list.List(), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ASSERT_EQ(CellText(list.List(), 2, 1), L"Cleo");
    const std::string now = ReadAll("dings.dat");
    WriteAll("dings.new", now.substr(28));
    ASSERT_TRUE(MoveFileExW(L"dings.new", L"dings.dat", MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(PumpUntil([&] { return ListView_GetItemCount(list.List()) == 5 && list.SelectedItem() == 1; }))
        << list.SelectedItem();
    EXPECT_EQ(CellText(list.List(), list.SelectedItem(), 1), L"Cleo");
    EXPECT_EQ(list.Table().SelectedRow(), 1);
}

TEST_F(ListWindow, ARowThatCannotBeReadIsToldOnceInABoxAndComesBackWithTheNextChange)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    std::vector<TText> told;
    AnswerBoxes(nullptr, [&](const TText &message) { told.push_back(message); });
    // Another program holds the whole file locked, as Windows' locks hold.
    const HANDLE other = CreateFileW(L"dings.dat", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED whole = {};
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole));
    list.FileChanged(); // what the main window's watch tells it of a change
    EXPECT_TRUE(PumpUntil([&] { return !told.empty(); }));
    for (int i = 0; i < 3; ++i)
        RedrawWindow(list.List(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    Pump();
    ASSERT_EQ(told.size(), 1u) << "told once, not for every row or paint";
    EXPECT_NE(ToUtf8(told[0]).find("32"), std::string::npos) << ToUtf8(told[0]);

    // The lock let go and a record written: the rows are read again.
    ASSERT_TRUE(UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &whole));
    const std::string yves = Rec("Yves", "Berg", 34, 0);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(other, yves.data(), DWORD(yves.size()), &written, nullptr));
    CloseHandle(other);
    EXPECT_TRUE(PumpUntil([&] { return CellText(list.List(), 0, 1) == L"Yves"; }));
    EXPECT_EQ(CellText(list.List(), 4, 1), L"Emil");
    EXPECT_EQ(told.size(), 1u);
    AnswerBoxes(nullptr, [](const TText &message) { ADD_FAILURE() << "error box: " << ToUtf8(message); });
}

TEST_F(ListWindow, AHeaderClickOrCtrlAndANumberSortsAndAgainReverses)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    const HWND view = list.List();
    EXPECT_EQ(SortArrow(view, 0), HDF_SORTUP) << "file order";

    ClickHeader(view, 1);
    ASSERT_TRUE(Settled(list));
    EXPECT_EQ(list.Table().Order(), (TListOrder{TListColumn::Name1, false}));
    EXPECT_EQ(ColumnTexts(view, 1), (std::vector<std::wstring>{L"Anna", L"Bert", L"Cleo", L"Dora", L"Emil"}));
    EXPECT_EQ(SortArrow(view, 1), HDF_SORTUP);
    EXPECT_EQ(SortArrow(view, 0), 0);
    ClickHeader(view, 1);
    ASSERT_TRUE(Settled(list));
    EXPECT_EQ(ColumnTexts(view, 1), (std::vector<std::wstring>{L"Emil", L"Dora", L"Cleo", L"Bert", L"Anna"}));
    EXPECT_EQ(SortArrow(view, 1), HDF_SORTDOWN);

    // The keys, column by column: Ctrl+1 position ... Ctrl+5 gender.
    struct TKey {
        WPARAM key;
        int column;
        int arrow;
        std::vector<std::wstring> positions;
    };
    const TKey keys[] = {
        {'3', 2, HDF_SORTUP, {L"0", L"2", L"4", L"1", L"3"}},   // Berg, Lang, Mullan, Müller, Straßer
        {'3', 2, HDF_SORTDOWN, {L"3", L"1", L"4", L"2", L"0"}},
        {'4', 3, HDF_SORTUP, {L"2", L"4", L"0", L"1", L"3"}},   // 7, 19, 34, 51, 62
        {'1', 0, HDF_SORTUP, {L"0", L"1", L"2", L"3", L"4"}},
        {'1', 0, HDF_SORTDOWN, {L"4", L"3", L"2", L"1", L"0"}},
    };
    for (const TKey &k : keys) {
        PressWith(list.FilterField(), {VK_CONTROL}, k.key);
        ASSERT_TRUE(Settled(list));
        EXPECT_EQ(ColumnTexts(view, 0), k.positions) << "Ctrl+" << char(k.key);
        EXPECT_EQ(SortArrow(view, k.column), k.arrow) << "Ctrl+" << char(k.key);
    }
}

TEST_F(ListWindow, TabGoesBetweenFilterAndTableAndEscapeClearsThenCloses)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    ASSERT_EQ(GetFocus(), list.FilterField());
    PostKey(list.FilterField(), VK_TAB);
    Pump();
    EXPECT_EQ(GetFocus(), list.List());
    PostKey(list.List(), VK_TAB);
    Pump();
    EXPECT_EQ(GetFocus(), list.FilterField());

    Type(list.FilterField(), L"mull");
    ASSERT_TRUE(Settled(list));
    ASSERT_EQ(ListView_GetItemCount(list.List()), 2);
    PostKey(list.FilterField(), VK_ESCAPE);
    Pump();
    EXPECT_EQ(Text(list.FilterField()), L"");
    ASSERT_TRUE(Settled(list));
    EXPECT_EQ(ListView_GetItemCount(list.List()), 5);
    EXPECT_EQ(f.ListWindow(), &list) << "the first Escape only clears";

    const HWND window = list.Handle();
    PostKey(list.FilterField(), VK_ESCAPE);
    EXPECT_TRUE(PumpUntil([&] { return f.ListWindow() == nullptr; }));
    EXPECT_FALSE(IsWindow(window));
    // Opened again, it starts afresh.
    TListWindow &again = Open(f);
    EXPECT_EQ(Text(again.FilterField()), L"");
    EXPECT_EQ(ListView_GetItemCount(again.List()), 5);
}

TEST_F(ListWindow, ScreenReadersHearTheFieldsNamesAndFindTheCountAsAStatusLine)
{
    TForm1 &f = Start(Five);
    TListWindow &list = Open(f);
    // The label comes just before the field, which a reader names it by.
    const HWND label = GetWindow(list.FilterField(), GW_HWNDPREV);
    ASSERT_TRUE(label);
    EXPECT_EQ(Text(label), L"&Filter:");
    const TControl *filter = TControl::FromHandle(list.FilterField());
    const TControl *table = TControl::FromHandle(list.List());
    const TControl *count = TControl::FromHandle(list.CountLine());
    ASSERT_TRUE(filter && table && count);
    EXPECT_EQ(filter->AccessibleName(), u"Filter");
    EXPECT_EQ(table->AccessibleName(), u"Records");
    EXPECT_EQ(count->AccessibleRole(), TSpokenRole::StatusLine);
    EXPECT_TRUE(GetWindowLongW(list.List(), GWL_STYLE) & WS_TABSTOP);
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    StartFrontEnd(argc, argv);
    return RUN_ALL_TESTS();
}
