// The window's UTF-16 text: numbers, the error box's full stop, UTF-8.
#include "Text.h"

#include <charconv>
#include <climits>
#include <limits>

TText Number(int64_t n)
{
    // The longest int64_t, "-9223372036854775808", has 20 characters, so 24 are enough.
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    TText text;
    for (const char *c = digits; c != end; ++c)
        text += char16_t(*c);
    return text;
}

namespace {
bool IsSpace(char16_t c)
{
    return c == u' ' || (c >= u'\t' && c <= u'\r') || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
} // namespace

bool ParseNumber(const TText &text, int32_t &n)
{
    size_t at = 0, end = text.size();
    while (at < end && IsSpace(text[at]))
        ++at;
    // Stopping at `at` leaves text of nothing but white space with at == end, which is refused
    // below like empty text.
    while (end > at && IsSpace(text[end - 1]))
        --end;
    bool negative = false;
    // White space is skipped only outside the sign, so "- 5" fails at the space when the digits
    // are read.
    if (at < end && (text[at] == u'+' || text[at] == u'-'))
        negative = text[at++] == u'-';
    if (at == end)
        return false;
    int64_t value = 0;
    for (; at < end; ++at) {
        if (text[at] < u'0' || text[at] > u'9')
            return false;
        value = value * 10 + (text[at] - u'0');
        // The bound is 2147483648, one above the maximum, because the sign is applied later and
        // the minimum needs that magnitude. Checking after each digit also keeps a very long
        // number from overflowing the int64_t.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    value = negative ? -value : value;
    // Only the unsigned or plus form of 2147483648 is stopped here; "-2147483648" has become the
    // minimum and passes.
    if (value > std::numeric_limits<int32_t>::max())
        return false;
    n = int32_t(value);
    return true;
}

// Works like ParseNumber but trims nothing, so " 5" is refused.
bool ParseInteger(const TText &text, int &value)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        v = v * 10 + (text[i] - u'0');
        // One above INT_MAX is let through until the sign is known, as INT_MIN has that magnitude.
        if (v > 1LL + INT_MAX)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

TText WithFullStop(const TText &message)
{
    // The test for empty text must come first, as back() needs a character. The comparison is by
    // character code, so a message ending in '.' or '!' stays as it is.
    if (!message.empty() && message.back() > u'.')
        return message + u'.';
    return message;
}

TText FromUtf8(const std::string &utf8)
{
    TText out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto b = uint8_t(utf8[i]);
        // These defaults stand when no branch below matches: a stray continuation byte or a
        // sequence cut off by the end gives one U+FFFD, and decoding goes on at the very next
        // byte.
        char32_t c = 0xFFFD;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if ((b >> 5) == 6 && i + 1 < utf8.size()) {
            // For "ü", bytes C3 BC, the parts are 3 << 6 and 3C, which make U+00FC.
            c = char32_t((b & 0x1F) << 6 | (uint8_t(utf8[i + 1]) & 0x3F));
            len = 2;
        } else if ((b >> 4) == 14 && i + 2 < utf8.size()) {
            c = char32_t((b & 0x0F) << 12 | (uint8_t(utf8[i + 1]) & 0x3F) << 6 |
                         (uint8_t(utf8[i + 2]) & 0x3F));
            len = 3;
        } else if ((b >> 3) == 30 && i + 3 < utf8.size()) {
            c = char32_t((b & 0x07) << 18 | (uint8_t(utf8[i + 1]) & 0x3F) << 12 |
                         (uint8_t(utf8[i + 2]) & 0x3F) << 6 | (uint8_t(utf8[i + 3]) & 0x3F));
            len = 4;
        }
        if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper bits, 3D, give D83D and its lower ten,
            // 200, give DE00.
            out += char16_t(0xD800 + ((c - 0x10000) >> 10));
            out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += char16_t(c);
        }
        i += len;
    }
    return out;
}

std::string ToUtf8(const TText &text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one is joined, and the ++i inside the expression
        // consumes the second half. A surrogate without its partner becomes U+FFFD, so the output
        // never holds an encoded surrogate.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // The lead byte carries the upper bits and each following byte six more: U+00FC
            // becomes C3 BC.
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
