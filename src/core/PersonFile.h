// The data file "dings.dat": fixed 28-byte person records laid end to end,
// and the one handle through which every action reads and writes it.
#pragma once

#include "FileSystem.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#pragma pack(push, 1)
struct TPersonRecord {
    uint32_t Reserved;   // never read; writers leave it zero
    uint8_t Name1[11];   // length byte, then up to 10 Windows-1252 bytes
    uint8_t Name2[11];
    uint8_t Age;
    uint8_t Female;      // 1 = female; every other value prints as male
};
#pragma pack(pop)

static_assert(sizeof(TPersonRecord) == 28);
static_assert(offsetof(TPersonRecord, Reserved) == 0);
static_assert(offsetof(TPersonRecord, Name1) == 4);
static_assert(offsetof(TPersonRecord, Name2) == 15);
static_assert(offsetof(TPersonRecord, Age) == 26);
static_assert(offsetof(TPersonRecord, Female) == 27);

constexpr int64_t RecordSize = sizeof(TPersonRecord);
constexpr int MaxNameLength = 10;

// The raw bytes of a name field. A length byte above 10 (only other software
// writes one) reads as 10, so nothing past the field is ever taken.
std::string_view NameBytes(const uint8_t (&field)[11]);

// Fills a name field with the first 10 bytes of `text`; the rest stays zero.
void SetNameBytes(uint8_t (&field)[11], std::string_view text);

// A record with every byte zero, the state writers start from.
TPersonRecord EmptyRecord();

// The summary line of `r` at position `pos` as Windows-1252 bytes, written
// to `out`, which has room for MaxSummaryLine bytes; returns its length.
constexpr size_t MaxSummaryLine = 11 + 2 + 10 + 2 + 10 + 2 + 3 + 4;
size_t FormatSummaryLine(char *out, const TPersonRecord &r, int32_t pos);
std::string SummaryLine(const TPersonRecord &r, int32_t pos);

// Codes of the errors a file operation can raise: the numbers the messages
// are keyed by. On Windows they are the system's own error numbers; POSIX
// errors are translated to them.
namespace IoCode {
constexpr int FileNotFound = 2;
constexpr int PathNotFound = 3;
constexpr int TooManyOpenFiles = 4;
constexpr int AccessDenied = 5;
constexpr int SharingViolation = 32;
constexpr int ReadPastEnd = 100;
constexpr int DiskWriteShort = 101;
constexpr int FileNotOpen = 103;
constexpr int InvalidNumber = 106;
constexpr int DiskFull = 112;
constexpr int NegativeSeek = 131;
constexpr int UnmappedErrnoBase = 10000;
} // namespace IoCode

// The German message for an error code.
std::string IoErrorMessage(int code);

// A change the program will not make, with the reason for the user; no
// file operation failed.
class EChangeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EInOutError : public std::exception {
public:
    explicit EInOutError(int code);
    int ErrorCode() const noexcept { return code_; }
    const char *what() const noexcept override { return message_.c_str(); }

private:
    int code_;
    std::string message_;
};

// The checksum that ends an undo journal, over all of its bytes before it.
// It finds a journal torn by a crash; it is no seal against anyone.
uint64_t JournalChecksum(std::string_view bytes);

// The lock an action holds on the whole file while the file is open.
enum class TLock { None, Read, Write };

// How long an action waits for another program's lock before it gives up
// with the sharing error.
constexpr int LockWaitMs = 2000;

// The handle on the data file. Closed between actions; while open it carries
// a record pointer. Every operation either succeeds or throws EInOutError;
// a failure also lets go of the lock, so it never outlives the action.
//
// While open, the handle holds a lock on the whole file, shared for reading,
// exclusive for writing.
// Another window's action waits for it, and so does another program's.
// On a file system that keeps no locks, a lock file beside the data file
// (its name and ".lock") stands in, exclusive for every action.
//
// Reads go through a read-ahead buffer so that reading a file in order costs
// one system call per block, not per record. The buffer lives only while the
// handle is open, so every action sees the file as it is on disk.
class TDataFile {
public:
    TDataFile() = default;
    ~TDataFile();
    TDataFile(const TDataFile &) = delete;
    TDataFile &operator=(const TDataFile &) = delete;

    void Bind(std::string name);
    bool IsOpen() const { return open_; }

    bool Exists() const;
    void Create();
    // Opens the file with the lock an action needs. On an open handle that
    // still names the same file, the descriptor and its lock are kept (and
    // the lock raised to `lock`): an action's nested Open must not let
    // another program in between.
    void Open(TLock lock = TLock::Read);
    // Lowers an exclusive lock to a shared one in place: after a change,
    // the action reads on without another program getting in between.
    void LowerLock();
    // While kept, Close ends the handle's use (later operations fail as on a
    // closed handle) but holds on to the file and its lock for the next Open
    // of the same action; Release lets go of both. An action that changes
    // the file keeps it until it has shown the result.
    void Keep();
    void Release() noexcept;
    int32_t Count();
    void Seek(int64_t k);
    void Read(TPersonRecord &r);
    void Write(const TPersonRecord &r);
    int32_t Position();
    bool AtEnd();
    void Cut();
    void Close();
    // Makes what was written so far durable: it returns once the data is on
    // the disk, and reports the disk's own write errors.
    void Sync();

