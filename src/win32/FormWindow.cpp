// The one window and what it stands on: the application window that owns
// it, the message loop, scrolling and its place on the screen, and how it
// and each kind of control are made from the design the window's table gives.
#include "ControlsInternal.h"
#include "ListWindow.h"
#include "uForm.h"

#include "Cp1252.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace {

// What every kind shares: its place, size, visibility and enabled state.
template <class K>
K *Made(TFormWindow *form, K *control, const TControlDesign &d)
{
    form->Place(control, {d.left, d.top, d.left + d.width, d.top + d.height}, d.fontHeight);
    if (!d.visible)
        control->SetVisible(false);
    if (!d.enabled)
        control->SetEnabled(false);
    return control;
}

} // namespace

void TFormWindow::BeginDesign(const TFormDesign &design)
{
    SetCaption(design.caption);
    fontHeight_ = design.fontHeight;
    const SIZE size = DesignedSize(design);
    SetWindowPos(handle_, nullptr, Scaled(design.left), Scaled(design.top), size.cx, size.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(handle_, WM_SETFONT, WPARAM(WindowFont(design.fontHeight)), FALSE);
    PlaceOnScreen();
}

TButton *TFormWindow::Make(TButton *TForm1::*, const TControlDesign &d)
{
    auto *button = Made(this, new TButton(d.name, this), d);
    button->SetCaption(d.caption);
    return button;
}

TCheckBox *TFormWindow::Make(TCheckBox *TForm1::*, const TControlDesign &d)
{
    auto *box = Made(this, new TCheckBox(d.name, this), d);
    box->SetCaption(d.caption);
    box->SetChecked(d.checked); // the first state; no handler is connected yet
    return box;
}

TEdit *TFormWindow::Make(TEdit *TForm1::*, const TControlDesign &d)
{
    auto *edit = Made(this, new TEdit(d.name, this), d);
    edit->SetMaxLength(d.maxLength);
    edit->SetText(d.caption);
    edit->SetReadOnly(d.readOnly);
    return edit;
}

TGroupBox *TFormWindow::Make(TGroupBox *TForm1::*, const TControlDesign &d)
{
    auto *group = Made(this, new TGroupBox(d.name, this), d);
    group->SetCaption(d.caption);
    return group;
}

TLabel *TFormWindow::Make(TLabel *TForm1::*, const TControlDesign &d)
{
    auto *label = Made(this, new TLabel(d.name, this), d);
    if (d.fontHeight)
        label->SetFont(WindowFont(d.fontHeight, true));
    label->SetCaption(d.caption);
    return label;
}

TMemo *TFormWindow::Make(TMemo *TForm1::*, const TControlDesign &d)
{
    // Read-only and of the button face's colour as a kind.
    auto *memo = Made(this, new TMemo(d.name, this), d);
    memo->Lines.Add(ToAnsi(TText(d.caption)));
    return memo;
}

TRadioButton *TFormWindow::Make(TRadioButton *TForm1::*, const TControlDesign &d)
{
    auto *radio = Made(this, new TRadioButton(d.name, this), d);
    radio->SetCaption(d.caption);
    radio->SetChecked(d.checked);
    return radio;
}

TSpinEdit *TFormWindow::Make(TSpinEdit *TForm1::*, const TControlDesign &d)
{
    auto *spin = Made(this, new TSpinEdit(d.name, this), d);
    spin->SetMaxLength(d.maxLength);
    spin->SetText(d.caption);
    spin->SetReadOnly(d.readOnly);
    return spin;
}

void TFormWindow::SetSpoken(TControl *control, const char16_t *name, const TText &description, TSpokenRole role)
{
    if (*name)
        control->SetAccessibleName(name);
    control->SetAccessibleDescription(description);
    control->SetAccessibleRole(role);
    TFormWindow *form = FormOf(control);
    if (!form || !dynamic_cast<TButton *>(control))
        return;
    if (!form->toolTips_)
        form->toolTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                          form->Handle(), nullptr, GetModuleHandleW(nullptr), nullptr);
    std::wstring text(description.begin(), description.end());
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    // Not TTF_SUBCLASS: the tooltip would subclass the button through the
    // common controls, whose subclass chain looks its data up in a window
    // property for every message the button gets, and under wine each look
    // is a round trip to its server (three a message; a move that disables
    // two buttons sends them dozens). The button hands its mouse messages
    // on itself (RelayToToolTip).
    tool.uFlags = TTF_IDISHWND;
    tool.hwnd = form->Handle();
    tool.uId = reinterpret_cast<UINT_PTR>(control->Handle());
    tool.lpszText = text.data();
    SendMessageW(form->toolTips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void TFormWindow::RelayToToolTip(HWND from, UINT msg, WPARAM wParam, LPARAM lParam) const
{
    if (!toolTips_)
        return;
    MSG relayed = {from, msg, wParam, lParam, DWORD(GetMessageTime()), {}};
    const DWORD at = GetMessagePos();
    relayed.pt = {GET_X_LPARAM(at), GET_Y_LPARAM(at)};
    SendMessageW(toolTips_, TTM_RELAYEVENT, WPARAM(GetMessageExtraInfo()), reinterpret_cast<LPARAM>(&relayed));
}

TText TFormWindow::ToolTip(const TControl *control) const
{
    if (!toolTips_)
        return {};
    wchar_t text[512] = {};
    TOOLINFOW tool = {};
    tool.cbSize = sizeof tool;
    tool.hwnd = handle_;
    tool.uId = reinterpret_cast<UINT_PTR>(control->Handle());
    tool.lpszText = text;
    SendMessageW(toolTips_, TTM_GETTEXTW, WPARAM(std::size(text)), reinterpret_cast<LPARAM>(&tool));
    return TText(reinterpret_cast<const char16_t *>(text));
}

TText ApplicationTitle(const TText &executablePath)
{
    TText name = executablePath.substr(executablePath.find_last_of(u"\\/") + 1);
    name = name.substr(0, name.find(u'.'));
    if (name.size() > 1) {
        const size_t first = name[0] >= 0xD800 && name[0] < 0xDC00 ? 2 : 1;
        CharLowerBuffW(reinterpret_cast<wchar_t *>(name.data() + first), DWORD(name.size() - first));
    }
    return name;
}

TText ApplicationTitleText()
{
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetModuleFileNameW(nullptr, path, DWORD(std::size(path)));
    return ApplicationTitle(TText(reinterpret_cast<const char16_t *>(path), length));
}

// ---- the message loop ----

void DispatchOne(MSG &msg)
{
    // Return and keypad Enter click the focused button, once however long
    // the key is held.
    if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
        if (auto *button = dynamic_cast<TButton *>(TControl::FromHandle(GetFocus()))) {
            if ((msg.lParam & (1 << 30)) == 0 && button->Enabled())
                RunHandler(button, button->OnClick);
            return;
        }
    }
    const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    if (auto *form = dynamic_cast<TFormWindow *>(TControl::FromHandle(root)); form && form->TranslateOwnKey(msg))
        return;
    if (auto *form = dynamic_cast<TFormWindow *>(TControl::FromHandle(root)); form && form->TranslateFindKey(msg))
        return;
    if (auto *form = dynamic_cast<TFormWindow *>(TControl::FromHandle(root)); form && form->TranslateCommandKey(msg))
        return;
    if (auto *form = dynamic_cast<TFormWindow *>(TControl::FromHandle(root))) {
        // Tab may take the focus to a control scrolled out of view.
        const HWND focus = GetFocus();
        if (IsDialogMessageW(root, &msg)) {
            if (const HWND now = GetFocus(); now != focus && now && IsChild(root, now))
                form->ScrollIntoView(now);
            return;
        }
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

namespace {
HWND MainWindow = nullptr;
}

int RunMessageLoop(TFormWindow &main)
{
    MainWindow = main.Handle();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0)
        DispatchOne(msg);
    return int(msg.wParam);
}

// ---- the application's window ----

namespace {

const wchar_t *const FormClass = L"TForm1";

const UINT ActivateMain = WM_APP + 1;

// Hands what the taskbar asks of the program on to the main window.
LRESULT CALLBACK ApplicationProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    const HWND main = MainWindow;
    switch (msg) {
    case WM_ACTIVATE:
        // Activated from the taskbar: the main window, or the box it waits
        // on, takes over once the activation is done.
        if (LOWORD(wParam) != WA_INACTIVE && main)
            PostMessageW(handle, ActivateMain, 0, 0);
        return 0;
    case ActivateMain:
        if (main && IsWindowVisible(main)) {
            const HWND popup = GetLastActivePopup(main);
            SetForegroundWindow(popup && IsWindowVisible(popup) ? popup : main);
        }
        return 0;
    case WM_SYSCOMMAND:
        switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
            if (main)
                ShowWindow(main, SW_HIDE);
            break;
        case SC_RESTORE:
            if (IsIconic(handle)) {
                DefWindowProcW(handle, msg, wParam, lParam);
                if (main) {
                    ShowWindow(main, SW_SHOW);
                    SetForegroundWindow(main);
                }
                return 0;
            }
            break;
        case SC_CLOSE:
            if (main)
                PostMessageW(main, WM_CLOSE, 0, 0);
            return 0;
        }
        break;
    case WM_CLOSE:
        if (main)
            PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcW(handle, msg, wParam, lParam);
}

} // namespace

HWND ApplicationWindow()
{
    static const HWND window = [] {
        WNDCLASSEXW cls = {};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = ApplicationProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        cls.lpszClassName = L"TApplication";
        RegisterClassExW(&cls);
        // No size: it is never seen, only its taskbar button is.
        return CreateWindowExW(0, cls.lpszClassName, Wide(ApplicationTitleText()),
                               WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, GetSystemMetrics(SM_CXSCREEN) / 2,
                               GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    }();
    return window;
}

// ---- the window ----

TFormWindow::TFormWindow(TControl *parent) : TControl(u"Form1", parent)
{
    static const bool registered = [] {
        WNDCLASSEXW cls = {};
        cls.cbSize = sizeof cls;
        cls.lpfnWndProc = WindowProc;
        cls.hInstance = GetModuleHandleW(nullptr);
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
        cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        cls.lpszClassName = FormClass;
        return RegisterClassExW(&cls) != 0;
    }();
    (void)registered;
    // Outside 696 x 480 at (200, 146), as designed.
    // Owned by the application's window, which has the taskbar button.
    handle_ = CreateWindowExW(WS_EX_CONTROLPARENT, FormClass, L"", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 200, 146,
                              696, 480, parent ? parent->Handle() : ApplicationWindow(), nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw std::runtime_error("CreateWindowEx " + std::to_string(GetLastError()));
    Own(handle_);
    dpi_ = WindowDpi(handle_);
    SendMessageW(handle_, WM_SETFONT, WPARAM(WindowFont(11)), FALSE);
}

void PostToWindow(TFormWindow *window, std::function<void()> work)
{
    bool first = false;
    {
        const std::lock_guard<std::mutex> lock(window->postedMutex_);
        first = window->posted_.empty();
        window->posted_.push_back(std::move(work));
    }
    // One message for a queue that was empty: it runs all that came since.
    if (first)
        PostMessageW(window->Handle(), PostedWorkMessage, 0, 0);
}

void TFormWindow::RunPostedWork()
{
    std::vector<std::function<void()>> work;
    {
        const std::lock_guard<std::mutex> lock(postedMutex_);
        work.swap(posted_);
    }
    for (const std::function<void()> &w : work)
        RunHandler(this, w);
}

TFormWindow::~TFormWindow()
{
    if (handle_ == MainWindow)
        MainWindow = nullptr;
    // The controls are destroyed with the window; their objects are the
    // form's members and go with it.
    for (const auto &font : fonts_)
        DeleteObject(font.second);
    if (commandTable_)
        DestroyAcceleratorTable(commandTable_);
}

void TFormWindow::SetCaption(const TText &caption) { SetWindowTextW(handle_, Wide(caption)); }

void TFormWindow::Show()
{
    if (!parent_)
        ShowWindow(ApplicationWindow(), SW_SHOWNA);
    ShowWindow(handle_, SW_SHOW);
    UpdateWindow(handle_);
}

void TFormWindow::UpdateScrollBars()
{
    // Each bar shown or hidden changes the client area and comes back
    // here; the outermost call settles it.
    if (updatingBars_)
        return;
    updatingBars_ = true;
    // The controls' extent where nothing is scrolled, and a margin.
    LONG right = 0, bottom = 0;
    for (TControl *child : Children())
        if (child->Visible()) {
            const RECT r = child->Bounds();
            right = std::max(right, r.right + scrollX_);
            bottom = std::max(bottom, r.bottom + scrollY_);
        }
    const LONG margin = Scaled(8);
    for (int pass = 0; pass < 2; ++pass) { // a bar that appears narrows the other way too
        RECT client;
        GetClientRect(handle_, &client);
        SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
        info.nMax = right + margin - 1;
        info.nPage = UINT(client.right);
        SetScrollInfo(handle_, SB_HORZ, &info, TRUE);
        info.nMax = bottom + margin - 1;
        info.nPage = UINT(client.bottom);
        SetScrollInfo(handle_, SB_VERT, &info, TRUE);
    }
    updatingBars_ = false;
    // A window made larger may leave less to scroll than is scrolled.
    SCROLLINFO h = {sizeof h, SIF_POS, 0, 0, 0, 0, 0}, v = h;
    GetScrollInfo(handle_, SB_HORZ, &h);
    GetScrollInfo(handle_, SB_VERT, &v);
    ScrollTo(h.nPos, v.nPos);
}

void TFormWindow::ScrollTo(int x, int y)
{
    SCROLLINFO h = {sizeof h, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0}, v = h;
    GetScrollInfo(handle_, SB_HORZ, &h);
    GetScrollInfo(handle_, SB_VERT, &v);
    x = std::clamp(x, 0, std::max(0, h.nMax - int(h.nPage) + 1));
    y = std::clamp(y, 0, std::max(0, v.nMax - int(v.nPage) + 1));
    if (x != scrollX_ || y != scrollY_) {
        const int dx = scrollX_ - x, dy = scrollY_ - y;
        scrollX_ = x;
        scrollY_ = y;
        // Every child moves, hidden ones too, and the whole area is drawn
        // again.
        for (HWND child = GetWindow(handle_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
            RECT r;
            GetWindowRect(child, &r);
            MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT *>(&r), 2);
            SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
        }
        RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    }
    SetScrollPos(handle_, SB_HORZ, scrollX_, TRUE);
    SetScrollPos(handle_, SB_VERT, scrollY_, TRUE);
}

void TFormWindow::ScrollBar(int bar, WORD request)
{
    SCROLLINFO info = {sizeof info, SIF_ALL, 0, 0, 0, 0, 0};
    GetScrollInfo(handle_, bar, &info);
    const int line = Scaled(8);
    int to = info.nPos;
    switch (request) {
    case SB_LINEUP: to -= line; break;
    case SB_LINEDOWN: to += line; break;
    case SB_PAGEUP: to -= int(info.nPage); break;
    case SB_PAGEDOWN: to += int(info.nPage); break;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION: to = info.nTrackPos; break;
    case SB_TOP: to = info.nMin; break;
    case SB_BOTTOM: to = info.nMax; break;
    default: return;
    }
    if (bar == SB_HORZ)
        ScrollTo(to, scrollY_);
    else
        ScrollTo(scrollX_, to);
}

void TFormWindow::ScrollIntoView(HWND control)
{
    RECT r, client;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, handle_, reinterpret_cast<POINT *>(&r), 2);
    GetClientRect(handle_, &client);
    // Along one axis, from where the control lies in the view now: its far
    // end into view, then its near end, which wins where it does not fit.
    const auto along = [](int scrolled, LONG start, LONG end, LONG view) {
        const LONG by = std::max<LONG>(end - view, 0);
        return scrolled + by + std::min<LONG>(start - by, 0);
    };
    ScrollTo(along(scrollX_, r.left, r.right, client.right), along(scrollY_, r.top, r.bottom, client.bottom));
}

void TFormWindow::SetTabOrder(const std::vector<TControl *> &order)
{
    for (size_t i = 1; i < order.size(); ++i)
        SetWindowPos(order[i]->Handle(), order[i - 1]->Handle(), 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // A group box takes no focus, so its place in the order is free: at
    // the bottom it is drawn beneath the buttons it frames.
    for (TControl *control : order)
        if (dynamic_cast<TGroupBox *>(control))
            SetWindowPos(control->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TFormWindow::PlaceOnScreen()
{
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(handle_, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    RECT frame;
    GetWindowRect(handle_, &frame);
    const RECT &area = monitor.rcWork;
    const auto along = [](LONG start, LONG length, LONG areaStart, LONG areaLength) {
        if (length > areaLength)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    SetWindowPos(handle_, nullptr, along(frame.left, frame.right - frame.left, area.left, area.right - area.left),
                 along(frame.top, frame.bottom - frame.top, area.top, area.bottom - area.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace {

int CALLBACK NoteFace(const LOGFONTW *, const TEXTMETRICW *, DWORD, LPARAM found)
{
    *reinterpret_cast<bool *>(found) = true;
    return 0;
}

bool FaceInstalled(const wchar_t *face)
{
    LOGFONTW wanted = {};
    wanted.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
    bool found = false;
    const HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(dc, &wanted, NoteFace, LPARAM(&found), 0);
    ReleaseDC(nullptr, dc);
    return found;
}

bool IsDimmedField(TControl *control)
{
    if (auto *edit = dynamic_cast<TEdit *>(control))
        return edit->Dimmed();
    if (auto *spin = dynamic_cast<TSpinEdit *>(control))
        return spin->Dimmed();
    return false;
}

// A field's colours; a dimmed one's text in the grey of unavailable text.
LRESULT FieldColours(HDC dc, bool dimmed)
{
    SetTextColor(dc, GetSysColor(dimmed ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT));
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return LRESULT(GetSysColorBrush(COLOR_WINDOW));
}

} // namespace

HFONT TFormWindow::WindowFont(int pixelHeight, bool scalable)
{
    // The designed face; at a size it has no bitmap for, its TrueType
    // sibling, or a face of the same build that scales. Scaled for another
    // DPI than 96, every font takes the face that scales: the bitmap face
    // has a few sizes only, and the nearest would be too small or coarse.
    scalable = scalable || dpi_ != 96;
    HFONT &font = fonts_[{dpi_, pixelHeight, scalable}];
    if (font)
        return font;
    const wchar_t *face = L"MS Sans Serif";
    if (scalable)
        face = FaceInstalled(L"Microsoft Sans Serif") ? L"Microsoft Sans Serif" : L"Tahoma";
    font = CreateFontW(-Scaled(pixelHeight), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, face);
    return font;
}

LRESULT CALLBACK TFormWindow::WindowProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *form = dynamic_cast<TFormWindow *>(FromHandle(handle));
    switch (msg) {
    case WM_SETFONT:
        if (form)
            form->font_ = HFONT(wParam);
        return 0;
    case WM_GETFONT:
        return form ? LRESULT(form->font_) : 0;
    case WM_PRINTCLIENT: {
        // Themed controls draw their background from the window's.
        RECT client;
        GetClientRect(handle, &client);
        FillRect(HDC(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return 0;
    }
    case WM_CTLCOLOREDIT:
        if (IsDimmedField(FromHandle(reinterpret_cast<HWND>(lParam))))
            return FieldColours(HDC(wParam), true);
        break;
    case WM_CTLCOLORSTATIC:
        // A read-only field keeps a field's colours; Windows would give it
        // the window's face.
        if (TControl *control = FromHandle(reinterpret_cast<HWND>(lParam));
            (dynamic_cast<TEdit *>(control) || dynamic_cast<TSpinEdit *>(control)) && control->Enabled())
            return FieldColours(HDC(wParam), IsDimmedField(control));
        [[fallthrough]];
    case WM_CTLCOLORBTN:
        // Labels, check boxes and radio buttons on the window's own face.
        SetBkColor(HDC(wParam), GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
        if (lParam == 0 && HIWORD(wParam) == 1 && form) { // from the window's accelerator table
            form->RunCommandKey(LOWORD(wParam) - CommandKeyBase);
            return 0;
        }
        if (form && form->FindCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam)))
            return 0;
        if (TControl *control = FromHandle(reinterpret_cast<HWND>(lParam)))
            control->Command(HIWORD(wParam));
        return 0;
    case WM_NOTIFY: {
        auto *header = reinterpret_cast<NMHDR *>(lParam);
        if (TControl *control = FromHandle(header->hwndFrom))
            return control->Notify(header);
        return 0;
    }
    case WM_ACTIVATE:
        // Back to the control that had the focus when the window was left,
        // as dialogs do.
        if (!form)
            break;
        if (LOWORD(wParam) == WA_INACTIVE) {
            if (const HWND focus = GetFocus(); focus && IsChild(handle, focus))
                form->lastFocus_ = focus;
        } else if (const HWND focus = form->lastFocus_; focus && IsChild(handle, focus) && IsWindowEnabled(focus)) {
            ::SetFocus(focus);
            return 0;
        }
        break;
    case WM_SIZE:
        if (form && wParam != SIZE_MINIMIZED)
            form->UpdateScrollBars();
        break;
    case WM_DPICHANGED:
        if (form) {
            form->ChangeDpi(HIWORD(wParam), *reinterpret_cast<const RECT *>(lParam));
            return 0;
        }
        break;
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (form && !lParam) {
            form->ScrollBar(msg == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        if (form && (GetWindowLongW(handle, GWL_STYLE) & WS_VSCROLL)) {
            const int lines = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3;
            form->ScrollTo(form->scrollX_, form->scrollY_ - lines * form->Scaled(8));
            return 0;
        }
        break;
    case WM_SYSCOMMAND:
        // The main window is minimised as the application: into its
        // taskbar button.
        if ((wParam & 0xFFF0) == SC_MINIMIZE && GetWindow(handle, GW_OWNER) == ApplicationWindow()) {
            ShowWindow(ApplicationWindow(), SW_MINIMIZE);
            ShowWindow(handle, SW_HIDE);
            return 0;
        }
        break;
    case PostedWorkMessage:
        if (form)
            form->RunPostedWork();
        return 0;
    case FileChangedMessage:
        if (form && form->fileWatch_)
            TakeFileChange(*form->fileWatch_);
        // The list window follows the file too, also while a box holds the
        // window's own look back: it changes nothing and asks nothing.
        if (form && form->listWindow_)
            form->listWindow_->FileChanged();
        return 0;
    case ListClosedMessage:
        // Unless Ctrl+L has opened it again meanwhile.
        if (form && form->listWindow_ && !IsWindowVisible(form->listWindow_->Handle()))
            form->listWindow_.reset();
        return 0;
    case WM_ENABLE:
        if (wParam && form && form->fileWatch_)
            FileWatchWindowEnabled(*form->fileWatch_);
        break;
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_DESTROY:
        // Its list window goes with it.
        if (form)
            form->listWindow_.reset();
        if (handle == MainWindow)
            PostQuitMessage(0);
        break;
    }
    return DefWindowProcW(handle, msg, wParam, lParam);
}
