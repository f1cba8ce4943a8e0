#include "Controls.h"

#include "Cp1252.h"

#include <commctrl.h>
#include <initguid.h>
#include <oleacc.h>
#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <utility>

TUnattended Unattended;

namespace {

// The live controls: a window's user data leads to its control only when
// that control is one of these (other windows may use the field too).
std::unordered_set<const TControl *> &LiveControls()
{
    static std::unordered_set<const TControl *> live;
    return live;
}
const wchar_t *const FormClass = L"TForm1";

const wchar_t *Wide(const TText &text) { return reinterpret_cast<const wchar_t *>(text.c_str()); }

void InitControls()
{
    static const bool done = [] {
        INITCOMMONCONTROLSEX init = {sizeof init, ICC_STANDARD_CLASSES | ICC_UPDOWN_CLASS};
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

TFormWindow *FormOf(TControl *control)
{
    while (control && control->Parent())
        control = control->Parent();
    return dynamic_cast<TFormWindow *>(control);
}

// While a box is up it acts only on keys pressed while it is up: a key held
// since before it appeared would otherwise answer it with its repeats
// (Return presses the default button) or its release (a release of Space
// clicks the focused one), without the user having decided anything.
// Windows marks a key that was already down when its message was sent.
class TBoxKeys {
public:
    TBoxKeys() : outer_(std::exchange(pressed_, {})), hook_(SetWindowsHookExW(WH_GETMESSAGE, Filter, nullptr, GetCurrentThreadId())) {}
    ~TBoxKeys()
    {
        if (hook_)
            UnhookWindowsHookEx(hook_);
        pressed_ = std::move(outer_);
    }
    TBoxKeys(const TBoxKeys &) = delete;
    TBoxKeys &operator=(const TBoxKeys &) = delete;

private:
    static LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam)
    {
        auto *msg = reinterpret_cast<MSG *>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE) {
            const bool down = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
            const bool up = msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP;
            const bool seen = std::find(pressed_.begin(), pressed_.end(), msg->wParam) != pressed_.end();
            const bool wasDown = (msg->lParam & (1 << 30)) != 0;
            if (down && !wasDown && !seen)
                pressed_.push_back(msg->wParam);
            else if ((down || up) && !seen)
                msg->message = WM_NULL;
        }
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }

    static inline std::vector<WPARAM> pressed_;
    std::vector<WPARAM> outer_;
    HHOOK hook_;
};

HWND OwnerWindow(TControl *parent)
{
    TFormWindow *form = FormOf(parent);
    return form ? form->Handle() : nullptr;
}

// Faces that hold the control pictures, in the order they are tried:
// Windows' own symbol face, then faces other software installs. The first
// that holds every character of the text is taken.
const wchar_t *const PictureFaces[] = {L"Segoe UI Symbol", L"Arial Unicode MS", L"DejaVu Sans", L"FreeSans"};

// `base` in one of PictureFaces that holds all of `text`; null when none does.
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

// The character the user's locale writes between a number's whole and its
// fraction.
char16_t DecimalSeparator()
{
    wchar_t separator[4] = {};
    return GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) == 2 ? char16_t(separator[0])
                                                                                          : u'.';
}

} // namespace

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

void ShowErrorBox(TControl *parent, const std::exception &error)
{
    const TText message = WithFullStop(FromUtf8(error.what()));
    if (Unattended.reportError) {
        Unattended.reportError(message);
        return;
    }
    TBoxKeys keys;
    MessageBoxW(OwnerWindow(parent), Wide(message), Wide(ApplicationTitleText()), MB_OK | MB_ICONSTOP);
}

// ---- the question ----

namespace {

enum { QuestionIcon = 1000, QuestionText = 1001 };

// A dialog template in memory: the question box needs German buttons,
// which the system's own message box cannot be given.
class TDialogTemplate {
public:
    TDialogTemplate(DWORD style, short cx, short cy, const wchar_t *font, WORD points)
    {
        Align(4);
        DLGTEMPLATE t = {};
        t.style = style | DS_SETFONT;
        t.cx = cx;
        t.cy = cy;
        countAt_ = Put(&t, sizeof t) + offsetof(DLGTEMPLATE, cdit);
        Word(0); // no menu
        Word(0); // the standard dialog class
        Word(0); // the title is set when it opens
        Word(points);
        String(font);
    }

