#include "PersonFile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Read-ahead grows from one page to this while a run of reads goes on, so a
// single record costs a small read and a full scan costs few large ones.
constexpr int64_t FirstReadAhead = 4096;
constexpr int64_t MaxReadAhead = int64_t(1) << 20;

[[noreturn]] void Fail(int code) { throw EInOutError(code); }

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
    if (IsOpen())
        Os::CloseQuietly(handle_);
}

void TDataFile::Bind(std::string name)
{
    name_ = std::move(name);
    journalName_ = name_ + ".undo";
    Os::Prepare();
}

bool TDataFile::Exists() const
{
    return Os::IsRegularFile(name_);
}

void TDataFile::Create()
{
    // Only a missing file is created. If one is there after all (another
    // program made it since Exists looked, or Exists could not look), it is
    // opened as it is: emptying it would throw its records away.
    if (!OpenWith(true)) {
        OpenWith(false);
        return;
    }
    // The new name must survive a crash too, not only the file's contents.
    Check(Os::SyncAll(handle_));
    SyncDirectory();
}

void TDataFile::SyncDirectory()
{
    Check(Os::SyncDirectory(name_));
}

void TDataFile::Open(TLock lock)
{
    if (IsOpen() && StillNamed()) {
        offset_ = 0;
        DropBuffer();
    } else {
        OpenWith(false);
    }
    Lock(lock);
    RecoverIfJournalled(lock);
}

bool TDataFile::StillNamed() const
{
    // When the name cannot be looked up, the handle is opened again, and
    // that open reports why.
    return Os::StillNamed(name_, handle_, identity_);
}

bool TDataFile::TryLock(TLock lock)
{
    const int result = Os::TryLock(handle_, lock == TLock::Write  ? Os::TLockKind::Exclusive
                                            : lock == TLock::Read ? Os::TLockKind::Shared
                                                                  : Os::TLockKind::Release);
    if (result == Os::Busy)
        return false; // held by another program
    Check(result);
    return true;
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

// A handle that is closed when the function using it ends, however.
// The journal's data is synced before it is closed, so the close has
// nothing left to lose and its result does not matter.
class TJournalHandle {
public:
    TJournalHandle() = default;
    ~TJournalHandle()
    {
        if (handle_ != Os::NoHandle)
            Os::CloseQuietly(handle_);
    }
    TJournalHandle(const TJournalHandle &) = delete;
    TJournalHandle &operator=(const TJournalHandle &) = delete;
    Os::THandle &Get() { return handle_; }

private:
    Os::THandle handle_ = Os::NoHandle;
};

} // namespace

void TDataFile::ReadAt(Os::THandle handle, char *data, int64_t len, int64_t at)
{
    for (int64_t done = 0; done < len;) {
        int64_t got = 0;
        Check(Os::ReadAt(handle, data + done, size_t(len - done), at + done, got));
        if (got == 0)
            Fail(IoCode::ReadPastEnd);
        done += got;
    }
}

