// The name field on its own: everything that may reach a name, typed or
// not, passes one gate that keeps what the file can store.
#include "ControlsInternal.h"

#include "Cp1252.h"

#include <algorithm>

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
