// The age field: an edit and its arrows kept as one control, with the
// locale's decimal separator and a held arrow's own pace.
#include "ControlsInternal.h"

#include "Cp1252.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>

namespace {

// The character the user's locale writes between a number's whole and its
// fraction.
char16_t DecimalSeparator()
{
    wchar_t separator[4] = {};
    // The call returns the count of characters written including the closing zero, so 2 means a
    // separator of exactly one character. A failed call (0) or a longer separator falls back to
    // the point.
    return GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, separator, 4) == 2 ? char16_t(separator[0])
                                                                                          : u'.';
}

constexpr int ArrowsWidth = 17;

} // namespace

TSpinEdit::TSpinEdit(const TText &name, TControl *parent) : TControl(name, parent)
{
    Create(L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE);
    Subclass();
    // The arrows get no buddy window, so they never write into the edit themselves; their clicks
    // come back through Notify and ArrowsProc.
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
    // The arrows' width is designed, and scaled as the place is.
    const TFormWindow *form = FormOf(this);
    const int arrows = form ? form->Scaled(ArrowsWidth) : ArrowsWidth;
    // The edit and the arrows share the given width: unscaled, a width of 60 gives the edit 43 and
    // puts the arrows, 17 wide, at left + 43.
    TControl::SetBounds(left, top, width - arrows, height);
    SetWindowPos(arrows_, nullptr, left + width - arrows, top, arrows, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

TSpinEdit::~TSpinEdit()
{
    // The arrows are a child of the parent's window, not of the edit, and may have gone with it
    // already. Where they still exist, the timer and the window procedure are undone before
    // DestroyWindow, so the messages it sends no longer reach ArrowsProc.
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
    // Text that is no integer, an empty field included, counts as 0, and StepBy then counts from
    // there.
    return ParseInteger(Text(), v) ? v : 0;
}

void TSpinEdit::SetValue(int value) { SetText(Number(std::clamp(value, MinValue, MaxValue))); }

void TSpinEdit::SetText(const TText &text)
{
    // Writing equal text again would still move the caret and drop the selection.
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
        RefusalBeep();
        return;
    }
    SetValue(int(std::clamp<long long>((long long)Value() + steps, MinValue, MaxValue)));
    SendMessageW(handle_, EM_SETSEL, 0, -1);
}

void TSpinEdit::Command(WORD code)
{
    // Leaving the field pulls a typed number into range.
    int v = 0;
    // SetValue does the clamping. Text that does not parse is left as it stands.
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
    // A client height of 21 gives 10: rows 0 to 9 are the up arrow, rows 10 to 20 the down arrow.
    const int half = client.bottom / 2;
    const auto over = [&](LPARAM at) {
        const int x = GET_X_LPARAM(at), y = GET_Y_LPARAM(at);
        // Tests only the half that was pressed, so sliding onto the other arrow pauses the steps
        // rather than reversing them. Coordinates are signed, since a captured mouse also reports
        // places left of or above the arrows.
        return x >= 0 && x < client.right && (spin->held_ > 0 ? y >= 0 && y < half : y >= half && y < client.bottom);
    };
    switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Set before the original procedure runs: that one sends UDN_DELTAPOS from within the
        // press, and Notify ignores it only while held_ is not 0. Set later, one press would step
        // twice.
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
        // The up-down control runs timers of its own, which must go on to its own procedure.
        if (wParam != RepeatTimer)
            break;
        if (spin->held_ && spin->overHeld_)
            spin->StepBy(spin->held_);
        // Setting the same timer id again replaces the first, longer wait with the repeat pace. It
        // keeps running while the pointer is off the arrow, so the steps resume when it comes
        // back.
        if (spin->held_)
            SetTimer(handle, RepeatTimer, RepeatMs, nullptr);
        else
            KillTimer(handle, RepeatTimer);
        return 0;
    case WM_LBUTTONUP:
    // The hold also ends when the capture is lost without a button release; otherwise the value
    // would go on counting.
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
    // The field steps by its arrows and Up and Down only; a page key is
    // refused as any other key is, so that a listener knows nothing
    // happened. (Ctrl with them moves between records, in the accelerators.)
    if (msg == WM_KEYDOWN && (wParam == VK_PRIOR || wParam == VK_NEXT)) {
        RefusalBeep();
        result = 0;
        return true;
    }
    if (msg == WM_CHAR) {
        const auto c = char16_t(wParam);
        if (c == u'\r' ||
            !(c < 0x20 || c == 0x7F || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || c == DecimalSeparator())) {
            RefusalBeep();
            result = 0;
            return true;
        }
    }
    return false;
}
