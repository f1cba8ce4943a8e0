// The file layer's steps on Win32 calls, all through Win32Calls. Error codes
// are GetLastError's numbers as they are: the messages are keyed by them.
#include "FileSystem.h"

#include "FileSystemCalls.h"
#include "PersonFile.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

const TWin32Calls RealWin32Calls = {
    ::CreateFileW,
    ::ReadFile,
    ::WriteFile,
    ::GetFileSizeEx,
    ::SetFilePointerEx,
    ::SetEndOfFile,
    ::FlushFileBuffers,
    ::CloseHandle,
    ::GetFileType,
    ::GetFileInformationByHandle,
    ::GetFileAttributesW,
    ::DeleteFileW,
    ::MoveFileExW,
    ::LockFileEx,
    ::UnlockFileEx,
    ::GetErrorMode,
    ::SetErrorMode,
    ::GetFinalPathNameByHandleW,
};

TWin32Calls Win32Calls = RealWin32Calls;

namespace {

// A failed call with no error recorded must still fail: a 0 would read as
// success to the caller.
int LastError()
{
    const DWORD err = ::GetLastError();
    return err == ERROR_SUCCESS ? int(ERROR_GEN_FAILURE) : int(err);
}

int Result(BOOL ok) { return ok ? 0 : LastError(); }

HANDLE Handle(Os::THandle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

// Names arrive as UTF-8; the wide calls take them as they are meant,
// whatever the system's ANSI code page. Bytes that are no UTF-8 are refused
// rather than turned into some other name.
int WideFileName(const std::string &name, std::wstring &wide)
{
    wide.clear();
    if (name.empty())
        return ERROR_PATH_NOT_FOUND;
    const int len = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), nullptr, 0);
    if (len <= 0)
        return LastError();
    wide.resize(size_t(len));
    if (::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), int(name.size()), wide.data(), len) != len)
        return LastError();
    return 0;
}

namespace {

bool IsNotThere(int err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// A handle that asks for no access at all, only to learn what `name` is:
// it conflicts with nobody's sharing, and with backup semantics it opens a
// directory too, so a directory can be told apart instead of failing.
HANDLE OpenForAttributes(const std::wstring &wide)
{
    return Win32Calls.CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// For a handle that is not kept after all.
int CloseAndFail(HANDLE handle, int code)
{
    Win32Calls.CloseHandle(handle);
    return code;
}

OVERLAPPED At(int64_t offset)
{
    OVERLAPPED overlapped = {};
    overlapped.Offset = DWORD(uint64_t(offset));
    overlapped.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    return overlapped;
}

// Larger transfers go in pieces of this; a DWORD cannot count beyond 4 GiB.
constexpr size_t MaxTransfer = size_t(1) << 30;

// Lets go of this handle's lock over one of the two ranges. A range with no
// lock on it is nothing to let go of: Windows says ERROR_NOT_LOCKED, wine
// ERROR_LOCK_VIOLATION, and a file system without locks says it has none.
int Unlock(HANDLE handle, DWORD lengthLow, DWORD lengthHigh)
{
    OVERLAPPED from = At(0);
    if (Win32Calls.UnlockFileEx(handle, 0, lengthLow, lengthHigh, &from))
        return 0;
    const int err = LastError();
    if (err == ERROR_NOT_LOCKED || err == ERROR_LOCK_VIOLATION || err == ERROR_NOT_SUPPORTED ||
        err == ERROR_INVALID_FUNCTION)
        return 0;
    return err;
}

// What each data file handle holds of its two lock ranges, where that is
// known: a handle lets go of only what it holds, and takes its next lock in
// one call. Under wine every LockFileEx and UnlockFileEx is a round trip to
// its server, and a pass that keeps its handle from chunk to chunk takes
// and lets go of its lock for every chunk. After a call that failed half
// way nothing is known, and the next one goes the long way, over both
// ranges. The workers' passes open and lock their handles on threads of
// their own, beside the window's actions: the table is shared under a mutex.
enum class THeld { Nothing, Shared, Exclusive };
class THeldLocks {
public:
    std::optional<THeld> Get(HANDLE h)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto at = held_.find(h);
        return at == held_.end() ? std::nullopt : std::optional<THeld>(at->second);
    }
    void Set(HANDLE h, THeld held)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_[h] = held;
    }
    void Forget(HANDLE h)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        held_.erase(h);
    }

private:
    std::mutex mutex_;
    std::unordered_map<HANDLE, THeld> held_;
};
THeldLocks &HeldLocks()
{
    static THeldLocks locks;
    return locks;
}

