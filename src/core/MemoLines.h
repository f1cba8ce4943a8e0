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
    int64_t size_ = 0; // bytes in the chunks, line ends included
    // Where a line feed is a byte of a line rather than the end of one:
    // rare, so their places are kept apart and the chunks stay plain.
    std::vector<int64_t> feedsInLines_;
};
