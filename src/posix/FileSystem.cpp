// The file layer's steps on POSIX calls, all through FileSystemCalls.
#include "FileSystem.h"

#include "FileSystemCalls.h"
#include "PersonFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <climits>
#include <fstream>
#include <grp.h>
#include <map>
#include <pwd.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

const TFileSystemCalls RealFileSystemCalls = {
    [](const char *path, int flags, mode_t mode) { return ::open(path, flags, mode); },
    ::close,
    ::pread,
    ::read,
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
    ::clock_gettime,
    [](const char *path, struct stat *st) { return ::lstat(path, st); },
    ::realpath,
    ::mkdir,
    ::opendir,
    ::readdir,
    ::closedir,
    ::write,
    ::rename,
    ::fchmod,
    ::readlink,
    ::linkat,
};

const char *SessionRuntimeBase = "/run/user/";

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

int RealName(const std::string &name, std::string &real)
{
    real = name;
    // Most names have no link on their way: one lstat per part finds that,
    // and the name stays as given (relative ones too: they start at the
    // working folder itself, not at a name of it).
    bool linked = false;
    for (size_t end = 0; !linked && end != std::string::npos;) {
        end = name.find('/', end + 1);
        const std::string part = name.substr(0, end);
        struct stat st;
        if (Robust([&] { return FileSystemCalls.lstat(part.c_str(), &st); }) != 0) {
            if (errno == ENOENT || errno == ENOTDIR)
                break; // nothing further along is there
            return Failed();
        }
        linked = S_ISLNK(st.st_mode);
    }
    if (!linked)
        return 0;
    char resolved[PATH_MAX];
    if (FileSystemCalls.realpath(name.c_str(), resolved)) {
        real = resolved;
        return 0;
    }
    if (errno != ENOENT)
        return Failed();
    // Not there. A link at the name that leads nowhere stays as it is;
    // otherwise the file is made in its real folder.
    struct stat st;
    if (Robust([&] { return FileSystemCalls.lstat(name.c_str(), &st); }) == 0)
        return 0;
    if (errno != ENOENT && errno != ENOTDIR)
        return Failed();
    const size_t slash = name.find_last_of('/');
    const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return 0;
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    if (!FileSystemCalls.realpath(folder.c_str(), resolved))
        return errno == ENOENT || errno == ENOTDIR ? 0 : Failed();
    real = std::string(resolved) + (resolved[1] == 0 ? "" : "/") + last;
    return 0;
}

int NameCount(THandle handle, int64_t &count)
{
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(Fd(handle), &st); }) != 0)
        return Failed();
    count = int64_t(st.st_nlink);
    return 0;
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

// ---- where the file system keeps no locks ----
//
// The writers of one machine take turns through a kernel lock on a file of
// their own in a local folder that keeps locks. The lock file beside the
// data file is touched only under it, so two processes of this machine
// never race on it; it is left to keep other machines out.
//
// The lock file holds one line: the process id, the process's start time,
// the boot it runs in, the host's name and a random number drawn when it
// was made, which tells one lock file from the next even where the same
// process makes both. A lock file is stale when its maker is gone: on this
// host, another boot, or no process of that id that started at that time,
// or this process holding no lock file of that number; from another host,
// when it has stayed unchanged for ten minutes (an action holds it for
// seconds at most). Its age is never read from its time stamp: another
// host's clock may be anything.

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

// The tokens of the lock files this process holds now.
std::set<std::string> &HeldTokens()
{
    static std::set<std::string> held;
    return held;
}

std::string NewToken()
{
    std::random_device random;
    char nonce[17];
    std::snprintf(nonce, sizeof nonce, "%08x%08x", random(), random());
    return std::to_string(getpid()) + " " + StartTimeOf(getpid()) + " " + BootId() + " " + HostName() + " " +
           nonce + "\n";
}

constexpr int64_t ForeignLockLifetimeMs = 600 * 1000;
constexpr int64_t UnwrittenLockLifetimeMs = 10 * 1000;

