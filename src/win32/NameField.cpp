// The name field on its own: everything that may reach a name, typed or
// not, passes one gate that keeps what the file can store, and says what
// it left out.
#include "ControlsInternal.h"

#include "Cp1252.h"
#include "InputNotice.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The clipboard is held for moments by whoever reads or writes it (a
// clipboard viewer, wine's bridge to the X selection): asked again at once,
// it is free.
bool OpenTheClipboard(HWND owner)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        Sleep(2);
    }
    return false;
}

// The bytes of a name copied from a name field, beside its text: a paste
// into a name field takes them back exactly, where the text would end at a
// line break or a zero byte. A count, then the bytes.
UINT NameBytesFormat()
{
    static const UINT format = RegisterClipboardFormatW(L"application/x-dings-name-bytes");
    return format;
}

HGLOBAL Global(const void *data, size_t size)
{
    const HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, std::max<size_t>(size, 1));
    if (!global)
        return nullptr;
    if (void *to = GlobalLock(global)) {
        if (size)
            memcpy(to, data, size);
        GlobalUnlock(global);
    }
    return global;
}

// Puts `name`, the stored characters, on the clipboard as text and as bytes.
void PutNameOnClipboard(HWND owner, const TText &name)
{
    if (!OpenTheClipboard(owner))
        return;
    EmptyClipboard();
    if (const HGLOBAL text = Global(name.c_str(), (name.size() + 1) * sizeof(char16_t)))
        if (!SetClipboardData(CF_UNICODETEXT, text))
            GlobalFree(text);
    std::string bytes = ToAnsi(name);
    const auto count = uint32_t(bytes.size());
    bytes.insert(0, reinterpret_cast<const char *>(&count), sizeof count);
    if (const HGLOBAL copied = Global(bytes.data(), bytes.size()))
        if (!SetClipboardData(NameBytesFormat(), copied))
            GlobalFree(copied);
    CloseClipboard();
}

// The clipboard's text; `name` is the name it holds when a name field put
// it there (its bytes, as a name field shows them), else empty.
bool TakeFromClipboard(HWND owner, TText &text, TText &name)
{
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenTheClipboard(owner))
        return false;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT))
        if (const auto *chars = static_cast<const char16_t *>(GlobalLock(data))) {
            text.assign(chars, std::char_traits<char16_t>::length(chars));
            GlobalUnlock(data);
        }
    std::string bytes;
    if (HANDLE data = GetClipboardData(NameBytesFormat()))
        if (const auto *held = static_cast<const char *>(GlobalLock(data))) {
            uint32_t count = 0;
            const size_t size = GlobalSize(data);
            if (size >= sizeof count) {
                memcpy(&count, held, sizeof count);
                if (count <= size - sizeof count)
                    bytes.assign(held + sizeof count, count);
            }
            GlobalUnlock(data);
        }
    CloseClipboard();
    // The bytes belong to the text only when they read as it, up to a zero
    // byte, where the text ends.
    const TText stored = FromAnsi(bytes);
    if (!bytes.empty() && stored.substr(0, stored.find(u'\0')) == text)
        name = WithControlPictures(stored);
    return true;
}

bool Held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

} // namespace

TEdit::TEdit(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    Subclass();
}

