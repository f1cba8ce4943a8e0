// The hidden record list's lines.
#pragma once

#include "Text.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The lines of a memo, kept compact: a refresh may add ten million of them,
// and nothing shows them, so they stay Windows-1252 bytes in large chunks and
// become text only when somebody asks. Clearing keeps the chunks' memory for
// the next lines, so a refresh does not pay again for memory it had.
// A line stays one line whatever bytes it holds: control bytes come out as
// their pictures, as the window shows them everywhere else.
class TMemoLines {
public:
    void Clear();
    void Add(std::string_view line);
    int64_t Count() const { return count_; }
    TText Text() const;

private:
    std::vector<std::string> chunks_;
    size_t used_ = 0; // chunks holding lines; the rest wait empty for reuse
    int64_t count_ = 0;
    // Each line's length; one of LongLine or more is kept in longLengths_.
    static constexpr size_t LongLine = 255;
    std::vector<uint8_t> lengths_;
    std::vector<size_t> longLengths_;
};
