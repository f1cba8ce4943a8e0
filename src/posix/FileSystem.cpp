// The file layer's steps on POSIX calls, all through FileSystemCalls.
#include "FileSystem.h"

#include "FileSystemCalls.h"
#include "PersonFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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
    [](const char *from, const char *to) { return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE); },
    ::link,
    ::rmdir,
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
    // A file system that keeps no locks says so with EINVAL or ENOLCK.
    if (errno == EINVAL || errno == ENOLCK)
        return NoLocks;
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

namespace {

// A file beside the data file, made new or not at all: O_EXCL never opens
// what is there, and never goes through a link, dangling or not.
// AlreadyThere when the name is taken, Refused where the directory takes
// no new file.
int CreateNew(const std::string &name, mode_t mode, int &fd)
{
    fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    });
    if (fd >= 0)
        return 0;
    return errno == EEXIST                                       ? AlreadyThere
           : errno == EACCES || errno == EPERM || errno == EROFS ? Refused
                                                                 : Failed();
}

} // namespace

int CreateJournal(const std::string &name, THandle &handle)
{
    int fd = -1;
    if (const int made = CreateNew(name, 0666, fd))
        return made;
    handle = fd;
    return 0;
}

namespace {

// Whether user `uid` belongs to group `gid`, by the user database.
bool IsMember(uid_t uid, gid_t gid)
{
    struct passwd entry, *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return false;
    if (found->pw_gid == gid)
        return true;
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(found->pw_name, found->pw_gid, groups.data(), &count) < 0)
            return false;
    }
    groups.resize(size_t(count));
    for (const gid_t g : groups)
        if (g == gid)
            return true;
    return false;
}

// A journal is taken only from someone who could have written the data
// file anyway; a user who may only read the list must not change it by
// leaving a journal beside it.
bool CouldHaveWritten(uid_t owner, const struct stat &data)
{
    return owner == geteuid() || owner == 0 || owner == data.st_uid || (data.st_mode & S_IWOTH) ||
           ((data.st_mode & S_IWGRP) && IsMember(owner, data.st_gid));
}

} // namespace

int OpenJournal(const std::string &name, THandle data, THandle &handle, int64_t &size)
{
    // Neither through a link nor waiting on a pipe or device.
    const int fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    });
    if (fd < 0) {
        switch (errno) {
        case ENOENT: return NotThere;
        case ELOOP:  // a link
        case ENXIO:  // a socket, a device without its driver
        case EACCES: // someone else's file
        case EPERM:
        case EISDIR:
        case ENOTDIR:
        case ETXTBSY:
        case EWOULDBLOCK: return Foreign;
        default: return Failed();
        }
    }
    struct stat st, dataSt;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0 ||
        Robust([&] { return FileSystemCalls.fstat(Fd(data), &dataSt); }) != 0)
        return CloseAndFail(fd, Failed());
    bool ours = false;
    try {
        ours = S_ISREG(st.st_mode) && st.st_nlink == 1 && CouldHaveWritten(st.st_uid, dataSt);
    } catch (...) { // the user database's buffer
        FileSystemCalls.close(fd);
        throw;
    }
    if (!ours)
        return CloseAndFail(fd, Foreign);
    handle = fd;
    size = st.st_size;
    return 0;
}

int MoveAside(const std::string &name, const std::string &to)
{
    if (Robust([&] { return FileSystemCalls.rename(name.c_str(), to.c_str()); }) == 0)
        return 0;
    if (errno == EEXIST)
        return AlreadyThere;
    if (errno != EINVAL && errno != ENOSYS)
        return Failed();
    // A file system that cannot refuse to replace in a rename: a second
    // name, which is never made over an existing one, then the first goes.
    if (Robust([&] { return FileSystemCalls.link(name.c_str(), to.c_str()); }) != 0)
        return errno == EEXIST ? AlreadyThere : Failed();
    return Result(Robust([&] { return FileSystemCalls.unlink(name.c_str()); }));
}

// ---- the lock file, where the file system keeps no locks ----
//
// It holds one line: the process id, the process's start time, the boot it
// runs in and the host's name. A lock file is stale when its process is
// gone: another boot on this host, no process of that id that started at
// that time; or, from another host, when it has not changed for ten
// minutes (an action holds it for seconds at most).

