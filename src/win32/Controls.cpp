// What every Windows control shares (its handle, focus, font, screen
// reader names) and the simple kinds.
#include "Controls.h"
#include "ControlsInternal.h"

#include "Cp1252.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace {

// The live controls: a window's user data leads to its control only when
// that control is one of these (other windows may use the field too).
std::unordered_set<const TControl *> &LiveControls()
{
    static std::unordered_set<const TControl *> live;
    return live;
}

void InitControls()
{
    static const bool done = [] {
        INITCOMMONCONTROLSEX init = {sizeof init, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS | ICC_BAR_CLASSES};
        InitCommonControlsEx(&init);
        return true;
    }();
    (void)done;
}

// Windows' service for a control's accessible name and description; none
// where COM is not set up, and then the names stay ours alone.
IAccPropServices *AccessibilityService()
{
    static IAccPropServices *service = [] {
        IAccPropServices *s = nullptr;
        if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                    reinterpret_cast<void **>(&s))))
            return static_cast<IAccPropServices *>(nullptr);
        return s;
    }();
    return service;
}

void Annotate(HWND handle, const MSAAPROPID &property, const TText &text)
{
    if (IAccPropServices *service = AccessibilityService())
        service->SetHwndPropStr(handle, OBJID_CLIENT, CHILDID_SELF, property, Wide(text));
}
} // namespace

// Faces that hold the control pictures, in the order they are tried:
// Windows' own symbol face, then faces other software installs. The first
// that holds every character of the text is taken.
static const wchar_t *const PictureFaces[] = {L"Segoe UI Symbol", L"Arial Unicode MS", L"DejaVu Sans", L"FreeSans"};

HFONT PictureFont(HFONT base, const TText &text)
{
    static std::map<std::pair<HFONT, int>, HFONT> made; // kept for the program's life, as the window's fonts are
    static const HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW look = {};
    if (!base || !GetObjectW(base, sizeof look, &look))
        return nullptr;
    for (int i = 0; i < int(std::size(PictureFaces)); ++i) {
        HFONT &font = made[{base, i}];
        if (!font) {
            LOGFONTW face = look;
            wcsncpy(face.lfFaceName, PictureFaces[i], LF_FACESIZE - 1);
            face.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
            font = CreateFontIndirectW(&face);
        }
        const HGDIOBJ old = SelectObject(dc, font);
        wchar_t chosen[LF_FACESIZE] = {};
        GetTextFaceW(dc, LF_FACESIZE, chosen);
        std::vector<WORD> glyphs(text.size());
        const bool holds = _wcsicmp(chosen, PictureFaces[i]) == 0 &&
                           GetGlyphIndicesW(dc, Wide(text), int(text.size()), glyphs.data(),
                                            GGI_MARK_NONEXISTING_GLYPHS) == DWORD(text.size()) &&
                           std::find(glyphs.begin(), glyphs.end(), WORD(0xFFFF)) == glyphs.end();
        SelectObject(dc, old);
        if (holds)
            return font;
    }
    return nullptr;
}

TText WindowText(HWND handle)
{
    const int length = GetWindowTextLengthW(handle);
    TText text(size_t(length) + 1, u'\0');
    const int got = GetWindowTextW(handle, reinterpret_cast<wchar_t *>(text.data()), length + 1);
    text.resize(size_t(std::max(got, 0)));
    return text;
}

void RunHandler(TControl *source, const TNotifyEvent &handler) noexcept
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception &error) {
        ShowErrorBox(source, error);
    } catch (...) {
        ShowErrorBox(source, std::runtime_error("Unbekannter Fehler"));
    }
}

// ---- TControl ----

TControl::TControl(const TText &name, TControl *parent) : name_(name), parent_(parent)
{
    InitControls();
    if (parent)
        parent->children_.push_back(this);
}

TControl::~TControl()
{
    for (auto child = children_.rbegin(); child != children_.rend(); ++child)
        delete *child;
    LiveControls().erase(this);
    if (handle_ && IsWindow(handle_)) {
        Disown(handle_);
        DestroyWindow(handle_);
    }
}