    // A change that a crash or power cut must leave undone or done, never
    // half done. Before it, BeginChange saves the file's length and its
    // bytes from record `k` on (`n` records, or all to the end with any
    // incomplete tail when `n` is negative) in the undo journal beside the
    // file, and makes the journal durable. After the change is synced,
    // EndChange removes the journal, durably. The next Open, under its lock,
    // finds a journal left by a change that never ended and rolls the file
    // back with it. Where the directory cannot take a journal (no write
    // access to it) the change is made in place, as without one; so is a
    // change of bytes within one 512-byte sector that keeps the length,
    // which a disk writes whole or not at all.
    //
    // A journal is applied only when it is whole and the file is, byte for
    // byte, a state its change could have left; one that is whole but does
    // not fit is kept beside the file under the journal's name and ".1"
    // (".2", ...), and the file left as it is. Anything else at the name is
    // never read or written through; what the program may remove it
    // removes, and what it cannot remove stops changes (EChangeRefused).
    void BeginChange(int64_t k, int64_t n);
    void EndChange();
    const std::string &JournalName() const { return journalName_; }
    const std::string &LockFileName() const { return lockFileName_; }
    // What the user should learn of a journal found beside the file, once;
    // empty when there is nothing to say.
    std::string TakeNotice();

    // Block forms of Read and Write: `n` records at the record pointer, with
    // the pointer advanced past them. A failure leaves the file exactly as the
    // same run of single Reads or Writes would have left it.
    void ReadRecords(TPersonRecord *r, int64_t n);
    void WriteRecords(const TPersonRecord *r, int64_t n);

    // Reads `n` records in order, as n single Reads would, and hands each to
    // `visit` where it lies in the read-ahead buffer, without a copy. A
    // failure comes after every record before the failing one was visited.
    template <class Visit>
    void ReadEach(int64_t n, Visit visit)
    {
        while (n > 0) {
            int64_t got = 0;
            const TPersonRecord *r = NextRecords(n, got);
            for (int64_t i = 0; i < got; ++i)
                visit(r[i]);
            n -= got;
        }
    }

private:
    // Up to `want` whole records at the pointer, at least one, in the buffer;
    // `got` says how many. The pointer moves past them.
    const TPersonRecord *NextRecords(int64_t want, int64_t &got);
    void RequireOpen() const;
    // Opens the file; with `createNew`, false when it exists already.
    bool OpenWith(bool createNew);
    bool StillNamed() const;
    void Lock(TLock lock);
    bool TryLock(TLock lock);
    bool TakeLockFile();
    void ReleaseLockFile() noexcept;
    void LetGoOfLock() noexcept;
    void CloseHandle();
    struct TJournalHeader;
    struct TJournalVerdict;
    uint64_t Fingerprint(int64_t kind, int64_t offset, int64_t count, int64_t length);
    void RecoverIfJournalled(TLock lock);
    void Recover(Os::THandle &journal, int64_t size);
    TJournalVerdict Judge(Os::THandle journal, int64_t size, TJournalHeader &header);
    bool Resembles(Os::THandle journal, const TJournalHeader &header, int64_t now, bool &asBefore);
    void SetAside();
    void RemoveJournal();
    void ReadAt(Os::THandle handle, char *data, int64_t len, int64_t at);
    void WriteAt(Os::THandle handle, const char *data, int64_t len, int64_t at);
    // Lets go of the lock and throws.
    [[noreturn]] void Fail(int code);
    [[noreturn]] void Refuse(const std::string &why);
    // Fails with `code` unless it is 0.
    void Check(int code);
    void SyncDirectory();
    int64_t FileSize();
    void WriteBytes(const char *data, int64_t len);
    void DropBuffer();

    std::string name_;
    std::string journalName_;
    std::string lockFileName_;
    bool journalled_ = false; // a change under way has a journal
    std::string notice_;
    bool stuckNoticeGiven_ = false; // a journal that cannot be moved has been reported
    Os::THandle handle_ = Os::NoHandle;
    bool open_ = false;  // in use by the action; the handle may be kept beyond
    bool keep_ = false;
    Os::THandle lockFile_ = Os::NoHandle;
    TLock lock_ = TLock::None;
    Os::TIdentity identity_; // the open file, to tell whether the name still leads to it
    int64_t offset_ = 0; // byte offset of the record pointer
    std::vector<char> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLen_ = 0;
    int64_t readAhead_ = 0;
};
