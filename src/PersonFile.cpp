#include "PersonFile.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Read-ahead grows from one page to this while a run of reads goes on, so a
// single record costs a small read and a full scan costs few large ones.
constexpr int64_t FirstReadAhead = 4096;
constexpr int64_t MaxReadAhead = int64_t(1) << 20;

[[noreturn]] void Fail(int code) { throw EInOutError(code); }
// For a descriptor that is not kept after all.
[[noreturn]] void CloseAndFail(int fd, int code)
{
    FileSystemCalls.close(fd);
    Fail(code);
}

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

} // namespace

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

size_t FormatSummaryLine(char *out, const TPersonRecord &r, int32_t pos)
{
    char *p = std::to_chars(out, out + 11, pos).ptr;
    auto put = [&p](std::string_view s) {
        std::memcpy(p, s.data(), s.size());
        p += s.size();
    };
    put(": ");
    put(NameBytes(r.Name1));
    put(", ");
    put(NameBytes(r.Name2));
    put(" (");
    p = std::to_chars(p, p + 3, unsigned(r.Age)).ptr;
    put(r.Female == 1 ? ") f." : ") m.");
    return size_t(p - out);
}

std::string SummaryLine(const TPersonRecord &r, int32_t pos)
{
    char line[MaxSummaryLine];
    return std::string(line, FormatSummaryLine(line, r, pos));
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
    case IoCode::FileNotFound: return "Datei nicht gefunden";
    case IoCode::PathNotFound: return "Ungültiger Dateiname";
    case IoCode::TooManyOpenFiles: return "Zu viele Dateien geöffnet";
    case IoCode::AccessDenied: return "Dateizugriff verweigert";
    case IoCode::ReadPastEnd: return "Lesen nach Dateiende (EOF)";
    case IoCode::DiskWriteShort: return "Kapazität der Diskette/Festplatte erschöpft";
    case IoCode::InvalidNumber: return "Ungültige numerische Eingabe";
    default: return "I/O-Fehler " + std::to_string(code);
    }
}

EInOutError::EInOutError(int code) : code_(code), message_(IoErrorMessage(code)) {}

TDataFile::~TDataFile()
{
    if (fd_ >= 0)
        FileSystemCalls.close(fd_);
}

