// The boxes that interrupt the window, apart from it: each must answer only
// to keys pressed while it is up, and tests may take its place.
#include "ControlsInternal.h"

#include "Cp1252.h"
#include "PersonRecord.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

TUnattended Unattended;

void RefusalBeep()
{
    if (Unattended.beep)
        Unattended.beep();
    else
        MessageBeep(MB_OK);
}

namespace {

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

} // namespace

void ShowErrorBox(TControl *parent, const std::exception &error)
{
    const TText message = WithFullStop(FromUtf8(ErrorBoxText(error)));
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

// ---- the choice ----

namespace {

enum { ChoiceIcon = 1100, ChoiceText = 1101, FirstChoice = 1200 };

struct TChoice {
    const TText *text;
    size_t count;
};

INT_PTR CALLBACK ChoiceProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_INITDIALOG: {
        const auto *c = reinterpret_cast<const TChoice *>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(c->count));
        SetWindowTextW(dialog, Wide(ApplicationTitleText()));
        SetDlgItemTextW(dialog, ChoiceText, Wide(*c->text));
        SendDlgItemMessageW(dialog, ChoiceIcon, STM_SETICON, WPARAM(LoadIconW(nullptr, IDI_WARNING)), 0);
        MessageBeep(MB_ICONWARNING);
        SendMessageW(dialog, DM_SETDEFID, FirstChoice, 0);
        SetFocus(GetDlgItem(dialog, FirstChoice));
        return FALSE; // the focus is set
    }
    case WM_COMMAND: {
        const WORD id = LOWORD(wParam);
        const auto count = size_t(GetWindowLongPtrW(dialog, DWLP_USER));
        if (id == IDCANCEL) { // Escape and the close box take the first
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (id >= FirstChoice && id < FirstChoice + count) {
            EndDialog(dialog, id - FirstChoice);
            return TRUE;
        }
        break;
    }
    }
    return FALSE;
}

// A rough width in dialog units of `text` in the dialog's font, generous
// so that nothing is cut: about four units a character.
short TextUnits(const TText &text) { return short(std::min<size_t>(text.size(), 200) * 4 + 4); }

// Lines the text takes at `width` units, each paragraph wrapped.
short TextLines(const TText &text, short width)
{
    short lines = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == TText::npos)
            end = text.size();
        lines = short(lines + std::max(1, (TextUnits(text.substr(start, end - start)) + width - 1) / width));
        start = end + 1;
    }
    return lines;
}

} // namespace

int AskChoice(TControl *parent, const TText &text, const std::vector<TText> &choices)
{
    if (Unattended.answerChoice)
        return Unattended.answerChoice(text, choices);
    if (Unattended.reportError) {
        Unattended.reportError(text);
        return 0;
    }
    std::vector<short> widths;
    short buttons = 0;
    for (const TText &choice : choices) {
        widths.push_back(std::max<short>(50, short(TextUnits(choice) + 8)));
        buttons = short(buttons + widths.back() + 6);
    }
    const short textWidth = 260;
    const short textHeight = short(TextLines(text, textWidth) * 9);
    const short width = std::max<short>(short(40 + textWidth + 10), short(buttons + 14));
    const short buttonsTop = short(std::max<short>(14 + textHeight, 40) + 10);
    TDialogTemplate box(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER, width,
                        short(buttonsTop + 22), L"MS Shell Dlg", 8);
    box.Add(ChoiceIcon, 0x0082, L"", SS_ICON, 10, 10, 21, 20);
    box.Add(ChoiceText, 0x0082, L"", SS_LEFT | SS_NOPREFIX, 40, 10, textWidth, textHeight);
    short x = short(width - buttons - 4);
    for (size_t i = 0; i < choices.size(); ++i) {
        const DWORD style = (i == 0 ? BS_DEFPUSHBUTTON | WS_GROUP : BS_PUSHBUTTON) | WS_TABSTOP;
        box.Add(WORD(FirstChoice + i), 0x0080, Wide(choices[i]), style, x, buttonsTop, widths[i], 14);
        x = short(x + widths[i] + 6);
    }
    TChoice c = {&text, choices.size()};
    TBoxKeys keys;
    const INT_PTR chosen = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), box.Get(), OwnerWindow(parent),
                                                   ChoiceProc, LPARAM(&c));
    return chosen < 0 || size_t(chosen) >= choices.size() ? 0 : int(chosen);
}
