// The POSIX system calls the file layer makes, in one table. Tests replace
// an entry to make a real call on a real file fail (fault injection); the
// program never changes it.
#pragma once

#include <dirent.h>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

struct TFileSystemCalls {
    int (*open)(const char *path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*pread)(int fd, void *buf, size_t n, off_t offset);
    ssize_t (*read)(int fd, void *buf, size_t n); // a pipe's next bytes: an import's CSV that is no file
    ssize_t (*pwrite)(int fd, const void *buf, size_t n, off_t offset);
    int (*stat)(const char *path, struct stat *st);
    int (*fstat)(int fd, struct stat *st);
    int (*ftruncate)(int fd, off_t length);
    int (*fcntl)(int fd, int cmd, int arg);
    int (*lock)(int fd, int cmd, struct flock *lock); // fcntl with a lock description
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*unlink)(const char *path);
    int (*rename)(const char *from, const char *to); // never over an existing name (RENAME_NOREPLACE)
    int (*link)(const char *from, const char *to);
    int (*rmdir)(const char *path);
    int (*clock_gettime)(clockid_t clock, struct timespec *now); // how long a lock file stayed unchanged
    int (*lstat)(const char *path, struct stat *st);
    char *(*realpath)(const char *path, char *resolved); // `resolved` holds PATH_MAX bytes
    int (*mkdir)(const char *path, mode_t mode);
    DIR *(*opendir)(const char *path); // the local lock's folder, for lock files left by killed processes
    struct dirent *(*readdir)(DIR *dir);
    int (*closedir)(DIR *dir);
    // An export's CSV: written in order to a stream, a new file given the
    // old one's mode and renamed over it, links to it followed by name.
    ssize_t (*write)(int fd, const void *buf, size_t n);
    int (*replace)(const char *from, const char *to); // rename over an existing name
    int (*fchmod)(int fd, mode_t mode);
    ssize_t (*readlink)(const char *path, char *buf, size_t n);
    int (*linkat)(int fromDir, const char *from, int toDir, const char *to, int flags); // names a file made without one
};
extern TFileSystemCalls FileSystemCalls;
extern const TFileSystemCalls RealFileSystemCalls;

// A call interrupted by a signal before it did anything is simply made
// again; every other result goes back to the caller.
template <class Call>
auto Robust(Call call)
{
    decltype(call()) result;
    do
        result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

// The error code for an errno: the numbers the messages are keyed by; an
// errno with no counterpart becomes IoCode::UnmappedErrnoBase + errno, well
// clear of the table.
int IoCodeFromErrno(int err);

// Where a session's runtime folders lie ("/run/user/"; the user's id
// follows). Tests point it at a folder of their own to play a machine
// without one; the program never changes it.
extern const char *SessionRuntimeBase;
