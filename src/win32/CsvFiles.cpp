// The CSV's files on Win32 calls: the file an import reads and the file an
// export writes, named by the user. A windowed program has no console, so
// "-" is no standard output here but a file of that name.
#include "CommandLine.h"
#include "FileSystemCalls.h"

#include "PersonRecord.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>

namespace {

int LastError()
{
    const DWORD err = ::GetLastError();
    return err == ERROR_SUCCESS ? int(ERROR_GEN_FAILURE) : int(err);
}

HANDLE Handle(Os::THandle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

namespace CsvFiles {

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

int ReadAt(Os::THandle handle, char *data, size_t n, int64_t at, size_t &got)
{
    OVERLAPPED where = {};
    where.Offset = DWORD(uint64_t(at));
    where.OffsetHigh = DWORD(uint64_t(at) >> 32);
    DWORD read = 0;
    got = 0;
    if (!Win32Calls.ReadFile(Handle(handle), data, DWORD(std::min<size_t>(n, DWORD(1) << 30)), &read, &where)) {
        if (::GetLastError() == ERROR_HANDLE_EOF)
            return 0;
        return LastError();
    }
    got = read;
    return 0;
}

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
    const DWORD len = ::GetTempPathW(MAX_PATH + 1, folder);
    if (len == 0 || len > MAX_PATH)
        return LastError();
    for (unsigned tries = 0; tries < 100; ++tries) {
        wchar_t name[64];
        ::swprintf(name, 64, L"dings-import-%lu-%lu-%u.csv", ::GetCurrentProcessId(), ::GetTickCount(), tries);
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

int WriteAt(Os::THandle handle, const char *data, size_t n, int64_t at)
{
    while (n > 0) {
        OVERLAPPED where = {};
        where.Offset = DWORD(uint64_t(at));
        where.OffsetHigh = DWORD(uint64_t(at) >> 32);
        DWORD put = 0;
        if (!Win32Calls.WriteFile(Handle(handle), data, DWORD(std::min<size_t>(n, DWORD(1) << 30)), &put, &where))
            return LastError();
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

int Create(const std::string &name, Os::THandle &handle)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    handle = reinterpret_cast<Os::THandle>(h);
    return 0;
}

int Write(Os::THandle handle, const char *data, size_t n)
{
    while (n > 0) {
        DWORD put = 0;
        const DWORD want = DWORD(std::min<size_t>(n, DWORD(1) << 30));
        if (!::WriteFile(Handle(handle), data, want, &put, nullptr))
            return LastError();
        if (put == 0)
            return IoCode::DiskWriteShort;
        data += put;
        n -= put;
    }
    return 0;
}

int Close(Os::THandle handle)
{
    return ::CloseHandle(Handle(handle)) ? 0 : LastError();
}

} // namespace CsvFiles
