// What the window shows besides its controls' own content: fields dimmed
// while no record is on show, and the notices in the free margin, passing
// and standing.
#include "ControlsInternal.h"

// The passing notice's time is up: the standing one shows again, if any.
void NoticePassed(TFormWindow *window);

namespace {

// Between the gender group and the bottom row of buttons, where the design
// leaves the whole width free.
constexpr int NoticeLeft = 8, NoticeTop = 296, NoticeWidth = 664, NoticeHeight = 20;
constexpr UINT NoticeMs = 6000;
constexpr UINT_PTR NoticeTimer = 0x4E54;

// Made when first needed, with the id of its timer, by which tests find it.
HWND NoticeWindow(HWND &notice, TFormWindow *window)
{
    if (!notice) {
        notice = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX | WS_BORDER, 0, 0, 0, 0,
                                 window->Handle(), HMENU(NoticeTimer), GetModuleHandleW(nullptr), nullptr);
        // Designed at 96 DPI as the controls are, and scaled with them.
        window->Place(notice, {NoticeLeft, NoticeTop, NoticeLeft + NoticeWidth, NoticeTop + NoticeHeight});
        SendMessageW(notice, WM_SETFONT, SendMessageW(window->Handle(), WM_GETFONT, 0, 0), FALSE);
    }
    return notice;
}

void Show(HWND notice, const TText &text)
{
    if (text.empty()) {
        ShowWindow(notice, SW_HIDE);
        return;
    }
    SetWindowTextW(notice, Wide(text));
    SetWindowPos(notice, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void CALLBACK HideNotice(HWND window, UINT, UINT_PTR id, DWORD)
{
    KillTimer(window, id);
    if (auto *form = dynamic_cast<TFormWindow *>(TControl::FromHandle(window)))
        NoticePassed(form);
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
    window->passing_ = true;
    Show(NoticeWindow(window->notice_, window), text);
    SetTimer(window->Handle(), NoticeTimer, NoticeMs, HideNotice);
}

void NoticePassed(TFormWindow *window)
{
    window->passing_ = false;
    Show(NoticeWindow(window->notice_, window), window->standingNotice_);
}

void SetStandingNotice(TFormWindow *window, const TText &text)
{
    if (!window || window->standingNotice_ == text)
        return;
    window->standingNotice_ = text;
    // A new standing notice is newer than the passing one, and ends it.
    if (!text.empty() && window->passing_) {
        KillTimer(window->Handle(), NoticeTimer);
        window->passing_ = false;
    }
    if (!window->passing_)
        Show(NoticeWindow(window->notice_, window), text);
}
