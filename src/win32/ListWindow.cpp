// The list window (ListWindow.h): its controls, its keys, and the ListView
// kept in step with the table's news.
#include "ListWindow.h"

#include "ControlsInternal.h"
#include "Cp1252.h"
#include "uForm.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <stdexcept>

// A control of the list window: the window hears its notifications.
class TListPart : public TControl {
public:
    TListPart(const TText &name, TListWindow *window, const wchar_t *cls, DWORD style, DWORD exStyle = 0)
        : TControl(name, window), window_(window)
    {
        Create(cls, style, exStyle);
    }
    void Command(WORD code) override
    {
        if (code == EN_CHANGE && this == window_->filter_)
            window_->FilterChanged();
    }
    LRESULT Notify(NMHDR *header) override { return this == window_->list_ ? window_->ListNotify(header) : 0; }

private:
    TListWindow *window_;
};

namespace {

// At 96 DPI; each scaled to the window's.
constexpr int Margin = 8;
constexpr int ColumnWidths[ListColumnCount] = {70, 110, 110, 48, 64};
// The smallest client area that still shows the filter and a few rows.
constexpr int MinWidth = 320, MinHeight = 200;

bool Held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// UI Automation's LiveSetting property, given to a window through the
// accessibility service as its other properties are: a screen reader reads
// a polite live region's new text when told it changed, without the focus.
const GUID LiveSettingProperty = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};

void MakeLiveRegion(HWND window)
{
    IAccPropServices *service = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void **>(&service))))
        return;
    VARIANT polite;
    VariantInit(&polite);
    polite.vt = VT_I4;
    polite.lVal = 1;
    service->SetHwndProp(window, OBJID_CLIENT, CHILDID_SELF, LiveSettingProperty, polite);
    service->Release();
}

TText BaseName(const std::string &fileName)
{
    const size_t slash = fileName.find_last_of("/\\");
    return FromUtf8(slash == std::string::npos ? fileName : fileName.substr(slash + 1));
}

} // namespace

const char16_t *TListWindow::ColumnTitle(TListColumn column)
{
    switch (column) {
    case TListColumn::Position: return u"Position";
    case TListColumn::Name1: return u"First name";
    case TListColumn::Name2: return u"Second name";
    case TListColumn::Age: return u"Age";
    case TListColumn::Gender: return u"Gender";
    }
    return u"";
}

