// The handle's life from its open to its close, with the lock it holds
// meanwhile; the journal that guards a change lives in Journal.cpp.
#include "DataFile.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace {

// Read-ahead grows from one page to this while a run of reads goes on, so a
// single record costs a small read and a full scan costs few large ones.
constexpr int64_t FirstReadAhead = 4096;
constexpr int64_t MaxReadAhead = int64_t(1) << 20;
// A block read at least this large skips the read-ahead buffer.
constexpr int64_t DirectReadBytes = int64_t(64) << 10;

[[noreturn]] void Fail(int code) { throw EInOutError(code); }

} // namespace

TDataFile::~TDataFile()
{
    LetGoOfJournal();
    ReleaseLockFile();
    if (handle_ != Os::NoHandle)
        Os::CloseQuietly(handle_);
}

void TDataFile::Bind(std::string name)
{
    name_ = std::move(name);
    NameBeside(name_);
    resolved_ = false;
    scanUnlocked_ = false;
    Os::Prepare();
}

void TDataFile::NameBeside(const std::string &path)
{
    path_ = path;
    journalName_ = path_ + ".undo";
    lockFileName_ = path_ + ".lock";
}

void TDataFile::ResolveName()
{
    // Once, at the first open: a lookup that fails is reported there, and
    // the next action asks again. Every name of the file, through whatever
    // links, leads to one real name, so all of them meet the same journal
    // and lock file beside it.
    if (resolved_)
        return;
    std::string real;
    if (const int code = Os::RealName(name_, real))
        ::Fail(code);
    NameBeside(real);
    resolved_ = true;
}

void TDataFile::RefuseIfManyNames()
{
    // Under another hard link a change would find another journal and lock
    // file, and a crash could leave it half made for the other name's
    // users. Reading does not need them and goes on.
    int64_t names = 1;
    Check(Os::NameCount(handle_, names));
    if (names > 1)
        Refuse("Die Änderung wurde nicht geschrieben: " + name_ + " hat " + std::to_string(names) +
               " Namen (harte Links), und unter jedem fände eine Änderung ein anderes Journal und eine "
               "andere Sperrdatei. Lesen geht weiter; geändert wird die Datei erst, wenn sie nur noch "
               "einen Namen hat");
}

bool TDataFile::Exists() const
{
    return Os::IsRegularFile(path_);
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
    Check(Os::SyncDirectory(path_));
}

void TDataFile::Open(TLock lock)
{
    bool held = false;
    if (handle_ != Os::NoHandle && StillNamed()) {
        open_ = true;
        offset_ = 0;
        DropBuffer();
        // A change of ours that began but never ended (an exception that
        // did not let go of the lock, such as running out of memory) left
        // its journal: recovery must run, under the lock still held.
        held = lock_ != TLock::None && lock_ >= lock && !journalled_;
    } else {
        OpenWith(false);
    }
    Lock(lock);
    // Under a lock held all along, no journal can have appeared since the
    // last look: every change takes the exclusive lock first.
    if (!held) {
        journalled_ = false;
        LetGoOfJournal(); // the look opens the journal afresh, and may remove it
        RecoverIfJournalled(lock);
    }
}

bool TDataFile::OpenToScan()
{
    if (handle_ != Os::NoHandle && StillNamed()) {
        open_ = true;
        offset_ = 0;
        DropBuffer();
    } else {
        OpenWith(false);
    }
    if (!scanUnlocked_) {
        scanning_ = true;
        try {
            Lock(TLock::Read);
        } catch (...) {
            scanning_ = false;
            throw;
        }
        scanning_ = false;
        if (!scanUnlocked_) {
            journalled_ = false;
            LetGoOfJournal();
            RecoverIfJournalled(TLock::Read);
            return true;
        }
    }
    lock_ = TLock::None; // nothing is held
    // Only a change lays a journal down, and it goes once the change is
    // synced; recovering it off the lock could undo a change in full swing.
    // Anything else at the name (a folder, a link) is no change of ours and
    // is cleared by the next locked look.
    Os::THandle journal = Os::NoHandle;
    int64_t size = 0;
    const int found = Os::OpenJournal(journalName_, handle_, journal, size);
    if (found == 0) {
        Os::CloseQuietly(journal);
        return false;
    }
    if (found != Os::NotThere && found != Os::Foreign)
        Check(found);
    return true;
}

void TDataFile::PauseScan()
{
    DropBuffer();
    open_ = false;
    LetGoOfJournal();
    if (handle_ == Os::NoHandle || lock_ == TLock::None)
        return;
    // Unlike a close, which lets go of the lock with the handle, a lock
    // that stays taken would shut the writers out until the pass ends: a
    // failure is a file error, and ends the pass with its handle. (Letting
    // go never waits for anyone: an answer that says busy is no failure.)
    lock_ = TLock::None;
    const int code = Os::TryLock(handle_, Os::TLockKind::Release);
    if (code != Os::Busy && code != Os::NoLocks)
        Check(code);
}

void TDataFile::EndScan()
{
    open_ = false;
    if (handle_ != Os::NoHandle)
        CloseHandle();
}

bool TDataFile::StillNamed() const
{
    // When the name cannot be looked up, the handle is opened again, and
    // that open reports why.
    return Os::StillNamed(path_, handle_, identity_);
}

bool TDataFile::TryLock(TLock lock)
{
    // Once taken where the file system keeps no locks, the lock excludes
    // everyone until the action lets go.
    if (noLocksHeld_) {
        if (lock == TLock::None)
            ReleaseLockFile();
        return true;
    }
    const int result = Os::TryLock(handle_, lock == TLock::Write  ? Os::TLockKind::Exclusive
                                            : lock == TLock::Read ? Os::TLockKind::Shared
                                                                  : Os::TLockKind::Release);
    if (result == Os::NoLocks && scanning_) {
        scanUnlocked_ = true;
        return true;
    }
    if (result == Os::NoLocks)
        return lock == TLock::None || TakeLockFile();
    if (result == Os::Busy)
        return false; // held by another program
    Check(result);
    return true;
}