int64_t NowMs()
{
    struct timespec now = {};
    if (FileSystemCalls.clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// How long the lock file has been seen as it is now, by this process.
int64_t SeenUnchangedMs(TLockFileWatch &watch, const std::string &text, const struct stat &st)
{
    const std::string seen = text + '\n' + std::to_string(st.st_mtim.tv_sec) + '.' +
                             std::to_string(st.st_mtim.tv_nsec) + '.' + std::to_string(st.st_size);
    const int64_t now = NowMs();
    if (now < 0)
        return 0;
    if (seen != watch.seen) {
        watch.seen = seen;
        watch.sinceMs = now;
    }
    return now - watch.sinceMs;
}

bool IsStale(const std::string &text, const struct stat &st, TLockFileWatch &watch)
{
    std::istringstream fields(text);
    long pid = 0;
    std::string start, boot, host, nonce;
    if (!(fields >> pid >> start >> boot >> host)) // its maker on another host may be writing it now
        return SeenUnchangedMs(watch, text, st) >= UnwrittenLockLifetimeMs;
    if (host != HostName())
        return SeenUnchangedMs(watch, text, st) >= ForeignLockLifetimeMs;
    if (boot != BootId())
        return true;
    if (pid <= 0 || StartTimeOf(pid) != start)
        return true;
    // Left by this very process (its removal failed): stale unless held.
    return pid == getpid() && HeldTokens().count(text) == 0;
}

// What stands at the lock file's name, looked at without following a link
// or blocking: a lock file (its bytes in `text`), nothing, something that
// is no lock file of anyone's (a link, a pipe, a socket, a folder), or a
// file this user may not read.
enum class TAtLockName { Lock, Nothing, Other, Folder, Unreadable, Unknown };

TAtLockName LookAtLockFile(const std::string &name, std::string &text, struct stat &st)
{
    st = {};
    const int fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    });
    if (fd < 0) {
        switch (errno) {
        case ENOENT: return TAtLockName::Nothing;
        case ELOOP:  // a link
        case ENXIO:  // a socket, a device without its driver
            return TAtLockName::Other;
        case EACCES:
        case EPERM: return TAtLockName::Unreadable;
        default: return TAtLockName::Unknown;
        }
    }
    TAtLockName what = TAtLockName::Unknown;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) == 0) {
        if (S_ISREG(st.st_mode)) {
            char buffer[512];
            const ssize_t got = Robust([&] { return FileSystemCalls.pread(fd, buffer, sizeof buffer, 0); });
            if (got >= 0) {
                text.assign(buffer, size_t(got));
                what = TAtLockName::Lock;
            }
        } else {
            what = S_ISDIR(st.st_mode) ? TAtLockName::Folder : TAtLockName::Other;
        }
    }
    FileSystemCalls.close(fd);
    return what;
}

// The local lock's file is named by the data file's identity, in a folder
// no other user can take: the user's runtime folder, or the session's
// where a process was started without it in its environment (from cron,
// say), so both meet at the same file; with neither, a folder of the
// user's own in the cache folder. (A shared folder such as /tmp would let
// another user put a file or a link at the name first and stop every
// action.)
std::string LocalLockFile(const TIdentity &data)
{
    char id[64];
    std::snprintf(id, sizeof id, "%llx-%llx", static_cast<unsigned long long>(data.volume),
                  static_cast<unsigned long long>(data.file));
    return std::string("dings-") + id + ".lock";
}

std::vector<std::string> RuntimeFolders()
{
    const std::string session = SessionRuntimeBase + std::to_string(geteuid());
    std::vector<std::string> folders;
    if (const char *runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/' && runtime != session)
        folders.push_back(runtime);
    folders.push_back(session);
    return folders;
}

// The folder "dings" in the user's cache folder, made new or found as a
// real folder (no link) of this user's that nobody else may enter.
// NoLocalLockFolder when there is no such folder to be had.
int CacheLockFolder(std::string &folder)
{
    std::string cache;
    if (const char *xdg = std::getenv("XDG_CACHE_HOME"); xdg && *xdg == '/')
        cache = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home == '/')
        cache = std::string(home) + "/.cache";
    else
        return IoCode::NoLocalLockFolder;
    auto refused = [](int err) {
        return err == EACCES || err == EPERM || err == EROFS || err == ENOENT || err == ENOTDIR ||
               err == ELOOP || err == ENAMETOOLONG;
    };
    // A new account may have no cache folder yet.
    if (Robust([&] { return FileSystemCalls.mkdir(cache.c_str(), 0700); }) != 0 && errno != EEXIST)
        return refused(errno) ? IoCode::NoLocalLockFolder : Failed();
    folder = cache + "/dings";
    if (Robust([&] { return FileSystemCalls.mkdir(folder.c_str(), 0700); }) != 0 && errno != EEXIST)
        return refused(errno) ? IoCode::NoLocalLockFolder : Failed();
    struct stat st;
    if (Robust([&] { return FileSystemCalls.lstat(folder.c_str(), &st); }) != 0)
        return refused(errno) ? IoCode::NoLocalLockFolder : Failed();
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return IoCode::NoLocalLockFolder;
    return 0;
}

