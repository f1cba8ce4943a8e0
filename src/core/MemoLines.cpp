// The hidden record list's lines, read from the file only when asked for.
#include "MemoLines.h"

#include "Cp1252.h"

#include <algorithm>

namespace {
// Lines read at once, a few hundred KiB at most, so that a reader going
// line by line opens the file once per stretch, never per line.
constexpr int64_t WindowLines = 4096;
} // namespace

void TMemoLines::Clear()
{
    fixed_.clear();
    reader_ = nullptr;
    count_ = 0;
    Forget();
}

void TMemoLines::Add(std::string_view line)
{
    if (reader_) // read lines are not mixed with lines that stand as they are
        Clear();
    fixed_.emplace_back(line);
}

void TMemoLines::ReadFrom(int64_t count, TReader reader)
{
    Clear();
    reader_ = std::move(reader);
    count_ = count;
}

void TMemoLines::Removed(int64_t i)
{
    if (reader_ && i >= 0 && i < count_)
        --count_;
    Forget();
}

void TMemoLines::Forget() const
{
    window_.clear();
    window_.shrink_to_fit();
    windowFirst_ = 0;
    windowRead_ = false;
}

int64_t TMemoLines::Count() const { return reader_ ? count_ : int64_t(fixed_.size()); }

std::string TMemoLines::Line(int64_t i) const
{
    if (!reader_)
        return i >= 0 && i < int64_t(fixed_.size()) ? fixed_[size_t(i)] : std::string();
    if (i < 0 || i >= count_)
        return {};
    if (!windowRead_ || i < windowFirst_ || i >= windowFirst_ + WindowLines) {
        window_.clear();
        windowFirst_ = i - i % WindowLines;
        reader_(windowFirst_, std::min(WindowLines, count_ - windowFirst_), window_);
        windowRead_ = true;
    }
    const int64_t at = i - windowFirst_;
    return at < int64_t(window_.size()) ? window_[size_t(at)] : std::string();
}

TText TMemoLines::Text() const
{
    TText text;
    const int64_t n = Count();
    for (int64_t i = 0; i < n; ++i) {
        if (i > 0)
            text += u'\n';
        text += WithControlPictures(FromAnsi(Line(i)));
    }
    return text;
}
