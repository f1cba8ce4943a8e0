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
// 1 when not; 3 when the change was written but the clean-up of its
// journal after it failed (it must not be made again). `message` then says
// why, in the program's words. It may also
// hold what the file layer found beside the list (a journal set aside),
// which the user must learn even when the verb was done.
int RunVerb(const TCommandLine &line, std::string &message);

// The CSV's own files, each platform's (posix/, win32/). Each returns 0 or
// an error code the messages are keyed by.
namespace CsvFiles {
// The whole file.
int ReadAll(const std::string &name, std::string &bytes);
// Creates `name` or empties it; "-" is standard output where the program
// has one.
int Create(const std::string &name, Os::THandle &handle);
int Write(Os::THandle handle, const char *data, size_t n);
// Writes what is still held and lets go of the handle.
int Close(Os::THandle handle);
} // namespace CsvFiles
