// The command line's verbs: export and import through the same file handle
// as the window's actions (its lock, its journal, its checks), with the
// CSV's files on the platform's own calls.
#include "CommandLine.h"

#include "Csv.h"
#include "DataFile.h"
#include "Text.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

const char *const UsageText = "Usage: dings [FILE]\n"
                              "       dings --export OUT.csv [--excel] [--semicolon] [FILE]\n"
                              "       dings --import IN.csv [FILE]\n"
                              "       dings --help | --version\n";

TCommandLine ReadCommandLine(const std::vector<std::string> &args)
{
    TCommandLine line;
    for (const std::string &a : args) {
        if (a == "--") // what follows is a file name, even when it starts with '-'
            break;
        if (a == "--help" || a == "--version") {
            line.verb = a == "--help" ? TCommandLine::Help : TCommandLine::Version;
            return line;
        }
    }
    bool named = false, options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        const auto wrong = [&line](const std::string &why) {
            line.verb = TCommandLine::Wrong;
            line.wrong = why;
            return line;
        };
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--export" || a == "--import")) {
            if (line.verb != TCommandLine::Window)
                return wrong("only one of --export and --import at a time");
            if (i + 1 == args.size())
                return wrong(a + " needs the name of a CSV file");
            line.verb = a == "--export" ? TCommandLine::Export : TCommandLine::Import;
            line.csvName = args[++i];
        } else if (options && (a == "--excel" || a == "--semicolon")) {
            if (a == "--excel")
                line.byteOrderMark = true;
            else
                line.separator = ';';
        } else if (options && !a.empty() && a[0] == '-') {
            return wrong("unknown option " + a);
        } else if (named) {
            return wrong("only one list file at a time");
        } else if (a.empty()) {
            return wrong("the list file's name is empty");
        } else {
            line.dataName = a;
            named = true;
        }
    }
    if ((line.byteOrderMark || line.separator != ',') && line.verb != TCommandLine::Export) {
        line.verb = TCommandLine::Wrong;
        line.wrong = "--excel and --semicolon belong to --export";
    }
    return line;
}

namespace {

// The program's message for a failure, with the full stop the error box adds.
std::string Said(const std::string &text)
{
    return ToUtf8(WithFullStop(FromUtf8(text)));
}

std::string Notices(TDataFile &file)
{
    const std::string notice = file.TakeNotice();
    return notice.empty() ? notice : Said(notice) + "\n";
}

// Where the CSV's writer puts its bytes: a new file beside OUT that takes
// its name once whole, or for a pipe a scratch file copied there once the
// list is let go, so no reader keeps the writers waiting. A failure, or an
// export that never finishes, leaves OUT as it was.
class TCsvOutput {
public:
    TCsvOutput(const std::string &name, const TCommandLine &line, TDataFile &list)
        : name_(name), list_(list.Identity())
    {
        const int aimed = CsvFiles::Aim(name, target_);
        if (aimed == Os::Refused)
            RefuseInPlace(IoCode::AccessDenied);
        Check(aimed);
        SpareTheList(line, list);
        buffer_.resize(Chunk + MaxCsvLine + 4);
        if (target_.kind == CsvFiles::TTarget::Stream) {
            Check(CsvFiles::CreateScratch(handle_));
        } else if (target_.kind == CsvFiles::TTarget::Output) {
            Os::TIdentity identity;
            Check(CsvFiles::OpenStream(target_, handle_, identity));
        } else {
            const int made = CsvFiles::CreateBeside(target_, handle_, temporary_);
            if (made == Os::Refused)
                RefuseInPlace(IoCode::AccessDenied);
            Check(made);
        }
    }
    ~TCsvOutput()
    {
        if (handle_ != Os::NoHandle)
            CsvFiles::Discard(target_.kind == CsvFiles::TTarget::Output ? Os::NoHandle : handle_, temporary_);
    }
    TCsvOutput(const TCsvOutput &) = delete;
    TCsvOutput &operator=(const TCsvOutput &) = delete;