    void Add(WORD id, WORD cls, const wchar_t *text, DWORD style, short x, short y, short cx, short cy)
    {
        Align(4);
        DLGITEMTEMPLATE item = {};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = id;
        Put(&item, sizeof item);
        Word(0xFFFF);
        Word(cls);
        String(text);
        Word(0); // no creation data
        WORD count;
        std::memcpy(&count, bytes_.data() + countAt_, sizeof count);
        ++count;
        std::memcpy(bytes_.data() + countAt_, &count, sizeof count);
    }

    const DLGTEMPLATE *Get() const { return reinterpret_cast<const DLGTEMPLATE *>(bytes_.data()); }

private:
    size_t Put(const void *data, size_t n)
    {
        const size_t at = bytes_.size();
        bytes_.resize(at + n);
        std::memcpy(bytes_.data() + at, data, n);
        return at;
    }
    void Word(WORD w) { Put(&w, sizeof w); }
    void String(const wchar_t *s) { Put(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    void Align(size_t n)
    {
        while (bytes_.size() % n)
            bytes_.push_back(0);
    }

    std::vector<char> bytes_;
    size_t countAt_ = 0;
};

struct TQuestion {
    const TText *caption;
    const TText *question;
};

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG: {
        const auto *q = reinterpret_cast<const TQuestion *>(lParam);
        SetWindowTextW(dialog, Wide(*q->caption));
        SetDlgItemTextW(dialog, QuestionText, Wide(*q->question));
        SendDlgItemMessageW(dialog, QuestionIcon, STM_SETICON, WPARAM(LoadIconW(nullptr, IDI_QUESTION)), 0);
        MessageBeep(MB_ICONQUESTION);
        SendMessageW(dialog, DM_SETDEFID, IDYES, 0);
        SetFocus(GetDlgItem(dialog, IDYES));
        return FALSE; // the focus is set
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDYES:
            EndDialog(dialog, IDYES);
            return TRUE;
        case IDNO:
        case IDCANCEL: // Escape and the close box mean No
            EndDialog(dialog, IDNO);
            return TRUE;
        }
        break;
    }
    return FALSE;
}

} // namespace

bool AskYesNo(TControl *parent, const TText &caption, const TText &question)
{
    if (Unattended.answerQuestion)
        return Unattended.answerQuestion(question);
    TDialogTemplate box(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, 250, 66,
                        L"MS Shell Dlg", 8);
    box.Add(QuestionIcon, 0x0082, L"", SS_ICON, 10, 10, 21, 20);
    box.Add(QuestionText, 0x0082, L"", SS_LEFT | SS_NOPREFIX, 40, 14, 200, 20);
    box.Add(IDYES, 0x0080, L"&Ja", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 72, 42, 50, 14);
    box.Add(IDNO, 0x0080, L"&Nein", BS_PUSHBUTTON | WS_TABSTOP, 128, 42, 50, 14);
    TQuestion q = {&caption, &question};
    TBoxKeys keys;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), box.Get(), OwnerWindow(parent), QuestionProc,
                                   LPARAM(&q)) == IDYES;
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
    font_ = shownFont_ = font;
    SendMessageW(handle_, WM_SETFONT, WPARAM(font), TRUE);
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
    Annotate(handle_, PROPID_ACC_DESCRIPTION, description);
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
    // Measured on a memory device context of the program's own: asking for
    // the control's would cost a round trip to the window system each time.
    static const HDC dc = CreateCompatibleDC(nullptr);
    const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(handle_, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, Wide(caption), int(caption.size()), &size);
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
    SetWindowTextW(handle_, Wide(caption));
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
    Create(L"BUTTON", BS_RADIOBUTTON | WS_TABSTOP);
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

TGroupBox::TGroupBox(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"BUTTON", BS_GROUPBOX, WS_EX_TRANSPARENT);
}

void TGroupBox::SetCaption(const TText &caption) { SetWindowTextW(handle_, Wide(caption)); }

// ---- the name fields ----

TEdit::TEdit(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    Subclass();
}

void TEdit::SetText(const TText &text)
{
    if (Text() == text)
        return;
    admitting_ = true;
    SetWindowTextW(handle_, Wide(text));
    admitting_ = false;
    before_ = text;
    FitFontTo(text);
}