bool TDataFile::TakeLockFile()
{
    // The writers of this machine first take their turn through the kernel;
    // the lock file is touched only then, so no two of them ever race on it.
    if (localLock_ == Os::NoHandle) {
        const int local = Os::TakeLocalLock(identity_, localLock_);
        if (local == Os::Busy)
            return false;
        Check(local);
    }
    int made = Os::CreateLockFile(lockFileName_, lockFile_, lockToken_);
    if (made == Os::AlreadyThere) {
        // Left by a maker that is gone, it is removed and taken; held by a
        // live one (on another machine), the action waits for it like for
        // a lock.
        const int broken = Os::BreakStaleLockFile(lockFileName_, lockWatch_);
        if (broken == Os::Refused) {
            made = Os::Refused; // something that is no lock file stands there for good
        } else if (broken != 0) {
            return false;
        } else {
            made = Os::CreateLockFile(lockFileName_, lockFile_, lockToken_);
            if (made == Os::AlreadyThere)
                return false;
        }
    }
    // A directory that takes no new file gets no lock file: the local lock
    // alone keeps this machine's writers apart.
    if (made != Os::Refused)
        Check(made);
    lockWatch_ = {};
    noLocksHeld_ = true;
    return true;
}

void TDataFile::ReleaseLockFile() noexcept
{
    // The lock file goes before the local lock: the next writer of this
    // machine finds it gone.
    if (lockFile_ != Os::NoHandle)
        Os::RemoveLockFile(lockFileName_, lockFile_, lockToken_);
    lockFile_ = Os::NoHandle;
    Os::ReleaseLocalLock(localLock_);
    localLock_ = Os::NoHandle;
    noLocksHeld_ = false;
}

void TDataFile::LetGoOfLock() noexcept
{
    if (handle_ == Os::NoHandle)
        return;
    if (lock_ != TLock::None)
        Os::TryLock(handle_, Os::TLockKind::Release); // a failure here has a failure to report already
    ReleaseLockFile();
    lock_ = TLock::None;
}

void TDataFile::Lock(TLock lock)
{
    if (lock <= lock_)
        return;
    // Raising a shared lock while another window holds one too would leave
    // each waiting for the other: let go first, then queue up. A lock file
    // is exclusive already.
    if (lock_ != TLock::None && !noLocksHeld_)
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

void TDataFile::LowerLock()
{
    RequireOpen();
    if (lock_ != TLock::Write)
        return;
    // Turning an exclusive lock into a shared one never waits: nobody else
    // holds any. A lock file stays as it is.
    if (!noLocksHeld_ && !TryLock(TLock::Read))
        return;
    lock_ = TLock::Read;
}

void TDataFile::Keep()
{
    keep_ = true;
}

void TDataFile::Release() noexcept
{
    keep_ = false;
    if (handle_ == Os::NoHandle || open_)
        return;
    LetGoOfJournal();
    // Its changes were synced before; closing now has nothing left to lose.
    ReleaseLockFile();
    Os::CloseQuietly(handle_);
    handle_ = Os::NoHandle;
    lock_ = TLock::None;
}

void TDataFile::Fail(int code)
{
    // The handle stays open until the next Open, but the failed action is
    // over: its lock must not keep other windows waiting until then, nor
    // the journal's handle the next look at its name.
    LetGoOfJournal();
    LetGoOfLock();
    throw EInOutError(code);
}

void TDataFile::Refuse(const std::string &why)
{
    LetGoOfJournal();
    LetGoOfLock();
    throw EChangeRefused(why);
}

void TDataFile::Check(int code)
{
    if (code != 0)
        Fail(code);
}

bool TDataFile::OpenWith(bool createNew)
{
    if (handle_ != Os::NoHandle)
        CloseHandle();
    ResolveName();
    Os::THandle handle = Os::NoHandle;
    Os::TIdentity identity;
    const int opened = Os::OpenData(path_, createNew, handle, identity);
    if (opened == Os::AlreadyThere)
        return false;
    if (opened != 0)
        ::Fail(opened);
    handle_ = handle;
    open_ = true;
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
    // A file with more records shows only those a position can name, and
    // is never changed (BeginChange refuses).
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
    // A large block beyond what was read ahead goes straight into the
    // caller's records: a pass over the whole file copies each byte once.
    RequireOpen();
    const bool buffered = offset_ >= bufferStart_ && offset_ < bufferStart_ + bufferLen_;
    if (n * RecordSize < DirectReadBytes || buffered) {
        ReadEach(n, [&r](const TPersonRecord &record) { *r++ = record; });
        return;
    }
    auto *data = reinterpret_cast<char *>(r);
    const int64_t want = n * RecordSize;
    int64_t filled = 0;
    int code = 0;
    while (filled < want) {
        int64_t part = 0;
        code = Os::ReadAt(handle_, data + filled, size_t(want - filled), offset_ + filled, part);
        if (code != 0 || part == 0)
            break;
        filled += part;
    }
    // As single reads would: the whole records before the failure are read.
    offset_ += filled - filled % RecordSize;
    if (code != 0)
        Fail(code);
    if (filled < want)
        Fail(IoCode::ReadPastEnd);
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
    open_ = false;
    if (!keep_)
        CloseHandle();
}

void TDataFile::CloseHandle()
{
    open_ = false;
    LetGoOfJournal();
    ReleaseLockFile();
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
