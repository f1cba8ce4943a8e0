#include "PersonFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read-ahead grows from one page to this while a run of reads goes on, so a
// single record costs a small read and a full scan costs few large ones.
constexpr int64_t FirstReadAhead = 4096;
constexpr int64_t MaxReadAhead = int64_t(1) << 20;

[[noreturn]] void Fail(int code) { throw EInOutError(code); }
[[noreturn]] void FailErrno() { Fail(IoCodeFromErrno(errno)); }

} // namespace

std::string_view NameBytes(const uint8_t (&field)[11])
{
    const size_t len = std::min<size_t>(field[0], MaxNameLength);
    return {reinterpret_cast<const char *>(field + 1), len};
}

void SetNameBytes(uint8_t (&field)[11], std::string_view text)
{
    std::memset(field, 0, sizeof field);
    const size_t len = std::min<size_t>(text.size(), MaxNameLength);
    field[0] = static_cast<uint8_t>(len);
    std::memcpy(field + 1, text.data(), len);
}

TPersonRecord EmptyRecord()
{
    TPersonRecord r;
    std::memset(&r, 0, sizeof r);
    return r;
}

void AppendSummaryLine(std::string &out, const TPersonRecord &r, int32_t pos)
{
    char num[16];
    auto res = std::to_chars(num, num + sizeof num, pos);
    out.append(num, res.ptr);
    out += ": ";
    out += NameBytes(r.Name1);
    out += ", ";
    out += NameBytes(r.Name2);
    out += " (";
    res = std::to_chars(num, num + sizeof num, unsigned(r.Age));
    out.append(num, res.ptr);
    out += r.Female == 1 ? ") f." : ") m.";
}

std::string SummaryLine(const TPersonRecord &r, int32_t pos)
{
    std::string s;
    AppendSummaryLine(s, r, pos);
    return s;
}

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

std::string IoErrorMessage(int code)
{
    switch (code) {
    case 2: return "Datei nicht gefunden";
    case 3: return "Ungültiger Dateiname";
    case 4: return "Zu viele Dateien geöffnet";
    case 5: return "Dateizugriff verweigert";
    case 100: return "Lesen nach Dateiende (EOF)";
    case 101: return "Kapazität der Diskette/Festplatte erschöpft";
    case 106: return "Ungültige numerische Eingabe";
    default: return "I/O-Fehler " + std::to_string(code);
    }
}

std::string WithFullStop(std::string message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        message += '.';
    return message;
}

std::string ApplicationTitle(std::string_view executablePath)
{
    const size_t slash = executablePath.find_last_of('/');
    std::string_view name =
        slash == std::string_view::npos ? executablePath : executablePath.substr(slash + 1);
    name = name.substr(0, name.find('.'));
    std::string title(name);
    for (size_t i = 1; i < title.size(); ++i)
        if (title[i] >= 'A' && title[i] <= 'Z')
            title[i] = char(title[i] - 'A' + 'a');
    return title;
}

EInOutError::EInOutError(int code) : code_(code), message_(IoErrorMessage(code)) {}