TControl *TControl::FromHandle(HWND handle)
{
    // The user data is read in-process, without a round trip to the window
    // system, which matters for every message.
    if (!handle)
        return nullptr;
    auto *control = reinterpret_cast<TControl *>(GetWindowLongPtrW(handle, GWLP_USERDATA));
    return control && LiveControls().count(control) ? control : nullptr;
}

void TControl::Own(HWND handle)
{
    LiveControls().insert(this);
    SetWindowLongPtrW(handle, GWLP_USERDATA, LONG_PTR(this));
}

void TControl::Disown(HWND handle)
{
    if (GetWindowLongPtrW(handle, GWLP_USERDATA) == LONG_PTR(this))
        SetWindowLongPtrW(handle, GWLP_USERDATA, 0);
}

void TControl::Create(const wchar_t *cls, DWORD style, DWORD exStyle)
{
    static int nextId = 100; // clear of IDOK, IDCANCEL and the other dialog commands
    const HWND parent = parent_ ? parent_->Handle() : nullptr;
    handle_ = CreateWindowExW(exStyle, cls, L"", style | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, parent,
                              reinterpret_cast<HMENU>(INT_PTR(nextId++)), GetModuleHandleW(nullptr), nullptr);
    if (!handle_)
        throw std::runtime_error("CreateWindowEx " + std::to_string(GetLastError()));
    Own(handle_);
    if (parent) {
        font_ = shownFont_ = HFONT(SendMessageW(parent, WM_GETFONT, 0, 0));
        SendMessageW(handle_, WM_SETFONT, WPARAM(font_), FALSE);
    }
}

void TControl::Subclass()
{
    original_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(handle_, GWLP_WNDPROC, LONG_PTR(ControlProc)));
}

LRESULT CALLBACK TControl::ControlProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    TControl *control = FromHandle(handle);
    if (!control || !control->original_) // its object is gone: the window is being destroyed
        return DefWindowProcW(handle, msg, wParam, lParam);
    LRESULT result = 0;
    if (control->OnMessage(msg, wParam, lParam, result))
        return result;
    return CallWindowProcW(control->original_, handle, msg, wParam, lParam);
}

bool TControl::OnMessage(UINT, WPARAM, LPARAM, LRESULT &) { return false; }

