// The file layer's Win32 call table, watched by a test: a chosen call
// fails with a chosen code, the handles left open are counted, and Windows'
// lock rules are checked.
#pragma once

#include "FileSystemCalls.h"

#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>


enum class TCall {
    CreateFileW, ReadFile, WriteFile, GetFileSizeEx, SetFilePointerEx, SetEndOfFile, FlushFileBuffers,
    CloseHandle, GetFileType, GetFileInformationByHandle, GetFileAttributesW, DeleteFileW, MoveFileExW,
    LockFileEx, UnlockFileEx, GetFinalPathNameByHandleW,
};
inline const char *const CallNames[] = {
    "CreateFileW", "ReadFile", "WriteFile", "GetFileSizeEx", "SetFilePointerEx", "SetEndOfFile",
    "FlushFileBuffers", "CloseHandle", "GetFileType", "GetFileInformationByHandle", "GetFileAttributesW",
    "DeleteFileW", "MoveFileExW", "LockFileEx", "UnlockFileEx", "GetFinalPathNameByHandleW",
};

inline bool EndsWith(const wchar_t *name, const wchar_t *end)
{
    const size_t len = std::wcslen(name), endLen = std::wcslen(end);
    return len >= endLen && std::wcscmp(name + len - endLen, end) == 0;
}

inline bool IsJournalName(const wchar_t *name) { return EndsWith(name, L".undo"); }
inline bool IsLockFileName(const wchar_t *name) { return EndsWith(name, L".lock"); }

// While it lives, every Win32 call of the layer goes through it. It fails a
// chosen call with a chosen code (the n-th call of all, or whatever `rule`
// picks), keeps the handles opened and not yet closed, and, since wine does
// not enforce Windows' mandatory byte-range locks, checks the rule Windows
// would: nothing is written to the data file through a handle that does not
// hold the exclusive lock, and nothing is read from it while another handle
// holds that.
class TWatchedCalls {
public:
    TWatchedCalls()
    {
        active_ = this;
        // One line per entry of the table; the macro only spares repeating the name.
#define DINGS_WATCH(call) Win32Calls.call = Watch<TCall::call, &TWin32Calls::call>(&TWin32Calls::call)
        DINGS_WATCH(CreateFileW);
        DINGS_WATCH(ReadFile);
        DINGS_WATCH(WriteFile);
        DINGS_WATCH(GetFileSizeEx);
        DINGS_WATCH(SetFilePointerEx);
        DINGS_WATCH(SetEndOfFile);
        DINGS_WATCH(FlushFileBuffers);
        DINGS_WATCH(CloseHandle);
        DINGS_WATCH(GetFileType);
        DINGS_WATCH(GetFileInformationByHandle);
        DINGS_WATCH(GetFileAttributesW);
        DINGS_WATCH(DeleteFileW);
        DINGS_WATCH(MoveFileExW);
        DINGS_WATCH(LockFileEx);
        DINGS_WATCH(UnlockFileEx);
        DINGS_WATCH(GetFinalPathNameByHandleW);
#undef DINGS_WATCH
    }
    ~TWatchedCalls()
    {
        Win32Calls = RealWin32Calls;
        active_ = nullptr;
    }
    TWatchedCalls(const TWatchedCalls &) = delete;
    TWatchedCalls &operator=(const TWatchedCalls &) = delete;

    // Fails call number `n` (from 1) from now on with `code`; 0 fails none.
    void FailCall(int n, DWORD code)
    {
        calls_ = 0;
        failAt_ = n;
        code_ = code;
        failed_.reset();
        journalMade_ = dataSynced_ = journalRemoved_ = failedInCleanUp_ = false;
    }
    // No call fails from now on; which one did stays known.
    void Disarm() { failAt_ = 0; }
    // Fails every call for which `rule` gives a code other than 0; it sees
    // the call and the name, for the calls that take one.
    std::function<DWORD(TCall, const wchar_t *)> rule;
    // Runs after each real call, with the call's own error kept.
    std::function<void(TCall)> after;

    // The call that was made to fail, and whether the layer may take care
    // of its failure instead of reporting it: a look at what a name is (on
    // a handle opened without access, as to identify the file), the close
    // of a journal or of a lock file, or the close of a handle that wrote
    // and flushed everything it wrote (a change already on the disk): such
    // a close has nothing left to lose.
    std::optional<TCall> Failed() const { return failed_; }
    bool FailureMayPass() const { return failureMayPass_; }
    // Whether the call that failed came after a change made through a
    // journal was flushed to the data file, and before the journal's name
    // was removed: in the clean-up that must never undo the change.
    bool FailedInCleanUp() const { return failedInCleanUp_; }
    size_t OpenHandles() const { return open_.size(); }
    const std::vector<std::string> &Violations() const { return violations_; }
    int Count(TCall call) const { return made_[int(call)]; }
    // Handles opened on the data file for reading and writing.
    int DataOpens() const { return dataOpens_; }

private:
    struct TLocks {
        int exclusive = 0;
        int shared = 0;
    };

