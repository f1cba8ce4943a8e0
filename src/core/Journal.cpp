// The undo journal apart from the handle's plain reads and writes: it has
// its own format and its own distrust of whatever lies beside the file.
#include "DataFile.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// ---- the undo journal ----
//
// Layout, integers little-endian:
//   0  8  "dingsUJ2"
//   8  8  what the change does: 1 writes over records, 2 appends, 3 removes,
//         4 inserts; an append of m > 1 records adds m * 256
//  16  8  the data file's length before the change
//  24  8  the offset in the data file of the saved bytes
//  32  8  the number n of saved bytes
//  40  8  a checksum of bytes the change leaves alone (TFingerprint)
//  48  n  the saved bytes: what the change writes over, cuts off or moves
//  48+n 8 a checksum of all bytes before it (TChecksum)
// A journal is whole when its length is 56 + n and its checksum holds.
//
// Whatever lies at the journal's name may be someone else's doing: a link,
// a pipe, another user's file, a journal left from a file that has since
// been replaced by a backup. So a journal is applied only when it is whole
// and the data file is, byte for byte, a state its change could have left;
// anything else is never written through. A journal that is whole but does
// not fit is kept under another name for someone to look at.

namespace {

constexpr char JournalMagic[8] = {'d', 'i', 'n', 'g', 's', 'U', 'J', '2'};
constexpr char OldJournalMagic[8] = {'d', 'i', 'n', 'g', 's', 'U', 'J', '1'};
constexpr int64_t JournalHeader = 48;
constexpr int64_t JournalTrailer = 8;
constexpr int64_t JournalBlock = int64_t(1) << 20;
constexpr int64_t Sector = 512; // the smallest unit a disk writes whole
constexpr int MaxAsideNames = TDataFile::KeptJournals;
static_assert(std::endian::native == std::endian::little, "the journal is written as it lies in memory");
static_assert(JournalBlock % Sector == 0);

enum TChangeKind : int64_t { WritesOver = 1, Appends = 2, Removes = 3, Inserts = 4 };
// Where an append of more than one record keeps their number in the kind.
constexpr int AppendedShift = 8;

} // namespace

struct TDataFile::TJournalHeader {
    char magic[8];
    int64_t kind;
    int64_t oldLength;
    int64_t offset;
    int64_t count;
    uint64_t fingerprint;
};

