// What the program is asked on its command line: the list file to open, or
// a verb that runs without a window (export, import) and ends the program.
// Both front ends read their arguments with it; each has its own files for
// the CSV and its own way of telling the user what failed.
#pragma once

#include "FileSystem.h"

#include <string>
#include <vector>

struct TCommandLine {
    enum TVerb { Window, Help, Version, Export, Import, Wrong };
    TVerb verb = Window;
    std::string dataName = "dings.dat"; // the list file
    std::string csvName;                // the CSV of --export or --import
    bool byteOrderMark = false;         // --excel: the export starts with UTF-8's byte order mark
    char separator = ',';               // --semicolon: the export's fields separated by ';'
    std::string wrong;                  // why the arguments were not understood
};

// Reads the arguments (without the program's own name), UTF-8 on both
// platforms. --help and --version win over everything else, as they always
// have; any other argument that starts with '-' and is not known (but "--",
// after which every argument is a file name) is wrong, and so is a second
// list file.
TCommandLine ReadCommandLine(const std::vector<std::string> &args);

// The usage line both front ends show with an argument that is wrong.
extern const char *const UsageText;

// Runs --export or --import. Returns the exit status: 0 when it was done,
// 1 when not; 3 when the change was written but the clean-up of its
// journal after it failed (it must not be made again). `message` then says
// why, in the program's words. It may also
// hold what the file layer found beside the list (a journal set aside),
// which the user must learn even when the verb was done.
int RunVerb(const TCommandLine &line, std::string &message);

// The CSV's own files, each platform's (posix/, win32/). Each returns 0 or
// an error code the messages are keyed by.
namespace CsvFiles {
// The CSV an import reads, opened once and read through twice by the same
// handle. `regular` says whether it is a file that can be read again
// ("-" is standard input where the program has one, never taken as one).
int OpenInput(const std::string &name, Os::THandle &handle, bool &regular);
// Up to `n` bytes from byte `at` of a regular file; `got` 0 at its end.
int ReadAt(Os::THandle handle, char *data, size_t n, int64_t at, size_t &got);
// Up to `n` of the next bytes of anything else (a pipe); `got` 0 at its end.
int ReadOn(Os::THandle handle, char *data, size_t n, size_t &got);
// What tells whether a regular file changed: its size and change times.
struct TStamp {
    int64_t size = 0;
    int64_t changed[4] = {};
    bool operator==(const TStamp &) const = default;
};
int Stamp(Os::THandle handle, TStamp &stamp);
// A file of the program's own for a CSV that cannot be read twice: created
// new in the temporary folder, readable by its owner only, and gone when
// its handle is closed, however the program ends.
int CreateScratch(Os::THandle &handle);
int WriteAt(Os::THandle handle, const char *data, size_t n, int64_t at);
// Lets go of a handle of OpenInput or CreateScratch.
void CloseInput(Os::THandle handle);

// Where an export's CSV goes, as Aim finds it before a byte is written.
struct TTarget {
    enum TKind {
        Replace, // a regular file or none yet: a new file beside it, renamed over it once whole
        Stream,  // a pipe, a device: the CSV waits in a scratch file, then is copied there
        Output,  // standard output on a regular file: written there in place
    };
    TKind kind = Replace;
    std::string name; // the file's own name, a link to it followed as cp follows it
    bool exists = false;
    Os::TIdentity identity; // of what is there, when it exists
    Os::TIdentity folder;   // of the folder a Replace lies in
    unsigned mode = 0;      // the old file's permissions
};
// "-" is standard output where the program has one. Os::Refused for a
// link whose file cannot be named (a descriptor's file that has no name).
int Aim(const std::string &name, TTarget &target);
// Whether `other` names the target's file, or names where it would be made.
bool Names(const TTarget &target, const std::string &other);
// The new file of a Replace, created new beside the target with its mode,
// `temporary` its name (empty while it has none: a kill leaves nothing);
// Os::Refused where the folder takes no new file.
int CreateBeside(const TTarget &target, Os::THandle &handle, std::string &temporary);
int Write(Os::THandle handle, const char *data, size_t n);
// Makes the new file durable (named beside the target first, if it has no
// name yet) and gives it the target's name, unless that
// name now leads to `spared` (Os::Foreign). Either way the handle is gone
// and, unless it took the name, so is the new file.
int Replace(Os::THandle handle, const std::string &temporary, const TTarget &target,
            const Os::TIdentity &spared);
// Gives up a new file that is not wanted after all.
void Discard(Os::THandle handle, const std::string &temporary) noexcept;
// Opens a Stream or Output target for writing; a FIFO waits for its reader.
// `identity` is what it turned out to be.
int OpenStream(const TTarget &target, Os::THandle &handle, Os::TIdentity &identity);
// Copies the whole scratch file to `out`.
int Copy(Os::THandle scratch, Os::THandle out);
// Lets go of the handle (standard output stays open).
int Close(Os::THandle handle);
} // namespace CsvFiles