void TEdit::Command(WORD code)
{
    if (admitting_)
        return;
    if (code == EN_UPDATE)
        Admit();
    else if (code == EN_CHANGE) // what came in: the gate may have turned a tab into its picture
        FitFontTo(Text());
}

void TEdit::Admit()
{
    const TText now = Text();
    if (now == before_)
        return;
    if (ReadOnly()) { // nothing gets in; the field puts the text back
        admitting_ = true;
        SetWindowTextW(handle_, Wide(before_));
        admitting_ = false;
        return;
    }
    // What lies between the common start and the common end is new.
    const size_t shorter = std::min(now.size(), before_.size());
    size_t head = 0;
    while (head < shorter && now[head] == before_[head])
        ++head;
    size_t tail = 0;
    while (tail < shorter - head && now[now.size() - 1 - tail] == before_[before_.size() - 1 - tail])
        ++tail;
    const TText inserted = now.substr(head, now.size() - head - tail);
    bool dropped = false;
    const TText kept =
        WithControlPictures(StorableLine(inserted, std::max(0, maxLength_ - int(head + tail)), &dropped));
    before_ = now;
    if (kept == inserted)
        return;
    if (dropped)
        MessageBeep(MB_OK);
    before_ = now.substr(0, head) + kept + now.substr(now.size() - tail);
    admitting_ = true;
    SetWindowTextW(handle_, Wide(before_));
    admitting_ = false;
    SendMessageW(handle_, EM_SETSEL, head + kept.size(), head + kept.size());
}

void TEdit::SetReadOnly(bool readOnly)
{
    if (ReadOnly() != readOnly)
        SendMessageW(handle_, EM_SETREADONLY, readOnly, 0);
}

bool TEdit::ReadOnly() const { return (GetWindowLongW(handle_, GWL_STYLE) & ES_READONLY) != 0; }

void TEdit::SetMaxLength(int length)
{
    maxLength_ = length;
    SendMessageW(handle_, EM_LIMITTEXT, WPARAM(length), 0);
}

void TEdit::Insert(const TText &text)
{
    DWORD start = 0, end = 0;
    SendMessageW(handle_, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    const int kept = int(Text().size()) - int(end - start);
    bool dropped = false;
    const TText line = WithControlPictures(StorableLine(text, std::max(0, maxLength_ - kept), &dropped));
    if (dropped)
        MessageBeep(MB_OK);
    if (!line.empty())
        SendMessageW(handle_, EM_REPLACESEL, TRUE, LPARAM(line.c_str()));
}

bool TEdit::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    switch (msg) {
    case WM_CHAR: {
        const auto c = char16_t(wParam);
        if (c < 0x20 || ReadOnly())
            return false; // editing keys; a read-only field refuses text itself
        if ((c >= 0xD800 && c < 0xE000) || !IsAnsiChar(c)) {
            MessageBeep(MB_OK);
            result = 0;
            return true;
        }
        return false;
    }
    case WM_PASTE: {
        result = 0;
        if (ReadOnly() || !IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(handle_))
            return true;
        TText text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
            if (const auto *chars = static_cast<const char16_t *>(GlobalLock(data))) {
                text = chars;
                GlobalUnlock(data);
            }
        CloseClipboard();
        Insert(text);
        return true;
    }
    case WM_SETTEXT: {
        if (admitting_)
            return false;
        // Text set from outside (a screen reader, another program) passes
        // the gate as a paste does.
        result = FALSE;
        if (ReadOnly())
            return true;
        const auto *chars = reinterpret_cast<const char16_t *>(lParam);
        bool dropped = false;
        const TText line = WithControlPictures(StorableLine(chars ? chars : u"", maxLength_, &dropped));
        if (dropped)
            MessageBeep(MB_OK);
        result = CallOriginal(msg, wParam, LPARAM(line.c_str()));
        return true;
    }
    }
    return false;
}

// ---- the spin field ----

namespace {

constexpr int ArrowsWidth = 17;

} // namespace

