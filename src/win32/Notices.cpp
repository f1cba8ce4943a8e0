// What the window shows besides its controls' own content: fields dimmed
// while no record is on show, and a passing notice in the free margin.
#include "ControlsInternal.h"

namespace {

// Between the gender group and the bottom row of buttons, where the design
// leaves the whole width free.
constexpr int NoticeLeft = 8, NoticeTop = 296, NoticeWidth = 664, NoticeHeight = 20;
constexpr UINT NoticeMs = 6000;
constexpr UINT_PTR NoticeTimer = 0x4E54;

void CALLBACK HideNotice(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    ShowWindow(GetDlgItem(window, int(NoticeTimer)), SW_HIDE);
}

// Repaints the field with its text colour for the new state (the window's
// WM_CTLCOLOR handling picks it).
void Repaint(HWND field) { InvalidateRect(field, nullptr, TRUE); }

} // namespace

void TEdit::SetDimmed(bool dimmed)
{
    if (dimmed_ == dimmed)
        return;
    dimmed_ = dimmed;
    Repaint(handle_);
}

void TSpinEdit::SetDimmed(bool dimmed)
{
    if (dimmed_ == dimmed)
        return;
    dimmed_ = dimmed;
    Repaint(handle_);
}

void ShowPassingNotice(TFormWindow *window, const TText &text)
{
    if (!window)
        return;
    if (!window->notice_) {
        // Its id is how the timer finds it again.
        window->notice_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX | WS_BORDER, 0, 0, 0,
                                          0, window->Handle(), HMENU(NoticeTimer), GetModuleHandleW(nullptr), nullptr);
        // Designed at 96 DPI as the controls are, and scaled with them.
        window->Place(window->notice_, {NoticeLeft, NoticeTop, NoticeLeft + NoticeWidth, NoticeTop + NoticeHeight});
        SendMessageW(window->notice_, WM_SETFONT, SendMessageW(window->Handle(), WM_GETFONT, 0, 0), FALSE);
    }
    SetWindowTextW(window->notice_, Wide(text));
    SetWindowPos(window->notice_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    SetTimer(window->Handle(), NoticeTimer, NoticeMs, HideNotice);
}
