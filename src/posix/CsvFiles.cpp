// The CSV's files on POSIX calls: the file an import reads, the file (or
// standard output) an export writes. Each is named by the user, so they
// are opened as any command opens its files; an export's new files go
// through the file layer's table, so a fault or a kill can meet each call.
#include "CommandLine.h"

#include "FileSystemCalls.h"
#include "PersonRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Failed() { return IoCodeFromErrno(errno); }

} // namespace

namespace CsvFiles {

int OpenInput(const std::string &name, Os::THandle &handle, bool &regular)
{
    regular = false;
    if (name == "-") {
        // Standard input is read as a stream from where it stands, even
        // when it is a file, as any command reads it.
        handle = STDIN_FILENO;
        return 0;
    }
    int fd;
    do
        fd = FileSystemCalls.open(name.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC, 0);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failed();
    struct stat st;
    int code = FileSystemCalls.fstat(fd, &st) == 0 ? 0 : Failed();
    if (code == 0 && S_ISDIR(st.st_mode))
        code = IoCode::AccessDenied;
    if (code != 0) {
        FileSystemCalls.close(fd);
        return code;
    }
    regular = S_ISREG(st.st_mode);
    handle = fd;
    return 0;
}

int ReadAt(Os::THandle handle, char *data, size_t n, int64_t at, size_t &got)
{
    ssize_t r;
    do
        r = FileSystemCalls.pread(int(handle), data, n, off_t(at));
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return Failed();
    got = size_t(r);
    return 0;
}

int ReadOn(Os::THandle handle, char *data, size_t n, size_t &got)
{
    ssize_t r;
    do
        r = FileSystemCalls.read(int(handle), data, n);
    while (r < 0 && errno == EINTR);
    if (r < 0)
        return Failed();
    got = size_t(r);
    return 0;
}

int Stamp(Os::THandle handle, TStamp &stamp)
{
    struct stat st;
    if (FileSystemCalls.fstat(int(handle), &st) != 0)
        return Failed();
    stamp.size = int64_t(st.st_size);
    stamp.changed[0] = int64_t(st.st_mtim.tv_sec);
    stamp.changed[1] = int64_t(st.st_mtim.tv_nsec);
    stamp.changed[2] = int64_t(st.st_ctim.tv_sec);
    stamp.changed[3] = int64_t(st.st_ctim.tv_nsec);
    return 0;
}

namespace {

// Writes all `n` bytes through `put` (which writes some at an offset into
// them), however few each call takes.
template <class Put>
int WriteWhole(const char *data, size_t n, Put put)
{
    for (size_t done = 0; done < n;) {
        const ssize_t wrote = Robust([&] { return put(data + done, n - done, done); });
        if (wrote < 0)
            return Failed();
        if (wrote == 0)
            return IoCode::DiskWriteShort;
        done += size_t(wrote);
    }
    return 0;
}

} // namespace

int WriteAt(Os::THandle handle, const char *data, size_t n, int64_t at)
{
    return WriteWhole(data, n, [&](const char *from, size_t len, size_t done) {
        return FileSystemCalls.pwrite(int(handle), from, len, off_t(at + int64_t(done)));
    });
}

void CloseInput(Os::THandle handle)
{
    if (handle != STDIN_FILENO)
        FileSystemCalls.close(int(handle));
}

namespace {

Os::TIdentity IdentityOf(const struct stat &st) { return {uint64_t(st.st_dev), uint64_t(st.st_ino)}; }

// The folder part of a name with its slash (empty for none), and the rest.
std::string PrefixOf(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string FolderOf(const std::string &name)
{
    const std::string prefix = PrefixOf(name);
    return prefix.empty() ? "." : prefix;
}

std::string LeafOf(const std::string &name)
{
    const size_t slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

constexpr int MaxLinks = 40; // as the kernel follows them

} // namespace

int Aim(const std::string &name, TTarget &target)
{
    target = TTarget();
    struct stat st;
    if (name == "-") {
        if (Robust([&] { return FileSystemCalls.fstat(STDOUT_FILENO, &st); }) != 0)
            return Failed();
        target.name = name;
        target.kind = S_ISREG(st.st_mode) ? TTarget::Output : TTarget::Stream;
        target.exists = true;
        target.identity = IdentityOf(st);
        return 0;
    }
    // Each link in turn, by name, so that the new file lies beside the file
    // itself and the rename replaces the file, not the link.
    std::string at = name;
    bool linked = false, there = true;
    Os::TIdentity linkedTo;
    for (int hops = 0;; ++hops) {
        if (Robust([&] { return FileSystemCalls.lstat(at.c_str(), &st); }) != 0) {
            if (errno != ENOENT)
                return Failed();
            there = false;
            break;
        }
        if (!S_ISLNK(st.st_mode))
            break;
        if (hops == MaxLinks)
            return IoCodeFromErrno(ELOOP);
        struct stat to;
        if (Robust([&] { return FileSystemCalls.stat(at.c_str(), &to); }) == 0) {
            if (!S_ISREG(to.st_mode) && !S_ISDIR(to.st_mode)) {
                // A pipe or a device behind a link (/dev/stdout): opened by the name given.
                target.name = name;
                target.kind = TTarget::Stream;
                target.exists = true;
                target.identity = IdentityOf(to);
                return 0;
            }
            if (!linked)
                linkedTo = IdentityOf(to);
            linked = true;
        }
        std::string link(4096, '\0');
        const ssize_t len = Robust([&] { return FileSystemCalls.readlink(at.c_str(), link.data(), link.size()); });
        if (len < 0)
            return Failed();
        if (size_t(len) == link.size())
            return IoCode::PathNotFound;
        link.resize(size_t(len));
        at = !link.empty() && link[0] == '/' ? link : PrefixOf(at) + link;
    }
    if (there && S_ISDIR(st.st_mode))
        return IoCode::AccessDenied;
    target.name = at;
    target.exists = there;
    if (there) {
        target.identity = IdentityOf(st);
        target.mode = unsigned(st.st_mode & 0777);
        target.kind = S_ISREG(st.st_mode) ? TTarget::Replace : TTarget::Stream;
    }
    // A link whose name for its file does not lead back to it (the link of
    // a descriptor whose file was removed) has no folder to replace it in.
    if (linked && (!there || target.identity != linkedTo)) {
        target.exists = true;
        return Os::Refused;
    }
    if (target.kind != TTarget::Replace)
        return 0;
    struct stat folder;
    if (Robust([&] { return FileSystemCalls.stat(FolderOf(at).c_str(), &folder); }) != 0)
        return Failed();
    target.folder = IdentityOf(folder);
    return 0;
}

bool Names(const TTarget &target, const std::string &other)
{
    struct stat st;
    if (target.exists && Robust([&] { return FileSystemCalls.stat(other.c_str(), &st); }) == 0 &&
        IdentityOf(st) == target.identity)
        return true;
    // Not there yet, or only under that name once made.
    if (target.kind != TTarget::Replace || LeafOf(other) != LeafOf(target.name))
        return false;
    return Robust([&] { return FileSystemCalls.stat(FolderOf(other).c_str(), &st); }) == 0 &&
           IdentityOf(st) == target.folder;
}

namespace {

// Makes a new name `stem` and a random suffix through `make` (a call that
// never takes a name that is there): 0 with the name, or its error.
template <class Make>
int MakeNewName(const std::string &stem, std::string &name, Make make)
{
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
        name = stem + suffix;
        if (Robust([&] { return make(name); }) >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

std::string StemBeside(const TTarget &target) { return PrefixOf(target.name) + "." + LeafOf(target.name) + "."; }

int Refusal(int err)
{
    return err == EACCES || err == EPERM || err == EROFS ? Os::Refused : IoCodeFromErrno(err);
}

std::string LinkOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

} // namespace

int CreateBeside(const TTarget &target, Os::THandle &handle, std::string &temporary)
{
    const mode_t mode = target.exists ? mode_t(target.mode) : 0666;
    // Without a name until it is whole, where the file system allows: a
    // killed export leaves nothing behind. Its name is made through the
    // descriptor's link in /proc, so only where that is there.
    struct stat proc;
    int fd = -1, err = EOPNOTSUPP;
    if (Robust([&] { return FileSystemCalls.stat("/proc/self/fd", &proc); }) == 0) {
        fd = Robust([&] {
            return FileSystemCalls.open(FolderOf(target.name).c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
        });
        err = errno;
    }
    temporary.clear();
    if (fd < 0 && err != EOPNOTSUPP && err != EISDIR && err != EINVAL)
        return Refusal(err);
    if (fd < 0) {
        err = MakeNewName(StemBeside(target), temporary, [&](const std::string &name) {
            return fd = FileSystemCalls.open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        });
        if (err != 0)
            return Refusal(err);
    }
    // The mask of new files would take bits the old file had.
    if (target.exists && Robust([&] { return FileSystemCalls.fchmod(fd, mode); }) != 0) {
        const int code = Failed();
        Discard(fd, temporary);
        return code;
    }
    handle = fd;
    return 0;
}

int CreateScratch(Os::THandle &handle)
{
    const char *tmp = std::getenv("TMPDIR");
    const std::string folder = tmp && *tmp ? tmp : "/tmp";
    int fd = Robust([&] { return FileSystemCalls.open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600); });
    if (fd >= 0) {
        handle = fd;
        return 0;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return Failed();
    // A file system without unnamed files: a new name, removed at once.
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char suffix[9];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
        const std::string name = folder + "/dings-scratch-" + suffix;
        fd = Robust([&] {
            return FileSystemCalls.open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Failed();
        if (Robust([&] { return FileSystemCalls.unlink(name.c_str()); }) != 0) {
            const int code = Failed();
            Discard(fd, name);
            return code;
        }
        handle = fd;
        return 0;
    }
    return IoCode::AccessDenied;
}

int Write(Os::THandle handle, const char *data, size_t n)
{
    return WriteWhole(data, n, [&](const char *from, size_t len, size_t) {
        return FileSystemCalls.write(int(handle), from, len);
    });
}

int Replace(Os::THandle handle, const std::string &made, const TTarget &target, const Os::TIdentity &spared)
{
    int code = Robust([&] { return FileSystemCalls.fsync(int(handle)); }) == 0 ? 0 : Failed();
    // Another program may have put the list at the name meanwhile.
    struct stat st;
    if (code == 0 && Robust([&] { return FileSystemCalls.stat(target.name.c_str(), &st); }) == 0 &&
        IdentityOf(st) == spared)
        code = Os::Foreign;
    // A file without a name gets one now, new as the name of any other, and
    // keeps its descriptor until it has taken the target's: a kill in
    // between is the only one to leave it.
    std::string temporary = made;
    if (code == 0 && temporary.empty()) {
        const std::string link = LinkOf(int(handle));
        if (const int err = MakeNewName(StemBeside(target), temporary, [&](const std::string &name) {
                return FileSystemCalls.linkat(AT_FDCWD, link.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
            })) {
            code = IoCodeFromErrno(err);
            temporary.clear();
        }
    }
    if (code == 0 &&
        Robust([&] { return FileSystemCalls.replace(temporary.c_str(), target.name.c_str()); }) != 0)
        code = Failed();
    const int closed = Os::Close(handle);
    if (code != 0) {
        Discard(Os::NoHandle, temporary);
        return code;
    }
    if (closed != 0)
        return closed;
    // The new name must survive a power cut too.
    return Os::SyncDirectory(target.name);
}

void Discard(Os::THandle handle, const std::string &temporary) noexcept
{
    if (handle != Os::NoHandle)
        FileSystemCalls.close(int(handle));
    if (!temporary.empty())
        FileSystemCalls.unlink(temporary.c_str());
}

int OpenStream(const TTarget &target, Os::THandle &handle, Os::TIdentity &identity)
{
    int fd = STDOUT_FILENO;
    if (target.name != "-") {
        fd = Robust([&] {
            return FileSystemCalls.open(target.name.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC, 0);
        });
        if (fd < 0)
            return Failed();
    }
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0) {
        const int code = Failed();
        Close(fd);
        return code;
    }
    handle = fd;
    identity = IdentityOf(st);
    return 0;
}

int Copy(Os::THandle scratch, Os::THandle out)
{
    std::vector<char> block(size_t(1) << 20);
    for (off_t at = 0;;) {
        const ssize_t got =
            Robust([&] { return FileSystemCalls.pread(int(scratch), block.data(), block.size(), at); });
        if (got < 0)
            return Failed();
        if (got == 0)
            return 0;
        if (const int code = Write(out, block.data(), size_t(got)))
            return code;
        at += got;
    }
}

int Close(Os::THandle handle)
{
    if (handle == STDOUT_FILENO)
        return 0;
    return Os::Close(handle);
}

} // namespace CsvFiles
