// Records as CSV (RFC 4180, UTF-8), the form a list leaves the program in
// and comes back in: names as the window shows them, control bytes and the
// bytes Windows-1252 leaves undefined as their pictures, read back as the
// bytes they stand for, so a list goes out and back in unchanged.
#pragma once

#include "PersonRecord.h"

#include <cstddef>
#include <cstdint>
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

// Reads a whole CSV: an optional UTF-8 byte order mark, the header, then one
// record per line (CR LF or LF; the last line's end may be missing). Every
// line is checked before any record is handed out; the first bad one throws
// ECsvError and leaves `records` as it was.
void ParseCsv(std::string_view csv, std::vector<TPersonRecord> &records);