namespace {

int64_t WholeRecordsEnd(int64_t length) { return length - length % RecordSize; }

bool IsZero(const char *data, int64_t len)
{
    return std::all_of(data, data + len, [](char c) { return c == 0; });
}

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
// Only a journal opened to be read goes through it, so the close has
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

uint64_t JournalChecksum(std::string_view bytes)
{
    TChecksum sum;
    sum.Add(bytes.data(), int64_t(bytes.size()));
    return sum.Value();
}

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

uint64_t TDataFile::Fingerprint(int64_t kind, int64_t offset, int64_t count, int64_t length)
{
    // The first record, the one before the change and, for a change that
    // writes over records, the one after it: bytes the change never touches,
    // so a journal finds out cheaply whether the file is still the one it
    // was made for. Parts of the file that are not there count as empty.
    TChecksum sum;
    char record[RecordSize];
    auto add = [&](int64_t from, int64_t to) {
        from = std::max<int64_t>(from, 0);
        to = std::min(to, length);
        if (to <= from)
            return;
        ReadAt(handle_, record, to - from, from);
        sum.Add(record, to - from);
    };
    add(0, std::min(RecordSize, offset));
    add(offset - RecordSize, offset);
    if (kind == WritesOver)
        add(offset + count, offset + count + RecordSize);
    return sum.Value();
}

int64_t TDataFile::LengthToChange(bool grows)
{
    RequireOpen();
    RefuseIfManyNames();
    journalled_ = false;
    DropBuffer();
    const int64_t length = FileSize();
    // A file with more records than a position can name is never changed:
    // a change would land on the wrong record, or cut off those beyond. One
    // that grows may not reach past the last position either.
    if (!grows && length / RecordSize > INT32_MAX)
        Refuse("Die Änderung wurde nicht geschrieben: " + name_ + " hat mehr als " + std::to_string(INT32_MAX) +
               " Datensätze und ist zu groß für dieses Programm; es wird nicht verändert");
    if (grows && length / RecordSize >= INT32_MAX)
        Refuse("Die Änderung wurde nicht geschrieben: " + name_ + " hat " + std::to_string(INT32_MAX) +
               " Datensätze und ist zu groß für dieses Programm; es wird nicht verändert");
    // A journal that did not fit and stays at the name is never removed:
    // it may hold the only copy of newer records. No change is made beside
    // it, not even one that needs no journal.
    if (journalKept_)
        Refuse("Die Änderung wurde nicht geschrieben: Das Journal " + journalName_ + " passt nicht zu " + name_ +
               " und lässt sich nicht beiseitelegen. Es enthält vielleicht die einzige Kopie neuerer Daten; "
               "bis es jemand aus dem Ordner verschiebt, werden keine Änderungen geschrieben");
    return length;
}

void TDataFile::BeginChange(int64_t k, int64_t n, TJournal need)
{
    static_assert(sizeof(TJournalHeader) == JournalHeader);
    const int64_t length = LengthToChange(false);
    TJournalHeader header;
    std::memcpy(header.magic, JournalMagic, sizeof header.magic);
    header.oldLength = length;
    header.offset = std::min(k * RecordSize, length);
    header.count = n < 0 ? length - header.offset : std::min(length - header.offset, n * RecordSize);
    header.count = std::max<int64_t>(header.count, 0);
    header.kind = n < 0 ? Removes : header.count == n * RecordSize ? WritesOver : Appends;
    // A disk writes a 512-byte sector whole or not at all: bytes written
    // over within one sector, the length unchanged, need no journal.
    if (header.kind == WritesOver && header.offset / Sector == (header.offset + header.count - 1) / Sector)
        return;
    header.fingerprint = Fingerprint(header.kind, header.offset, header.count, length);
    // An append of more than one record says how many above the kind's own
    // byte, so the file may be found up to that much longer.
    if (header.kind == Appends && n > 1)
        header.kind = Appends | n << AppendedShift;
    WriteJournal(header, need);
}

void TDataFile::BeginInsert(int64_t k, TJournal need)
{
    const int64_t length = LengthToChange(true);
    TJournalHeader header;
    std::memcpy(header.magic, JournalMagic, sizeof header.magic);
    header.kind = Inserts;
    header.oldLength = length;
    // Everything from the record on moves one place up, the incomplete tail
    // included, which the last record moved writes over.
    header.offset = std::min(k * RecordSize, WholeRecordsEnd(length));
    header.count = length - header.offset;
    header.fingerprint = Fingerprint(header.kind, header.offset, header.count, length);
    WriteJournal(header, need);
}

void TDataFile::WriteJournal(const TJournalHeader &header, TJournal need)
{
    LetGoOfJournal();
    int created = Os::CreateJournal(journalName_, journal_);
    if (created == Os::AlreadyThere) {
        // Not ours: recovery has run under this lock and left it where it
        // is only when it could not remove it. One more try, then it is in
        // the way; the change is not made.
        const int removed = Os::Remove(journalName_);
        created = removed == 0 || removed == Os::NotThere ? Os::CreateJournal(journalName_, journal_)
                                                          : Os::AlreadyThere;
        if (created == Os::AlreadyThere)
            Refuse("Die Änderung wurde nicht geschrieben: " + journalName_ +
                   " ist im Weg und lässt sich nicht entfernen");
    }
    if (created == Os::Refused && need == TJournal::Required)
        Refuse("Die Änderung wurde nicht geschrieben: Im Ordner von " + name_ +
               " lässt sich kein Journal anlegen (" + journalName_ +
               "). Ohne Journal könnte ein Abbruch sie halb geschrieben zurücklassen; " + name_ +
               " bleibt unverändert");
    if (created == Os::Refused)
        return; // the directory takes no journal: the change goes in place
    Check(created);
    try {
        TChecksum sum;
        sum.Add(reinterpret_cast<const char *>(&header), JournalHeader);
        WriteAt(journal_, reinterpret_cast<const char *>(&header), JournalHeader, 0);
        std::vector<char> block(size_t(std::min(header.count, JournalBlock)));
        for (int64_t done = 0; done < header.count;) {
            const int64_t len = std::min(header.count - done, JournalBlock);
            ReadAt(handle_, block.data(), len, header.offset + done);
            sum.Add(block.data(), len);
            WriteAt(journal_, block.data(), len, JournalHeader + done);
            done += len;
        }
        const uint64_t checksum = sum.Value();
        WriteAt(journal_, reinterpret_cast<const char *>(&checksum), sizeof checksum,
                JournalHeader + header.count);
        // The journal and its name on the disk before the first byte changes.
        Check(Os::SyncData(journal_));
        SyncDirectory();
    } catch (...) {
        // Not a byte of the file has changed: the journal this action made
        // goes at once, so no later action has to deal with it (on a full
        // disk, nothing may be left that needs room to go).
        LetGoOfJournal();
        Os::Remove(journalName_);
        throw;
    }
    journalled_ = true;
}

void TDataFile::EndChange()
{
    if (!journalled_)
        return;
    // The change is on the disk. A journal left whole at its name from here
    // on would roll it back at the next look of any window, after the user
    // was told it is written: so it is emptied first, through the handle
    // that wrote it, and that synced, before its name goes. Whatever a
    // failure leaves then is torn, and dropped.
    const bool emptied = Os::Truncate(journal_, 0) == 0;
    try {
        if (emptied) {
            journalled_ = false;
            // Lost only with a power cut, and only if the name stays too,
            // which is reported then.
            Os::SyncData(journal_);
        }
        // Windows removes no name that a handle of ours holds open.
        LetGoOfJournal();
        int removed = Os::Remove(journalName_);
        if (removed == Os::NotThere)
            removed = 0;
        if (removed != 0 && !emptied)
            Fail(removed); // still whole: the next look rolls the change back, as after any failure
        journalled_ = false;
        if (removed != 0)
            throw EChangeWritten("danach ließ sich das Journal " + journalName_ + " nicht entfernen: " +
                                 IoErrorMessage(removed) + "; es ist geleert und wird nie angewandt");
        // Durably gone: a journal that came back after a power cut would roll
        // back the change it was kept for, and any made after it.
        if (const int synced = Os::SyncDirectory(name_))
            throw EChangeWritten("danach ließ sich das Entfernen des Journals " + journalName_ +
                                 " nicht dauerhaft sichern: " + IoErrorMessage(synced));
    } catch (const std::bad_alloc &) {
        if (journalled_)
            throw; // whole at its name: not made, as after any failure
        LetGoOfJournal();
        throw EChangeWritten("danach war zu wenig Arbeitsspeicher frei, um das Journal " + journalName_ +
                             " sicher zu entfernen");
    }
}

void TDataFile::LetGoOfJournal() noexcept
{
    if (journal_ != Os::NoHandle)
        Os::CloseQuietly(journal_);
    journal_ = Os::NoHandle;
}

void TDataFile::RecoverIfJournalled(TLock lock)
{
    // Judged afresh at every look: someone may have moved it meanwhile.
    journalKept_ = false;
    {
        // The look costs one failed open when there is nothing.
        TJournalHandle journal;
        int64_t size = 0;
        const int found = Os::OpenJournal(journalName_, handle_, journal.Get(), size);
        if (found == Os::NotThere) {
            stuckNoticeGiven_ = false;
            return;
        }
        if (found == Os::Foreign) {
            // Never read or written through; cleared away where it may be,
            // under the lock the action has: no change of another window is
            // under way, so no journal of its own is at the name. What cannot
            // be removed stops only the changes, which need the name.
            Os::Remove(journalName_);
            return;
        }
        Check(found);
    }
    Lock(TLock::Write);
    // Another window may have dealt with it while this one waited.
    TJournalHandle journal;
    int64_t size = 0;
    const int found = Os::OpenJournal(journalName_, handle_, journal.Get(), size);
    if (found == Os::Foreign) {
        Os::Remove(journalName_);
    } else if (found != Os::NotThere) {
        Check(found);
        Recover(journal.Get(), size);
    }
    if (lock == TLock::Read)
        LowerLock();
}

struct TDataFile::TJournalVerdict {
    enum { Torn, Misfit, Fits } state = Torn;
    bool asBefore = false; // the file is already the state before the change
};

void TDataFile::Recover(Os::THandle &journal, int64_t size)
{
    DropBuffer();
    TJournalHeader header = {};
    const TJournalVerdict verdict = Judge(journal, size, header);
    // Its name is removed or moved without a handle of ours still open on
    // it, as Windows wants.
    auto letGo = [&journal] {
        Os::CloseQuietly(journal);
        journal = Os::NoHandle;
    };
    if (verdict.state == TJournalVerdict::Torn) {
        // Never finished: the data file was not touched.
        letGo();
        Os::Remove(journalName_);
        return;
    }
    if (verdict.state == TJournalVerdict::Misfit) {
        letGo();
        SetAside();
        return;
    }
    if (!verdict.asBefore) {
        std::vector<char> block(size_t(std::min(header.count, JournalBlock)));
        for (int64_t done = 0; done < header.count;) {
            const int64_t len = std::min(header.count - done, JournalBlock);
            ReadAt(journal, block.data(), len, JournalHeader + done);
            WriteAt(handle_, block.data(), len, header.offset + done);
            done += len;
        }
        Check(Os::Truncate(handle_, header.oldLength));
        Sync();
    }
    letGo();
    const int removed = Os::Remove(journalName_);
    if (removed == 0 || removed == Os::NotThere) {
        SyncDirectory();
        return;
    }
    // Left where it is, it still fits the file as it now is and is never
    // applied again: the next look finds the file already as before. Said
    // once, by the action that applied it.
    if (!verdict.asBefore || !stuckNoticeGiven_)
        notice_ = "Das Journal " + journalName_ + " wurde angewandt, lässt sich aber nicht entfernen";
    stuckNoticeGiven_ = true;
}

TDataFile::TJournalVerdict TDataFile::Judge(Os::THandle journal, int64_t size, TJournalHeader &header)
{
    TJournalVerdict verdict;
    constexpr int64_t OldJournalLeast = 40;
    if (size < OldJournalLeast)
        return verdict;
    ReadAt(journal, reinterpret_cast<char *>(&header), std::min(size, JournalHeader), 0);
    if (std::memcmp(header.magic, OldJournalMagic, sizeof header.magic) == 0) {
        // From an earlier version of the program: nothing tells whether it
        // fits the file, so it is kept aside rather than applied.
        verdict.state = TJournalVerdict::Misfit;
        return verdict;
    }
    if (size < JournalHeader + JournalTrailer || std::memcmp(header.magic, JournalMagic, sizeof header.magic) != 0 ||
        header.count < 0 || header.count != size - JournalHeader - JournalTrailer)
        return verdict;

    // Nothing larger than the file it came from is read: a legitimate
    // journal saved at most the file's length before the change, which is
    // at most one record and a tail more than it can be now.
    verdict.state = TJournalVerdict::Misfit;
    const int64_t now = FileSize();
    const int64_t old = header.oldLength, at = header.offset, n = header.count;
    if (n > now + 2 * RecordSize)
        return verdict;

    // Whole: the checksum holds.
    TChecksum sum;
    sum.Add(reinterpret_cast<const char *>(&header), JournalHeader);
    std::vector<char> saved(size_t(std::min(n, JournalBlock)));
    for (int64_t done = 0; done < n;) {
        const int64_t len = std::min(n - done, JournalBlock);
        ReadAt(journal, saved.data(), len, JournalHeader + done);
        sum.Add(saved.data(), len);
        done += len;
    }
    uint64_t checksum = 0;
    ReadAt(journal, reinterpret_cast<char *>(&checksum), sizeof checksum, JournalHeader + n);
    if (checksum != sum.Value()) {
        verdict.state = TJournalVerdict::Torn;
        return verdict;
    }

    // The change it describes is one this program makes, and the file's
    // length now is one that change could have left.
    if (old < 0 || at < 0 || at % RecordSize != 0 || at > old || n > old - at)
        return verdict;
    const int64_t appended = header.kind >> AppendedShift;
    switch (header.kind & ((int64_t(1) << AppendedShift) - 1)) {
    case WritesOver:
        if (appended != 0 || n == 0 || n % RecordSize != 0 || now != old)
            return verdict;
        break;
    case Appends:
        if (appended < 0 || appended > INT32_MAX || at != WholeRecordsEnd(old) || at + n != old ||
            now < old || now > at + std::max<int64_t>(appended, 1) * RecordSize)
            return verdict;
        break;
    case Removes:
        if (appended != 0)
            return verdict;
        if (at + n != old || now > old || now < std::max(at, WholeRecordsEnd(old) - RecordSize) ||
            (now % RecordSize != 0 && now != old))
            return verdict;
        break;
    case Inserts:
        // Moving the records up only ever lengthens the file, to one record
        // past its whole records; a power cut may leave any length between.
        if (appended != 0 || at + n != old || at > WholeRecordsEnd(old) || now < old ||
            now > WholeRecordsEnd(old) + RecordSize)
            return verdict;
        break;
    default:
        return verdict;
    }

    // The file it was made for: what the change leaves alone is unchanged,
    // and what it moves is either still in place or moved.
    if (Fingerprint(header.kind, at, n, std::min(now, old)) != header.fingerprint)
        return verdict;
    if (!Resembles(journal, header, now, verdict.asBefore))
        return verdict;
    verdict.state = TJournalVerdict::Fits;
    return verdict;
}

bool TDataFile::Resembles(Os::THandle journal, const TJournalHeader &header, int64_t now, bool &asBefore)
{
    const int64_t at = header.offset, n = header.count;
    asBefore = now == header.oldLength;
    // A change that writes records over or appends one may have left any
    // bytes where it wrote. A removal moves the records after the removed
    // one down one place, block by block, and never writes the last
    // record's place or an incomplete tail. A disk writes a sector whole or
    // not at all, and a block ends at a record: so every piece of a record
    // within one sector holds either the saved bytes for its place or those
    // of the record after it. The last place and the tail hold the saved
    // bytes, or zeros where the cut was lost in a power cut but the blocks
    // it freed were not.
    //
    // An insert moves the records from its place on one place up, from the
    // end down, then writes its record: the first place may hold any bytes,
    // every later piece the saved bytes for its place or those of the record
    // before it, and beyond the old length, where the file grew, zeros too.
    const bool removes = header.kind == Removes, inserts = header.kind == Inserts;
    const int64_t end = removes || inserts ? now : std::min(now, at + n);
    const int64_t lastPlace = removes ? WholeRecordsEnd(at + n) - RecordSize : at;
    std::vector<char> saved, here;
    for (int64_t from = at; from < end;) {
        const int64_t to = std::min(end, (from / JournalBlock + 1) * JournalBlock);
        // The saved bytes this block may compare with, a record to each side.
        const int64_t low = std::max<int64_t>(from - at - RecordSize, 0);
        const int64_t high = std::clamp<int64_t>(to - at + RecordSize, low, n);
        saved.resize(size_t(high - low));
        here.resize(size_t(to - from));
        ReadAt(journal, saved.data(), int64_t(saved.size()), JournalHeader + low);
        ReadAt(handle_, here.data(), int64_t(here.size()), from);
        // Whether the saved bytes at `x` (from the journal's start) for `len`
        // bytes are `mine`.
        const auto savedIs = [&](int64_t x, const char *mine, int64_t len) {
            return x >= low && x + len <= high && std::memcmp(mine, saved.data() + (x - low), size_t(len)) == 0;
        };
        for (int64_t s = from; s < to;) {
            const int64_t e = std::min({to, (s / Sector + 1) * Sector, (s / RecordSize + 1) * RecordSize});
            const char *mine = here.data() + (s - from);
            const int64_t x = s - at;
            const bool same = savedIs(x, mine, e - s);
            asBefore = asBefore && same;
            if (!same && removes &&
                (s >= lastPlace ? !IsZero(mine, e - s) : !savedIs(x + RecordSize, mine, e - s)))
                return false;
            if (!same && inserts && s >= at + RecordSize && !savedIs(x - RecordSize, mine, e - s) &&
                !(s >= header.oldLength && IsZero(mine, e - s)))
                return false;
            s = e;
        }
        from = to;
    }
    return true;
}

void TDataFile::SetAside()
{
    // Kept for someone to look at, under a name nothing else uses; the data
    // file stays exactly as it is.
    for (int i = 1; i <= MaxAsideNames; ++i) {
        const std::string aside = journalName_ + "." + std::to_string(i);
        const int moved = Os::MoveAside(journalName_, aside);
        if (moved == Os::AlreadyThere)
            continue;
        if (moved == 0) {
            SyncDirectory();
            notice_ = "Das Journal " + journalName_ + " passte nicht zu " + name_ +
                      " und wurde nicht angewandt; " + name_ + " blieb unverändert, das Journal liegt jetzt als " +
                      aside + " daneben";
            return;
        }
        break;
    }
    journalKept_ = true;
    if (!stuckNoticeGiven_)
        notice_ = "Das Journal " + journalName_ + " passt nicht zu " + name_ +
                  " und wurde nicht angewandt; es lässt sich nicht beiseitelegen. Bis es jemand aus dem "
                  "Ordner verschiebt, werden keine Änderungen geschrieben";
    stuckNoticeGiven_ = true;
}

std::string TDataFile::TakeNotice()
{
    return std::exchange(notice_, std::string());
}

