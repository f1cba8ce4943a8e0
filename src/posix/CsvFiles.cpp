// The CSV's files on POSIX calls: the file an import reads, the file (or
// standard output) an export writes. Neither lies beside the list, and each
// is named by the user, so they are opened as any command opens its files.
#include "CommandLine.h"

#include "FileSystemCalls.h"
#include "PersonRecord.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int Failed() { return IoCodeFromErrno(errno); }

} // namespace

namespace CsvFiles {

int ReadAll(const std::string &name, std::string &bytes)
{
    int fd;
    do
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return Failed();
    struct stat st;
    int code = ::fstat(fd, &st) == 0 ? 0 : Failed();
    if (code == 0 && S_ISDIR(st.st_mode))
        code = IoCode::AccessDenied;
    // Read until the end, whatever the size said: a pipe has none, and a
    // file may grow meanwhile.
    constexpr size_t Block = size_t(1) << 20;
    bytes.clear();
    if (code == 0)
        bytes.resize(S_ISREG(st.st_mode) ? size_t(st.st_size) + 1 : Block);
    size_t filled = 0;
    while (code == 0) {
        if (filled == bytes.size())
            bytes.resize(bytes.size() + std::max(Block, bytes.size() / 2));
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got == 0)
            break;
        if (got > 0)
            filled += size_t(got);
        else if (errno != EINTR)
            code = Failed();
    }
    bytes.resize(filled);
    ::close(fd);
    return code;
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
