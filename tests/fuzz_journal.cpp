// libFuzzer target: a journal of any bytes beside a data file of any bytes.
// The next action's look at the journal never crashes or hangs, never makes
// the file longer than one record and an incomplete tail past its length,
// writes no file but dings.dat (a journal that does not fit is only moved
// aside), and leaves the file either as it was or as the state before the
// change the journal describes.
//
// Input: byte 0 = flags; bytes 1-2 = the data file's length (little-endian,
// at most what follows); then the data file, then the journal. Flags help
// the fuzzer past the checks a random journal never passes: bit 0 writes
// the current magic, bit 1 makes the saved byte count fit the journal's
// length, bit 2 gives it a checksum that holds.
#include "PersonFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

constexpr size_t Header = 48, Trailer = 8;

void Put(const char *name, const std::string &bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Get(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int64_t Field(const std::string &journal, size_t at)
{
    int64_t v = 0;
    std::memcpy(&v, journal.data() + at, 8);
    return v;
}

// The data file as rolling back with `journal` leaves it.
bool RolledBack(const std::string &before, const std::string &journal, const std::string &after)
{
    if (journal.size() < Header + Trailer)
        return false;
    const int64_t old = Field(journal, 16), at = Field(journal, 24), n = Field(journal, 32);
    if (old < 0 || at < 0 || n < 0 || size_t(n) != journal.size() - Header - Trailer || old > (1 << 20) ||
        at + n > old)
        return false;
    std::string expected = before;
    if (expected.size() < size_t(at + n))
        expected.resize(size_t(at + n), '\0');
    expected.replace(size_t(at), size_t(n), journal, Header, size_t(n));
    expected.resize(size_t(old), '\0');
    return after == expected;
}

void Fail(const char *why)
{
    std::fprintf(stderr, "%s\n", why);
    std::abort();
}

void RemoveAll()
{
    DIR *d = opendir(".");
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            unlink(e->d_name);
    closedir(d);
}

// Only dings.dat and journals, the one at its name or ones moved aside.
void OnlyOurFiles()
{
    DIR *d = opendir(".");
    while (dirent *e = readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != ".." && name != "dings.dat" && name.rfind("dings.dat.undo", 0) != 0)
            Fail(("a file written beside dings.dat: " + name).c_str());
    }
    closedir(d);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    char dir[] = "/tmp/dings-fuzz-journal.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    const size_t rest = size - 3;
    const size_t dataLen = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, rest);
    const std::string before(reinterpret_cast<const char *>(data + 3), dataLen);
    std::string journal(reinterpret_cast<const char *>(data + 3 + dataLen), rest - dataLen);
    if ((flags & 1) && journal.size() >= 8)
        std::memcpy(journal.data(), "dingsUJ2", 8);
    if ((flags & 2) && journal.size() >= Header + Trailer) {
        const int64_t n = int64_t(journal.size() - Header - Trailer);
        std::memcpy(journal.data() + 32, &n, 8);
    }
    if ((flags & 4) && journal.size() >= Trailer) {
        const uint64_t sum = JournalChecksum(std::string_view(journal).substr(0, journal.size() - Trailer));
        std::memcpy(journal.data() + journal.size() - Trailer, &sum, 8);
    }
    RemoveAll();
    Put("dings.dat", before);
    Put("dings.dat.undo", journal);
    {
        TDataFile file;
        file.Bind("dings.dat");
        try {
            file.Open();
            file.Count();
            file.Close();
        } catch (const std::exception &e) {
            Fail(e.what()); // a regular, writable file and a readable journal: nothing may fail
        }
    }
    const std::string after = Get("dings.dat");
    if (after.size() > before.size() + 2 * RecordSize - 1)
        Fail("the file grew by more than one record and a tail");
    if (after != before && !RolledBack(before, journal, after))
        Fail("the file is neither as it was nor as before the journal's change");
    OnlyOurFiles();
    return 0;
}
