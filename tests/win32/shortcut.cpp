// The installer test's eyes inside wine: where the user's folders are, what
// a shortcut holds, and the program started as the shortcut starts it.
//
//   shortcut --folders      the Documents, Start menu programs and LocalAppData
//                           folders, a line each
//   shortcut --read LNK     the shortcut's target, arguments and working
//                           directory, a line each
//   shortcut --version EXE  the program's CompanyName and ProductVersion, as
//                           its version resource (US English) gives them
//   shortcut --start LNK    starts the target with the shortcut's arguments in
//                           its working directory, waits (20 s at most) for
//                           its window, closes it and waits (20 s at most) for
//                           the program to end; exit status 0 when it ended
//                           with 0
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Turns what the shell, a shortcut or a version resource holds into wide strings and prints them
// as UTF-8, one value a line. The reading and the starting of a shortcut share one path: ReadLink
// fills a TLink, which wmain either prints or hands to Start. Start then finds the new process's
// window by polling, with a TSearch carrying the process id in and the window out. COM has to be
// initialised before ReadLink runs, so wmain does that first.
std::string Utf8(const std::wstring &text)
{
    // WideCharToMultiByte fails on a length of 0, so empty text is answered here.
    if (text.empty())
        return {};
    // The first call only measures. As the length is passed explicitly, n counts no terminating
    // null: a single é (one wchar_t) gives n = 2.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// A folder that can't be found gives an empty string, so its line is printed blank and the lines
// after it keep their place.
std::wstring KnownFolder(REFKNOWNFOLDERID id)
{
    wchar_t *path = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        return {};
    std::wstring out = path;
    CoTaskMemFree(path);
    return out;
}

std::wstring VersionString(const std::vector<char> &info, const wchar_t *name)
{
    void *value = nullptr;
    UINT length = 0;
    // The block's name is the language 0409 (US English) followed by the code page 04B0 (1200,
    // Unicode), both in hex.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0)
        return {};
    // The value points into info's own buffer; the returned string is a copy that outlives it.
    return static_cast<const wchar_t *>(value);
}

struct TLink {
    std::wstring target, arguments, directory;
};

// Each step runs only if all before it succeeded. After a false result link may be partly filled,
// so use it only on true.
bool ReadLink(const wchar_t *file, TLink &link)
{
    IShellLinkW *shell = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void **>(&shell))))
        return false;
    IPersistFile *persist = nullptr;
    bool ok = SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&persist)));
    ok = ok && SUCCEEDED(persist->Load(file, STGM_READ));
    wchar_t text[MAX_PATH * 4] = {};
    // SLGP_RAWPATH gives the path as stored, with environment variables left unexpanded.
    ok = ok && SUCCEEDED(shell->GetPath(text, MAX_PATH * 4, nullptr, SLGP_RAWPATH));
    link.target = text;
    // The buffer is shared by the three reads; clearing it keeps a skipped call from passing the
    // target off as the arguments.
    text[0] = 0;
    ok = ok && SUCCEEDED(shell->GetArguments(text, MAX_PATH * 4));
    link.arguments = text;
    text[0] = 0;
    ok = ok && SUCCEEDED(shell->GetWorkingDirectory(text, MAX_PATH * 4));
    link.directory = text;
    if (persist)
        persist->Release();
    shell->Release();
    return ok;
}

struct TSearch {
    DWORD process;
    HWND found;
};

// Takes the first visible window of the process that has no owner, which passes over owned
// dialogs. Returning FALSE ends the enumeration.
BOOL CALLBACK FindWindowOf(HWND window, LPARAM param)
{
    auto *search = reinterpret_cast<TSearch *>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == search->process && IsWindowVisible(window) && !GetWindow(window, GW_OWNER)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// Gives the program's own exit code, or 1 when it didn't start, showed no window or didn't end in
// time.
int Start(const TLink &link)
{
    // The quotes keep a path with spaces in one piece: C:\My App\a.exe with /x becomes "C:\My
    // App\a.exe" /x.
    std::wstring line = L"\"" + link.target + L"\"";
    if (!link.arguments.empty())
        line += L" " + link.arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    // CreateProcessW may write to the command line, hence the writable buffer. A null directory
    // lets the program inherit this one's.
    if (!CreateProcessW(link.target.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        link.directory.empty() ? nullptr : link.directory.c_str(), &startup, &started)) {
        std::fprintf(stderr, "shortcut: the program did not start (error %lu)\n", GetLastError());
        return 1;
    }
    TSearch search{started.dwProcessId, nullptr};
    // At most 400 rounds of 50 ms. The wait on the process is also the pause between looks, so an
    // early exit ends the loop at once, with found still null.
    for (DWORD waited = 0; !search.found && waited < 20000; waited += 50) {
        if (WaitForSingleObject(started.hProcess, 50) == WAIT_OBJECT_0)
            break;
        EnumWindows(FindWindowOf, LPARAM(&search));
    }
    if (!search.found) {
        std::fprintf(stderr, "shortcut: the program showed no window\n");
        TerminateProcess(started.hProcess, 1);
        return 1;
    }
    // Posted, not sent, so a program slow to close can't block here and the wait below keeps its
    // limit.
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    DWORD code = 1;
    if (WaitForSingleObject(started.hProcess, 20000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "shortcut: the program did not end when its window was closed\n");
        TerminateProcess(started.hProcess, 1);
    } else {
        GetExitCodeProcess(started.hProcess, &code);
    }
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return int(code);
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"--folders" && argc == 2) {
        std::printf("%s\n%s\n%s\n", Utf8(KnownFolder(FOLDERID_Documents)).c_str(), Utf8(KnownFolder(FOLDERID_Programs)).c_str(),
                    Utf8(KnownFolder(FOLDERID_LocalAppData)).c_str());
        return 0;
    }
    if (mode == L"--version" && argc == 3) {
        // Without a version resource the size is 0, which leaves info empty.
        std::vector<char> info(GetFileVersionInfoSizeW(argv[2], nullptr));
        if (info.empty() || !GetFileVersionInfoW(argv[2], 0, DWORD(info.size()), info.data())) {
            std::fprintf(stderr, "shortcut: %s has no version resource\n", Utf8(argv[2]).c_str());
            return 1;
        }
        std::printf("%s\n%s\n", Utf8(VersionString(info, L"CompanyName")).c_str(),
                    Utf8(VersionString(info, L"ProductVersion")).c_str());
        return 0;
    }
    TLink link;
    if ((mode == L"--read" || mode == L"--start") && argc == 3) {
        if (!ReadLink(argv[2], link)) {
            std::fprintf(stderr, "shortcut: %s is no shortcut that can be read\n", Utf8(argv[2]).c_str());
            return 1;
        }
        if (mode == L"--start")
            return Start(link);
        std::printf("%s\n%s\n%s\n", Utf8(link.target).c_str(), Utf8(link.arguments).c_str(),
                    Utf8(link.directory).c_str());
        return 0;
    }
    std::fprintf(stderr, "usage: shortcut --folders | --read LNK | --version EXE | --start LNK\n");
    return 2;
}
