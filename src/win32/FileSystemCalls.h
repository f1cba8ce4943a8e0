// The Win32 calls the file layer makes, in one table. Tests replace an
// entry to make a real call on a real file fail (fault injection: the
// replacement calls SetLastError and returns the call's failure value); the
// program never changes it.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX // std::min and std::max stay usable beside <windows.h>
#endif
#include <windows.h>

#include <string>

struct TWin32Calls {
    HANDLE(WINAPI *CreateFileW)(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile);
    BOOL(WINAPI *ReadFile)(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
    BOOL(WINAPI *WriteFile)(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written,
                            LPOVERLAPPED overlapped);
    BOOL(WINAPI *GetFileSizeEx)(HANDLE file, PLARGE_INTEGER size);
    BOOL(WINAPI *SetFilePointerEx)(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPointer,
                                   DWORD method);
    BOOL(WINAPI *SetEndOfFile)(HANDLE file);
    BOOL(WINAPI *FlushFileBuffers)(HANDLE file);
    BOOL(WINAPI *CloseHandle)(HANDLE object);
    DWORD(WINAPI *GetFileType)(HANDLE file);
    BOOL(WINAPI *GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
    DWORD(WINAPI *GetFileAttributesW)(LPCWSTR name);
    BOOL(WINAPI *DeleteFileW)(LPCWSTR name);
    BOOL(WINAPI *MoveFileExW)(LPCWSTR from, LPCWSTR to, DWORD flags);
    BOOL(WINAPI *LockFileEx)(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                             LPOVERLAPPED overlapped);
    BOOL(WINAPI *UnlockFileEx)(HANDLE file, DWORD reserved, DWORD lengthLow, DWORD lengthHigh,
                               LPOVERLAPPED overlapped);
    UINT(WINAPI *GetErrorMode)();
    UINT(WINAPI *SetErrorMode)(UINT mode);
    DWORD(WINAPI *GetFinalPathNameByHandleW)(HANDLE file, LPWSTR path, DWORD size, DWORD flags);
};
extern TWin32Calls Win32Calls;
extern const TWin32Calls RealWin32Calls;

// The two whole-file ranges the layer locks, as LockFileEx takes a length:
// an exclusive lock over all 2^64 - 1 bytes from 0 and a shared one over one
// byte fewer. UnlockFileEx names a lock by its exact range, so with two
// ranges the layer can let go of either one alone; both cover any file
// there can be.
constexpr DWORD ExclusiveRangeHigh = MAXDWORD, ExclusiveRangeLow = MAXDWORD;
constexpr DWORD SharedRangeHigh = MAXDWORD, SharedRangeLow = MAXDWORD - 1;

// A name from the core (UTF-8) as the wide calls take it: 0, or the
// platform's code for a name that is no UTF-8 or empty.
int WideFileName(const std::string &name, std::wstring &wide);