namespace {

std::string FirstLineOf(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// The start time of process `pid` in clock ticks since boot; empty when no
// such process runs.
std::string StartTimeOf(long pid)
{
    const std::string stat = FirstLineOf("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')'); // the command name may hold anything
    if (close == std::string::npos || close + 2 > stat.size())
        return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i)
        if (i == 22)
            return field;
    return {};
}

std::string HostName()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

std::string BootId() { return FirstLineOf("/proc/sys/kernel/random/boot_id"); }

std::string OwnerLine()
{
    return std::to_string(getpid()) + " " + StartTimeOf(getpid()) + " " + BootId() + " " + HostName() + "\n";
}

constexpr time_t ForeignLockLifetime = 600;
constexpr time_t UnwrittenLockLifetime = 10;

bool IsStale(const std::string &line, const struct stat &st)
{
    const time_t age = time(nullptr) - st.st_mtime;
    std::istringstream fields(line);
    long pid = 0;
    std::string start, boot, host;
    if (!(fields >> pid >> start >> boot >> host))
        return age > UnwrittenLockLifetime; // its maker may be writing it now
    if (host != HostName())
        return age > ForeignLockLifetime;
    if (boot != BootId())
        return true;
    return pid <= 0 || StartTimeOf(pid) != start;
}

} // namespace

int CreateLockFile(const std::string &name, THandle &handle)
{
    int fd = -1;
    if (const int made = CreateNew(name, 0644, fd))
        return made;
    const std::string owner = OwnerLine();
    const ssize_t put = Robust([&] { return FileSystemCalls.pwrite(fd, owner.data(), owner.size(), 0); });
    if (put != ssize_t(owner.size())) {
        const int code = put < 0 ? Failed() : IoCode::DiskFull;
        FileSystemCalls.unlink(name.c_str());
        return CloseAndFail(fd, code);
    }
    handle = fd;
    return 0;
}

int BreakStaleLockFile(const std::string &name)
{
    const int fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    });
    if (fd < 0 && errno == ENOENT)
        return 0; // gone meanwhile
    struct stat st = {};
    if (fd >= 0 && Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0)
        return CloseAndFail(fd, Busy);
    if (fd < 0 || !S_ISREG(st.st_mode)) {
        // A link, a pipe, a folder: no lock of anyone's. It goes where it
        // stands, so nothing is left behind under another name; a folder
        // only while empty. What cannot go takes the lock file's place:
        // the action goes on as where no lock file can be made.
        if (fd >= 0)
            FileSystemCalls.close(fd);
        const bool folder = fd >= 0 && S_ISDIR(st.st_mode);
        const int gone = folder ? Robust([&] { return FileSystemCalls.rmdir(name.c_str()); })
                                : Robust([&] { return FileSystemCalls.unlink(name.c_str()); });
        return gone == 0 || errno == ENOENT ? 0 : Refused;
    }
    char text[512] = {};
    const ssize_t got = Robust([&] { return FileSystemCalls.pread(fd, text, sizeof text - 1, 0); });
    const bool stale = got >= 0 && IsStale(std::string(text, size_t(got)), st);
    FileSystemCalls.close(fd);
    if (!stale)
        return Busy;
    // Two processes may find the same stale file: each moves it to a name
    // of its own first and removes it only when it is still the file it
    // judged. One that moved a fresh lock file instead puts it back.
    const std::string mine = name + ".stale." + std::to_string(getpid());
    FileSystemCalls.unlink(mine.c_str());
    if (const int set = MoveAside(name, mine); set != 0)
        return set == IoCode::FileNotFound ? 0 : Busy;
    struct stat moved;
    if (Robust([&] { return FileSystemCalls.stat(mine.c_str(), &moved); }) == 0 &&
        (moved.st_dev != st.st_dev || moved.st_ino != st.st_ino)) {
        FileSystemCalls.link(mine.c_str(), name.c_str());
        FileSystemCalls.unlink(mine.c_str());
        return Busy;
    }
    FileSystemCalls.unlink(mine.c_str());
    return 0;
}

void RemoveLockFile(const std::string &name, THandle handle)
{
    // Only while the name still leads to it: a lock file judged stale and
    // taken by another process is not removed from under that one.
    struct stat mine, named;
    if (FileSystemCalls.fstat(Fd(handle), &mine) == 0 && FileSystemCalls.stat(name.c_str(), &named) == 0 &&
        mine.st_dev == named.st_dev && mine.st_ino == named.st_ino)
        FileSystemCalls.unlink(name.c_str());
    FileSystemCalls.close(Fd(handle));
}

int Remove(const std::string &name)
{
    if (Robust([&] { return FileSystemCalls.unlink(name.c_str()); }) == 0)
        return 0;
    if (errno == ENOENT)
        return NotThere;
    // An empty folder holds nothing anyone could miss; one with something
    // in it stays, and rmdir says so (ENOTEMPTY).
    if (errno != EISDIR && errno != EPERM)
        return Failed();
    const int unlinkErr = errno;
    if (Robust([&] { return FileSystemCalls.rmdir(name.c_str()); }) == 0)
        return 0;
    return errno == ENOTDIR ? IoCodeFromErrno(unlinkErr) : errno == ENOENT ? NotThere : Failed();
}

} // namespace Os
