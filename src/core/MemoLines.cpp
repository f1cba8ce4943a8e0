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
    size_ = 0;
    feedsInLines_.clear();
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
    for (size_t at = line.find('\n'); at != line.npos; at = line.find('\n', at + 1))
        feedsInLines_.push_back(size_ + int64_t(at));
    std::string &chunk = chunks_[used_ - 1];
    chunk.append(line);
    chunk += '\n';
    size_ += int64_t(line.size()) + 1;
    ++count_;
}

TText TMemoLines::Text() const
{
    std::string all;
    for (size_t i = 0; i < used_; ++i)
        all += chunks_[i];
    if (!all.empty())
        all.pop_back(); // no line break after the last line
    // Every line feed becomes its picture, then those that end a line come
    // back: no byte of the code page turns into a picture.
    TText text = WithControlPictures(FromAnsi(all));
    auto feed = feedsInLines_.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\u240A')
            continue;
        if (feed != feedsInLines_.end() && *feed == int64_t(i))
            ++feed;
        else
            text[i] = u'\n';
    }
    return text;
}