TListWindow::TListWindow(TFormWindow &main, const std::string &fileName, std::function<void(int32_t)> showListed)
    : TFormWindow(nullptr), main_(main), showListed_(std::move(showListed))
{
    static const bool listViews = [] {
        INITCOMMONCONTROLSEX init = {sizeof init, ICC_LISTVIEW_CLASSES};
        return InitCommonControlsEx(&init) != 0;
    }();
    (void)listViews;
    name_ = u"ListWindow";
    Subclass();
    // Beside the main window, a little down and to the right of its corner,
    // where a window opened from it is looked for; on its screen.
    RECT at;
    GetWindowRect(main.Handle(), &at);
    const TText caption = u"List of " + BaseName(fileName) + u" - " + ApplicationTitleText();
    const TFormDesign design = {u"ListWindow", caption.c_str(), MulDiv(at.left, 96, Dpi()) + 40,
                                MulDiv(at.top, 96, Dpi()) + 40, 520, 480, 504, 441, 11};
    BeginDesign(design);

    // The label just before the field, so that a screen reader names the
    // field by it, as the find bar's does.
    label_ = new TListPart(u"FilterLabel", this, L"STATIC", SS_LEFT);
    SetWindowTextW(label_->Handle(), L"&Filter:");
    filter_ = new TListPart(u"Filter", this, L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    list_ = new TListPart(u"List", this, WC_LISTVIEWW,
                          LVS_REPORT | LVS_OWNERDATA | LVS_SINGLESEL | LVS_SHOWSELALWAYS | WS_TABSTOP,
                          WS_EX_CLIENTEDGE);
    count_ = new TListPart(u"Count", this, L"STATIC", SS_LEFT | SS_NOPREFIX);
    const HWND list = list_->Handle();
    ListView_SetExtendedListViewStyle(list, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    for (int i = 0; i < ListColumnCount; ++i) {
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        const auto kind = TListColumn(i);
        column.fmt = kind == TListColumn::Age ? LVCFMT_RIGHT : LVCFMT_LEFT;
        column.cx = Scaled(ColumnWidths[i]);
        column.pszText = const_cast<wchar_t *>(reinterpret_cast<const wchar_t *>(ColumnTitle(kind)));
        column.iSubItem = i;
        ListView_InsertColumn(list, i, &column);
    }
    columnDpi_ = Dpi();
    filter_->SetAccessibleName(u"Filter");
    filter_->SetAccessibleDescription(u"Shows only the records whose first or second name holds this text "
                                      u"(Escape clears it)");
    list_->SetAccessibleName(u"Records");
    list_->SetAccessibleDescription(u"One row per record: position, first name, second name, age and gender. "
                                    u"Return shows the record in the main window; Ctrl+1 to Ctrl+5 sort by a "
                                    u"column");
    count_->SetAccessibleRole(TSpokenRole::StatusLine);
    MakeLiveRegion(count_->Handle());

    // The worker's wakes come from its thread: one message at a time stands
    // in the queue, and what came meanwhile is taken in with it.
    const HWND window = handle_;
    table_ = std::make_unique<TRecordTable>(fileName, [this, window] {
        if (!newsPosted_.exchange(true))
            PostMessageW(window, ListNewsMessage, 0, 0);
    });
    ListView_SetItemCountEx(list, int(table_->RowCount()), 0);
    ShowOrder();
    SetCountText();
    Layout();
}

TListWindow::~TListWindow()
{
    // The worker ends first: nothing of the window's is asked for after.
    table_.reset();
}

HWND TListWindow::FilterField() const { return filter_->Handle(); }
HWND TListWindow::List() const { return list_->Handle(); }
HWND TListWindow::CountLine() const { return count_->Handle(); }

int64_t TListWindow::SelectedItem() const { return ListView_GetNextItem(list_->Handle(), -1, LVNI_SELECTED); }

void TListWindow::Raise()
{
    if (IsIconic(handle_))
        ShowWindow(handle_, SW_RESTORE);
    Show();
    SetForegroundWindow(handle_);
    // Where a person opening the list starts: narrowing it.
    filter_->SetFocus();
    SendMessageW(filter_->Handle(), EM_SETSEL, 0, -1);
}

void TListWindow::FileChanged()
{
    // The table reads the count here and tells of it at once; what its
    // passes make of the change comes with their news.
    RunHandler(this, [this] {
        table_->FileChanged();
        TakeNews();
    });
}

void TListWindow::FilterChanged()
{
    RunHandler(this, [this] {
        table_->SetFilter(WindowText(filter_->Handle()));
        TakeNews();
    });
}

void TListWindow::SortBy(TListColumn column)
{
    RunHandler(this, [&] {
        TListOrder order = table_->Order();
        order = order.column == column ? TListOrder{column, !order.descending} : TListOrder{column, false};
        table_->SetOrder(order);
        ShowOrder();
        TakeNews();
    });
}

void TListWindow::ShowOrder()
{
    const HWND header = ListView_GetHeader(list_->Handle());
    const TListOrder order = table_->Order();
    for (int i = 0; i < ListColumnCount; ++i) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, i, &item);
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        if (TListColumn(i) == order.column)
            item.fmt |= order.descending ? HDF_SORTDOWN : HDF_SORTUP;
        Header_SetItem(header, i, &item);
    }
}

