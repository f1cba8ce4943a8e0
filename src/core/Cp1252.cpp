// The Windows-1252 table both ways, and the pictures that make bytes
// without a visible character visible.
#include "Cp1252.h"

namespace {

// 0x80-0x9F, the only bytes that are not their own code point. The five
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for
// the C1 control of the same number, so every byte survives a round trip.
constexpr char16_t HighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char Substitute = 0x1A;

// The byte for `c`, or -1.
int AnsiByte(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < 32; ++i)
        if (HighControls[i] == c)
            return 0x80 + i;
    return -1;
}

constexpr char16_t FirstPicture = 0x2400;  // U+2400 stands for 0x00, and so on up to 0x1F
constexpr char16_t DeletePicture = 0x2421; // stands for 0x7F

// The five bytes the code page leaves undefined have no picture of their
// own, and as C1 controls they draw as nothing at all. Squares, as a font
// draws a character it cannot show, one of its own for each, so that each
// byte is written back as it was.
constexpr struct {
    char16_t control, picture;
} UndefinedPictures[] = {
    {0x0081, 0x25A1}, {0x008D, 0x25A2}, {0x008F, 0x25A3}, {0x0090, 0x25A4}, {0x009D, 0x25A5}};

char16_t Picture(char16_t c)
{
    if (c < 0x20)
        return char16_t(FirstPicture + c);
    if (c == 0x7F)
        return DeletePicture;
    if (c >= 0x80 && c < 0xA0)
        for (const auto &u : UndefinedPictures)
            if (u.control == c)
                return u.picture;
    return c;
}

// The character a picture stands for, or `c` when it is no picture.
char16_t Pictured(char16_t c)
{
    if (c >= FirstPicture && c < FirstPicture + 0x20)
        return char16_t(c - FirstPicture);
    if (c == DeletePicture)
        return 0x7F;
    if (c >= 0x25A1 && c <= 0x25A5)
        for (const auto &u : UndefinedPictures)
            if (u.picture == c)
                return u.control;
    return c;
}

} // namespace

TText FromAnsi(std::string_view bytes)
{
    TText text(bytes.size(), u'\0');
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto b = uint8_t(bytes[i]);
        text[i] = b >= 0x80 && b < 0xA0 ? HighControls[b - 0x80] : char16_t(b);
    }
    return text;
}

std::string ToAnsi(const TText &text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        // A pair of surrogates is one character, and one substitute.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            ++i;
        const int b = c >= 0xD800 && c < 0xE000 ? -1 : AnsiByte(c);
        bytes += b < 0 ? Substitute : char(b);
    }
    return bytes;
}

bool IsAnsiChar(char32_t c) { return AnsiByte(c) >= 0; }

bool IsAnsiText(const TText &text)
{
    for (char16_t c : text)
        if (AnsiByte(c) < 0 || (c >= 0xD800 && c < 0xE000))
            return false;
    return true;
}

TText WithControlPictures(TText text)
{
    for (char16_t &c : text)
        c = Picture(c);
    return text;
}

TText WithoutControlPictures(TText text)
{
    for (char16_t &c : text)
        c = Pictured(c);
    return text;
}

bool HasControlPictures(const TText &text)
{
    for (char16_t c : text)
        if (Pictured(c) != c)
            return true;
    return false;
}

TText StorableLine(const TText &text, int maxLength, bool *droppedAny)
{
    TText line;
    bool dropped = false;
    for (size_t i = 0; i < text.size() && int(line.size()) < maxLength; ++i) {
        const char16_t c = text[i];
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029)
            break;
        const bool surrogate = c >= 0xD800 && c < 0xE000;
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            ++i; // a character beyond 16 bits: never in Windows-1252
        if (!surrogate && IsAnsiChar(c))
            line += c;
        else
            dropped = true;
    }
    if (droppedAny)
        *droppedAny = dropped;
    return line;
}