    char *Room()
    {
        if (used_ >= Chunk)
            Flush();
        return buffer_.data() + used_;
    }
    void Used(size_t n) { used_ += n; }
    // Every byte handed over, while the list is still held.
    void Written() { Flush(); }
    // Once the list is let go: OUT becomes the whole CSV.
    void Finish()
    {
        Flush();
        const Os::THandle handle = std::exchange(handle_, Os::NoHandle);
        if (target_.kind == CsvFiles::TTarget::Replace) {
            const int code = CsvFiles::Replace(handle, temporary_, target_, list_);
            temporary_.clear();
            if (code == Os::Foreign)
                Refuse("die Liste selbst");
            Check(code);
        } else if (target_.kind == CsvFiles::TTarget::Stream) {
            Os::THandle out = Os::NoHandle;
            Os::TIdentity identity;
            int code = CsvFiles::OpenStream(target_, out, identity);
            if (code == 0 && identity == list_) {
                CsvFiles::Close(out);
                CsvFiles::Discard(handle, {});
                Refuse("die Liste selbst");
            }
            if (code == 0) {
                code = CsvFiles::Copy(handle, out);
                const int closed = CsvFiles::Close(out);
                if (code == 0)
                    code = closed;
            }
            CsvFiles::Discard(handle, {});
            Check(code);
        } else {
            Check(CsvFiles::Close(handle));
        }
    }

private:
    static constexpr size_t Chunk = size_t(1) << 20;
    void Flush()
    {
        Check(CsvFiles::Write(handle_, buffer_.data(), used_));
        used_ = 0;
    }
    void Check(int code)
    {
        if (code != 0)
            throw std::runtime_error(name_ + ": " + IoErrorMessage(code));
    }
    std::string Who() const { return name_ == "-" ? "Die Standardausgabe" : name_; }
    [[noreturn]] void Refuse(const std::string &what)
    {
        throw EChangeRefused(Who() + " ist " + what + "; nichts wurde exportiert");
    }
    // A file that is there is replaced whole or not at all, never written
    // over in place: cut short, it would read back as a shorter list.
    [[noreturn]] void RefuseInPlace(int code)
    {
        if (!target_.exists)
            Check(code);
        throw EChangeRefused(name_ + ": Der Ordner nimmt keine neue Datei an, die " + name_ +
                             " als Ganzes ersetzen könnte (" + IoErrorMessage(code) + "); " + name_ +
                             " blieb unverändert");
    }
    // The export never writes to the list, under any name, nor to the
    // files beside it that keep it whole.
    void SpareTheList(const TCommandLine &line, const TDataFile &list)
    {
        if (target_.exists && target_.identity == list_)
            Refuse("die Liste " + line.dataName + " selbst");
        std::vector<std::string> beside = {list.LockFileName(), list.JournalName()};
        for (int i = 1; i <= TDataFile::KeptJournals; ++i)
            beside.push_back(list.JournalName() + "." + std::to_string(i));
        for (const std::string &other : beside)
            if (CsvFiles::Names(target_, other))
                Refuse(other + ", eine Datei der Liste " + line.dataName);
    }

