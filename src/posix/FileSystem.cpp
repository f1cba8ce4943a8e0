// The file layer's steps on POSIX calls, all through FileSystemCalls.
#include "FileSystem.h"

#include "FileSystemCalls.h"
#include "PersonFile.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <unistd.h>

const TFileSystemCalls RealFileSystemCalls = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::close,
    ::pread,
    ::pwrite,
    [](const char *path, struct stat *st) { return ::stat(path, st); },
    [](int fd, struct stat *st) { return ::fstat(fd, st); },
    ::ftruncate,
    [](int fd, int cmd, int arg) { return ::fcntl(fd, cmd, arg); },
    [](int fd, int cmd, struct flock *lock) { return ::fcntl(fd, cmd, lock); },
    ::fdatasync,
    ::fsync,
    ::unlink,
};

TFileSystemCalls FileSystemCalls = RealFileSystemCalls;

int IoCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return IoCode::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return IoCode::PathNotFound;
    case EMFILE:
    case ENFILE: return IoCode::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return IoCode::AccessDenied;
    case ETXTBSY:
    case EBUSY: return IoCode::SharingViolation;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return IoCode::DiskFull;
    default: return IoCode::UnmappedErrnoBase + err;
    }
}

namespace {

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

int Failed() { return IoCodeFromErrno(errno); }
int Result(int r) { return r == 0 ? 0 : Failed(); }

// For a descriptor that is not kept after all.
int CloseAndFail(int fd, int code)
{
    FileSystemCalls.close(fd);
    return code;
}

int Fd(Os::THandle handle) { return int(handle); }

} // namespace

namespace Os {

void Prepare()
{
    // A write over a file-size limit must come back as an error to report,
    // not as a signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool IsRegularFile(const std::string &name)
{
    struct stat st;
    return Robust([&] { return FileSystemCalls.stat(name.c_str(), &st); }) == 0 && S_ISREG(st.st_mode);
}

int OpenData(const std::string &name, bool createNew, THandle &handle, TIdentity &identity)
{
    // O_NONBLOCK keeps a FIFO or device of this name from blocking the open;
    // anything but a regular file is refused right after.
    const int flags = createNew ? O_CREAT | O_EXCL : 0;
    const int fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    });
    if (fd < 0)
        return createNew && errno == EEXIST ? AlreadyThere : Failed();
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0)
        return CloseAndFail(fd, Failed());
    if (!S_ISREG(st.st_mode))
        return CloseAndFail(fd, IoCode::AccessDenied);
    // Back to blocking I/O for the regular file.
    if (Robust([&] { return FileSystemCalls.fcntl(fd, F_SETFL, 0); }) != 0)
        return CloseAndFail(fd, Failed());
    handle = fd;
    identity = {uint64_t(st.st_dev), uint64_t(st.st_ino)};
    return 0;
}

bool StillNamed(const std::string &name, THandle, const TIdentity &identity)
{
    // Another program may have renamed or removed the file meanwhile, and
    // put another in its place.
    struct stat st;
    return Robust([&] { return FileSystemCalls.stat(name.c_str(), &st); }) == 0 &&
           TIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino)} == identity;
}

int TryLock(THandle handle, TLockKind kind)
{
    // An open file description lock: it belongs to this handle, so two
    // windows of one process exclude each other as two processes do, and a
    // classic POSIX lock (fcntl F_SETLK, lockf) of another program conflicts
    // with it too.
    struct flock request = {};
    request.l_type = short(kind == TLockKind::Exclusive ? F_WRLCK
                           : kind == TLockKind::Shared  ? F_RDLCK
                                                        : F_UNLCK);
    request.l_whence = SEEK_SET; // from byte 0 to any end: the whole file, grown or not
    if (Robust([&] { return FileSystemCalls.lock(Fd(handle), F_OFD_SETLK, &request); }) == 0)
        return 0;
    // A file system that keeps no locks (EINVAL, ENOLCK) lets the action
    // go on as before there were locks.
    if (errno == EINVAL || errno == ENOLCK)
        return 0;
    if (errno == EAGAIN || errno == EACCES)
        return Busy;
    return Failed();
}

int ReadAt(THandle handle, void *data, size_t n, int64_t at, int64_t &got)
{
    const ssize_t r = Robust([&] { return FileSystemCalls.pread(Fd(handle), data, n, at); });
    if (r < 0)
        return Failed();
    got = r;
    return 0;
}

int WriteAt(THandle handle, const void *data, size_t n, int64_t at, int64_t &put)
{
    const ssize_t r = Robust([&] { return FileSystemCalls.pwrite(Fd(handle), data, n, at); });
    if (r < 0)
        return Failed();
    put = r;
    return 0;
}

int Size(THandle handle, int64_t &size)
{
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(Fd(handle), &st); }) != 0)
        return Failed();
    size = st.st_size;
    return 0;
}

int Truncate(THandle handle, int64_t length)
{
    return Result(Robust([&] { return FileSystemCalls.ftruncate(Fd(handle), length); }));
}

int SyncData(THandle handle)
{
    return Result(Robust([&] { return FileSystemCalls.fdatasync(Fd(handle)); }));
}

int SyncAll(THandle handle)
{
    return Result(Robust([&] { return FileSystemCalls.fsync(Fd(handle)); }));
}

int Close(THandle handle)
{
    // Never retried: after EINTR the descriptor is gone already on Linux,
    // and a retry could close one that another part of the program opened.
    if (FileSystemCalls.close(Fd(handle)) != 0 && errno != EINTR)
        return Failed();
    return 0;
}

void CloseQuietly(THandle handle) { FileSystemCalls.close(Fd(handle)); }

int SyncDirectory(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int fd = Robust([&] {
        return FileSystemCalls.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    });
    if (fd < 0)
        return Failed();
    const int synced = Robust([&] { return FileSystemCalls.fsync(fd); });
    const int err = errno;
    FileSystemCalls.close(fd);
    // Some file systems cannot sync a directory at all (EINVAL); their
    // entries are as durable as they get.
    if (synced != 0 && err != EINVAL)
        return IoCodeFromErrno(err);
    return 0;
}

int CreateJournal(const std::string &name, THandle &handle)
{
    const int fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    });
    if (fd < 0)
        return errno == EACCES || errno == EPERM ? Refused : Failed();
    handle = fd;
    return 0;
}

int OpenJournal(const std::string &name, THandle &handle)
{
    const int fd = Robust([&] { return FileSystemCalls.open(name.c_str(), O_RDONLY | O_CLOEXEC, 0); });
    if (fd < 0)
        return Failed();
    handle = fd;
    return 0;
}

int Probe(const std::string &name)
{
    struct stat st;
    if (Robust([&] { return FileSystemCalls.stat(name.c_str(), &st); }) == 0)
        return 0;
    return errno == ENOENT ? NotThere : Failed();
}

int Remove(const std::string &name)
{
    if (Robust([&] { return FileSystemCalls.unlink(name.c_str()); }) == 0)
        return 0;
    return errno == ENOENT ? NotThere : Failed();
}

} // namespace Os