void TDataFile::WriteAt(Os::THandle handle, const char *data, int64_t len, int64_t at)
{
    for (int64_t done = 0; done < len;) {
        int64_t put = 0;
        Check(Os::WriteAt(handle, data + done, size_t(len - done), at + done, put));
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

    TJournalHandle journal;
    const int created = Os::CreateJournal(journalName_, journal.Get());
    if (created == Os::Refused)
        return; // the directory takes no journal: the change goes in place
    Check(created);
    TChecksum sum;
    sum.Add(reinterpret_cast<const char *>(&header), JournalHeader);
    WriteAt(journal.Get(), reinterpret_cast<const char *>(&header), JournalHeader, 0);
    std::vector<char> block(size_t(std::min(header.count, JournalBlock)));
    for (int64_t done = 0; done < header.count;) {
        const int64_t len = std::min(header.count - done, JournalBlock);
        ReadAt(handle_, block.data(), len, header.offset + done);
        sum.Add(block.data(), len);
        WriteAt(journal.Get(), block.data(), len, JournalHeader + done);
        done += len;
    }
    const uint64_t checksum = sum.Value();
    WriteAt(journal.Get(), reinterpret_cast<const char *>(&checksum), sizeof checksum,
            JournalHeader + header.count);
    // The journal and its name on the disk before the first byte changes.
    Check(Os::SyncData(journal.Get()));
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
    if (const int removed = Os::Remove(journalName_); removed != Os::NotThere)
        Check(removed);
    SyncDirectory();
}

void TDataFile::RecoverIfJournalled(TLock lock)
{
    const int found = Os::Probe(journalName_);
    if (found == Os::NotThere)
        return;
    Check(found);
    Lock(TLock::Write);
    // Another window may have rolled it back while this one waited.
    const int still = Os::Probe(journalName_);
    if (still == 0)
        RollBack();
    else if (still != Os::NotThere)
        Check(still);
    if (lock == TLock::Read && TryLock(TLock::Read)) // lowering a lock never waits
        lock_ = TLock::Read;
}

void TDataFile::RollBack()
{
    DropBuffer();
    {
        TJournalHandle journal;
        Check(Os::OpenJournal(journalName_, journal.Get()));
        int64_t journalSize = 0;
        Check(Os::Size(journal.Get(), journalSize));
        // Whole and fitting, or it was never finished: then the data file
        // was never touched, and the journal is simply dropped.
        TJournalHeader header = {};
        bool whole = journalSize >= JournalHeader + 8;
        if (whole) {
            ReadAt(journal.Get(), reinterpret_cast<char *>(&header), JournalHeader, 0);
            whole = std::memcmp(header.magic, JournalMagic, sizeof header.magic) == 0 &&
                    header.count >= 0 && header.offset >= 0 &&
                    header.count == journalSize - JournalHeader - 8 &&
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
                WriteAt(handle_, block.data(), len, header.offset + done);
                done += len;
            }
            Check(Os::Truncate(handle_, header.oldLength));
            Sync();
        }
    }
    RemoveJournal();
}

void TDataFile::Fail(int code)
{
    // The handle stays open until the next Open, but the failed action is
    // over: its lock must not keep other windows waiting until then.
    if (IsOpen() && lock_ != TLock::None) {
        Os::TryLock(handle_, Os::TLockKind::Release); // a failure here has a failure to report already
        lock_ = TLock::None;
    }
    throw EInOutError(code);
}

void TDataFile::Check(int code)
{
    if (code != 0)
        Fail(code);
}

bool TDataFile::OpenWith(bool createNew)
{
    if (IsOpen())
        Close();
    Os::THandle handle = Os::NoHandle;
    Os::TIdentity identity;
    const int opened = Os::OpenData(name_, createNew, handle, identity);
    if (opened == Os::AlreadyThere)
        return false;
    if (opened != 0)
        ::Fail(opened);
    handle_ = handle;
    lock_ = TLock::None;
    identity_ = identity;
    offset_ = 0;
    DropBuffer();
    return true;
}

void TDataFile::RequireOpen() const
{
    if (!IsOpen())
        ::Fail(IoCode::FileNotOpen);
}

int64_t TDataFile::FileSize()
{
    int64_t size = 0;
    Check(Os::Size(handle_, size));
    return size;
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
            int64_t part = 0;
            const int code = Os::ReadAt(handle_, buffer_.data() + filled, size_t(size - filled),
                                        offset_ + filled, part);
            if (code != 0) {
                DropBuffer();
                Fail(code);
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
        int64_t put = 0;
        const int code = Os::WriteAt(handle_, data + done, size_t(len - done), offset_ + done, put);
        if (code != 0 || put == 0) {
            offset_ += done - done % RecordSize;
            // A record written in part is a short write; one not begun at
            // all reports the system's reason.
            if (code == 0 || done % RecordSize != 0)
                Fail(IoCode::DiskWriteShort);
            Fail(code);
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
    if (offset_ < FileSize())
        Check(Os::Truncate(handle_, offset_));
}

void TDataFile::Close()
{
    RequireOpen();
    DropBuffer();
    const Os::THandle handle = handle_;
    handle_ = Os::NoHandle;
    lock_ = TLock::None; // closing the handle lets go of the lock
    Check(Os::Close(handle));
}

void TDataFile::Sync()
{
    RequireOpen();
    Check(Os::SyncData(handle_));
}

void TDataFile::DropBuffer()
{
    bufferStart_ = 0;
    bufferLen_ = 0;
}
