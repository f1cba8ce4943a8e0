// Records as CSV (RFC 4180, UTF-8), the form a list leaves the program in
// and comes back in: names as the window shows them, control bytes and the
// bytes Windows-1252 leaves undefined as their pictures, read back as the
// bytes they stand for, so a list goes out and back in unchanged.
//
// A CSV is opened in spreadsheets, which take a field that starts like a
// formula as one and run it, and a field that looks like a number, a date
// or a truth value as that. So a name a spreadsheet would not keep as text
// goes out marked: an apostrophe in front, inside quotation marks (the
// mark spreadsheets keep as text; the quotes keep a spreadsheet that
// guesses the separator from the first quoted field on the comma). The
// mark is taken off again on the way in: a field that starts with an
// apostrophe loses it when the rest is a name that would be marked. A name
// that truly starts with an apostrophe is marked too (its apostrophe
// doubled), so every record comes back exact from the program's own CSV.
#pragma once

#include "PersonRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The first line, with the line end every line gets.
constexpr std::string_view CsvHeader = "first name,second name,age,gender\r\n";
// The same with another separator (',', ';' or a tab).
std::string CsvHeaderWith(char separator);
// What a spreadsheet takes as UTF-8 without being told (and Excel only so).
constexpr std::string_view CsvByteOrderMark = "\xEF\xBB\xBF";

// The longest line FormatCsvLine writes: two names of ten characters of up
// to three UTF-8 bytes each, marked and quoted, an age, a gender, the
// separators and CR LF.
constexpr size_t MaxCsvLine = 2 * (3 + 3 * MaxNameLength) + 3 + 6 + 3 + 2;

// Writes the line for `r` to `out` (room for MaxCsvLine bytes), with
// `separator` between the fields; returns its length. A name is quoted
// when it holds the separator or a quotation mark, and marked (and quoted)
// when CsvNeedsMark says so.
size_t FormatCsvLine(char *out, const TPersonRecord &r, char separator = ',');

// True when a spreadsheet would not keep the name (its bytes as stored) as
// text: it starts with '=', '+', '-', '@' (a formula in one spreadsheet or
// another), an apostrophe (a mark spreadsheets take off), '#' (an error
// value), a digit, '.', ',', '(', '$' or '\x80' (the euro sign: numbers,
// times, sums of money), or it holds a digit anywhere (a date such as
// "Jan-1" or "Mar 2020"), or it is a truth value (true, false, wahr,
// falsch in any case). A tab or a carriage return, which some take as a
// formula's start, never leads a name in the CSV: the window's pictures
// of them stand there.
bool CsvNeedsMark(std::string_view name);

// The first bad line of a CSV: where it is (lines count from 1, fields from
// 1; 0 when the line as a whole is wrong) and why, in German.
class ECsvError : public std::runtime_error {
public:
    ECsvError(int64_t line, int field, const std::string &why);
    int64_t Line() const { return line_; }
    int Field() const { return field_; }

private:
    int64_t line_;
    int field_;
};

// What the import says to do about a refused CSV, after the reason.
extern const char *const CsvRemedy;

// A CSV whose encoding was not given and that turns out to be no valid
// UTF-8: the caller reads it again as Windows-1252.
class ECsvNotUtf8 : public ECsvError {
public:
    using ECsvError::ECsvError;
};

// How the bytes of a CSV's names are read: UTF-8 (with a byte order mark
// always so), Windows-1252, or UTF-8 until a byte says it is not, which
// then throws ECsvNotUtf8.
enum class TCsvEncoding { Guess, Utf8, Windows1252 };

// The separator a CSV's header uses, from its first bytes (',' when they
// do not say; the reader checks the header itself).
char CsvSeparatorOf(std::string_view start);

// The longest line any valid record can take in a CSV written by anyone:
// every field quoted, each name's ten characters three UTF-8 bytes each and
// a mark before them (a
// doubled quotation mark or a raw line break in a name is fewer), an age
// of three digits, "female", the commas and CR LF. A record not ended
// within this many bytes is refused without reading further.
constexpr size_t MaxCsvRecordLine = 2 * (3 + 3 * MaxNameLength) + (2 + 3) + (2 + 6) + 3 + 2;

// Reads a CSV a block at a time, in memory of its own size whatever the
// CSV's: an optional UTF-8 byte order mark, the header (its separator ',',
// ';' or a tab is the CSV's), then one record per line (CR LF or LF; the
// last line's end may be missing, blank lines after the last record are
// no records, a blank line before one is refused). The caller puts
// each block's bytes into Room and hands them to Read; a line split between
// blocks is carried over to the next. The first bad line throws ECsvError
// (the reader is of no further use then); what was handed out before it is
// the caller's to drop.
class TCsvReader {
public:
    // The block a caller reads at once; Room always has at least this.
    static constexpr size_t Block = size_t(1) << 20;
    // Records go to the caller in batches of at most this many.
    static constexpr size_t Batch = 16384;

    // Where the reader starts: at the CSV's start (the byte order mark, the
    // header), or at the start of a line after the header (a part of a
    // large CSV checked on its own; lines are then counted from there).
    // A reader that starts at a line is told the separator.
    enum TStart { AtTheStart, AtALine };
    explicit TCsvReader(TStart start = AtTheStart, TCsvEncoding encoding = TCsvEncoding::Guess,
                        char separator = ',');
    ~TCsvReader();
    TCsvReader(const TCsvReader &) = delete;
    TCsvReader &operator=(const TCsvReader &) = delete;

    char *Room();
    size_t RoomSize() const;

    // Reads the `n` bytes just put into Room; `last` when the CSV ends with
    // them. Every record read is handed to `take`, in order, in batches.
    template <class Take>
    void Read(size_t n, bool last, Take take)
    {
        Filled(n, last);
        while (ReadBatch())
            take(batch_.data(), batched_);
    }

    // Records read so far, and the bytes.
    int64_t Records() const { return records_; }
    int64_t Bytes() const { return bytes_; }
    // How the names were read (Guess only before the first byte was read).
    TCsvEncoding Encoding() const;
    // True when the lines read so far end with a blank one: no part of a
    // CSV that has more lines after it.
    bool EndsBlank() const;

private:
    void Filled(size_t n, bool last);
    // Fills the batch from what is there; false when it stays empty.
    bool ReadBatch();

    class TState;
    std::unique_ptr<TState> state_;
    std::vector<TPersonRecord> batch_;
    size_t batched_ = 0;
    int64_t records_ = 0, bytes_ = 0;
};

// Reads a whole CSV held in memory, as TCsvReader does (as Windows-1252
// when it is no UTF-8). Every line is checked before any record is handed
// out; the first bad one throws ECsvError and leaves `records` as it was.
// Returns how the names were read.
TCsvEncoding ParseCsv(std::string_view csv, std::vector<TPersonRecord> &records);
