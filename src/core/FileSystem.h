// What the file layer needs of the operating system, one function per step.
// Each platform implements these once (posix/, win32/) over its own table
// of system calls, which tests replace to make a real call fail.
//
// A function returns 0 on success, an error code the messages are keyed by
// (IoCode; the platform's own number where it has no counterpart), or one
// of the outcomes below where the caller has a use for a particular failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Os {

using THandle = intptr_t; // a descriptor, or a Windows handle
constexpr THandle NoHandle = -1;

// Which file a handle or name leads to.
struct TIdentity {
    uint64_t volume = 0;
    uint64_t file = 0;
    friend bool operator==(const TIdentity &, const TIdentity &) = default;
};

// Outcomes a caller acts on, apart from errors.
constexpr int AlreadyThere = -1; // the name exists already
constexpr int NotThere = -2;     // the name leads nowhere
constexpr int Busy = -3;         // another program holds a conflicting lock
constexpr int Refused = -4;      // the directory does not let us create the name
constexpr int NoLocks = -5;      // the file system keeps no locks
constexpr int Foreign = -6;      // something is at the name that is no file of ours

// Once, before the first file call.
void Prepare();

// Where the file `name` really lies: every symbolic link on the way (on
// Windows also junctions and other reparse points) resolved, so that all
// names of one file give the same folder and last part, and the names
// beside it (journal, lock file) are the same for all. A name without a
// link on its way comes back as it is. A file that is not there yet keeps
// its last part, in its folder resolved. A last part that is a link leading
// nowhere is not followed (the file is never created through a link, see
// OpenData), and neither is a name whose folder is not there: `real` is
// then `name`, whose open reports what is wrong.
int RealName(const std::string &name, std::string &real);
// How many names (hard links) the file open as `handle` has.
int NameCount(THandle handle, int64_t &count);

// True when `name` leads to a regular file.
bool IsRegularFile(const std::string &name);
// Opens the regular file `name` for reading and writing, creating it when
// `createNew` (AlreadyThere when it exists). Anything but a regular file
// (a pipe, a device, a directory) is refused with AccessDenied, without
// blocking on it.
int OpenData(const std::string &name, bool createNew, THandle &handle, TIdentity &identity);
// Whether `name` still leads to the file open as `handle` (whose identity
// OpenData gave); false also when the name cannot be looked up.
bool StillNamed(const std::string &name, THandle handle, const TIdentity &identity);
// Takes a lock of `kind` on the whole file, changes the one held, or lets
// go of it. Lowering an exclusive lock to a shared one happens in place:
// nobody gets in between. Busy when another program holds a conflicting
// one; NoLocks on a file system that keeps none.
enum class TLockKind { Release, Shared, Exclusive };
int TryLock(THandle handle, TLockKind kind);

// Where the file system keeps no locks, the writers of one machine take
// turns through a kernel lock on a small file of their own in a local
// folder that keeps locks, named by the data file's identity: the kernel
// lets go of it when its process dies, so it is never stale. Busy while
// another process (or handle) holds it. Only while holding it does a
// writer touch the lock file beside the data file. Where the platform's
// lock file has this property itself, there is nothing to take (0, and
// `handle` stays NoHandle).
int TakeLocalLock(const TIdentity &data, THandle &handle);
void ReleaseLocalLock(THandle handle) noexcept;

// The lock file beside the data file then guards against other machines:
// created new or not at all (AlreadyThere when another process holds it),
// never through a link, exclusive for every action. It holds a token that
// tells its maker (host, boot, process, start time, a random number);
// `token` is what this one holds.
int CreateLockFile(const std::string &name, THandle &handle, std::string &token);
// What was last seen at the lock file's name, and since when: a lock file
// of another host is judged by how long it stayed unchanged, never by its
// time stamp against our clock.
struct TLockFileWatch {
    std::string seen;
    int64_t sinceMs = 0;
};
// For a lock file that is there: removes it when its maker is gone
// (0: try again), reading its token once more right before; Busy while it
// is held; Refused when what is there is no lock file and cannot be removed.
int BreakStaleLockFile(const std::string &name, TLockFileWatch &watch);
// Lets go of a lock file made by CreateLockFile: the name goes only while
// it still holds `token`.
void RemoveLockFile(const std::string &name, THandle handle, const std::string &token) noexcept;

int ReadAt(THandle handle, void *data, size_t n, int64_t at, int64_t &got);
int WriteAt(THandle handle, const void *data, size_t n, int64_t at, int64_t &put);
int Size(THandle handle, int64_t &size);
int Truncate(THandle handle, int64_t length);
// The data on the disk; SyncAll also the file's own metadata (a new file).
int SyncData(THandle handle);
int SyncAll(THandle handle);
int Close(THandle handle);
// For a handle that is given up after a failure: its result does not matter.
void CloseQuietly(THandle handle);
// Makes the directory entries of the directory holding `name` durable.
int SyncDirectory(const std::string &name);

// The undo journal. Whatever is found at its name may have been put there
// by someone else, so it is created only new (AlreadyThere when anything is
// at the name, a link included; Refused where the directory takes no new
// file), and opened only to read, without following a link or blocking.
int CreateJournal(const std::string &name, THandle &handle);
// 0 with `handle` and `size` when `name` is a regular file with one link,
// owned by a user who could have written the data file open as `data`;
// NotThere when nothing is there; Foreign for anything else (no handle).
int OpenJournal(const std::string &name, THandle data, THandle &handle, int64_t &size);
// Removes the name (never what a link leads to). NotThere when there was
// nothing to remove.
int Remove(const std::string &name);
// Gives the file at `name` the new name `to`, unless `to` is taken
// (AlreadyThere).
int MoveAside(const std::string &name, const std::string &to);

} // namespace Os
