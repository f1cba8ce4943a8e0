// The CSV's files on POSIX calls: the file an import reads, the file (or
// standard output) an export writes. Neither lies beside the list, and each
// is named by the user, so they are opened as any command opens its files.
#include "CommandLine.h"

#include "FileSystemCalls.h"
#include "PersonRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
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

int CreateScratch(Os::THandle &handle)
{
    const char *tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        char name[64];
        std::snprintf(name, sizeof name, "/dings-import-%ld-%08x.csv", long(::getpid()), unsigned(random()));
        const std::string path = dir + name;
        int fd;
        do
            fd = FileSystemCalls.open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return Failed();
        // Its name goes at once: nothing is left behind by a failure or a
        // kill, and no one else can reach it through that name.
        if (FileSystemCalls.unlink(path.c_str()) != 0) {
            const int code = Failed();
            FileSystemCalls.close(fd);
            return code;
        }
        handle = fd;
        return 0;
    }
    return IoCodeFromErrno(EEXIST);
}

int WriteAt(Os::THandle handle, const char *data, size_t n, int64_t at)
{
    while (n > 0) {
        const ssize_t put = FileSystemCalls.pwrite(int(handle), data, n, off_t(at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return Failed();
        if (put == 0)
            return IoCode::DiskWriteShort;
        data += put;
        at += put;
        n -= size_t(put);
    }
    return 0;
}

void CloseInput(Os::THandle handle)
{
    if (handle != STDIN_FILENO)
        FileSystemCalls.close(int(handle));
}

int Create(const std::string &name, Os::THandle &handle)
{
    if (name == "-") {
        handle = STDOUT_FILENO;
        return 0;
    }
    int fd;
    do
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failed();
    handle = fd;
    return 0;
}

int Write(Os::THandle handle, const char *data, size_t n)
{
    while (n > 0) {
        const ssize_t put = ::write(int(handle), data, n);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return Failed();
        if (put == 0)
            return IoCode::DiskWriteShort;
        data += put;
        n -= size_t(put);
    }
    return 0;
}

int Close(Os::THandle handle)
{
    if (handle == STDOUT_FILENO)
        return 0;
    return ::close(int(handle)) == 0 ? 0 : Failed();
}

} // namespace CsvFiles
