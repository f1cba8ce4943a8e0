// The hidden record list's lines, kept as compact bytes until asked for.
#include "MemoLines.h"

#include "Cp1252.h"

#include <algorithm>

namespace {
constexpr size_t MemoChunk = size_t(1) << 20;
}

void TMemoLines::Clear()
{
    for (size_t i = 0; i < used_; ++i)
        chunks_[i].clear(); // the capacity stays
    used_ = 0;
    count_ = 0;
    lengths_.clear();
    longLengths_.clear();
}

void TMemoLines::Add(std::string_view line)
{
    if (used_ == 0 || chunks_[used_ - 1].size() + line.size() + 1 > chunks_[used_ - 1].capacity()) {
        if (used_ == chunks_.size()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(MemoChunk, line.size() + 1));
        }
        std::string &next = chunks_[used_++];
        next.reserve(line.size() + 1);
    }
    // Each line's length, so that a line feed within a line is told from
    // the end of one without searching millions of lines for it as they come.
    lengths_.push_back(uint8_t(std::min<size_t>(line.size(), LongLine)));
    if (line.size() >= LongLine)
        longLengths_.push_back(line.size());
    std::string &chunk = chunks_[used_ - 1];
    chunk.append(line);
    chunk += '\n';
    ++count_;
}

TText TMemoLines::Text() const
{
    std::string all;
    for (size_t i = 0; i < used_; ++i)
        all += chunks_[i];
    if (!all.empty())
        all.pop_back(); // no line break after the last line
    // Every control byte becomes its picture, then the line ends come back.
    TText text = WithControlPictures(FromAnsi(all));
    size_t at = 0;
    auto longLength = longLengths_.begin();
    for (size_t i = 0; i + 1 < lengths_.size(); ++i) {
        at += lengths_[i] == LongLine ? *longLength++ : lengths_[i];
        text[at++] = u'\n';
    }
    return text;
}