    template <TCall Id, auto Member, class R, class... A>
    static R WINAPI Watched(A... args)
    {
        TWatchedCalls &w = *active_;
        ++w.made_[int(Id)];
        const wchar_t *name = nullptr;
        HANDLE handle = nullptr;
        if constexpr (Id == TCall::CreateFileW || Id == TCall::GetFileAttributesW || Id == TCall::DeleteFileW ||
                      Id == TCall::MoveFileExW)
            name = std::get<0>(std::tuple<A...>(args...));
        else
            handle = std::get<0>(std::tuple<A...>(args...));
        DWORD code = ++w.calls_ == w.failAt_ ? w.code_ : 0;
        if (code == 0 && w.rule)
            code = w.rule(Id, name);
        if (code != 0) {
            w.failed_ = Id;
            w.failedInCleanUp_ = w.journalMade_ && w.dataSynced_ && !w.journalRemoved_;
            if constexpr (Id == TCall::CreateFileW)
                w.failureMayPass_ = std::get<1>(std::tuple<A...>(args...)) == 0;
            else
                w.failureMayPass_ = w.lookOnly_.count(handle) > 0 ||
                                    (Id == TCall::CloseHandle &&
                                     (w.journals_.count(handle) > 0 || w.lockFiles_.count(handle) > 0 ||
                                      (w.written_.count(handle) > 0 && w.unflushed_.count(handle) == 0)));
            if constexpr (Id == TCall::CloseHandle) {
                // A close that reports an error has closed the handle all
                // the same, as a close on a failing disk does.
                RealWin32Calls.CloseHandle(handle);
                w.Forget(handle);
            }
            ::SetLastError(code);
            if constexpr (Id == TCall::CreateFileW)
                return INVALID_HANDLE_VALUE;
            else if constexpr (Id == TCall::GetFileAttributesW)
                return INVALID_FILE_ATTRIBUTES;
            else if constexpr (Id == TCall::GetFileType)
                return FILE_TYPE_UNKNOWN;
            else
                return FALSE;
        }
        if constexpr (Id == TCall::WriteFile || Id == TCall::SetEndOfFile || Id == TCall::ReadFile)
            w.CheckAccess(Id, handle);
        const R result = (RealWin32Calls.*Member)(args...);
        const DWORD err = ::GetLastError();
        if constexpr (Id == TCall::CreateFileW) {
            if (result != INVALID_HANDLE_VALUE) {
                w.open_.insert(result);
                const DWORD access = std::get<1>(std::tuple<A...>(args...));
                if (access == 0)
                    w.lookOnly_.insert(result);
                else if (IsJournalName(name)) {
                    w.journals_.insert(result);
                    w.journalMade_ = w.journalMade_ || std::get<4>(std::tuple<A...>(args...)) == CREATE_NEW;
                }
                else if (IsLockFileName(name))
                    w.lockFiles_.insert(result);
                else if (access & GENERIC_WRITE) {
                    w.data_.insert(result);
                    ++w.dataOpens_;
                }
            }
        } else if constexpr (Id == TCall::WriteFile || Id == TCall::SetEndOfFile) {
            if (result) {
                w.written_.insert(handle);
                w.unflushed_.insert(handle);
            }
        } else if constexpr (Id == TCall::FlushFileBuffers) {
            if (result && w.data_.count(handle) > 0 && w.unflushed_.count(handle) > 0)
                w.dataSynced_ = true;
            if (result)
                w.unflushed_.erase(handle);
        } else if constexpr (Id == TCall::DeleteFileW) {
            if (result && IsJournalName(name))
                w.journalRemoved_ = true;
        } else if constexpr (Id == TCall::CloseHandle) {
            if (result)
                w.Forget(handle);
        } else if constexpr (Id == TCall::LockFileEx) {
            if (result) {
                const DWORD flags = std::get<1>(std::tuple<A...>(args...));
                ++((flags & LOCKFILE_EXCLUSIVE_LOCK) ? w.locks_[handle].exclusive : w.locks_[handle].shared);
            }
        } else if constexpr (Id == TCall::UnlockFileEx) {
            if (result) {
                const DWORD lengthLow = std::get<2>(std::tuple<A...>(args...));
                --(lengthLow == ExclusiveRangeLow ? w.locks_[handle].exclusive : w.locks_[handle].shared);
            }
        }
        if (w.after)
            w.after(Id);
        ::SetLastError(err);
        return result;
    }

    template <class R, class... A>
    using TEntry = R(WINAPI *)(A...);

    template <TCall Id, auto Member, class R, class... A>
    static TEntry<R, A...> Watch(R(WINAPI *TWin32Calls::*)(A...))
    {
        return &Watched<Id, Member, R, A...>;
    }

    void Forget(HANDLE handle)
    {
        open_.erase(handle);
        data_.erase(handle);
        lookOnly_.erase(handle);
        journals_.erase(handle);
        lockFiles_.erase(handle);
        written_.erase(handle);
        unflushed_.erase(handle);
        locks_.erase(handle);
    }

    void CheckAccess(TCall id, HANDLE handle)
    {
        if (!data_.count(handle))
            return;
        const bool writes = id != TCall::ReadFile;
        if (writes && locks_[handle].exclusive == 0)
            violations_.push_back(std::string(CallNames[int(id)]) + " without the exclusive lock");
        for (const auto &[other, locks] : locks_)
            if (other != handle && (locks.exclusive > 0 || (writes && locks.shared > 0)))
                violations_.push_back(std::string(CallNames[int(id)]) + " under another handle's lock");
    }

    static inline TWatchedCalls *active_ = nullptr;
    int calls_ = 0;
    int failAt_ = 0;
    DWORD code_ = 0;
    std::optional<TCall> failed_;
    bool failureMayPass_ = false;
    bool journalMade_ = false, dataSynced_ = false, journalRemoved_ = false, failedInCleanUp_ = false;
    int made_[std::size(CallNames)] = {};
    int dataOpens_ = 0;
    std::set<HANDLE> open_, data_, lookOnly_, journals_, lockFiles_, written_, unflushed_;
    std::map<HANDLE, TLocks> locks_;
    std::vector<std::string> violations_;
};