int Lock(HANDLE handle, DWORD flags, DWORD lengthLow, DWORD lengthHigh)
{
    OVERLAPPED from = At(0);
    if (Win32Calls.LockFileEx(handle, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, lengthLow, lengthHigh, &from))
        return 0;
    const int err = LastError();
    if (err == ERROR_LOCK_VIOLATION)
        return Os::Busy;
    // A file system that keeps no locks (some network shares, some
    // drivers) says so; the caller takes a lock file instead.
    if (err == ERROR_NOT_SUPPORTED || err == ERROR_INVALID_FUNCTION)
        return Os::NoLocks;
    return err;
}

bool IsTaken(int err) { return err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS; }

// After CREATE_NEW failed with ERROR_ACCESS_DENIED: whether something is at
// the name after all (a file on its way out, which Windows keeps until its
// last handle closes, says "access denied" too) or the directory refuses
// the new name. Only a name that leads nowhere counts as refused.
int TakenOrRefused(const std::wstring &wide)
{
    if (Win32Calls.GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return Os::AlreadyThere;
    return IsNotThere(LastError()) ? Os::Refused : Os::AlreadyThere;
}

// A file beside the data file, made new or not at all (CREATE_NEW), and
// never through a link or junction, which FILE_FLAG_OPEN_REPARSE_POINT
// takes as the name itself.
int CreateNew(const std::wstring &wide, DWORD access, DWORD share, DWORD flags, Os::THandle &handle)
{
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), access, share, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = LastError();
        return IsTaken(err) ? Os::AlreadyThere : err == ERROR_ACCESS_DENIED ? TakenOrRefused(wide) : err;
    }
    handle = reinterpret_cast<Os::THandle>(h);
    return 0;
}

// Whether the open `handle` is a plain file of its own: on a disk, no
// directory, no link of any kind, its data under this one name. 0 with the
// answer and the size, or the error of a look that failed.
int IsPlainFile(HANDLE handle, bool &plain, int64_t &size)
{
    plain = false;
    ::SetLastError(ERROR_SUCCESS);
    const DWORD type = Win32Calls.GetFileType(handle);
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != ERROR_SUCCESS)
        return LastError();
    if (type != FILE_TYPE_DISK)
        return 0;
    BY_HANDLE_FILE_INFORMATION info;
    if (!Win32Calls.GetFileInformationByHandle(handle, &info))
        return LastError();
    plain = !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) &&
            info.nNumberOfLinks == 1;
    size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    return 0;
}

} // namespace