    std::string name_;
    Os::TIdentity list_;
    CsvFiles::TTarget target_;
    std::string temporary_;
    Os::THandle handle_ = Os::NoHandle;
    std::vector<char> buffer_;
    size_t used_ = 0;
};

std::string TooMany(const std::string &name)
{
    return name + ": mehr Datensätze, als eine Position benennen kann (" + std::to_string(INT32_MAX) + ")";
}

void Export(const TCommandLine &line, TDataFile &file)
{
    file.Bind(line.dataName);
    // A list that is not there is not made: the name may be mistyped, and
    // an empty list exported would hide that.
    file.Open(TLock::Read);
    const int32_t n = file.Count();
    if (n == INT32_MAX) {
        // The count stops there; one more whole record is one too many.
        file.Seek(n);
        TPersonRecord r;
        bool more = true;
        try {
            file.Read(r);
        } catch (const EInOutError &e) {
            if (e.ErrorCode() != IoCode::ReadPastEnd)
                throw;
            more = false;
            file.Open(TLock::Read);
        }
        if (more)
            throw EChangeRefused(TooMany(line.dataName));
        file.Seek(0);
    }
    TCsvOutput out(line.csvName, line, file);
    const std::string header =
        std::string(line.byteOrderMark ? CsvByteOrderMark : "") + CsvHeaderWith(line.separator);
    std::memcpy(out.Room(), header.data(), header.size());
    out.Used(header.size());
    if (line.separator == ',')
        file.ReadEach(n, [&out](const TPersonRecord &r) { out.Used(FormatCsvLine(out.Room(), r)); });
    else
        file.ReadEach(n, [&out, &line](const TPersonRecord &r) {
            out.Used(FormatCsvLine(out.Room(), r, line.separator));
        });
    out.Written();
    // The lock goes before anything that may wait: the sync, a reader.
    file.Close();
    out.Finish();
}

// The CSV of an import, read twice in blocks, in memory of the blocks'
// size whatever the CSV's: once to check every line and count the records,
// before the list is locked; then again under the lock, to write them. A
// regular file is read twice through the one handle; anything else (a pipe)
// is copied into a scratch file of the program's own as it is read the
// first time, and the second time that is read. The second reading checks
// every line again and must find what the first found (as many records,
// as many bytes; a regular file's size and change times as before): a CSV
// changed between the two is never imported, whole or in part. The first
// reading also finds the encoding: UTF-8 until a name is none, and then
// the whole CSV is checked again as Windows-1252 (a pipe's rest copied
// first), which the second reading then reads it as.
class TCsvInput {
public:
    explicit TCsvInput(const std::string &name) : name_(name)
    {
        Check(CsvFiles::OpenInput(name, handle_, regular_));
    }
    ~TCsvInput()
    {
        if (handle_ != Os::NoHandle)
            CsvFiles::CloseInput(handle_);
        if (scratch_ != Os::NoHandle)
            CsvFiles::CloseInput(scratch_);
    }
    TCsvInput(const TCsvInput &) = delete;
    TCsvInput &operator=(const TCsvInput &) = delete;

    // Checks every line; the number of records.
    int64_t CheckAll()
    {
        if (regular_)
            Check(CsvFiles::Stamp(handle_, stamp_));
        else
            CheckScratch(CsvFiles::CreateScratch(scratch_));
        if (regular_ && CheckInParts())
            return records_;
        int64_t copied = 0;
        if (!CheckOnce(TCsvEncoding::Guess, copied)) {
            note_ = name_ + ": kein gültiges UTF-8, als Windows-1252 gelesen.\n";
            if (!regular_) {
                std::vector<char> room(TCsvReader::Block);
                for (size_t got = 1; got > 0; copied += int64_t(got)) {
                    Check(CsvFiles::ReadOn(handle_, room.data(), room.size(), got));
                    if (got > 0)
                        CheckScratch(CsvFiles::WriteAt(scratch_, room.data(), got, copied));
                }
            }
            CheckOnce(TCsvEncoding::Windows1252, copied);
        }
        return records_;
    }

    // What the reading says once, done or not (the encoding it took).
    const std::string &Note() const { return note_; }

    // Reads the records again and hands them to `take` in batches.
    template <class Take>
    void ReadAgain(Take take)
    {
        const Os::THandle handle = regular_ ? handle_ : scratch_;
        TCsvReader reader(TCsvReader::AtTheStart, encoding_);
        int64_t at = 0;
        try {
            for (bool last = false; !last;) {
                size_t got = 0;
                Check(CsvFiles::ReadAt(handle, reader.Room(), TCsvReader::Block, at, got));
                at += int64_t(got);
                last = got == 0;
                reader.Read(got, last, [&](const TPersonRecord *r, size_t n) {
                    if (reader.Records() > records_)
                        Changed();
                    take(r, n);
                });
            }
        } catch (const ECsvError &) {
            Changed();
        }
        CsvFiles::TStamp now;
        if (regular_)
            Check(CsvFiles::Stamp(handle, now));
        if (reader.Records() != records_ || reader.Bytes() != bytes_ || (regular_ && !(now == stamp_)))
            Changed();
    }

private:
    // Checks every line, read as `encoding`; false when Guess finds no
    // UTF-8. A pipe is read and copied to the scratch file the first time
    // (`copied` its bytes then), the scratch file read after.
    bool CheckOnce(TCsvEncoding encoding, int64_t &copied)
    {
        const bool copying = !regular_ && copied == 0 && encoding == TCsvEncoding::Guess;
        TCsvReader reader(TCsvReader::AtTheStart, encoding);
        int64_t at = 0;
        for (bool last = false; !last;) {
            size_t got = 0;
            char *room = reader.Room();
            if (copying) {
                Check(CsvFiles::ReadOn(handle_, room, TCsvReader::Block, got));
                if (got > 0)
                    CheckScratch(CsvFiles::WriteAt(scratch_, room, got, at));
                copied = at + int64_t(got);
            } else {
                Check(CsvFiles::ReadAt(regular_ ? handle_ : scratch_, room, TCsvReader::Block, at, got));
            }
            at += int64_t(got);
            last = got == 0;
            try {
                reader.Read(got, last, [](const TPersonRecord *, size_t) {});
            } catch (const ECsvNotUtf8 &) {
                if (encoding != TCsvEncoding::Guess)
                    throw;
                return false;
            } catch (const ECsvError &e) {
                throw std::runtime_error(note_ + name_ + ", " + e.what() + "; nichts wurde importiert. " + CsvRemedy);
            }
        }
        records_ = reader.Records();
        bytes_ = reader.Bytes();
        encoding_ = reader.Encoding();
        return true;
    }

