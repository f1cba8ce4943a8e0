// Ctrl+F's find bar: a label, an edit control and a notice laid over the
// window's bottom margin, below the bottom row of buttons, so that the
// designed controls neither move nor hide behind it. Hidden while closed.
// Its keys are taken in the message loop ahead of the dialog keys, which
// would take Return and Escape for themselves.
#include "ControlsInternal.h"

namespace {

// Below the buttons at 328..353 of the 441 pixels' client area.
constexpr int BarTop = 384, BarHeight = 22;

bool Held(int key) { return (GetKeyState(key) & 0x8000) != 0; }

TText TextOf(HWND h)
{
    const int n = GetWindowTextLengthW(h);
    std::wstring w(size_t(n) + 1, L'\0');
    w.resize(size_t(GetWindowTextW(h, w.data(), n + 1)));
    return TText(w.begin(), w.end());
}

void SetText(HWND h, const TText &t) { SetWindowTextW(h, reinterpret_cast<const wchar_t *>(t.c_str())); }

} // namespace

void TFormWindow::SetFindHandler(const TFindHandler &find)
{
    if (!find)
        return;
    find_ = find;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HFONT font = HFONT(SendMessageW(handle_, WM_GETFONT, 0, 0));
    // The label comes just before the field, so a screen reader names the
    // field by it.
    findLabel_ = CreateWindowExW(0, L"STATIC", L"&Find:", WS_CHILD | SS_LEFT, 0, 0, 0, 0, handle_, nullptr,
                                 instance, nullptr);
    findField_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | ES_AUTOHSCROLL, 0, 0, 0, 0, handle_,
                                 nullptr, instance, nullptr);
    findNotice_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, handle_, nullptr,
                                  instance, nullptr);
    // Designed at 96 DPI as the window's controls are, and scaled with them.
    Place(findLabel_, {8, BarTop + 3, 48, BarTop + 19});
    Place(findField_, {52, BarTop, 212, BarTop + BarHeight});
    Place(findNotice_, {224, BarTop + 3, 664, BarTop + 19});
    for (HWND h : {findLabel_, findField_, findNotice_})
        SendMessageW(h, WM_SETFONT, WPARAM(font), FALSE);
}

void TFormWindow::OpenFind()
{
    if (!IsWindowVisible(findField_)) {
        const HWND focus = GetFocus();
        findReturn_ = focus && focus != findField_ ? focus : nullptr;
        for (HWND h : {findLabel_, findField_, findNotice_})
            ShowWindow(h, SW_SHOW);
    }
    ::SetFocus(findField_);
    SendMessageW(findField_, EM_SETSEL, 0, -1);
}

void TFormWindow::CloseFind()
{
    for (HWND h : {findLabel_, findField_, findNotice_})
        ShowWindow(h, SW_HIDE);
    SetText(findNotice_, TText());
    if (findReturn_ && IsWindow(findReturn_))
        ::SetFocus(findReturn_);
}

void TFormWindow::RunFind(TFindStep step)
{
    // An empty field finds nothing, and ends the search under way.
    const TText text = TextOf(findField_);
    TText notice;
    RunHandler(this, [&] { notice = find_(text, step); });
    SetText(findNotice_, notice);
}

void SetFindNotice(TFormWindow *window, const TText &notice)
{
    // A search has ended: its notice replaces the sign that it searched.
    if (window->findNotice_ && IsWindowVisible(window->findField_))
        SetText(window->findNotice_, notice);
}

bool TFormWindow::TranslateFindKey(const MSG &msg)
{
    if (!find_ || msg.message != WM_KEYDOWN)
        return false;
    const bool ctrl = Held(VK_CONTROL), shift = Held(VK_SHIFT), alt = Held(VK_MENU);
    if (msg.wParam == 'F' && ctrl && !shift && !alt) {
        OpenFind();
        return true;
    }
    if (msg.wParam == VK_F3 && !ctrl && !alt) {
        if (GetWindowTextLengthW(findField_) == 0)
            OpenFind();
        else
            RunFind(shift ? TFindStep::Previous : TFindStep::Next);
        return true;
    }
    if (msg.hwnd != findField_ || ctrl || alt)
        return false;
    if (msg.wParam == VK_RETURN) {
        RunFind(shift ? TFindStep::Previous : TFindStep::Next);
        return true;
    }
    if (msg.wParam == VK_ESCAPE && !shift) {
        CloseFind();
        return true;
    }
    return false;
}

bool TFormWindow::FindCommand(HWND from, WORD code)
{
    if (!from || from != findField_)
        return false;
    if (code == EN_CHANGE)
        RunFind(TFindStep::Narrow);
    return true;
}