void TListWindow::Activate(int64_t row)
{
    if (row < 0 || row >= table_->RowCount())
        return;
    // A box over the main window (a question, an error) waits for its
    // answer inside an action of the main window's: a record shown now
    // would change what that action acts on.
    if (!IsWindowEnabled(main_.Handle())) {
        RefusalBeep();
        return;
    }
    RunHandler(this, [&] { showListed_(table_->RecordAt(row)); });
}

void TListWindow::SetCountText()
{
    const TText text = table_->CountText();
    if (WindowText(count_->Handle()) != text)
        SetWindowTextW(count_->Handle(), Wide(text));
}

void TListWindow::TakeNews()
{
    const TListNews news = table_->TakeNews();
    const HWND list = list_->Handle();
    const int64_t rows = table_->RowCount(), shown = ListView_GetItemCount(list);
    if (news.reset || news.contents)
        rowsUnreadable_ = false;
    following_ = true;
    if (news.reset || rows < shown) {
        ListView_SetItemCountEx(list, int(rows), 0);
        InvalidateRect(list, nullptr, FALSE);
    } else if (rows > shown) {
        // Rows found at the end: the view stays where the user is.
        ListView_SetItemCountEx(list, int(rows), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    }
    if (news.contents && !news.reset && rows > 0) {
        const int top = ListView_GetTopIndex(list);
        const int last = std::min<int64_t>(top + ListView_GetCountPerPage(list), rows - 1);
        ListView_RedrawItems(list, top, last);
    }
    following_ = false;
    FollowSelection();
    if (news.count || news.reset || rows != shown)
        SetCountText();
    // A screen reader says the count once the filter has seen the file.
    if (news.settled)
        NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, count_->Handle(), OBJID_CLIENT, CHILDID_SELF);
    // Read again without fault: a later failure is told again.
    if (table_->LastError().empty())
        errorTold_.clear();
    else
        TellErrorLater();
}

void TListWindow::TellErrorLater()
{
    if (tellPosted_ || table_->LastError().empty())
        return;
    tellPosted_ = true;
    PostMessageW(handle_, ListErrorMessage, 0, 0);
}

void TListWindow::TellError()
{
    // Told once, not again for every row or repaint, until the table has
    // read the file again.
    const std::string error = table_->LastError();
    if (error.empty() || error == errorTold_ || error == IoErrorMessage(IoCode::ReadPastEnd))
        return;
    errorTold_ = error;
    ShowErrorBox(this, std::runtime_error(error));
}

void TListWindow::FollowSelection()
{
    const int64_t want = table_->SelectedRow(), now = SelectedItem();
    if (want == now)
        return;
    const HWND list = list_->Handle();
    following_ = true;
    if (want < 0) {
        ListView_SetItemState(list, -1, 0, LVIS_SELECTED);
    } else {
        ListView_SetItemState(list, int(want), LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list, int(want), FALSE);
    }
    following_ = false;
}