// One try at the local lock through `name`: 0 with the descriptor, Busy,
// NotThere when the file went away meanwhile (try again), NoLocks where
// the folder keeps no locks, or an error.
int TryLocalLock(const std::string &name, int &fd)
{
    fd = Robust([&] {
        return FileSystemCalls.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (fd < 0 && errno == EEXIST) {
        fd = Robust([&] {
            return FileSystemCalls.open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        });
        if (fd < 0 && errno == ENOENT)
            return NotThere; // its last holder removed it meanwhile
    }
    if (fd < 0) // no such folder, or something that is not ours at the name
        return errno == ELOOP ? IoCode::AccessDenied : Failed();
    // Ours alone: a plain file of this user's that nobody else may open.
    // One that has lost its name since the open was removed by its last
    // holder as it let go: the next try makes a new one.
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0)
        return CloseAndFail(fd, Failed());
    if (S_ISREG(st.st_mode) && st.st_nlink == 0)
        return CloseAndFail(fd, NotThere);
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return CloseAndFail(fd, IoCode::AccessDenied);
    struct flock request = {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (Robust([&] { return FileSystemCalls.lock(fd, F_OFD_SETLK, &request); }) != 0) {
        const int err = errno;
        if (err == EINVAL || err == ENOLCK) // of no use to anyone in this folder: it goes again
            FileSystemCalls.unlink(name.c_str());
        return CloseAndFail(fd, err == EAGAIN || err == EACCES ? Busy
                                : err == EINVAL || err == ENOLCK ? NoLocks
                                                                 : IoCodeFromErrno(err));
    }
    // Its last holder removes it before letting go: a lock taken on a file
    // that has lost its name is no lock at all.
    struct stat named;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0)
        return CloseAndFail(fd, Failed());
    if (st.st_nlink == 0 || Robust([&] { return FileSystemCalls.stat(name.c_str(), &named); }) != 0 ||
        named.st_dev != st.st_dev || named.st_ino != st.st_ino)
        return CloseAndFail(fd, NotThere);
    return 0;
}

// The local lock's name, by its descriptor, for the removal.
std::map<int, std::string> &LocalLockNamesHeld()
{
    static std::map<int, std::string> held;
    return held;
}

// Local lock files of processes that were killed are left in the folder.
// One that can be locked at once is nobody's: it goes while this process
// holds its lock, and only while its name still leads to the file locked
// (its last holder may have removed it and another made a new one there).
// Whatever else is there (a link, another user's file) stays as it is.
void SweepLocalLocks(const std::string &folder, const std::string &mine)
{
    std::vector<std::string> names;
    if (DIR *dir = FileSystemCalls.opendir(folder.c_str())) {
        try {
            while (const struct dirent *entry = FileSystemCalls.readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.size() > 11 && name.rfind("dings-", 0) == 0 &&
                    name.compare(name.size() - 5, 5, ".lock") == 0 && name != mine)
                    names.push_back(folder + "/" + name);
            }
        } catch (...) {
            FileSystemCalls.closedir(dir);
            throw;
        }
        FileSystemCalls.closedir(dir);
    }
    for (const std::string &name : names) {
        const int fd = Robust([&] {
            return FileSystemCalls.open(name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        });
        if (fd < 0)
            continue;
        struct stat st, named;
        struct flock request = {};
        request.l_type = F_WRLCK;
        request.l_whence = SEEK_SET;
        if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) == 0 && S_ISREG(st.st_mode) &&
            st.st_nlink == 1 && st.st_uid == geteuid() && (st.st_mode & 077) == 0 &&
            Robust([&] { return FileSystemCalls.lock(fd, F_OFD_SETLK, &request); }) == 0 &&
            Robust([&] { return FileSystemCalls.stat(name.c_str(), &named); }) == 0 &&
            named.st_dev == st.st_dev && named.st_ino == st.st_ino)
            FileSystemCalls.unlink(name.c_str());
        FileSystemCalls.close(fd);
    }
}

// The local lock through the file `name` in `folder`: Busy when others keep
// taking and removing it faster than it can be had.
int TakeLocalLockIn(const std::string &folder, const std::string &file, THandle &handle)
{
    const std::string name = folder + "/" + file;
    int fd = -1;
    int code = NotThere;
    for (int attempt = 0; attempt < 100 && code == NotThere; ++attempt)
        code = TryLocalLock(name, fd);
    if (code == NotThere)
        return Busy; // asked again
    if (code != 0)
        return code;
    try {
        LocalLockNamesHeld()[fd] = name;
        SweepLocalLocks(folder, file);
    } catch (...) {
        ReleaseLocalLock(fd);
        throw;
    }
    handle = fd;
    return 0;
}

} // namespace

