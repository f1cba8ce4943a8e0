// Prints what another program's window shows, one control a line:
//   class|text|enabled|visible|focused|left,top,width,height
// with the place in the window's client area (for the window itself, its
// client area's size),
// so that a test driving that program from outside (through the X server,
// as a person would) can read the window. A control's text is asked for
// with WM_GETTEXT, which Windows carries across processes.
//
//   peek TITLE      the top-level window with that title, and its controls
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
    if (IsWindowVisible(window) && wcscmp(title, wanted) == 0) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    if (argc != 2)
        return 2;
    wanted = argv[1];
    HWND window = nullptr;
    EnumWindows(Visible, LPARAM(&window));
    if (!window)
        return 1;
    top = window;
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info))
        focus = info.hwndFocus;
    Print(window);
    EnumChildWindows(window, Child, 0);
    return 0;
}
