// The one handle through which every action reads and writes the data file,
// with the lock that keeps other programs out and the undo journal that
// keeps a crash from leaving a change half made.
#pragma once

#include "FileSystem.h"
#include "PersonRecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
// On a file system that keeps no locks, a kernel lock on a file of the
// program's own in a local folder keeps this machine's writers apart, and
// under it a lock file beside the data file (its name and ".lock") keeps
// other machines out; both are exclusive for every action.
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

    // The file to work on, by the user's name for it. At the first open the
    // name is resolved to where the file really lies (symbolic links
    // followed), and the journal and lock file are named beside that, so
    // every name of the file finds the same ones; messages still call the
    // file by the user's name. A file with more than one hard link is read,
    // but never changed (EChangeRefused).
    void Bind(std::string name);
    bool IsOpen() const { return open_; }

    bool Exists() const;
    void Create();
    // Opens the file with the lock an action needs. On an open handle that
    // still names the same file, the descriptor and its lock are kept (and
    // the lock raised to `lock`): an action's nested Open must not let
    // another program in between.
    void Open(TLock lock = TLock::Read);
    // Opens for a pass that reads the whole file beside the actions, a
    // chunk at a time (Scanning.h): as Open(TLock::Read) where the file
    // system keeps locks. Where it keeps none, that lock would go through
    // the lock file and shut out every writer of every machine for each
    // chunk; there the handle takes no lock and recovers nothing, and
    // returns false when a journal stands beside the file: a change is
    // under way, and the file may hold half of it. Open either way.
    bool OpenToScan();
    // Ends one chunk of such a pass: lets go of the lock as Close does, but
    // keeps the handle, so the pass's next OpenToScan only asks whether the
    // name still leads to the same file (and opens it afresh where it does
    // not) instead of opening it anew: on some systems an open costs many
    // times what a chunk's read does. Later operations fail as on a closed
    // handle until then. A lock that cannot be let go of is a file error.
    void PauseScan();
    // Ends the pass's use of the handle, whatever a failure left it in:
    // closes it, and with it lets go of any lock. The handle is gone even
    // when the close reports a failure.
    void EndScan();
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
    // (".2", ...), and the file left as it is; where no such name is free,
    // it stays at the journal's name and stops every change
    // (EChangeRefused) until someone moves it. Anything else at the name is
    // never read or written through; what the program may remove it
    // removes (an empty folder too), and what it cannot remove stops
    // changes.
    //
    // The journal's handle stays open from BeginChange to EndChange, which
    // empties the journal through it and syncs that before the name goes:
    // once the change is synced, whatever a failure leaves at the name is a
    // torn journal, dropped at the next look, never applied. A failure of
    // that clean-up is EChangeWritten (the change stays, the lock is kept);
    // only where the journal could be neither emptied nor removed is it an
    // EInOutError, and the next Open rolls the change back.
    //
    // With TJournal::Required, a change the directory takes no journal for
    // is refused (EChangeRefused) before a byte is written, instead of
    // being made in place: for a change too large for a disk to write whole.
    enum class TJournal { WherePossible, Required };
    void BeginChange(int64_t k, int64_t n, TJournal journal = TJournal::WherePossible);
    // The same for an insert at record `k`: the records from `k` on move
    // one place up and the file grows by one record.
    void BeginInsert(int64_t k, TJournal journal = TJournal::WherePossible);
    void EndChange();
    const std::string &JournalName() const { return journalName_; }
    const std::string &LockFileName() const { return lockFileName_; }
    // A journal that did not fit is kept as JournalName() + ".1" up to this.
    static constexpr int KeptJournals = 100;
    // The file open now, under whichever name it was reached.
    const Os::TIdentity &Identity() const { return identity_; }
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
    void NameBeside(const std::string &path);
    void ResolveName();
    // A change of a file with more than one name is refused.
    void RefuseIfManyNames();
    // The file's length, once it is sure a change may be made to it (one
    // that `grows` by a record too); refuses otherwise.
    int64_t LengthToChange(bool grows);
    void Lock(TLock lock);
    bool TryLock(TLock lock);
    bool TakeLockFile();
    void ReleaseLockFile() noexcept;
    void LetGoOfLock() noexcept;
    void CloseHandle();
    struct TJournalHeader;
    struct TJournalVerdict;
    void WriteJournal(const TJournalHeader &header, TJournal need);
    uint64_t Fingerprint(int64_t kind, int64_t offset, int64_t count, int64_t length);
    void RecoverIfJournalled(TLock lock);
    void Recover(Os::THandle &journal, int64_t size);
    TJournalVerdict Judge(Os::THandle journal, int64_t size, TJournalHeader &header);
    bool Resembles(Os::THandle journal, const TJournalHeader &header, int64_t now, bool &asBefore);
    void SetAside();
    void LetGoOfJournal() noexcept;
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

    std::string name_; // as the user gave it: what messages call the file
    std::string path_; // where it really lies, links resolved; the journal and lock file lie beside it
    bool resolved_ = false;
    std::string journalName_;
    std::string lockFileName_;
    bool journalled_ = false; // a change under way has a journal
    Os::THandle journal_ = Os::NoHandle; // the journal of the change under way
    std::string notice_;
    bool stuckNoticeGiven_ = false; // a journal that cannot be moved has been reported
    // A journal that did not fit could not be set aside: it may be the only
    // copy of newer records, so no change is made until someone moves it.
    bool journalKept_ = false;
    Os::THandle handle_ = Os::NoHandle;
    bool open_ = false;  // in use by the action; the handle may be kept beyond
    bool keep_ = false;
    // Where the file system keeps no locks: the local lock that keeps this
    // machine's writers apart, the lock file against other machines and
    // the token it holds, and what was seen of another's lock file.
    Os::THandle localLock_ = Os::NoHandle;
    Os::THandle lockFile_ = Os::NoHandle;
    std::string lockToken_;
    Os::TLockFileWatch lockWatch_;
    bool noLocksHeld_ = false;
    bool scanning_ = false;     // OpenToScan is asking for its lock
    bool scanUnlocked_ = false; // and found that the file system keeps none
    TLock lock_ = TLock::None;
    Os::TIdentity identity_; // the open file, to tell whether the name still leads to it
    int64_t offset_ = 0; // byte offset of the record pointer
    std::vector<char> buffer_;
    int64_t bufferStart_ = 0;
    int64_t bufferLen_ = 0;
    int64_t readAhead_ = 0;
};
