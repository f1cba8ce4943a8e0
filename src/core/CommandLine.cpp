// The command line's verbs: export and import through the same file handle
// as the window's actions (its lock, its journal, its checks), with the
// CSV's files on the platform's own calls.
#include "CommandLine.h"

#include "Csv.h"
#include "DataFile.h"
#include "Text.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

const char *const UsageText = "Usage: dings [FILE]\n"
                              "       dings --export OUT.csv [FILE]\n"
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

// A file handed to the CSV's writer, closed however the export ends.
class TCsvOutput {
public:
    explicit TCsvOutput(const std::string &name) : name_(name)
    {
        Check(CsvFiles::Create(name, handle_));
        buffer_.resize(Chunk + MaxCsvLine + 4);
    }
    ~TCsvOutput()
    {
        if (handle_ != Os::NoHandle)
            CsvFiles::Close(handle_);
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
    void Finish()
    {
        Flush();
        const Os::THandle handle = std::exchange(handle_, Os::NoHandle);
        Check(CsvFiles::Close(handle));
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

    std::string name_;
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
    TCsvOutput out(line.csvName);
    char *room = out.Room();
    std::memcpy(room, CsvHeader.data(), CsvHeader.size());
    out.Used(CsvHeader.size());
    file.ReadEach(n, [&out](const TPersonRecord &r) { out.Used(FormatCsvLine(out.Room(), r)); });
    out.Finish();
    file.Close();
}

void Import(const TCommandLine &line, TDataFile &file)
{
    std::string csv;
    if (const int code = CsvFiles::ReadAll(line.csvName, csv))
        throw std::runtime_error(line.csvName + ": " + IoErrorMessage(code));
    std::vector<TPersonRecord> records;
    try {
        ParseCsv(csv, records);
    } catch (const ECsvError &e) {
        throw std::runtime_error(line.csvName + ", " + e.what() + "; nichts wurde importiert");
    }
    csv = std::string();

    file.Bind(line.dataName);
    // Importing into a list that is not there yet makes it, as the window
    // does when it starts.
    if (!file.Exists())
        file.Create();
    file.Open(TLock::Write);
    const int32_t n = file.Count();
    if (int64_t(n) + int64_t(records.size()) > INT32_MAX)
        throw EChangeRefused(line.dataName + ": Mit " + std::to_string(records.size()) +
                             " Datensätzen mehr hätte die Datei mehr Datensätze, als eine Position benennen "
                             "kann (" + std::to_string(INT32_MAX) + "); nichts wurde importiert");
    if (!records.empty()) {
        // One change: a crash leaves the list as before or with every
        // record of the CSV after it.
        try {
            file.Seek(n);
            // Where no journal can be made, nothing is: a kill would leave some records, one torn.
            file.BeginChange(n, int64_t(records.size()), TDataFile::TJournal::Required);
            file.WriteRecords(records.data(), int64_t(records.size()));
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
    try {
        if (line.verb == TCommandLine::Export)
            Export(line, file);
        else
            Import(line, file);
    } catch (const EChangeWritten &e) {
        // Done, though something failed after it: a status of its own, so
        // that nobody takes it for a failure and runs the import again.
        message = Notices(file) + Said(line.dataName + ": " + e.what()) + "\n";
        return 3;
    } catch (const std::exception &e) {
        const EInOutError *io = dynamic_cast<const EInOutError *>(&e);
        message = Notices(file) + Said(io ? line.dataName + ": " + e.what() : std::string(e.what())) + "\n";
        return 1;
    }
    message = Notices(file);
    return 0;
}
