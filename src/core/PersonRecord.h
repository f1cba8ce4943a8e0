// A person record and its text, and the codes and messages of the errors a
// file operation raises: what the window needs to know of the file's
// contents without the handle that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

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
// Where the file system keeps no locks and no folder of the user's own
// keeps the local lock (no platform gives this number).
constexpr int NoLocalLockFolder = 29000;
} // namespace IoCode

// The German message for an error code.
std::string IoErrorMessage(int code);

// What an error box says for `error`: its own message, but German for
// memory running out, whose message is the library's English.
std::string ErrorBoxText(const std::exception &error);

// A change the program will not make, with the reason for the user; no
// file operation failed.
class EChangeRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change that is on the disk, after which the clean-up of its journal
// failed: the change stays and is shown as made, so it must never be taken
// for one that was not made, nor made again. The text says both.
class EChangeWritten : public std::runtime_error {
public:
    explicit EChangeWritten(const std::string &whatFailed)
        : std::runtime_error("Die Änderung wurde geschrieben, aber " + whatFailed)
    {
    }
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