    // A large file is checked in parts at once, each on a thread of its
    // own: the first from the start, every other from the first line start
    // in its part, each up to where the next begins. Where the first part
    // ends without an error exactly there, that was truly a line's start
    // (not a line break in a quoted name), and so on for each. True when
    // every part was found good; anything else (a bad line, a part that
    // does not fit its neighbour) is left to the one careful reading from
    // the start, which names the first bad line as it always has.
    bool CheckInParts()
    {
        constexpr int64_t Least = int64_t(4) * TCsvReader::Block;
        const int64_t size = stamp_.size;
        const int parts = int(std::min<int64_t>({4, size / Least, int64_t(std::thread::hardware_concurrency())}));
        if (parts < 2)
            return false;
        std::vector<int64_t> starts{0};
        for (int i = 1; i < parts; ++i) {
            char look[4096];
            size_t got = 0;
            const int64_t from = size * i / parts;
            if (CsvFiles::ReadAt(handle_, look, sizeof look, from, got) != 0)
                return false;
            const void *end = std::memchr(look, '\n', got);
            if (!end)
                return false;
            starts.push_back(from + (static_cast<const char *>(end) - look) + 1);
        }
        starts.push_back(size);
        if (!std::is_sorted(starts.begin(), starts.end()))
            return false;
        std::vector<int64_t> counts(size_t(parts), -1);
        char head[4096];
        size_t headSize = 0;
        if (CsvFiles::ReadAt(handle_, head, sizeof head, 0, headSize) != 0)
            return false;
        const char separator = CsvSeparatorOf(std::string_view(head, headSize));
        const auto checkPart = [&](int i) {
            try {
                TCsvReader reader(i == 0 ? TCsvReader::AtTheStart : TCsvReader::AtALine, TCsvEncoding::Guess,
                                  separator);
                for (int64_t at = starts[size_t(i)], to = starts[size_t(i) + 1]; at < to;) {
                    size_t got = 0;
                    const size_t want = size_t(std::min<int64_t>(TCsvReader::Block, to - at));
                    if (CsvFiles::ReadAt(handle_, reader.Room(), want, at, got) != 0 || (got == 0 && want > 0))
                        return;
                    at += int64_t(got);
                    reader.Read(got, at == to, [](const TPersonRecord *, size_t) {});
                }
                // A blank line is no record's end but the last one's.
                if (i + 1 < parts && reader.EndsBlank())
                    return;
                counts[size_t(i)] = reader.Records();
            } catch (const std::exception &) {
                // Left to the careful reading.
            }
        };
        std::vector<std::thread> threads;
        try {
            for (int i = 1; i < parts; ++i)
                threads.emplace_back(checkPart, i);
        } catch (const std::system_error &) {
            // No thread to be had: the threads made are waited for below.
        }
        checkPart(0);
        for (std::thread &t : threads)
            t.join();
        if (threads.size() + 1 != size_t(parts) ||
            std::any_of(counts.begin(), counts.end(), [](int64_t n) { return n < 0; }))
            return false;
        records_ = 0;
        for (int64_t n : counts)
            records_ += n;
        // A part started after a byte order mark would have read as
        // UTF-8 what the first part read so: the guess holds for all.
        encoding_ = TCsvEncoding::Utf8;
        bytes_ = size;
        return true;
    }