TSpinEdit::TSpinEdit(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    Subclass();
    arrows_ = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_NOTHOUSANDS, 0, 0, 0, 0,
                              parent ? parent->Handle() : nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    Own(arrows_);
    arrowsOriginal_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(arrows_, GWLP_WNDPROC, LONG_PTR(ArrowsProc)));
    // Up counts up; the arrows keep no value of their own, the text does.
    SendMessageW(arrows_, UDM_SETRANGE32, 0, 100);
    SetValue(18);
}

void TSpinEdit::SetBounds(int left, int top, int width, int height)
{
    TControl::SetBounds(left, top, width - ArrowsWidth, height);
    SetWindowPos(arrows_, nullptr, left + width - ArrowsWidth, top, ArrowsWidth, height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

TSpinEdit::~TSpinEdit()
{
    if (arrows_ && IsWindow(arrows_)) {
        KillTimer(arrows_, RepeatTimer);
        SetWindowLongPtrW(arrows_, GWLP_WNDPROC, LONG_PTR(arrowsOriginal_));
        Disown(arrows_);
        DestroyWindow(arrows_);
    }
}

int TSpinEdit::Value() const
{
    int v = 0;
    return ParseInteger(Text(), v) ? v : 0;
}

void TSpinEdit::SetValue(int value) { SetText(Number(std::clamp(value, MinValue, MaxValue))); }

void TSpinEdit::SetText(const TText &text)
{
    if (Text() != text)
        SetWindowTextW(handle_, Wide(text));
}

void TSpinEdit::SetReadOnly(bool readOnly)
{
    if (ReadOnly() != readOnly)
        SendMessageW(handle_, EM_SETREADONLY, readOnly, 0);
}

bool TSpinEdit::ReadOnly() const { return (GetWindowLongW(handle_, GWL_STYLE) & ES_READONLY) != 0; }

void TSpinEdit::SetMaxLength(int length)
{
    maxLength_ = length;
    SendMessageW(handle_, EM_LIMITTEXT, WPARAM(length), 0);
}

void TSpinEdit::StepBy(int steps)
{
    if (ReadOnly()) {
        MessageBeep(MB_OK);
        return;
    }
    SetValue(int(std::clamp<long long>((long long)Value() + steps, MinValue, MaxValue)));
    SendMessageW(handle_, EM_SETSEL, 0, -1);
}

void TSpinEdit::Command(WORD code)
{
    // Leaving the field pulls a typed number into range.
    int v = 0;
    if (code == EN_KILLFOCUS && ParseInteger(Text(), v) && (v < MinValue || v > MaxValue))
        SetValue(v);
}

LRESULT TSpinEdit::Notify(NMHDR *header)
{
    if (header->hwndFrom == arrows_ && header->code == UDN_DELTAPOS) {
        // While an arrow is held, the steps come from our own timer; the
        // arrows' own (the wheel over them) step at once.
        if (!held_)
            StepBy(reinterpret_cast<NMUPDOWN *>(header)->iDelta > 0 ? 1 : -1);
        return 1; // the arrows' own position stays
    }
    return 0;
}

LRESULT CALLBACK TSpinEdit::ArrowsProc(HWND handle, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto *spin = dynamic_cast<TSpinEdit *>(FromHandle(handle));
    if (!spin || !spin->arrowsOriginal_)
        return DefWindowProcW(handle, msg, wParam, lParam);
    const WNDPROC original = spin->arrowsOriginal_;
    RECT client;
    GetClientRect(handle, &client);
    const int half = client.bottom / 2;
    const auto over = [&](LPARAM at) {
        const int x = GET_X_LPARAM(at), y = GET_Y_LPARAM(at);
        return x >= 0 && x < client.right && (spin->held_ > 0 ? y >= 0 && y < half : y >= half && y < client.bottom);
    };
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        spin->held_ = GET_Y_LPARAM(lParam) < half ? 1 : -1;
        spin->overHeld_ = true;
        const LRESULT result = CallWindowProcW(original, handle, msg, wParam, lParam); // the pressed look
        spin->StepBy(spin->held_);
        SetTimer(handle, RepeatTimer, FirstRepeatMs, nullptr);
        return result;
    }
    case WM_MOUSEMOVE:
        if (spin->held_)
            spin->overHeld_ = over(lParam);
        break;
    case WM_TIMER:
        if (wParam != RepeatTimer)
            break;
        if (spin->held_ && spin->overHeld_)
            spin->StepBy(spin->held_);
        if (spin->held_)
            SetTimer(handle, RepeatTimer, RepeatMs, nullptr);
        else
            KillTimer(handle, RepeatTimer);
        return 0;
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED:
    case WM_CANCELMODE:
        spin->held_ = 0;
        KillTimer(handle, RepeatTimer);
        break;
    }
    return CallWindowProcW(original, handle, msg, wParam, lParam);
}

