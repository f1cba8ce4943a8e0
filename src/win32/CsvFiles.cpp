// The CSV's files on Win32 calls: the file an import reads and the file an
// export writes, named by the user. A windowed program has no console, so
// "-" is no standard output here but a file of that name.
#include "CommandLine.h"
#include "FileSystemCalls.h"

#include "PersonRecord.h"

#include <windows.h>

#include <algorithm>

namespace {

int LastError()
{
    const DWORD err = ::GetLastError();
    // A failure that left no error recorded still needs a nonzero code, since callers here take 0
    // as success.
    return err == ERROR_SUCCESS ? int(ERROR_GEN_FAILURE) : int(err);
}

HANDLE Handle(Os::THandle handle) { return reinterpret_cast<HANDLE>(handle); }

} // namespace

namespace CsvFiles {

// If the name or the open fails, `bytes` is left untouched; if a read fails later, it holds what
// was read up to then.
int ReadAll(const std::string &name, std::string &bytes)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    const HANDLE h = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LastError();
    int code = 0;
    LARGE_INTEGER size;
    // The size is only a hint: the loop below reads until nothing more comes, whatever was
    // reported.
    if (::GetFileSizeEx(h, &size))
        bytes.reserve(size_t(size.QuadPart));
    bytes.clear();
    constexpr DWORD Block = DWORD(1) << 20;
    // Each turn grows the buffer by 1 MiB and trims it to what arrived. A file of 2.5 MiB takes
    // reads of 1, 1 and 0.5 MiB, then one of 0 that ends the loop.
    for (;;) {
        const size_t had = bytes.size();
        bytes.resize(had + Block);
        DWORD got = 0;
        if (!::ReadFile(h, bytes.data() + had, Block, &got, nullptr)) {
            code = LastError();
            // A failed read leaves by the same way as the end of the file, so the handle is still
            // closed.
            got = 0;
        }
        bytes.resize(had + got);
        if (got == 0)
            break;
    }
    ::CloseHandle(h);
    return code;
}

int Create(const std::string &name, Os::THandle &handle)
{
    std::wstring wide;
    if (const int code = WideFileName(name, wide))
        return code;
    // An existing file of that name is emptied at once, before any Write.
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
        // WriteFile counts in a DWORD, so 2.5 GiB goes as 1, 1 and 0.5 GiB.
        const DWORD want = DWORD(std::min<size_t>(n, DWORD(1) << 30));
        if (!::WriteFile(Handle(handle), data, want, &put, nullptr))
            return LastError();
        // A call that succeeds but writes nothing would otherwise repeat forever.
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