LRESULT TControl::CallOriginal(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return CallWindowProcW(original_, handle_, msg, wParam, lParam);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TControl::Bounds() const
{
    RECT r;
    GetWindowRect(handle_, &r);
    if (parent_)
        MapWindowPoints(HWND_DESKTOP, parent_->Handle(), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

void TControl::SetEnabled(bool enabled)
{
    if (Enabled() == enabled)
        return;
    // Windows would leave the focus on the disabled control, where no key
    // reaches anything; the window we mirror leaves it nowhere.
    if (!enabled && Focused())
        if (TFormWindow *form = FormOf(this))
            ::SetFocus(form->Handle());
    EnableWindow(handle_, enabled);
}

bool TControl::Enabled() const { return IsWindowEnabled(handle_); }

void TControl::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOW : SW_HIDE); }

bool TControl::Visible() const { return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }

void TControl::SetFocus()
{
    ::SetFocus(handle_);
    // Also where the window puts the focus when it is next activated: the
    // window may not be shown yet.
    if (TFormWindow *form = FormOf(this); form && form != this)
        form->lastFocus_ = handle_;
}

bool TControl::Focused() const { return GetFocus() == handle_; }

void TControl::SetFont(HFONT font)
{
    font_ = font;
    shownFont_ = nullptr;
    FitFontTo(WindowText(handle_));
}

void TControl::FitFontTo(const TText &text)
{
    HFONT wanted = font_;
    if (HasControlPictures(text))
        if (const HFONT pictures = PictureFont(font_, text))
            wanted = pictures;
    if (wanted == shownFont_)
        return;
    shownFont_ = wanted;
    SendMessageW(handle_, WM_SETFONT, WPARAM(wanted), TRUE);
}

void TControl::SetAccessibleName(const TText &name)
{
    accessibleName_ = name;
    Annotate(handle_, PROPID_ACC_NAME, name);
}

void TControl::SetAccessibleDescription(const TText &description)
{
    accessibleDescription_ = description;
    Annotate(handle_, PROPID_ACC_DESCRIPTION, SpokenDescription());
}

TText TControl::SpokenDescription() const
{
    return spokenPlace_.empty() ? accessibleDescription_ : accessibleDescription_ + u"; " + spokenPlace_;
}

void TControl::SetSpokenPlace(const TText &place)
{
    if (spokenPlace_ == place)
        return;
    spokenPlace_ = place;
    Annotate(handle_, PROPID_ACC_DESCRIPTION, SpokenDescription());
}

void SetSpokenPlace(TControl *control, const TText &place)
{
    TFormWindow *form = FormOf(control);
    if (!form)
        return;
    EnumChildWindows(
        form->Handle(),
        [](HWND child, LPARAM p) -> BOOL {
            TControl *c = TControl::FromHandle(child);
            if (dynamic_cast<TEdit *>(c) || dynamic_cast<TSpinEdit *>(c))
                c->SetSpokenPlace(*reinterpret_cast<const TText *>(p));
            return TRUE;
        },
        LPARAM(&place));
}

void TControl::SetAccessibleRole(TSpokenRole role)
{
    accessibleRole_ = role;
    if (role != TSpokenRole::StatusLine)
        return;
    if (IAccPropServices *service = AccessibilityService()) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = ROLE_SYSTEM_STATUSBAR;
        service->SetHwndProp(handle_, OBJID_CLIENT, CHILDID_SELF, PROPID_ACC_ROLE, value);
    }
}

void TControl::Command(WORD) {}

LRESULT TControl::Notify(NMHDR *) { return 0; }

// ---- labels and buttons ----

TLabel::TLabel(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"STATIC", SS_LEFT | SS_NOPREFIX);
}

void TLabel::SetCaption(const TText &caption)
{
    if (caption == caption_ && WindowText(handle_) == caption)
        return;
    caption_ = caption;
    FitFontTo(caption);
    Fit();
    SetWindowTextW(handle_, Wide(caption));
}

void TLabel::SetFont(HFONT font)
{
    TControl::SetFont(font);
    Fit();
}

void TLabel::Fit()
{
    // Measured on a memory device context of the program's own: asking for
    // the control's would cost a round trip to the window system each time.
    static const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(handle_, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, Wide(caption_), int(caption_.size()), &size);
    TEXTMETRICW metrics = {};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    // The new size first, then the text: a label draws its new text at
    // once, clipped to the size it has then, and a wider size afterwards
    // would repaint only the strip it adds. Moving a window is a round trip
    // to the window system, and a text of the same width (a position's next
    // number) needs none.
    RECT now = {};
    GetClientRect(handle_, &now);
    if (now.right != std::max<LONG>(size.cx, 1) || now.bottom != metrics.tmHeight)
        SetWindowPos(handle_, nullptr, 0, 0, std::max<LONG>(size.cx, 1), metrics.tmHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

TButton::TButton(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP);
    Subclass();
}

void TButton::Click()
{
    if (OnClick)
        OnClick();
}

void TButton::SetCaption(const TText &caption) { SetWindowTextW(handle_, Wide(caption)); }

void TButton::Command(WORD code)
{
    if (code == BN_CLICKED)
        RunHandler(this, OnClick);
}

bool TButton::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    // Its tooltip learns of the mouse from here (TFormWindow::SetSpoken).
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST)
        if (const TFormWindow *form = FormOf(this))
            form->RelayToToolTip(handle_, msg, wParam, lParam);
    // A held Space presses the button once and clicks on its release; its
    // repeats must not press it again after a box took the focus away.
    if (msg == WM_KEYDOWN && wParam == VK_SPACE && (lParam & (1 << 30))) {
        result = 0;
        return true;
    }
    return false;
}

