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
};