LRESULT TListWindow::ListNotify(NMHDR *header)
{
    switch (header->code) {
    case LVN_GETDISPINFOW: {
        LVITEMW &item = reinterpret_cast<NMLVDISPINFOW *>(header)->item;
        if (!(item.mask & LVIF_TEXT) || !item.pszText || item.cchTextMax <= 0)
            return 0;
        item.pszText[0] = L'\0';
        if (item.iSubItem < 0 || item.iSubItem >= ListColumnCount || rowsUnreadable_)
            return 0;
        try {
            if (TPersonRecord record; item.iSubItem != int(TListColumn::Position) &&
                                      !table_->Row(item.iItem, record)) {
                // A row past the end is a file cut underneath: the watch
                // brings the rows within moments.
                if (table_->LastError() != IoErrorMessage(IoCode::ReadPastEnd))
                    rowsUnreadable_ = true;
                TellErrorLater();
                return 0;
            }
            const TText text = table_->Cell(item.iItem, TListColumn(item.iSubItem));
            const size_t n = std::min(text.size(), size_t(item.cchTextMax - 1));
            std::copy_n(text.begin(), n, item.pszText);
            item.pszText[n] = L'\0';
        } catch (const std::exception &) {
            // Painting goes on; the table keeps what failed for its news.
        }
        return 0;
    }
    case NM_CUSTOMDRAW: {
        // A name with control pictures is drawn in a face that holds them,
        // as the main window's fields draw it; the window's face has none.
        // Only the rows that hold one are drawn cell by cell: the others,
        // nearly all, as the ListView draws them itself.
        auto *draw = reinterpret_cast<NMLVCUSTOMDRAW *>(header);
        const auto row = int64_t(draw->nmcd.dwItemSpec);
        const auto pictured = [&](TListColumn column) {
            if (rowsUnreadable_)
                return false;
            try {
                return HasControlPictures(table_->Cell(row, column));
            } catch (const std::exception &) {
                return false;
            }
        };
        switch (draw->nmcd.dwDrawStage) {
        case CDDS_PREPAINT: return CDRF_NOTIFYITEMDRAW;
        case CDDS_ITEMPREPAINT:
            return pictured(TListColumn::Name1) || pictured(TListColumn::Name2) ? CDRF_NOTIFYSUBITEMDRAW
                                                                               : CDRF_DODEFAULT;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: {
            // Every cell of such a row gets its font: the one before may
            // have left the other selected.
            const HFONT font = HFONT(SendMessageW(list_->Handle(), WM_GETFONT, 0, 0));
            HFONT chosen = font;
            const auto column = TListColumn(draw->iSubItem);
            if ((column == TListColumn::Name1 || column == TListColumn::Name2) && pictured(column))
                if (const HFONT pictures = PictureFont(font, table_->Cell(row, column)))
                    chosen = pictures;
            SelectObject(draw->nmcd.hdc, chosen);
            return CDRF_NEWFONT;
        }
        }
        return CDRF_DODEFAULT;
    }
    case LVN_ODFINDITEMW:
        // Typing in the list would look for a row by its first letters,
        // which in a virtual list means reading rows on this thread until
        // one matches: the filter field does that on the worker.
        return -1;
    case LVN_ITEMCHANGED: {
        const auto *change = reinterpret_cast<NMLISTVIEW *>(header);
        if (following_ || !(change->uChanged & LVIF_STATE))
            return 0;
        const bool was = change->uOldState & LVIS_SELECTED, is = change->uNewState & LVIS_SELECTED;
        if (is)
            table_->Select(change->iItem);
        else if (was && (change->iItem < 0 || change->iItem == table_->SelectedRow()))
            table_->Select(-1);
        return 0;
    }
    case LVN_ITEMACTIVATE: {
        const auto *activated = reinterpret_cast<NMITEMACTIVATE *>(header);
        Activate(activated->iItem >= 0 ? activated->iItem : SelectedItem());
        return 0;
    }
    case LVN_COLUMNCLICK:
        SortBy(TListColumn(reinterpret_cast<NMLISTVIEW *>(header)->iSubItem));
        return 0;
    }
    return 0;
}

bool TListWindow::TranslateOwnKey(MSG &msg)
{
    if (msg.message != WM_KEYDOWN)
        return false;
    const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT), alt = Held(VK_MENU);
    const bool repeat = (msg.lParam & (1 << 30)) != 0;
    if (ctrl && !alt && !shift) {
        if (msg.wParam >= '1' && msg.wParam < '1' + ListColumnCount) {
            if (!repeat)
                SortBy(TListColumn(msg.wParam - '1'));
            return true;
        }
        if (msg.wParam == 'L') {
            Raise();
            return true;
        }
        return false;
    }
    if (ctrl || alt)
        return false;
    if (msg.wParam == VK_RETURN && (msg.hwnd == filter_->Handle() || msg.hwnd == list_->Handle())) {
        // From the filter, the row selected or else the first: typing a
        // name and Return shows the record found.
        if (!repeat) {
            const int64_t row = SelectedItem();
            Activate(row >= 0 || msg.hwnd == list_->Handle() ? row : 0);
        }
        return true;
    }
    if (msg.wParam == VK_ESCAPE && !shift) {
        if (GetWindowTextLengthW(filter_->Handle()) > 0)
            SetWindowTextW(filter_->Handle(), L"");
        else if (!repeat)
            PostMessageW(handle_, WM_CLOSE, 0, 0);
        return true;
    }
    return false;
}