TCheckBox::TCheckBox(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP);
}

void TCheckBox::SetChecked(bool checked)
{
    if (Checked() == checked)
        return;
    SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (OnClick)
        OnClick();
}

bool TCheckBox::Checked() const { return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TCheckBox::SetCaption(const TText &caption) { SetWindowTextW(handle_, Wide(caption)); }

void TCheckBox::Command(WORD code)
{
    if (code == BN_CLICKED)
        RunHandler(this, OnClick);
}

TRadioButton::TRadioButton(const TText &name, TControl *parent) : TControl(name, parent)
{
    // Not an automatic radio button: a check set from code must not
    // depend on the dialog manager's idea of the group.
    Create(L"BUTTON", BS_RADIOBUTTON | WS_TABSTOP);
    Subclass();
}

void TRadioButton::SetChecked(bool checked)
{
    if (Checked() != checked)
        SendMessageW(handle_, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (!checked || !parent_)
        return;
    for (TControl *sibling : parent_->Children())
        if (auto *radio = dynamic_cast<TRadioButton *>(sibling); radio && radio != this && radio->Checked())
            SendMessageW(radio->Handle(), BM_SETCHECK, BST_UNCHECKED, 0);
}

bool TRadioButton::Checked() const { return SendMessageW(handle_, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void TRadioButton::SetCaption(const TText &caption) { SetWindowTextW(handle_, Wide(caption)); }

void TRadioButton::Command(WORD code)
{
    if (code == BN_CLICKED && Enabled())
        SetChecked(true);
}

namespace {

bool IsArrow(WPARAM key) { return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT; }

} // namespace

bool TRadioButton::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    // The dialog keys ask first, with the key's message: taking the
    // arrows here keeps them from only moving the focus. Asked without a
    // message (where Tab may go), the button answers as it always does.
    const auto *asking = reinterpret_cast<const MSG *>(lParam);
    if (msg == WM_GETDLGCODE && asking && asking->message == WM_KEYDOWN && IsArrow(asking->wParam)) {
        result = CallOriginal(msg, wParam, lParam) | DLGC_WANTARROWS;
        return true;
    }
    if (msg != WM_KEYDOWN || !IsArrow(wParam))
        return false;
    // A click as the mouse makes it, so the selection takes the same way
    // to the window's handler. Disabled buttons (read-only fields) are
    // passed over; with none left nothing changes. A held arrow goes on
    // round the group, as on Windows.
    if (TRadioButton *next = Neighbour(wParam == VK_UP || wParam == VK_LEFT ? -1 : 1)) {
        next->SetFocus();
        SendMessageW(next->Handle(), BM_CLICK, 0, 0);
    }
    result = 0;
    return true;
}

TRadioButton *TRadioButton::Neighbour(int step) const
{
    if (!parent_)
        return nullptr;
    std::vector<TRadioButton *> group;
    for (TControl *sibling : parent_->Children())
        if (auto *radio = dynamic_cast<TRadioButton *>(sibling))
            group.push_back(radio);
    const auto at = std::find(group.begin(), group.end(), this);
    const int n = int(group.size()), here = int(at - group.begin());
    for (int i = 1; i < n; ++i) {
        TRadioButton *radio = group[size_t(((here + step * i) % n + n) % n)];
        if (radio->Enabled() && radio->Visible())
            return radio;
    }
    return nullptr;
}

TGroupBox::TGroupBox(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"BUTTON", BS_GROUPBOX, WS_EX_TRANSPARENT);
}

void TGroupBox::SetCaption(const TText &caption) { SetWindowTextW(handle_, Wide(caption)); }

// ---- the memo ----

TMemo::TMemo(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL, WS_EX_CLIENTEDGE);
}

void TMemo::Show()
{
    TText text;
    for (char16_t c : Lines.Text()) {
        if (c == u'\n')
            text += u'\r';
        text += c;
    }
    SetWindowTextW(handle_, Wide(text));
    SetVisible(true);
}
