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
// 1 when not; `message` then says why, in the program's words. It may also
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
// Creates `name` or empties it; "-" is standard output where the program
// has one.
int Create(const std::string &name, Os::THandle &handle);
int Write(Os::THandle handle, const char *data, size_t n);
// Writes what is still held and lets go of the handle.
int Close(Os::THandle handle);
} // namespace CsvFiles