void TListWindow::Layout()
{
    RECT client;
    GetClientRect(handle_, &client);
    const int m = Scaled(Margin), w = std::max<int>(client.right, Scaled(MinWidth)),
              h = std::max<int>(client.bottom, Scaled(MinHeight));
    label_->SetBounds(m, Scaled(11), Scaled(44), Scaled(16));
    filter_->SetBounds(Scaled(52), m, w - Scaled(52) - m, Scaled(21));
    const int listTop = Scaled(37), countHeight = Scaled(16);
    list_->SetBounds(m, listTop, w - 2 * m, h - listTop - m - countHeight - Scaled(4));
    count_->SetBounds(m, h - m - countHeight, w - 2 * m, countHeight);
}

void TListWindow::SetColumnWidths()
{
    const HWND list = list_->Handle();
    for (int i = 0; i < ListColumnCount; ++i)
        ListView_SetColumnWidth(list, i, MulDiv(ListView_GetColumnWidth(list, i), Dpi(), columnDpi_));
    columnDpi_ = Dpi();
}

bool TListWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    switch (msg) {
    case ListNewsMessage:
        // Later wakes post again, and are taken after this one.
        newsPosted_ = false;
        RunHandler(this, [this] { TakeNews(); });
        result = 0;
        return true;
    case ListErrorMessage:
        tellPosted_ = false;
        TellError();
        result = 0;
        return true;
    case WM_SIZE:
        // The controls follow the window's size; the window's own handling
        // then finds nothing to scroll.
        if (wParam != SIZE_MINIMIZED && count_)
            Layout();
        return false;
    case WM_GETMINMAXINFO: {
        RECT frame = {0, 0, Scaled(MinWidth), Scaled(MinHeight)};
        AdjustWindowRectEx(&frame, DWORD(GetWindowLongW(handle_, GWL_STYLE)), FALSE,
                           DWORD(GetWindowLongW(handle_, GWL_EXSTYLE)));
        auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
        info->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        result = 0;
        return true;
    }
    case WM_DPICHANGED: {
        result = CallOriginal(msg, wParam, lParam);
        const HFONT font = HFONT(SendMessageW(handle_, WM_GETFONT, 0, 0));
        for (TListPart *part : {label_, filter_, list_, count_})
            part->SetFont(font);
        SetColumnWidths();
        Layout();
        return true;
    }
    case WM_CLOSE:
        // Closed, it is gone: its table and worker with it, the next Ctrl+L
        // opens a fresh one. Destroyed from the main window's queue, not
        // from inside its own message.
        ShowWindow(handle_, SW_HIDE);
        PostMessageW(main_.Handle(), ListClosedMessage, 0, 0);
        result = 0;
        return true;
    }
    return false;
}

void TListWindowEnd::operator()(TListWindow *window) const noexcept { delete window; }

void TFormWindow::ShowListWindow()
{
    // Closed a moment ago, it waits for its end in the queue: a new one
    // takes its place.
    if (listWindow_ && !IsWindowVisible(listWindow_->Handle()))
        listWindow_.reset();
    if (!listWindow_)
        listWindow_.reset(new TListWindow(*this, DataFileName, [this](int32_t pos) {
            if (auto *form = dynamic_cast<TForm1 *>(this))
                form->ShowListed(pos);
        }));
    listWindow_->Raise();
}