int TakeLocalLock(const TIdentity &data, THandle &handle)
{
    const std::string file = LocalLockFile(data);
    for (const std::string &folder : RuntimeFolders()) {
        const int code = TakeLocalLockIn(folder, file, handle);
        // Only a folder that is not there, or not ours to write, or one
        // that keeps no locks, sends every writer of this user on to the
        // next: what a writer finds busy here, or fails on for a passing
        // reason, it must not look for elsewhere.
        if (code != IoCode::FileNotFound && code != IoCode::PathNotFound && code != IoCode::AccessDenied &&
            code != NoLocks)
            return code;
    }
    std::string folder;
    if (const int code = CacheLockFolder(folder))
        return code;
    const int code = TakeLocalLockIn(folder, file, handle);
    return code == NoLocks ? IoCode::NoLocalLockFolder : code;
}

void ReleaseLocalLock(THandle handle) noexcept
{
    if (handle == NoHandle)
        return;
    // Removed while still held, so that nothing is left behind; whoever
    // waits for it finds its name gone and makes a new one.
    auto &held = LocalLockNamesHeld();
    if (const auto it = held.find(Fd(handle)); it != held.end()) {
        FileSystemCalls.unlink(it->second.c_str());
        held.erase(it);
    }
    FileSystemCalls.close(Fd(handle));
}

int CreateLockFile(const std::string &name, THandle &handle, std::string &token)
{
    int fd = -1;
    if (const int made = CreateNew(name, 0644, fd))
        return made;
    const std::string mine = NewToken();
    const ssize_t put = Robust([&] { return FileSystemCalls.pwrite(fd, mine.data(), mine.size(), 0); });
    if (put != ssize_t(mine.size())) {
        const int code = put < 0 ? Failed() : IoCode::DiskFull;
        FileSystemCalls.unlink(name.c_str());
        return CloseAndFail(fd, code);
    }
    HeldTokens().insert(mine);
    token = mine;
    handle = fd;
    return 0;
}

int BreakStaleLockFile(const std::string &name, TLockFileWatch &watch)
{
    std::string text;
    struct stat st;
    switch (LookAtLockFile(name, text, st)) {
    case TAtLockName::Nothing: return 0; // gone meanwhile
    case TAtLockName::Unknown: return Busy; // not to be judged now: asked again
    case TAtLockName::Unreadable:
        // Another user's, made where nobody else may read it: judged as one
        // from another host, by how long it stays.
        return SeenUnchangedMs(watch, {}, st) >= ForeignLockLifetimeMs &&
                       Robust([&] { return FileSystemCalls.unlink(name.c_str()); }) == 0
                   ? 0
                   : Busy;
    case TAtLockName::Other:
    case TAtLockName::Folder: {
        // No lock of anyone's. It goes where it stands, so nothing is left
        // behind under another name; a folder only while empty. What cannot
        // go takes the lock file's place: the action goes on under the
        // local lock alone.
        const bool folder = S_ISDIR(st.st_mode);
        const int gone = folder ? Robust([&] { return FileSystemCalls.rmdir(name.c_str()); })
                                : Robust([&] { return FileSystemCalls.unlink(name.c_str()); });
        return gone == 0 || errno == ENOENT ? 0 : Refused;
    }
    case TAtLockName::Lock: break;
    }
    if (!IsStale(text, st, watch))
        return Busy;
    // Right before it goes, it must still hold the token judged: another
    // machine may have taken it over and made its own meanwhile. (Another
    // process of this machine cannot: it waits for the local lock.)
    std::string now;
    struct stat nowSt;
    if (LookAtLockFile(name, now, nowSt) != TAtLockName::Lock || now != text)
        return 0; // changed: judged afresh
    Robust([&] { return FileSystemCalls.unlink(name.c_str()); });
    watch = {};
    return 0;
}

void RemoveLockFile(const std::string &name, THandle handle, const std::string &token) noexcept
{
    // Only while it still holds our token: a lock file judged stale by
    // another machine and made anew there is not removed from under it.
    try {
        std::string text;
        struct stat st;
        if (LookAtLockFile(name, text, st) == TAtLockName::Lock && text == token)
            FileSystemCalls.unlink(name.c_str());
        HeldTokens().erase(token);
    } catch (...) {
        // Out of memory while reading it back: the lock file stays, and
        // is judged by its maker's token like any other.
    }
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