void TDataFile::Bind(std::string name)
{
    name_ = std::move(name);
    journalName_ = name_ + ".undo";
    // A write over a file-size limit must come back as an error to report,
    // not as a signal that ends the program.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool TDataFile::Exists() const
{
    struct stat st;
    return Robust([&] { return FileSystemCalls.stat(name_.c_str(), &st); }) == 0 &&
           S_ISREG(st.st_mode);
}

void TDataFile::Create()
{
    // Only a missing file is created. If one is there after all (another
    // program made it since Exists looked, or Exists could not look), it is
    // opened as it is: emptying it would throw its records away.
    try {
        OpenWith(O_CREAT | O_EXCL);
    } catch (const EInOutError &e) {
        if (e.ErrorCode() != IoCodeFromErrno(EEXIST))
            throw;
        OpenWith(0);
        return;
    }
    // The new name must survive a crash too, not only the file's contents.
    if (Robust([&] { return FileSystemCalls.fsync(fd_); }) != 0)
        FailErrno();
    SyncDirectory();
}

void TDataFile::SyncDirectory()
{
    const size_t slash = name_.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : name_.substr(0, slash + 1);
    const int fd = Robust([&] {
        return FileSystemCalls.open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    });
    if (fd < 0)
        FailErrno();
    const int synced = Robust([&] { return FileSystemCalls.fsync(fd); });
    const int err = errno;
    FileSystemCalls.close(fd);
    // Some file systems cannot sync a directory at all (EINVAL); their
    // entries are as durable as they get.
    if (synced != 0 && err != EINVAL)
        Fail(IoCodeFromErrno(err));
}

void TDataFile::Open(TLock lock)
{
    if (fd_ >= 0 && StillNamed()) {
        offset_ = 0;
        DropBuffer();
    } else {
        OpenWith(0);
    }
    Lock(lock);
    RecoverIfJournalled(lock);
}

bool TDataFile::StillNamed() const
{
    // When the name cannot be looked up, the handle is opened again, and
    // that open reports why.
    struct stat st;
    return Robust([&] { return FileSystemCalls.stat(name_.c_str(), &st); }) == 0 &&
           st.st_dev == dev_ && st.st_ino == ino_;
}

bool TDataFile::TryLock(TLock lock)
{
    struct flock request = {};
    request.l_type = short(lock == TLock::Write ? F_WRLCK : lock == TLock::Read ? F_RDLCK : F_UNLCK);
    request.l_whence = SEEK_SET; // from byte 0 to any end: the whole file, grown or not
    if (Robust([&] { return FileSystemCalls.lock(fd_, F_OFD_SETLK, &request); }) == 0)
        return true;
    // A file system that keeps no locks (EINVAL, ENOLCK) lets the action
    // go on as before there were locks.
    if (errno == EINVAL || errno == ENOLCK)
        return true;
    if (errno != EAGAIN && errno != EACCES)
        FailErrno();
    return false; // held by another program
}

void TDataFile::Lock(TLock lock)
{
    if (lock <= lock_)
        return;
    // Raising a shared lock while another window holds one too would leave
    // each waiting for the other: let go first, then queue up.
    if (lock_ != TLock::None)
        TryLock(TLock::None);
    lock_ = TLock::None;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(LockWaitMs);
    auto pause = std::chrono::microseconds(200);
    while (!TryLock(lock)) {
        if (std::chrono::steady_clock::now() >= deadline)
            Fail(IoCode::SharingViolation);
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    lock_ = lock;
}

// ---- the undo journal ----
//
// Layout, integers little-endian:
//   0  8  "dingsUJ1"
//   8  8  the data file's length before the change
//  16  8  the offset in the data file of the saved bytes
//  24  8  the number n of saved bytes
//  32  n  the saved bytes: what the change writes over, or cuts off
//  32+n 8 a 64-bit checksum of all bytes before it (TChecksum)
// A journal is whole when its length is 40 + n and its checksum holds.

namespace {

constexpr char JournalMagic[8] = {'d', 'i', 'n', 'g', 's', 'U', 'J', '1'};
constexpr int64_t JournalHeader = 32;
constexpr int64_t JournalBlock = int64_t(1) << 20;
constexpr int64_t Sector = 512; // the smallest unit a disk writes whole
static_assert(std::endian::native == std::endian::little, "the journal is written as it lies in memory");

struct TJournalHeader {
    char magic[8];
    int64_t oldLength;
    int64_t offset;
    int64_t count;
};
static_assert(sizeof(TJournalHeader) == JournalHeader);

// A 64-bit checksum fast enough beside the disk for a journal of hundreds
// of megabytes: four lanes of 64-bit words, each multiplied and rotated,
// which the processor works on side by side (one multiply per byte, as in
// FNV, would cost more than writing the journal). Bytes may come in pieces
// of any size.
class TChecksum {
public:
    void Add(const char *data, int64_t len)
    {
        total_ += uint64_t(len);
        while (len > 0) {
            if (pendingLen_ == 0 && len >= Stripe) {
                const int64_t whole = len - len % Stripe;
                for (int64_t at = 0; at < whole; at += Stripe)
                    Mix(data + at);
                data += whole;
                len -= whole;
                continue;
            }
            const int64_t take = std::min(Stripe - pendingLen_, len);
            std::memcpy(pending_ + pendingLen_, data, size_t(take));
            pendingLen_ += take;
            data += take;
            len -= take;
            if (pendingLen_ == Stripe) {
                Mix(pending_);
                pendingLen_ = 0;
            }
        }
    }

    uint64_t Value() const
    {
        uint64_t h = total_ * Prime1;
        for (int i = 0; i < 4; ++i)
            h = Rotate(h ^ (Rotate(lanes_[i] * Prime2, 31) * Prime1), 27) * Prime1 + Prime4;
        for (int64_t i = 0; i < pendingLen_; ++i)
            h = Rotate(h ^ (uint8_t(pending_[i]) * Prime5), 11) * Prime1;
        h ^= h >> 33;
        h *= Prime2;
        h ^= h >> 29;
        h *= Prime3;
        return h ^ (h >> 32);
    }

private:
    static constexpr int64_t Stripe = 32;
    static constexpr uint64_t Prime1 = 0x9E3779B185EBCA87ULL, Prime2 = 0xC2B2AE3D27D4EB4FULL,
                              Prime3 = 0x165667B19E3779F9ULL, Prime4 = 0x85EBCA77C2B2AE63ULL,
                              Prime5 = 0x27D4EB2F165667C5ULL;
    static uint64_t Rotate(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }
    void Mix(const char *stripe)
    {
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, stripe + 8 * i, 8);
            lanes_[i] = Rotate(lanes_[i] + word * Prime2, 31) * Prime1;
        }
    }

    uint64_t lanes_[4] = {Prime1 + Prime2, Prime2, 0, 0 - Prime1};
    char pending_[Stripe] = {};
    int64_t pendingLen_ = 0;
    uint64_t total_ = 0;
};

// A descriptor that is closed when the function using it ends, however.
// The journal's data is synced before it is closed, so the close has
// nothing left to lose and its result does not matter.
class TJournalFd {
public:
    explicit TJournalFd(int fd) : fd_(fd) {}
    ~TJournalFd()
    {
        if (fd_ >= 0)
            FileSystemCalls.close(fd_);
    }
    TJournalFd(const TJournalFd &) = delete;
    TJournalFd &operator=(const TJournalFd &) = delete;
    int Get() const { return fd_; }

private:
    int fd_;
};

} // namespace