bool TSpinEdit::OnMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT &result)
{
    if (msg == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        StepBy(wParam == VK_UP ? 1 : -1);
        result = 0;
        return true;
    }
    if (msg == WM_CHAR) {
        const auto c = char16_t(wParam);
        if (c == u'\r' ||
            !(c < 0x20 || c == 0x7F || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == DecimalSeparator())) {
            MessageBeep(MB_OK);
            result = 0;
            return true;
        }
    }
    return false;
}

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

// ---- the application's window ----

namespace {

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
    SendMessageW(handle_, WM_SETFONT, WPARAM(WindowFont(11)), FALSE);
}

TFormWindow::~TFormWindow()
{
    if (handle_ == MainWindow)
        MainWindow = nullptr;
    // The controls are destroyed with the window; their objects are the
    // form's members and go with it.
    for (HFONT font : fonts_)
        DeleteObject(font);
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
    constexpr LONG Margin = 8;
    for (int pass = 0; pass < 2; ++pass) { // a bar that appears narrows the other way too
        RECT client;
        GetClientRect(handle_, &client);
        SCROLLINFO info = {sizeof info, SIF_RANGE | SIF_PAGE, 0, 0, 0, 0, 0};
        info.nMax = right + Margin - 1;
        info.nPage = UINT(client.right);
        SetScrollInfo(handle_, SB_HORZ, &info, TRUE);
        info.nMax = bottom + Margin - 1;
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
    constexpr int Line = 8;
    int to = info.nPos;
    switch (request) {
    case SB_LINEUP: to -= Line; break;
    case SB_LINEDOWN: to += Line; break;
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

} // namespace

HFONT TFormWindow::WindowFont(int pixelHeight, bool scalable)
{
    // The designed face; at a size it has no bitmap for, its TrueType
    // sibling, or a face of the same build that scales.
    const wchar_t *face = L"MS Sans Serif";
    if (scalable)
        face = FaceInstalled(L"Microsoft Sans Serif") ? L"Microsoft Sans Serif" : L"Tahoma";
    const HFONT font = CreateFontW(-pixelHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                   DEFAULT_PITCH | FF_SWISS, face);
    fonts_.push_back(font);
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
    case WM_CTLCOLORSTATIC:
        // A read-only field keeps a field's colours; Windows would give it
        // the window's face.
        if (TControl *control = FromHandle(reinterpret_cast<HWND>(lParam));
            (dynamic_cast<TEdit *>(control) || dynamic_cast<TSpinEdit *>(control)) && control->Enabled()) {
            SetTextColor(HDC(wParam), GetSysColor(COLOR_WINDOWTEXT));
            SetBkColor(HDC(wParam), GetSysColor(COLOR_WINDOW));
            return LRESULT(GetSysColorBrush(COLOR_WINDOW));
        }
        [[fallthrough]];
    case WM_CTLCOLORBTN:
        // Labels, check boxes and radio buttons on the window's own face.
        SetBkColor(HDC(wParam), GetSysColor(COLOR_BTNFACE));
        return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
    case WM_COMMAND:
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
    case WM_HSCROLL:
    case WM_VSCROLL:
        if (form && !lParam) {
            form->ScrollBar(msg == WM_HSCROLL ? SB_HORZ : SB_VERT, LOWORD(wParam));
            return 0;
        }
        break;
    case WM_MOUSEWHEEL:
        if (form && (GetWindowLongW(handle, GWL_STYLE) & WS_VSCROLL)) {
            form->ScrollTo(form->scrollX_, form->scrollY_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3 * 8);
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
    case WM_CLOSE:
        DestroyWindow(handle);
        return 0;
    case WM_DESTROY:
        if (handle == MainWindow)
            PostQuitMessage(0);
        break;
    }
    return DefWindowProcW(handle, msg, wParam, lParam);
}
