// Prints what another program's window shows, one control a line:
//   class|text|enabled|visible|focused|left,top,width,height
// with the place in the window's client area (for the window itself, its
// client area's size),
// so that a test driving that program from outside (through the X server,
// as a person would) can read the window. A control's text is asked for
// with WM_GETTEXT, which Windows carries across processes.
//
//   peek TITLE      the top-level window with that title, and its controls
//   peek --frame TITLE
//                   what the window's frame shows, a line each:
//                   scrollbars=H, V, HV or none; owner=the owner's title;
//                   taskbar=the titles of the program's windows that get a
//                   taskbar button (visible, unowned or marked as an
//                   application window, no tool window), comma-separated
//   peek --repaint TITLE
//                   draws the window and all its controls again, at once
// Exit status 1 when no such window is visible.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(const std::wstring &text)
{
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Text(HWND window)
{
    wchar_t text[1024] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, LPARAM(text), SMTO_ABORTIFHUNG, 5000, &got);
    return text;
}

HWND focus = nullptr;
HWND top = nullptr;

void Print(HWND window)
{
    RECT r;
    if (window == top) {
        GetClientRect(window, &r);
    } else {
        GetWindowRect(window, &r);
        MapWindowPoints(HWND_DESKTOP, top, reinterpret_cast<POINT *>(&r), 2);
    }
    wchar_t cls[64] = {};
    GetClassNameW(window, cls, 64);
    std::string text = Utf8(Text(window));
    for (char &c : text)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::printf("%s|%s|%d|%d|%d|%ld,%ld,%ld,%ld\n", Utf8(cls).c_str(), text.c_str(), IsWindowEnabled(window) ? 1 : 0,
                IsWindowVisible(window) ? 1 : 0, window == focus ? 1 : 0, r.left, r.top, r.right - r.left,
                r.bottom - r.top);
}

BOOL CALLBACK Child(HWND window, LPARAM)
{
    Print(window);
    return TRUE;
}

// Tests of other programs share the desktop and may have windows of the
// same title, hidden: only a visible one counts.
const wchar_t *wanted = nullptr;

BOOL CALLBACK Visible(HWND window, LPARAM found)
{
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    // A window of no size (an application's own, standing for it in the
    // taskbar) shows nothing.
    RECT r;
    GetWindowRect(window, &r);
    if (IsWindowVisible(window) && r.right > r.left && r.bottom > r.top && wcscmp(title, wanted) == 0) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

DWORD process = 0;
std::wstring taskbar;

BOOL CALLBACK TaskbarButton(HWND window, LPARAM)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    const LONG ex = GetWindowLongW(window, GWL_EXSTYLE);
    if (pid == process && IsWindowVisible(window) && !(ex & WS_EX_TOOLWINDOW) &&
        (!GetWindow(window, GW_OWNER) || (ex & WS_EX_APPWINDOW))) {
        if (!taskbar.empty())
            taskbar += L",";
        taskbar += Text(window);
    }
    return TRUE;
}

void PrintFrame(HWND window)
{
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const char *bars = (style & WS_HSCROLL) && (style & WS_VSCROLL) ? "HV"
                       : (style & WS_HSCROLL)                       ? "H"
                       : (style & WS_VSCROLL)                       ? "V"
                                                                    : "none";
    std::printf("scrollbars=%s\n", bars);
    const HWND owner = GetWindow(window, GW_OWNER);
    std::printf("owner=%s\n", owner ? Utf8(Text(owner)).c_str() : "");
    GetWindowThreadProcessId(window, &process);
    EnumWindows(TaskbarButton, 0);
    std::printf("taskbar=%s\n", Utf8(taskbar).c_str());
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const std::wstring mode = argc == 3 ? argv[1] : L"";
    if (argc < 2 || argc > 3 || (argc == 3 && mode != L"--frame" && mode != L"--repaint"))
        return 2;
    wanted = argv[argc - 1];
    HWND window = nullptr;
    EnumWindows(Visible, LPARAM(&window));
    if (!window)
        return 1;
    if (mode == L"--frame") {
        PrintFrame(window);
        return 0;
    }
    if (mode == L"--repaint") {
        RedrawWindow(window, nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return 0;
    }
    top = window;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        focus = info.hwndFocus;
    Print(window);
    EnumChildWindows(window, Child, 0);
    return 0;
}