void TDataFile::ReadAt(int fd, char *data, int64_t len, int64_t at)
{
    for (int64_t done = 0; done < len;) {
        const ssize_t got = Robust([&] { return FileSystemCalls.pread(fd, data + done, size_t(len - done), at + done); });
        if (got < 0)
            FailErrno();
        if (got == 0)
            Fail(IoCode::ReadPastEnd);
        done += got;
    }
}

void TDataFile::WriteAt(int fd, const char *data, int64_t len, int64_t at)
{
    for (int64_t done = 0; done < len;) {
        const ssize_t put = Robust([&] { return FileSystemCalls.pwrite(fd, data + done, size_t(len - done), at + done); });
        if (put < 0)
            FailErrno();
        if (put == 0)
            Fail(IoCode::DiskWriteShort);
        done += put;
    }
}

void TDataFile::BeginChange(int64_t k, int64_t n)
{
    RequireOpen();
    journalled_ = false;
    DropBuffer();
    const int64_t length = FileSize();
    TJournalHeader header;
    std::memcpy(header.magic, JournalMagic, sizeof header.magic);
    header.oldLength = length;
    header.offset = std::min(k * RecordSize, length);
    header.count = n < 0 ? length - header.offset : std::min(length - header.offset, n * RecordSize);
    header.count = std::max<int64_t>(header.count, 0);
    // A disk writes a 512-byte sector whole or not at all: bytes written
    // over within one sector, the length unchanged, need no journal.
    if (n >= 0 && header.count == n * RecordSize &&
        header.offset / Sector == (header.offset + header.count - 1) / Sector)
        return;

    const TJournalFd journal(Robust([&] {
        return FileSystemCalls.open(journalName_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    }));
    if (journal.Get() < 0) {
        if (errno == EACCES || errno == EPERM)
            return; // the directory takes no journal: the change goes in place
        FailErrno();
    }
    TChecksum sum;
    sum.Add(reinterpret_cast<const char *>(&header), JournalHeader);
    WriteAt(journal.Get(), reinterpret_cast<const char *>(&header), JournalHeader, 0);
    std::vector<char> block(size_t(std::min(header.count, JournalBlock)));
    for (int64_t done = 0; done < header.count;) {
        const int64_t len = std::min(header.count - done, JournalBlock);
        ReadAt(fd_, block.data(), len, header.offset + done);
        sum.Add(block.data(), len);
        WriteAt(journal.Get(), block.data(), len, JournalHeader + done);
        done += len;
    }
    const uint64_t checksum = sum.Value();
    WriteAt(journal.Get(), reinterpret_cast<const char *>(&checksum), sizeof checksum,
            JournalHeader + header.count);
    // The journal and its name on the disk before the first byte changes.
    if (Robust([&] { return FileSystemCalls.fdatasync(journal.Get()); }) != 0)
        FailErrno();
    SyncDirectory();
    journalled_ = true;
}

void TDataFile::EndChange()
{
    if (!journalled_)
        return;
    journalled_ = false;
    RemoveJournal();
}

void TDataFile::RemoveJournal()
{
    // Durably gone: a journal that came back after a power cut would roll
    // back the change it was kept for, and any made after it.
    if (Robust([&] { return FileSystemCalls.unlink(journalName_.c_str()); }) != 0 && errno != ENOENT)
        FailErrno();
    SyncDirectory();
}

void TDataFile::RecoverIfJournalled(TLock lock)
{
    struct stat st;
    if (Robust([&] { return FileSystemCalls.stat(journalName_.c_str(), &st); }) != 0) {
        if (errno == ENOENT)
            return;
        FailErrno();
    }
    Lock(TLock::Write);
    // Another window may have rolled it back while this one waited.
    if (Robust([&] { return FileSystemCalls.stat(journalName_.c_str(), &st); }) == 0)
        RollBack();
    else if (errno != ENOENT)
        FailErrno();
    if (lock == TLock::Read && TryLock(TLock::Read)) // lowering a lock never waits
        lock_ = TLock::Read;
}

void TDataFile::RollBack()
{
    DropBuffer();
    {
        const TJournalFd journal(Robust([&] {
            return FileSystemCalls.open(journalName_.c_str(), O_RDONLY | O_CLOEXEC, 0);
        }));
        if (journal.Get() < 0)
            FailErrno();
        struct stat st;
        if (Robust([&] { return FileSystemCalls.fstat(journal.Get(), &st); }) != 0)
            FailErrno();
        // Whole and fitting, or it was never finished: then the data file
        // was never touched, and the journal is simply dropped.
        TJournalHeader header = {};
        bool whole = st.st_size >= JournalHeader + 8;
        if (whole) {
            ReadAt(journal.Get(), reinterpret_cast<char *>(&header), JournalHeader, 0);
            whole = std::memcmp(header.magic, JournalMagic, sizeof header.magic) == 0 &&
                    header.count >= 0 && header.offset >= 0 &&
                    header.count == st.st_size - JournalHeader - 8 &&
                    header.offset + header.count <= header.oldLength && header.offset <= FileSize();
        }
        std::vector<char> block;
        if (whole) {
            TChecksum sum;
            sum.Add(reinterpret_cast<const char *>(&header), JournalHeader);
            block.resize(size_t(std::min(header.count, JournalBlock)));
            for (int64_t done = 0; done < header.count;) {
                const int64_t len = std::min(header.count - done, JournalBlock);
                ReadAt(journal.Get(), block.data(), len, JournalHeader + done);
                sum.Add(block.data(), len);
                done += len;
            }
            uint64_t checksum = 0;
            ReadAt(journal.Get(), reinterpret_cast<char *>(&checksum), sizeof checksum,
                   JournalHeader + header.count);
            whole = checksum == sum.Value();
        }
        if (whole) {
            for (int64_t done = 0; done < header.count;) {
                const int64_t len = std::min(header.count - done, JournalBlock);
                ReadAt(journal.Get(), block.data(), len, JournalHeader + done);
                WriteAt(fd_, block.data(), len, header.offset + done);
                done += len;
            }
            if (Robust([&] { return FileSystemCalls.ftruncate(fd_, header.oldLength); }) != 0)
                FailErrno();
            Sync();
        }
    }
    RemoveJournal();
}

void TDataFile::Fail(int code)
{
    // The handle stays open until the next Open, but the failed action is
    // over: its lock must not keep other windows waiting until then.
    if (fd_ >= 0 && lock_ != TLock::None) {
        struct flock release = {};
        release.l_type = F_UNLCK;
        release.l_whence = SEEK_SET;
        FileSystemCalls.lock(fd_, F_OFD_SETLK, &release); // a failure here has a failure to report already
        lock_ = TLock::None;
    }
    throw EInOutError(code);
}

void TDataFile::FailErrno()
{
    Fail(IoCodeFromErrno(errno));
}

void TDataFile::OpenWith(int flags)
{
    if (fd_ >= 0)
        Close();
    // O_NONBLOCK keeps a FIFO or device of this name from blocking the open;
    // anything but a regular file is refused right after.
    const int fd = Robust([&] {
        return FileSystemCalls.open(name_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | flags, 0666);
    });
    if (fd < 0)
        FailErrno();
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(fd, &st); }) != 0)
        CloseAndFail(fd, IoCodeFromErrno(errno));
    if (!S_ISREG(st.st_mode))
        CloseAndFail(fd, IoCode::AccessDenied);
    // Back to blocking I/O for the regular file.
    if (Robust([&] { return FileSystemCalls.fcntl(fd, F_SETFL, 0); }) != 0)
        CloseAndFail(fd, IoCodeFromErrno(errno));
    fd_ = fd;
    lock_ = TLock::None;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    offset_ = 0;
    DropBuffer();
}