namespace Os {

void Prepare()
{
    // A drive with no medium or a vanished network share must come back as
    // an error code to report, not as a system dialog in front of the
    // window; the process's other error-mode choices stay.
    Win32Calls.SetErrorMode(Win32Calls.GetErrorMode() | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

namespace {

// The path Windows gives for an open handle, as a name the wide calls
// take again: without the "\\?\" it puts before a drive letter or a share.
int FinalPathOf(HANDLE handle, std::wstring &path)
{
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD len = Win32Calls.GetFinalPathNameByHandleW(handle, buffer.data(), DWORD(buffer.size()),
                                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (len == 0)
            return LastError();
        if (len < buffer.size()) {
            buffer.resize(len);
            break;
        }
        buffer.resize(len + 1);
    }
    if (buffer.rfind(L"\\\\?\\UNC\\", 0) == 0)
        buffer = L"\\\\" + buffer.substr(8);
    else if (buffer.rfind(L"\\\\?\\", 0) == 0)
        buffer = buffer.substr(4);
    path = buffer;
    return 0;
}

// The final path of what `wide` names, followed through every reparse point.
int ResolvedPath(const std::wstring &wide, std::wstring &path)
{
    const HANDLE handle = OpenForAttributes(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return LastError();
    const int code = FinalPathOf(handle, path);
    Win32Calls.CloseHandle(handle);
    return code;
}

int NarrowFileName(const std::wstring &wide, std::string &name)
{
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    if (len <= 0)
        return LastError();
    name.assign(size_t(len), '\0');
    if (::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), name.data(), len, nullptr, nullptr) != len)
        return LastError();
    return 0;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

} // namespace

int RealName(const std::string &name, std::string &real)
{
    real = name;
    std::wstring wide;
    if (WideFileName(name, wide) != 0)
        return 0; // not a name the open takes: it says so
    // A name in the device namespace ("\\.\pipe\...", "\\?\...") names
    // what it names, past every translation of names: it stays as given.
    if (wide.size() >= 4 && IsSeparator(wide[0]) && IsSeparator(wide[1]) && (wide[2] == L'.' || wide[2] == L'?') &&
        IsSeparator(wide[3]))
        return 0;
    // Most names have no reparse point on their way: the attributes of each
    // part find that, and the name stays as given. A drive, a share's server
    // or share has no attributes of its own to look at.
    bool linked = false;
    for (size_t end = 0; !linked && end < wide.size();) {
        while (end < wide.size() && IsSeparator(wide[end]))
            ++end;
        while (end < wide.size() && !IsSeparator(wide[end]))
            ++end;
        const std::wstring part = wide.substr(0, end);
        if (part.back() == L':' || IsSeparator(part.back()))
            continue;
        const DWORD attributes = Win32Calls.GetFileAttributesW(part.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            const int err = LastError();
            if (IsNotThere(err))
                break; // nothing further along is there
            if (err == ERROR_INVALID_NAME || err == ERROR_BAD_NETPATH || err == ERROR_BAD_NET_NAME)
                continue;
            return err;
        }
        linked = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    if (!linked)
        return 0;
    std::wstring resolved;
    int code = ResolvedPath(wide, resolved);
    if (code == 0)
        return NarrowFileName(resolved, real);
    if (!IsNotThere(code))
        return code;
    // Not there. A link at the name that leads nowhere stays as it is;
    // otherwise the file is made in its real folder.
    if (Win32Calls.GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES)
        return 0;
    size_t slash = wide.size();
    while (slash > 0 && !IsSeparator(wide[slash - 1]))
        --slash;
    const std::wstring last = wide.substr(slash);
    if (slash == 0 || last.empty() || last == L"." || last == L"..")
        return 0;
    code = ResolvedPath(wide.substr(0, slash), resolved);
    if (code != 0)
        return IsNotThere(code) ? 0 : code;
    if (!IsSeparator(resolved.back()))
        resolved += L'\\';
    return NarrowFileName(resolved + last, real);
}

int NameCount(THandle handle, int64_t &count)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!Win32Calls.GetFileInformationByHandle(Handle(handle), &info))
        return LastError();
    count = int64_t(info.nNumberOfLinks);
    return 0;
}

bool IsRegularFile(const std::string &name)
{
    // The attributes alone do not tell: a device such as NUL reports those
    // of an ordinary file.
    std::wstring wide;
    if (WideFileName(name, wide) != 0)
        return false;
    const HANDLE handle = OpenForAttributes(wide);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool regular = Win32Calls.GetFileType(handle) == FILE_TYPE_DISK &&
                         Win32Calls.GetFileInformationByHandle(handle, &info) &&
                         !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    Win32Calls.CloseHandle(handle);
    return regular;
}

int OpenData(const std::string &name, bool createNew, THandle &handle, TIdentity &identity)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    // Other programs may read and write the file while it is open here; the
    // whole-file lock, not the sharing mode, keeps them out of an action.
    // Without FILE_SHARE_DELETE nobody renames or deletes it meanwhile.
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            createNew ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = LastError();
        return createNew && (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) ? AlreadyThere : err;
    }
    // A pipe or a device (NUL, CON, COM1) opens like a file; only a file on
    // a disk keeps records. A directory does not open here at all (5).
    ::SetLastError(ERROR_SUCCESS);
    const DWORD type = Win32Calls.GetFileType(h);
    if (type != FILE_TYPE_DISK) {
        const DWORD err = ::GetLastError();
        return CloseAndFail(h, type == FILE_TYPE_UNKNOWN && err != ERROR_SUCCESS ? int(err) : IoCode::AccessDenied);
    }
    // Which file it is, for an export to tell it under any other name
    // (StillNamed needs none: see there).
    BY_HANDLE_FILE_INFORMATION info;
    if (!Win32Calls.GetFileInformationByHandle(h, &info))
        return CloseAndFail(h, LastError());
    handle = reinterpret_cast<THandle>(h);
    HeldLocks().Set(h, THeld::Nothing);
    identity = {info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
    return 0;
}

bool StillNamed(const std::string &, THandle, const TIdentity &)
{
    // The handle shares no delete access, so while it is open nobody
    // renames the file, removes it or puts another in its place: the name
    // leads to it for as long as it is open. (Asking Windows which file a
    // name leads to costs a round trip to the file system each time.)
    return true;
}

int TryLock(THandle handle, TLockKind kind)
{
    // Windows locks do not convert from one kind to the other; a second lock
    // on the same handle stacks on the first. The exclusive and the shared
    // lock therefore lie over ranges of their own (FileSystemCalls.h), so
    // each can be let go of by itself. Lowering an exclusive lock takes the
    // shared one first (a handle may stack it on its own exclusive lock)
    // and only then lets go of the exclusive one: no other program gets in
    // between. Raising one lets go first; the caller then queues up.
    //
    // Windows byte-range locks are mandatory: under a shared lock nobody,
    // this handle included, writes to the file. The file layer writes only
    // under the exclusive lock.
    const HANDLE h = Handle(handle);
    const std::optional<THeld> held = HeldLocks().Get(h);
    // What the handle holds once the calls succeeded; after a failure, what
    // it holds is known only where nothing was let go of yet.
    const auto settle = [&](int code, THeld now, bool knownOnFailure) {
        if (code == 0)
            HeldLocks().Set(h, now);
        else if (!knownOnFailure)
            HeldLocks().Forget(h);
        return code;
    };
    switch (kind) {
    case TLockKind::Release: {
        if (held == THeld::Nothing)
            return 0;
        // Both where it is not known which is held, whatever the first
        // says: a failed action lets go this way.
        const int exclusive = held != THeld::Shared ? Unlock(h, ExclusiveRangeLow, ExclusiveRangeHigh) : 0;
        const int shared = held != THeld::Exclusive ? Unlock(h, SharedRangeLow, SharedRangeHigh) : 0;
        return settle(exclusive != 0 ? exclusive : shared, THeld::Nothing, false);
    }
    case TLockKind::Shared:
        if (held == THeld::Nothing)
            return settle(Lock(h, 0, SharedRangeLow, SharedRangeHigh), THeld::Shared, true);
        if (held == THeld::Shared)
            return 0;
        if (held != THeld::Exclusive) {
            if (const int code = Unlock(h, SharedRangeLow, SharedRangeHigh))
                return settle(code, THeld::Shared, false);
        }
        if (const int code = Lock(h, 0, SharedRangeLow, SharedRangeHigh))
            return settle(code, THeld::Shared, held == THeld::Exclusive);
        return settle(Unlock(h, ExclusiveRangeLow, ExclusiveRangeHigh), THeld::Shared, false);
    case TLockKind::Exclusive:
        if (held == THeld::Nothing)
            return settle(Lock(h, LOCKFILE_EXCLUSIVE_LOCK, ExclusiveRangeLow, ExclusiveRangeHigh), THeld::Exclusive,
                          true);
        if (held == THeld::Exclusive)
            return 0;
        if (const int code = Unlock(h, SharedRangeLow, SharedRangeHigh))
            return settle(code, THeld::Exclusive, false);
        if (held != THeld::Shared) {
            if (const int code = Unlock(h, ExclusiveRangeLow, ExclusiveRangeHigh))
                return settle(code, THeld::Exclusive, false);
        }
        return settle(Lock(h, LOCKFILE_EXCLUSIVE_LOCK, ExclusiveRangeLow, ExclusiveRangeHigh), THeld::Exclusive,
                      false);
    }
    return 0;
}

int ReadAt(THandle handle, void *data, size_t n, int64_t at, int64_t &got)
{
    // The offset travels with the call; the handle's own file pointer plays
    // no part, as with pread.
    OVERLAPPED from = At(at);
    DWORD read = 0;
    if (!Win32Calls.ReadFile(Handle(handle), data, DWORD(std::min(n, MaxTransfer)), &read, &from)) {
        // With an offset at or past the end, ReadFile reports the end as
        // an error; to the caller it is a read that found nothing.
        const int err = LastError();
        if (err != ERROR_HANDLE_EOF)
            return err;
        read = 0;
    }
    got = read;
    return 0;
}

int WriteAt(THandle handle, const void *data, size_t n, int64_t at, int64_t &put)
{
    OVERLAPPED to = At(at);
    DWORD written = 0;
    if (!Win32Calls.WriteFile(Handle(handle), data, DWORD(std::min(n, MaxTransfer)), &written, &to))
        return LastError();
    put = written;
    return 0;
}

int Size(THandle handle, int64_t &size)
{
    LARGE_INTEGER bytes;
    if (!Win32Calls.GetFileSizeEx(Handle(handle), &bytes))
        return LastError();
    size = bytes.QuadPart;
    return 0;
}

int Truncate(THandle handle, int64_t length)
{
    LARGE_INTEGER to;
    to.QuadPart = length;
    if (!Win32Calls.SetFilePointerEx(Handle(handle), to, nullptr, FILE_BEGIN))
        return LastError();
    return Result(Win32Calls.SetEndOfFile(Handle(handle)));
}

// FlushFileBuffers writes the data and the file's metadata alike; Windows
// has no call for the data alone.
int SyncData(THandle handle) { return Result(Win32Calls.FlushFileBuffers(Handle(handle))); }

int SyncAll(THandle handle) { return Result(Win32Calls.FlushFileBuffers(Handle(handle))); }

int Close(THandle handle)
{
    // Closing the last handle lets go of its locks at once: the file system
    // drops them while it cleans up the handle, within this call.
    HeldLocks().Forget(Handle(handle));
    return Result(Win32Calls.CloseHandle(Handle(handle)));
}

void CloseQuietly(THandle handle)
{
    HeldLocks().Forget(Handle(handle));
    Win32Calls.CloseHandle(Handle(handle));
}

int SyncDirectory(const std::string &)
{
    // Windows gives a program no general way to flush a directory's entries
    // (FlushFileBuffers wants a volume handle and administrator rights for
    // that). None is needed for the names this layer makes durable: NTFS
    // logs every change of a name in its metadata journal, and flushing a
    // file commits that journal through the file's own creation (FAT writes
    // the file's directory entry with it), so a new file that was flushed
    // keeps its name. A removal is made durable by Remove itself.
    return 0;
}

int CreateJournal(const std::string &name, THandle &handle)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    // Others may read the journal (a backup, a virus scanner) but not
    // change it while it is written.
    return CreateNew(wide, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, handle);
}

