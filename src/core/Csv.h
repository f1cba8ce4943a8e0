// Records as CSV (RFC 4180, UTF-8), the form a list leaves the program in
// and comes back in: names as the window shows them, control bytes and the
// bytes Windows-1252 leaves undefined as their pictures, read back as the
// bytes they stand for, so a list goes out and back in unchanged.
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

// The longest line FormatCsvLine writes: two names of ten characters of up
// to three UTF-8 bytes each, quoted, an age, a gender, the commas and CR LF.
constexpr size_t MaxCsvLine = 2 * (2 + 3 * MaxNameLength) + 3 + 6 + 3 + 2;

// Writes the line for `r` to `out` (room for MaxCsvLine bytes); returns its
// length. A name is quoted when it holds a comma or a quotation mark.
size_t FormatCsvLine(char *out, const TPersonRecord &r);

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

// The longest line any valid record can take in a CSV written by anyone:
// every field quoted, each name's ten characters three UTF-8 bytes each (a
// doubled quotation mark or a raw line break in a name is fewer), an age
// of three digits, "female", the commas and CR LF. A record not ended
// within this many bytes is refused without reading further.
constexpr size_t MaxCsvRecordLine = 2 * (2 + 3 * MaxNameLength) + (2 + 3) + (2 + 6) + 3 + 2;

// Reads a CSV a block at a time, in memory of its own size whatever the
// CSV's: an optional UTF-8 byte order mark, the header, then one record per
// line (CR LF or LF; the last line's end may be missing). The caller puts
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
    enum TStart { AtTheStart, AtALine };
    explicit TCsvReader(TStart start = AtTheStart);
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

// Reads a whole CSV held in memory, as TCsvReader does. Every line is
// checked before any record is handed out; the first bad one throws
// ECsvError and leaves `records` as it was.
void ParseCsv(std::string_view csv, std::vector<TPersonRecord> &records);
