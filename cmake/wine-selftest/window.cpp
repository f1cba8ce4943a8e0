// A window as a person meets it: an edit, a button that writes the edit's
// text as UTF-8 to the file named on the command line, and a large label.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <string>

static HWND edit;
static std::wstring outPath;
enum { IdSave = 1 };

static void save() {
  int n = GetWindowTextLengthW(edit);
  std::wstring text(n, L'\0');
  GetWindowTextW(edit, text.data(), n + 1);
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  std::string utf8(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), n, utf8.data(), bytes, nullptr, nullptr);
  // Renamed into place, so whoever waits for the file never reads half of it.
  std::wstring part = outPath + L".part";
  HANDLE h = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(h, utf8.data(), DWORD(utf8.size()), &written, nullptr);
  CloseHandle(h);
  MoveFileExW(part.c_str(), outPath.c_str(), MOVEFILE_REPLACE_EXISTING);
}

static HFONT font(int pixels, const wchar_t* face) {
  return CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, face);
}

static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
  case WM_CREATE: {
    // MS Sans Serif is a bitmap face: right at 8 points, broken when scaled
    // up; Tahoma (wine's own) scales.
    HFONT small = font(MulDiv(8, GetDpiForWindow(hwnd), 72), L"MS Sans Serif");
    edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL,
                           10, 10, 380, 24, hwnd, nullptr, nullptr, nullptr);
    HWND label = CreateWindowExW(0, L"STATIC", L"Größe Äpfel Öl Übel", WS_CHILD | WS_VISIBLE,
                                 10, 50, 380, 70, hwnd, nullptr, nullptr, nullptr);
    HWND button = CreateWindowExW(0, L"BUTTON", L"&Speichern", WS_CHILD | WS_VISIBLE | WS_TABSTOP,
                                  10, 140, 380, 50, hwnd, HMENU(IdSave), nullptr, nullptr);
    SendMessageW(edit, WM_SETFONT, WPARAM(small), FALSE);
    SendMessageW(button, WM_SETFONT, WPARAM(small), FALSE);
    SendMessageW(label, WM_SETFONT, WPARAM(font(32, L"Tahoma")), FALSE);
    return 0;
  }
  case WM_COMMAND:
    if (LOWORD(wp) == IdSave && HIWORD(wp) == BN_CLICKED) save();
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 2) return 2;
  outPath = argv[1];
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"SelftestWindow";
  RegisterClassW(&wc);
  // The driver finds the controls from this client size.
  RECT r{0, 0, 400, 200};
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  AdjustWindowRect(&r, style, FALSE);
  HWND hwnd = CreateWindowW(L"SelftestWindow", L"Wine Selftest", style, 100, 100, r.right - r.left,
                            r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  ShowWindow(hwnd, show);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (IsDialogMessageW(hwnd, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  return 0;
}