int OpenJournal(const std::string &name, THandle, THandle &handle, int64_t &size)
{
    // The POSIX layer also asks whether the journal's owner could have
    // written the data file. Not here: wine shows no file's real owner, so
    // such a test could never be seen to work; the directory's access rules
    // decide who may put a file beside the data file.
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    // The name itself, never what a link or junction leads to; with backup
    // semantics a directory opens too, so it can be told apart from a
    // failure. The journal is removed or renamed while this handle reads
    // it, hence the generous sharing; every writer holds the data file's
    // lock, which this action holds now.
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), GENERIC_READ,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                            nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = LastError();
        if (IsNotThere(err))
            return NotThere;
        // Something is there that this user may not read, that another
        // program holds without sharing, or a kind of reparse point the file
        // system will not open as it is.
        if (err == ERROR_ACCESS_DENIED || err == ERROR_SHARING_VIOLATION || err == ERROR_CANT_ACCESS_FILE ||
            err == ERROR_CANT_RESOLVE_FILENAME)
            return Foreign;
        return err;
    }
    bool plain = false;
    int64_t bytes = 0;
    if (const int code = IsPlainFile(h, plain, bytes))
        return CloseAndFail(h, code);
    if (!plain)
        return CloseAndFail(h, Foreign);
    handle = reinterpret_cast<THandle>(h);
    size = bytes;
    return 0;
}

