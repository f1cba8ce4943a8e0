// The window at the pixels per inch of the monitor it is on. The design
// gives places, sizes and font heights in pixels at 96 per inch; the
// manifest declares the program per-monitor aware (v2), so Windows does not
// stretch its bitmap and leaves the scaling to it: every designed length is
// scaled by the window's DPI when the window is made, and again when
// WM_DPICHANGED says it was moved to a monitor of another DPI. At 96 every
// length is the designed one, pixel for pixel.
#include "ControlsInternal.h"

namespace {

// Calls that came with Windows 10 1607, looked up when needed, so that the
// program still starts on a system that lacks them (and then scales by the
// system's DPI, which cannot change while it runs).
template <class Call>
Call User32(const char *name)
{
    return reinterpret_cast<Call>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

int SystemDpi()
{
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The frame and caption bar that a window of `window`'s styles has at `dpi`.
SIZE FrameSize(HWND window, int dpi)
{
    using Adjust = BOOL(WINAPI *)(RECT *, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32<Adjust>("AdjustWindowRectExForDpi");
    const DWORD style = DWORD(GetWindowLongW(window, GWL_STYLE)), exStyle = DWORD(GetWindowLongW(window, GWL_EXSTYLE));
    RECT r = {0, 0, 0, 0};
    if (adjustForDpi)
        adjustForDpi(&r, style, FALSE, exStyle, UINT(dpi));
    else
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return {r.right - r.left, r.bottom - r.top};
}

} // namespace

int WindowDpi(HWND window)
{
    using ForWindow = UINT(WINAPI *)(HWND);
    static const auto forWindow = User32<ForWindow>("GetDpiForWindow");
    const UINT dpi = forWindow ? forWindow(window) : 0;
    return dpi ? int(dpi) : SystemDpi();
}

RECT TFormWindow::Scaled(const RECT &designed) const
{
    // The edges are scaled, not the sizes: controls that meet in the design
    // still meet.
    return {Scaled(designed.left), Scaled(designed.top), Scaled(designed.right), Scaled(designed.bottom)};
}

SIZE TFormWindow::DesignedSize(const TFormDesign &design) const
{
    // The designed outer size, less the frame Windows draws at 96 DPI, is
    // the client area at 96; at another DPI that is scaled, and the frame
    // drawn there goes round it.
    const SIZE frame = FrameSize(handle_, dpi_), frameAt96 = FrameSize(handle_, 96);
    return {Scaled(design.width - frameAt96.cx) + frame.cx, Scaled(design.height - frameAt96.cy) + frame.cy};
}

void TFormWindow::Place(TControl *control, const RECT &designed, int fontHeight)
{
    placed_.push_back({control, control->Handle(), designed, fontHeight});
    const RECT r = Scaled(designed);
    control->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void TFormWindow::Place(HWND handle, const RECT &designed)
{
    placed_.push_back({nullptr, handle, designed, 0});
    const RECT r = Scaled(designed);
    SetWindowPos(handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TFormWindow::PlaceAgain(const TPlaced &placed)
{
    const RECT r = Scaled(placed.designed);
    const HFONT font = placed.fontHeight ? WindowFont(placed.fontHeight, true) : font_;
    // The place first: a label sizes itself to its text in the new font.
    if (placed.control) {
        placed.control->SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
        placed.control->SetFont(font);
        return;
    }
    SetWindowPos(placed.handle, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(placed.handle, WM_SETFONT, WPARAM(font), TRUE);
}

void TFormWindow::ChangeDpi(int dpi, const RECT &suggested)
{
    // The places are kept unscrolled; the scroll bars are set again for
    // the new sizes below.
    ScrollTo(0, 0);
    dpi_ = dpi;
    SendMessageW(handle_, WM_SETFONT, WPARAM(WindowFont(fontHeight_)), FALSE);
    for (const TPlaced &placed : placed_)
        PlaceAgain(placed);
    // Where Windows suggests: the window keeps its place under the pointer
    // that drags it across.
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateScrollBars();
    RedrawWindow(handle_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}
