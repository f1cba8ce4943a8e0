// Watching the list file for other programs' changes: a thread waits on the
// change notification of the file's folder (a write, a new size, a name
// made, removed or renamed over it) and posts one message to the window,
// which runs the window's part in its own message loop. Nothing runs while
// the folder is quiet.
#include "Controls.h"

#include <atomic>
#include <cstring>

namespace {

// What tells the file apart from the one seen last: there or not, when it
// was made (a rename puts another in its place), its size and its last
// write. Read by name, without opening the file: an open handle, however
// shared, would keep a file another program deletes in place until it
// closed, and that program's next look would still find it.
struct TFileState {
    bool there = false;
    WIN32_FILE_ATTRIBUTE_DATA info = {};

    bool operator==(const TFileState &o) const
    {
        const auto same = [](const FILETIME &a, const FILETIME &b) {
            return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
        };
        return there == o.there &&
               (!there || (same(info.ftCreationTime, o.info.ftCreationTime) &&
                           same(info.ftLastWriteTime, o.info.ftLastWriteTime) &&
                           info.nFileSizeHigh == o.info.nFileSizeHigh && info.nFileSizeLow == o.info.nFileSizeLow));
    }
};

TFileState StateOf(const std::wstring &path)
{
    TFileState state;
    state.there = GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &state.info) != 0;
    return state;
}

} // namespace

struct TFileWatch {
    HWND window = nullptr;
    std::wstring path;
    // The file as it was when the watch began; changes to the folder's
    // other files (the journal, a lock file, the window's own reading)
    // leave it alone and are let be.
    TFileState seen;
    std::function<void()> changed;
    HANDLE notification = INVALID_HANDLE_VALUE;
    HANDLE stop = nullptr;
    HANDLE thread = nullptr;
    // A message stands in the window's queue: more changes wait for it.
    std::atomic<bool> posted{false};
    // The notification failed and the thread has ended: the window is told
    // by one more message, and the next look asks for a new one.
    std::atomic<bool> stopped{false};
    // A change came while a box over the window was open; the window's
    // thread only.
    bool pendingWhileBoxed = false;
};

namespace {

DWORD WINAPI WatchThread(void *parameter)
{
    TFileWatch &watch = *static_cast<TFileWatch *>(parameter);
    TFileState seen = watch.seen;
    const HANDLE waits[] = {watch.stop, watch.notification};
    for (;;) {
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woke == WAIT_OBJECT_0)
            return 0;
        if (woke != WAIT_OBJECT_0 + 1 || !WatchCalls.FindNextChangeNotification(watch.notification)) {
            watch.stopped = true;
            if (!watch.posted.exchange(true))
                PostMessageW(watch.window, FileChangedMessage, 0, 0);
            return 0;
        }
        const TFileState now = StateOf(watch.path);
        if (now == seen)
            continue;
        seen = now;
        if (!watch.posted.exchange(true))
            PostMessageW(watch.window, FileChangedMessage, 0, 0);
    }
}

std::wstring WideName(const std::string &name)
{
    const int len = MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), nullptr, 0);
    std::wstring wide(size_t(len > 0 ? len : 0), L'\0');
    if (len > 0)
        MultiByteToWideChar(CP_UTF8, 0, name.data(), int(name.size()), wide.data(), len);
    return wide;
}

} // namespace

TWatchCalls WatchCalls = {FindFirstChangeNotificationW, FindNextChangeNotification};
const TWatchCalls RealWatchCalls = WatchCalls;

void TFileWatchEnd::operator()(TFileWatch *watch) const noexcept
{
    if (watch->thread) {
        SetEvent(watch->stop);
        WaitForSingleObject(watch->thread, INFINITE);
        CloseHandle(watch->thread);
    }
    if (watch->notification != INVALID_HANDLE_VALUE)
        FindCloseChangeNotification(watch->notification);
    if (watch->stop)
        CloseHandle(watch->stop);
    delete watch;
}

void TakeFileChange(TFileWatch &watch)
{
    // Changes from here on post again, and are shown after this one.
    watch.posted = false;
    // A box over the window (it disables its owner) is being answered: the
    // change is shown once it has closed.
    if (!IsWindowEnabled(watch.window)) {
        watch.pendingWhileBoxed = true;
        return;
    }
    // The window's look may ask for a new watch in place of this one.
    const std::function<void()> changed = watch.changed;
    changed();
}

void FileWatchWindowEnabled(TFileWatch &watch)
{
    if (!watch.pendingWhileBoxed)
        return;
    watch.pendingWhileBoxed = false;
    if (!watch.posted.exchange(true))
        PostMessageW(watch.window, FileChangedMessage, 0, 0);
}

void WatchFile(TFormWindow *window, const std::string &path, std::function<void()> changed)
{
    window->fileWatch_.reset();
    window->watchedPath_ = path;
    window->watchChanged_ = changed;
    std::unique_ptr<TFileWatch, TFileWatchEnd> watch(new TFileWatch);
    watch->window = window->Handle();
    watch->changed = std::move(changed);
    const std::wstring wide = WideName(path);
    DWORD len = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (len == 0)
        return; // unwatched: FileWatchRuns says so, and every action shows changes
    std::wstring full(len, L'\0');
    wchar_t *filePart = nullptr;
    len = GetFullPathNameW(wide.c_str(), len, full.data(), &filePart);
    if (len == 0 || !filePart)
        return;
    const std::wstring folder(full.data(), size_t(filePart - full.data()));
    full.resize(len);
    watch->path = full;
    watch->notification = WatchCalls.FindFirstChangeNotificationW(
        folder.c_str(), FALSE, FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_FILE_NAME);
    if (watch->notification == INVALID_HANDLE_VALUE)
        return;
    // Read here, not by the thread once it runs: a change made meanwhile
    // would already be in it.
    watch->seen = StateOf(watch->path);
    watch->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!watch->stop)
        return;
    watch->thread = CreateThread(nullptr, 0, WatchThread, watch.get(), 0, nullptr);
    if (!watch->thread)
        return;
    window->fileWatch_ = std::move(watch);
}

bool FileWatchRuns(TFormWindow *window)
{
    if (window->watchedPath_.empty() || (window->fileWatch_ && !window->fileWatch_->stopped))
        return true;
    WatchFile(window, window->watchedPath_, window->watchChanged_);
    return window->fileWatch_ != nullptr;
}