int Remove(const std::string &name)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    // The removal of a name is logged but not flushed, and SyncDirectory
    // cannot flush it: after a power cut the journal could come back whole
    // and undo the change it was kept for. So it is emptied, and the empty
    // length flushed, before it goes; if it comes back, it comes back empty,
    // which is no whole journal and is dropped.
    //
    // Only a plain file is emptied: never through a link (the flag opens the
    // link itself), never a file that has another name too. Asking for
    // delete access keeps it whole when another program holds it in a way
    // that would keep the name from going anyway.
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const int err = LastError();
        if (IsNotThere(err))
            return NotThere;
        // Not to be written here (a directory, a read-only file, one held
        // by another program): the name alone may still go.
        if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION)
            return err;
    } else {
        bool plain = false;
        int64_t size = 0;
        int code = IsPlainFile(h, plain, size);
        // An empty file has nothing to lose. Nor is it emptied again: wine
        // sets the end of a file where it already is by writing a byte
        // there, which fails on a full disk and would leave the name in
        // place for good.
        if (code == 0 && plain && size > 0)
            code = Win32Calls.SetEndOfFile(h) && Win32Calls.FlushFileBuffers(h) ? 0 : LastError();
        if (!Win32Calls.CloseHandle(h) && code == 0)
            code = LastError();
        if (code != 0)
            return code;
    }
    // A link goes as a name of its own; a directory does not go at all.
    if (Win32Calls.DeleteFileW(wide.c_str()))
        return 0;
    const int deleteErr = LastError();
    return IsNotThere(deleteErr) ? NotThere : deleteErr;
}