void TDataFile::RequireOpen() const
{
    if (fd_ < 0)
        ::Fail(IoCode::FileNotOpen);
}

int64_t TDataFile::FileSize()
{
    struct stat st;
    if (Robust([&] { return FileSystemCalls.fstat(fd_, &st); }) != 0)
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
    ReadEach(n, [&r](const TPersonRecord &record) { *r++ = record; });
}

const TPersonRecord *TDataFile::NextRecords(int64_t want, int64_t &got)
{
    RequireOpen();
    const int64_t inBuffer = bufferStart_ + bufferLen_ - offset_;
    if (offset_ < bufferStart_ || inBuffer < RecordSize) {
        // Refill at the pointer. A refill that continues the buffer doubles
        // the read-ahead; a jump starts small again.
        const bool continues = bufferLen_ > 0 && offset_ >= bufferStart_ &&
                               offset_ <= bufferStart_ + bufferLen_;
        readAhead_ = continues ? std::min(readAhead_ * 2, MaxReadAhead) : FirstReadAhead;
        const int64_t size =
            std::max({readAhead_, std::min(want * RecordSize, MaxReadAhead), RecordSize});
        if (int64_t(buffer_.size()) < size)
            buffer_.resize(size_t(size));
        // A read may return less than asked without being at the end; only
        // a read that returns nothing is.
        int64_t filled = 0;
        while (filled < RecordSize) {
            const ssize_t part = Robust([&] {
                return FileSystemCalls.pread(fd_, buffer_.data() + filled, size_t(size - filled),
                                             offset_ + filled);
            });
            if (part < 0) {
                DropBuffer();
                FailErrno();
            }
            if (part == 0)
                break;
            filled += part;
        }
        bufferStart_ = offset_;
        bufferLen_ = filled;
        if (filled < RecordSize)
            Fail(IoCode::ReadPastEnd);
    }
    // Whole records only, so a failure lands on the same record as with
    // single reads.
    const int64_t available = (bufferStart_ + bufferLen_ - offset_) / RecordSize;
    got = std::min(want, available);
    const auto *records = reinterpret_cast<const TPersonRecord *>(buffer_.data() + (offset_ - bufferStart_));
    offset_ += got * RecordSize;
    return records;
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
        const ssize_t put = Robust([&] {
            return FileSystemCalls.pwrite(fd_, data + done, size_t(len - done), offset_ + done);
        });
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
    if (offset_ < FileSize() &&
        Robust([&] { return FileSystemCalls.ftruncate(fd_, offset_); }) != 0)
        FailErrno();
}

void TDataFile::Close()
{
    RequireOpen();
    DropBuffer();
    const int fd = fd_;
    fd_ = -1;
    lock_ = TLock::None; // closing the descriptor lets go of the lock
    // Never retried: after EINTR the descriptor is gone already on Linux,
    // and a retry could close one that another part of the program opened.
    if (FileSystemCalls.close(fd) != 0 && errno != EINTR)
        FailErrno();
}

void TDataFile::Sync()
{
    RequireOpen();
    if (Robust([&] { return FileSystemCalls.fdatasync(fd_); }) != 0)
        FailErrno();
}

void TDataFile::DropBuffer()
{
    bufferStart_ = 0;
    bufferLen_ = 0;
}