    void Check(int code)
    {
        if (code != 0)
            throw std::runtime_error(name_ + ": " + IoErrorMessage(code));
    }
    void CheckScratch(int code)
    {
        if (code != 0)
            throw std::runtime_error(name_ + ", seine Kopie im temporären Ordner: " + IoErrorMessage(code));
    }
    [[noreturn]] void Changed() const
    {
        throw std::runtime_error(name_ + ": Die Datei wurde während des Imports geändert; nichts wurde importiert");
    }

    std::string name_;
    Os::THandle handle_ = Os::NoHandle, scratch_ = Os::NoHandle;
    bool regular_ = false;
    CsvFiles::TStamp stamp_;
    int64_t records_ = 0, bytes_ = 0;
    TCsvEncoding encoding_ = TCsvEncoding::Utf8;
    std::string note_;
};

// True when a list whose count stopped at the last position holds a record
// past it. The read past it lets go of the lock; the list is opened again.
bool BeyondTheLastPosition(TDataFile &file, TLock kind)
{
    file.Seek(INT32_MAX);
    TPersonRecord r;
    try {
        file.Read(r);
    } catch (const EInOutError &e) {
        if (e.ErrorCode() != IoCode::ReadPastEnd)
            throw;
        file.Open(kind);
        return false;
    }
    return true;
}

void Import(const TCommandLine &line, TDataFile &file, std::string &note)
{
    TCsvInput csv(line.csvName);
    const int64_t count = csv.CheckAll();
    note = csv.Note();

    file.Bind(line.dataName);
    // Importing into a list that is not there yet makes it, as the window
    // does when it starts.
    if (!file.Exists())
        file.Create();
    file.Open(TLock::Write);
    int32_t n = file.Count();
    if (n == INT32_MAX) {
        if (BeyondTheLastPosition(file, TLock::Write))
            throw EChangeRefused(TooMany(line.dataName) + "; nichts wurde importiert");
        n = file.Count(); // as the list stands now, opened again
    }
    if (int64_t(n) + count > INT32_MAX)
        throw EChangeRefused(line.dataName + ": Mit " + std::to_string(count) +
                             " Datensätzen mehr hätte die Datei mehr Datensätze, als eine Position benennen "
                             "kann (" + std::to_string(INT32_MAX) + "); nichts wurde importiert");
    if (count > 0) {
        // One change: a crash leaves the list as before or with every
        // record of the CSV after it.
        try {
            file.Seek(n);
            // Where no journal can be made, nothing is: a kill would leave some records, one torn.
            file.BeginChange(n, count, TDataFile::TJournal::Required);
            csv.ReadAgain([&file](const TPersonRecord *r, size_t k) { file.WriteRecords(r, int64_t(k)); });
            file.Sync();
            file.EndChange();
        } catch (...) {
            // Failed part of the way (a full disk): the journal it began
            // rolls the list back now, rather than at its next user's turn.
            try {
                file.Open(TLock::Read);
                file.Close();
            } catch (const std::exception &) {
                // The failure already on its way is the one to report.
            }
            throw;
        }
    }
    file.Close();
}

} // namespace

int RunVerb(const TCommandLine &line, std::string &message)
{
    TDataFile file;
    // How the CSV was read, said first whatever follows.
    std::string note;
    try {
        if (line.verb == TCommandLine::Export)
            Export(line, file);
        else
            Import(line, file, note);
    } catch (const EChangeWritten &e) {
        // Done, though something failed after it: a status of its own, so
        // that nobody takes it for a failure and runs the import again.
        message = note + Notices(file) + Said(line.dataName + ": " + e.what()) + "\n";
        return 3;
    } catch (const std::exception &e) {
        const EInOutError *io = dynamic_cast<const EInOutError *>(&e);
        // Memory running out is said as the window says it.
        message = note + Notices(file) + Said(io ? line.dataName + ": " + e.what() : ErrorBoxText(e)) + "\n";
        return 1;
    }
    message = note + Notices(file);
    return 0;
}
