// A window driven by messages in its own process: no X input, so such tests
// may run beside each other on the shared display.
#include <windows.h>
#include <commctrl.h>
#include <cstdio>
#include <cwchar>
#include <string>

static HWND edit, button;
static std::wstring copied;

static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && HWND(lp) == button && HIWORD(wp) == BN_CLICKED) {
    wchar_t text[256];
    GetWindowTextW(edit, text, 256);
    copied = text;
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

static int fail(const char* what) {
  std::fprintf(stderr, "FAIL: %s\n", what);
  return 1;
}

int main() {
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES};
  if (!InitCommonControlsEx(&icc)) return fail("InitCommonControlsEx");
  // Wine's comctl32 answers 5.81 to DllGetVersion in either version; the
  // one the manifest brings is loaded from winsxs.
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(GetModuleHandleW(L"comctl32.dll"), path, MAX_PATH);
  if (!std::wcsstr(path, L"common-controls_6595b64144ccf1df_6.")) return fail("comctl32 is not version 6");

  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"SelftestMessages";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowW(L"SelftestMessages", L"messages", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                            nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) return fail("CreateWindow");
  edit = CreateWindowW(L"EDIT", L"", WS_CHILD | WS_VISIBLE, 10, 10, 200, 24, hwnd, nullptr, nullptr, nullptr);
  button = CreateWindowW(L"BUTTON", L"OK", WS_CHILD | WS_VISIBLE, 10, 50, 80, 30, hwnd, nullptr, nullptr, nullptr);

  const std::wstring text = L"Grüße ÄÖÜ äöü ß";
  SendMessageW(edit, WM_SETTEXT, 0, LPARAM(text.c_str()));
  SendMessageW(button, BM_CLICK, 0, 0);
  if (copied != text) return fail("the button did not pass on the edit's text");
  DestroyWindow(hwnd);
  return 0;
}