TEdit::~TEdit()
{
    if (balloon_)
        DestroyWindow(balloon_);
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
    else if (code == EN_MAXTEXT) // another way in met the field's own limit
        Tell(DroppedInputNotice(u"", false, true));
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
    const TStorableInput input = StorableInput(inserted, std::max(0, maxLength_ - int(head + tail)));
    const TText kept = WithControlPictures(input.kept);
    before_ = now;
    if (kept == inserted)
        return;
    Tell(input.Notice());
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

TText TEdit::Selected() const
{
    DWORD start = 0, end = 0;
    SendMessageW(handle_, EM_GETSEL, WPARAM(&start), LPARAM(&end));
    const TText text = Text();
    start = std::min<DWORD>(start, DWORD(text.size()));
    return text.substr(start, std::max(start, std::min<DWORD>(end, DWORD(text.size()))) - start);
}

int TEdit::Room() const
{
    return std::max(0, maxLength_ - (int(Text().size()) - int(Selected().size())));
}

void TEdit::Insert(const TText &text)
{
    const TStorableInput input = StorableInput(text, Room());
    Tell(input.Notice());
    ReplaceSelection(WithControlPictures(input.kept));
}

void TEdit::InsertCopiedName(const TText &shown)
{
    const int room = Room();
    if (int(shown.size()) > room)
        Tell(DroppedInputNotice(u"", false, true));
    ReplaceSelection(shown.substr(0, size_t(room)));
}

void TEdit::ReplaceSelection(const TText &shown)
{
    if (shown.empty())
        return;
    // It has passed the gate, pictures and all: the gate must not take the
    // pictures for text from outside.
    admitting_ = true;
    SendMessageW(handle_, EM_REPLACESEL, TRUE, LPARAM(shown.c_str()));
    admitting_ = false;
    before_ = Text();
    FitFontTo(before_);
}

void TEdit::Copy(bool cut)
{
    const TText selected = Selected();
    if (selected.empty())
        return;
    PutNameOnClipboard(handle_, WithoutControlPictures(selected));
    if (cut)
        SendMessageW(handle_, WM_CLEAR, 0, 0); // the field's own: nothing while read-only, and undone as a cut
}

void TEdit::Tell(const TText &notice)
{
    if (notice.empty())
        return;
    MessageBeep(MB_OK);
    // The field's own balloon, which a screen reader reads as it shows.
    const TText title = DroppedInputTitle();
    EDITBALLOONTIP tip = {sizeof tip, Wide(title), Wide(notice), TTI_WARNING};
    if (!SendMessageW(handle_, EM_SHOWBALLOONTIP, 0, LPARAM(&tip)))
        ShowOwnBalloon(title, notice);
}

void TEdit::ShowOwnBalloon(const TText &title, const TText &text)
{
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_TRACK;
    tool.hwnd = handle_;
    tool.uId = 1;
    tool.lpszText = const_cast<wchar_t *>(Wide(text));
    if (!balloon_) {
        balloon_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                                   WS_POPUP | TTS_BALLOON | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                   CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, handle_, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        if (!balloon_)
            return;
        SendMessageW(balloon_, TTM_SETMAXTIPWIDTH, 0, 320);
        SendMessageW(balloon_, TTM_ADDTOOLW, 0, LPARAM(&tool));
    } else {
        SendMessageW(balloon_, TTM_UPDATETIPTEXTW, 0, LPARAM(&tool));
    }
    SendMessageW(balloon_, TTM_SETTITLEW, TTI_WARNING, LPARAM(Wide(title)));
    // Its stem on the field's lower edge, under the caret where it has it.
    POINT at = {4, 0};
    if (GetFocus() == handle_)
        GetCaretPos(&at);
    RECT client;
    GetClientRect(handle_, &client);
    at.y = client.bottom;
    ClientToScreen(handle_, &at);
    SendMessageW(balloon_, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
    SendMessageW(balloon_, TTM_TRACKACTIVATE, TRUE, LPARAM(&tool));
    SetTimer(handle_, BalloonTimer, BalloonMs, nullptr);
}

void TEdit::HideOwnBalloon()
{
    if (!balloon_ || !IsWindowVisible(balloon_))
        return;
    KillTimer(handle_, BalloonTimer);
    TTTOOLINFOW tool = {};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = handle_;
    tool.uId = 1;
    SendMessageW(balloon_, TTM_TRACKACTIVATE, FALSE, LPARAM(&tool));
}

bool TEdit::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    // A balloon of the field's own goes as the edit control's would: at
    // the next key, when the focus leaves, or after a while.
    if (msg == WM_KEYDOWN || msg == WM_CHAR || msg == WM_KILLFOCUS || (msg == WM_TIMER && wParam == BalloonTimer))
        HideOwnBalloon();
    switch (msg) {
    case WM_TIMER:
        if (wParam != BalloonTimer)
            return false;
        result = 0;
        return true;
    case WM_CHAR: {
        const auto c = char16_t(wParam);
        if (c < 0x20 || ReadOnly())
            return false; // editing keys; a read-only field refuses text itself
        result = 0;
        // A character beyond 16 bits comes as two halves, and is told as one.
        const char16_t high = std::exchange(typedHigh_, 0);
        if (IsHighSurrogate(c)) {
            typedHigh_ = c;
            return true;
        }
        if (IsLowSurrogate(c) || !IsAnsiChar(c)) {
            TText typed(1, c);
            if (high && IsLowSurrogate(c))
                typed.insert(typed.begin(), high);
            Tell(DroppedInputNotice(typed, false, false));
            return true;
        }
        if (Room() == 0) {
            Tell(DroppedInputNotice(u"", false, true));
            return true;
        }
        return false;
    }
    case WM_KEYDOWN:
        // The clipboard keys the edit control handles without its messages.
        if (wParam == VK_INSERT && Held(VK_SHIFT) != Held(VK_CONTROL)) {
            SendMessageW(handle_, Held(VK_SHIFT) ? WM_PASTE : WM_COPY, 0, 0);
            result = 0;
            return true;
        }
        if (wParam == VK_DELETE && Held(VK_SHIFT) && !Held(VK_CONTROL)) {
            SendMessageW(handle_, WM_CUT, 0, 0);
            result = 0;
            return true;
        }
        return false;
    case WM_COPY:
    case WM_CUT:
        Copy(msg == WM_CUT);
        result = 0;
        return true;
    case WM_PASTE: {
        result = 0;
        TText text, name;
        if (ReadOnly() || !TakeFromClipboard(handle_, text, name))
            return true;
        if (!name.empty())
            InsertCopiedName(name);
        else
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
        const TStorableInput input = StorableInput(chars ? chars : u"", maxLength_);
        Tell(input.Notice());
        const TText line = WithControlPictures(input.kept);
        result = CallOriginal(msg, wParam, LPARAM(line.c_str()));
        return true;
    }
    }
    return false;
}
