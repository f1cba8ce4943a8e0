// The hidden record list's lines.
#pragma once

#include "Text.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The lines of a memo. Nothing shows the record list, and a file may hold
// ten million records, so the list keeps only how many lines it has and
// reads them from the file when somebody asks: one line per record, as the
// refresh would have made it, from the record as the file holds it when
// read. It keeps the lines of one stretch (a window) until it is told to
// forget them, so its memory does not grow with the file.
// A line stays one line whatever bytes it holds: control bytes come out as
// their pictures, as the window shows them everywhere else.
class TMemoLines {
public:
    // Appends to `lines` the lines of up to `n` records from record `first`
    // on; returns how many it appended: fewer where the file ends sooner,
    // none where it cannot be read. It never throws.
    using TReader = std::function<int64_t(int64_t first, int64_t n, std::vector<std::string> &lines)>;

    // No lines.
    void Clear();
    // A line that stands as it is (the design's text, before any refresh).
    void Add(std::string_view line);
    // `count` lines, one per record, read through `reader` when asked.
    void ReadFrom(int64_t count, TReader reader);
    // Record `i` was removed: the lines after it move one place down. Lines
    // that stand as they are stay.
    void Removed(int64_t i);
    // Drops the window, so the next reader reads the file again.
    void Forget() const;

    int64_t Count() const;
    // Line `i` as Windows-1252 bytes; empty where the file has no record
    // there any more or cannot be read.
    std::string Line(int64_t i) const;
    // All lines, joined by line feeds.
    TText Text() const;

private:
    std::vector<std::string> fixed_;
    TReader reader_;
    int64_t count_ = 0; // lines read through reader_
    // The window: lines from windowFirst_ on, as last read.
    mutable int64_t windowFirst_ = 0;
    mutable std::vector<std::string> window_;
    mutable bool windowRead_ = false;
};