int MoveAside(const std::string &name, const std::string &to)
{
    std::wstring from, wideTo;
    if (const int code = WideFileName(name, from))
        return code;
    if (const int code = WideFileName(to, wideTo))
        return code;
    // Without MOVEFILE_REPLACE_EXISTING: never over what is there.
    if (Win32Calls.MoveFileExW(from.c_str(), wideTo.c_str(), 0))
        return 0;
    const int err = LastError();
    return IsTaken(err) ? AlreadyThere : err;
}

// ---- the lock file, where the file system keeps no locks ----
//
// Windows deletes it when its handle closes, also when the process dies
// holding it, and nobody else may open it meanwhile: a lock file that is
// there but opens is left from a power cut. So it holds nothing to tell
// its owner by, unlike the POSIX one.

int TakeLocalLock(const TIdentity &, THandle &)
{
    // The lock file below already is what the local lock is elsewhere: the
    // system removes it when its holder dies, and nobody can break it
    // meanwhile.
    return 0;
}

void ReleaseLocalLock(THandle) noexcept {}

int CreateLockFile(const std::string &name, THandle &handle, std::string &)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    return CreateNew(wide, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_FLAG_DELETE_ON_CLOSE, handle);
}

int BreakStaleLockFile(const std::string &name, TLockFileWatch &)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    // Without sharing, the open succeeds only where no handle is open on the
    // file: nobody holds it. Closing it then deletes it.
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                            FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        Win32Calls.CloseHandle(h);
        return 0;
    }
    const int err = LastError();
    if (IsNotThere(err))
        return 0; // gone meanwhile
    return err == ERROR_SHARING_VIOLATION ? Busy : err;
}

void RemoveLockFile(const std::string &, THandle handle, const std::string &) noexcept
{
    // Closing deletes it. While this handle was open nobody could break it
    // and make one of their own, so what goes is ours.
    Win32Calls.CloseHandle(Handle(handle));
}

} // namespace Os