TDataFile::~TDataFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void TDataFile::Bind(std::string name)
{
    name_ = std::move(name);
    // A write over a file-size limit must come back as an error to report,
    // not as a signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool TDataFile::Exists() const
{
    struct stat st;
    return ::stat(name_.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void TDataFile::Create()
{
    OpenWith(O_CREAT | O_TRUNC);
}

void TDataFile::Open()
{
    OpenWith(0);
}

void TDataFile::OpenWith(int flags)
{
    if (fd_ >= 0)
        Close();
    // O_NONBLOCK keeps a FIFO or device of this name from blocking the open;
    // anything but a regular file is refused right after.
    int fd = ::open(name_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    if (fd < 0)
        FailErrno();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(IoCode::AccessDenied);
    }
    ::fcntl(fd, F_SETFL, 0);
    fd_ = fd;
    offset_ = 0;
    DropBuffer();
}

void TDataFile::RequireOpen() const
{
    if (fd_ < 0)
        Fail(IoCode::FileNotOpen);
}

int64_t TDataFile::FileSize()
{
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        FailErrno();
    return st.st_size;
}

int32_t TDataFile::Count()
{
    RequireOpen();
    return int32_t(std::min<int64_t>(FileSize() / RecordSize, INT32_MAX));
}

void TDataFile::Seek(int64_t k)
{
    RequireOpen();
    if (k < 0)
        Fail(IoCode::NegativeSeek);
    offset_ = k * RecordSize;
}

int32_t TDataFile::Position()
{
    RequireOpen();
    return int32_t(offset_ / RecordSize);
}

bool TDataFile::AtEnd()
{
    RequireOpen();
    return offset_ >= FileSize();
}

void TDataFile::Read(TPersonRecord &r)
{
    ReadRecords(&r, 1);
}

void TDataFile::ReadRecords(TPersonRecord *r, int64_t n)
{
    RequireOpen();
    char *out = reinterpret_cast<char *>(r);
    int64_t want = n * RecordSize;
    while (want > 0) {
        const int64_t inBuffer = bufferStart_ + bufferLen_ - offset_;
        if (offset_ >= bufferStart_ && inBuffer >= RecordSize) {
            // Hand out whole records only, so a failure lands on the same
            // record as with single reads.
            const int64_t take = std::min(want, inBuffer - inBuffer % RecordSize);
            std::memcpy(out, buffer_.data() + (offset_ - bufferStart_), size_t(take));
            out += take;
            want -= take;
            offset_ += take;
            continue;
        }
        // Refill at the pointer. A refill that continues the buffer doubles
        // the read-ahead; a jump starts small again.
        const bool continues = bufferLen_ > 0 && offset_ >= bufferStart_ &&
                               offset_ <= bufferStart_ + bufferLen_;
        readAhead_ = continues ? std::min(readAhead_ * 2, MaxReadAhead) : FirstReadAhead;
        const int64_t size = std::max({readAhead_, std::min(want, MaxReadAhead), RecordSize});
        if (int64_t(buffer_.size()) < size)
            buffer_.resize(size_t(size));
        ssize_t got;
        do
            got = ::pread(fd_, buffer_.data(), size_t(size), offset_);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            DropBuffer();
            FailErrno();
        }
        bufferStart_ = offset_;
        bufferLen_ = got;
        if (got < RecordSize)
            Fail(IoCode::ReadPastEnd);
    }
}

void TDataFile::Write(const TPersonRecord &r)
{
    WriteRecords(&r, 1);
}

void TDataFile::WriteRecords(const TPersonRecord *r, int64_t n)
{
    RequireOpen();
    WriteBytes(reinterpret_cast<const char *>(r), n * RecordSize);
}

void TDataFile::WriteBytes(const char *data, int64_t len)
{
    // What was read ahead may now be stale; reads after a write go to disk.
    DropBuffer();
    int64_t done = 0;
    while (done < len) {
        ssize_t put = ::pwrite(fd_, data + done, size_t(len - done), offset_ + done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            const int err = errno;
            offset_ += done - done % RecordSize;
            // A record written in part is a short write; one not begun at
            // all reports the system's reason.
            if (put == 0 || done % RecordSize != 0)
                Fail(IoCode::DiskWriteShort);
            Fail(IoCodeFromErrno(err));
        }
        done += put;
    }
    offset_ += len;
}

void TDataFile::Cut()
{
    RequireOpen();
    DropBuffer();
    // Cutting discards what lies beyond the pointer; a pointer past the end
    // has nothing beyond it, and must not lengthen the file with zeros.
    if (offset_ < FileSize() && ::ftruncate(fd_, offset_) != 0)
        FailErrno();
}

void TDataFile::Close()
{
    RequireOpen();
    DropBuffer();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR)
        FailErrno();
}

void TDataFile::DropBuffer()
{
    bufferStart_ = 0;
    bufferLen_ = 0;
}
