// The CSV's files on Win32 calls: the file an import reads and the file an
// export writes, named by the user; an export's new files go through the
// file layer's table, so a fault can meet each call. A windowed program has
// no console, so "-" is no standard output here but a file of that name.
#include "CommandLine.h"
#include "FileSystemCalls.h"

#include "PersonRecord.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <vector>

namespace {

// The callers read 0 as success, so a failed call that recorded no error comes back as
// ERROR_GEN_FAILURE.
int LastError()
{
    const DWORD err = ::GetLastError();
    return err == ERROR_SUCCESS ? int(ERROR_GEN_FAILURE) : int(err);
}

HANDLE Handle(Os::THandle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

namespace CsvFiles {

// `handle` is set only on success. `regular` is true only for a file on a disk; a pipe or a device
// opens as well and leaves it false.
int OpenInput(const std::string &name, Os::THandle &handle, bool &regular)
{
    regular = false;
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    const DWORD type = Win32Calls.GetFileType(h);
    regular = type == FILE_TYPE_DISK;
    handle = reinterpret_cast<Os::THandle>(h);
    return 0;
}

// One call reads at most 1 GiB, so `got` may be less than `n` and the caller goes on from `at +
// got`. A return of 0 with `got` at 0 is the end of the file.
int ReadAt(Os::THandle handle, char *data, size_t n, int64_t at, size_t &got)
{
    // The offset is split into two halves of 32 bits: for `at` = 0x100000005, Offset is 5 and
    // OffsetHigh is 1.
    OVERLAPPED where = {};
    where.Offset = DWORD(uint64_t(at));
    where.OffsetHigh = DWORD(uint64_t(at) >> 32);
    DWORD read = 0;
    got = 0;
    if (!Win32Calls.ReadFile(Handle(handle), data, DWORD(std::min<size_t>(n, DWORD(1) << 30)), &read, &where)) {
        // An offset at or past the end makes ReadFile fail with this code; `got` is already 0,
        // which tells the caller the same.
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return LastError();
    }
    got = read;
    return 0;
}

// Reads on from the handle's own position, as a pipe needs, which has no offsets. On a disk file
// ReadAt moves that position too, so the two do not mix on one handle.
int ReadOn(Os::THandle handle, char *data, size_t n, size_t &got)
{
    DWORD read = 0;
    got = 0;
    if (!Win32Calls.ReadFile(Handle(handle), data, DWORD(std::min<size_t>(n, DWORD(1) << 30)), &read, nullptr)) {
        // A pipe whose writer is gone has ended.
        if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return LastError();
    }
    got = read;
    return 0;
}

// Packs what tells one state of a file from another: its size, the time of its last write, and the
// volume and index that say which file it is. A file swapped for another of equal size and time
// still differs in the last two.
int Stamp(Os::THandle handle, TStamp &stamp)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!Win32Calls.GetFileInformationByHandle(Handle(handle), &info))
        return LastError();
    stamp.size = int64_t(uint64_t(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    const FILETIME &written = info.ftLastWriteTime;
    stamp.changed[0] = int64_t(uint64_t(written.dwHighDateTime) << 32 | written.dwLowDateTime);
    stamp.changed[1] = int64_t(info.dwVolumeSerialNumber);
    stamp.changed[2] = int64_t(uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow);
    return 0;
}

int CreateScratch(Os::THandle &handle)
{
    wchar_t folder[MAX_PATH + 1];
    // The length excludes the terminator, so MAX_PATH characters still fit the array. The folder
    // comes with its closing backslash, hence the plain joining below.
    const DWORD len = ::GetTempPathW(MAX_PATH + 1, folder);
    if (len == 0 || len > MAX_PATH)
        return LastError();
    // `tries` is part of the name, so each round asks for another one. Only a taken name leads to
    // the next round; other errors end the search at once.
    for (unsigned tries = 0; tries < 100; ++tries) {
        wchar_t name[64];
        ::swprintf(name, 64, L"dings-scratch-%lu-%lu-%u.tmp", ::GetCurrentProcessId(), ::GetTickCount(), tries);
        const std::wstring path = std::wstring(folder) + name;
        // Created new (never a name that is there, a link included), shared
        // with no one, and deleted when its handle closes, however the
        // program ends.
        const HANDLE h = Win32Calls.CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (h == INVALID_HANDLE_VALUE)
            return LastError();
        handle = reinterpret_cast<Os::THandle>(h);
        return 0;
    }
    return int(ERROR_FILE_EXISTS);
}

// Goes on until all `n` bytes are written, in pieces of at most 1 GiB: 2.5 GiB takes at least
// three calls. After a failure the earlier pieces stay in the file.
int WriteAt(Os::THandle handle, const char *data, size_t n, int64_t at)
{
    while (n > 0) {
        OVERLAPPED where = {};
        where.Offset = DWORD(uint64_t(at));
        where.OffsetHigh = DWORD(uint64_t(at) >> 32);
        DWORD put = 0;
        if (!Win32Calls.WriteFile(Handle(handle), data, DWORD(std::min<size_t>(n, DWORD(1) << 30)), &put, &where))
            return LastError();
        // A call that succeeds but writes nothing would keep this loop running forever, so it
        // counts as an error.
        if (put == 0)
            return IoCode::DiskWriteShort;
        data += put;
        at += put;
        n -= put;
    }
    return 0;
}

void CloseInput(Os::THandle handle)
{
    Win32Calls.CloseHandle(Handle(handle));
}

namespace {

// Os::OpenData puts the same two values together for the data file, so an export can recognise
// that file under another name.
Os::TIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION &info)
{
    return {info.dwVolumeSerialNumber, uint64_t(info.nFileIndexHigh) << 32 | info.nFileIndexLow};
}

// What `wide` is, asking for no access (so it conflicts with nobody's
// sharing; a folder opens too): 0 with `disk` and its information,
// or the error.
int LookAt(const std::wstring &wide, bool &disk, BY_HANDLE_FILE_INFORMATION &info)
{
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    // The error is fetched before CloseHandle, which could overwrite it. `info` is filled only for
    // a file on a disk.
    int code = 0;
    disk = Win32Calls.GetFileType(h) == FILE_TYPE_DISK;
    if (disk && !Win32Calls.GetFileInformationByHandle(h, &info))
        code = LastError();
    Win32Calls.CloseHandle(h);
    return code;
}

// The separator stays with the prefix, so prefix and leaf joined give the name again:
// "C:\lists\a.csv" splits into "C:\lists\" and "a.csv", "C:a.csv" into "C:" and "a.csv".
std::string PrefixOf(const std::string &name)
{
    const size_t slash = name.find_last_of("\\/:");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string LeafOf(const std::string &name)
{
    const size_t slash = name.find_last_of("\\/:");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

int FolderIdentity(const std::string &name, Os::TIdentity &identity)
{
    std::string folder = PrefixOf(name);
    // A bare name lies in the current folder, ".". After "C:" alone the dot is added to mean the
    // current folder of that drive.
    folder = folder.empty() ? "." : folder.back() == ':' ? folder + "." : folder;
    std::wstring wide;
    if (const int code = WideFileName(folder, wide))
        return code;
    bool disk = false;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (const int code = LookAt(wide, disk, info))
        return code;
    identity = IdentityOf(info);
    return 0;
}

// Compares by code unit without regard to case, independent of the user's language. A name that is
// empty or no UTF-8 equals nothing, not even itself.
bool SameLeaf(const std::string &a, const std::string &b)
{
    std::wstring wa, wb;
    return WideFileName(a, wa) == 0 && WideFileName(b, wb) == 0 &&
           ::CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

} // namespace

// Finds out what an export to `name` would meet, without opening it for writing. A missing file is
// a valid target, but a missing folder gives ERROR_PATH_NOT_FOUND and is returned as an error.
int Aim(const std::string &name, TTarget &target)
{
    target = TTarget();
    target.name = name;
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    bool disk = false;
    BY_HANDLE_FILE_INFORMATION info = {};
    const int looked = LookAt(wide, disk, info);
    if (looked != 0 && looked != ERROR_FILE_NOT_FOUND)
        return looked;
    if (looked == 0) {
        target.exists = true;
        if (!disk) { // a device, a pipe
            target.kind = TTarget::Stream;
            return 0;
        }
        // LookAt opens folders too, so they have to be turned away here.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return ERROR_ACCESS_DENIED;
        target.identity = IdentityOf(info);
        target.mode = unsigned(info.dwFileAttributes);
    }
    // Names needs the folder to recognise a file that does not exist yet and so has no identity.
    return FolderIdentity(name, target.folder);
}

// An existing target is recognised by its identity, whatever the name. Otherwise leaf and folder
// must both match: "out.csv" and ".\OUT.CSV" are the same, since "." and ".\" lead to one folder.
bool Names(const TTarget &target, const std::string &other)
{
    std::wstring wide;
    bool disk = false;
    BY_HANDLE_FILE_INFORMATION info = {};
    if (target.exists && WideFileName(other, wide) == 0 && LookAt(wide, disk, info) == 0 && disk &&
        IdentityOf(info) == target.identity)
        return true;
    Os::TIdentity folder;
    return target.kind == TTarget::Replace && SameLeaf(LeafOf(other), LeafOf(target.name)) &&
           FolderIdentity(other, folder) == 0 && folder == target.folder;
}

// The new file lies in the target's own folder, so Replace can rename it within one volume. For
// "C:\lists\a.csv" the name is like "C:\lists\.a.csv.0012abcd".
int CreateBeside(const TTarget &target, Os::THandle &handle, std::string &temporary)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[16];
        // The sum wraps at 32 bits, and `attempt` makes the suffix differ in each round.
        const DWORD mixed = ::GetTickCount() * 2654435761u + ::GetCurrentProcessId() + DWORD(attempt);
        std::snprintf(suffix, sizeof suffix, "%08lx", static_cast<unsigned long>(mixed));
        const std::string name = PrefixOf(target.name) + "." + LeafOf(target.name) + "." + suffix;
        std::wstring wide;
        if (const int code = WideFileName(name, wide))
            return code;
        const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const int err = LastError();
            if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS)
                continue;
            return err == ERROR_ACCESS_DENIED || err == ERROR_WRITE_PROTECT ? Os::Refused : err;
        }
        handle = reinterpret_cast<Os::THandle>(h);
        temporary = name;
        return 0;
    }
    return ERROR_ACCESS_DENIED;
}

// Writes at the handle's current position, so it serves pipes and devices as well as files.
int Write(Os::THandle handle, const char *data, size_t n)
{
    while (n > 0) {
        DWORD put = 0;
        const DWORD want = DWORD(std::min<size_t>(n, DWORD(1) << 30));
        if (!Win32Calls.WriteFile(Handle(handle), data, want, &put, nullptr))
            return LastError();
        if (put == 0)
            return IoCode::DiskWriteShort;
        data += put;
        n -= put;
    }
    return 0;
}

// Takes over the handle and closes it on every path; if a step fails, the temporary file is
// deleted and the target stays as it was.
int Replace(Os::THandle handle, const std::string &temporary, const TTarget &target, const Os::TIdentity &spared)
{
    // The data is flushed before the move, so that the target's name does not come to lead to
    // contents still unwritten. The first error is the one kept.
    int code = Win32Calls.FlushFileBuffers(Handle(handle)) ? 0 : LastError();
    if (!Win32Calls.CloseHandle(Handle(handle)) && code == 0)
        code = LastError();
    std::wstring from, to;
    if (code == 0)
        code = WideFileName(temporary, from);
    if (code == 0)
        code = WideFileName(target.name, to);
    // Another program may have put the list at the name meanwhile.
    bool disk = false;
    BY_HANDLE_FILE_INFORMATION info = {};
    // A look that fails is no error here, as the target may simply not exist yet.
    if (code == 0 && LookAt(to, disk, info) == 0 && disk && IdentityOf(info) == spared)
        code = Os::Foreign;
    if (code == 0 &&
        !Win32Calls.MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = LastError();
    // The handle is closed by now; passing it on would close it a second time.
    if (code != 0)
        Discard(Os::NoHandle, temporary);
    return code;
}

// The handle goes first, because CreateBeside shares the file with no one and it could not be
// deleted while open. NoHandle or an empty name skips its half.
void Discard(Os::THandle handle, const std::string &temporary) noexcept
{
    if (handle != Os::NoHandle)
        Win32Calls.CloseHandle(Handle(handle));
    std::wstring wide;
    if (!temporary.empty() && WideFileName(temporary, wide) == 0)
        Win32Calls.DeleteFileW(wide.c_str());
}

int OpenStream(const TTarget &target, Os::THandle &handle, Os::TIdentity &identity)
{
    std::wstring wide;
    if (const int code = WideFileName(target.name, wide))
        return code;
    const HANDLE h = Win32Calls.CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    BY_HANDLE_FILE_INFORMATION info;
    // Asked of the open handle, since the name may lead elsewhere than when Aim looked. Anything
    // but a disk file gets the blank identity.
    const bool disk = Win32Calls.GetFileType(h) == FILE_TYPE_DISK && Win32Calls.GetFileInformationByHandle(h, &info);
    identity = disk ? IdentityOf(info) : Os::TIdentity{};
    handle = reinterpret_cast<Os::THandle>(h);
    return 0;
}

// Reads the scratch file from offset 0, wherever its position stands, and appends to `out`. With
// 2.5 MiB it typically copies blocks of 1, 1 and 0.5 MiB, and the next read finds the end.
int Copy(Os::THandle scratch, Os::THandle out)
{
    std::vector<char> block(size_t(1) << 20);
    for (uint64_t at = 0;;) {
        OVERLAPPED from = {};
        from.Offset = DWORD(at);
        from.OffsetHigh = DWORD(at >> 32);
        DWORD got = 0;
        if (!Win32Calls.ReadFile(Handle(scratch), block.data(), DWORD(block.size()), &got, &from)) {
            const int err = LastError();
            return err == ERROR_HANDLE_EOF ? 0 : err;
        }
        if (got == 0)
            return 0;
        if (const int code = Write(out, block.data(), got))
            return code;
        // Write has put out all of `got` or failed, so the offset moves on by exactly what was
        // read.
        at += got;
    }
}

// Reports the result, unlike CloseInput: for a written file an error may show only on closing.
int Close(Os::THandle handle)
{
    return Win32Calls.CloseHandle(Handle(handle)) ? 0 : LastError();
}

} // namespace CsvFiles
