// The words a name field says about text it could not take whole.
#include "InputNotice.h"

#include "Cp1252.h"
#include "PersonRecord.h"

#include <vector>

namespace {

// Splits incoming text into what a name field can keep and what it must leave out, and words the
// German notice about the rest. StorableInput does the sorting and sets the two cut flags;
// DroppedInputNotice turns its dropped characters and flags into sentences. Both treat a surrogate
// pair as one character, so a character beyond 16 bits is dropped and named whole.
bool IsLineBreak(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029; }

bool IsHigh(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
bool IsLow(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

// The characters of `text` one by one, a surrogate pair as one.
template <typename Each> void ForEachCharacter(const std::u16string &text, Each each)
{
    for (size_t i = 0; i < text.size(); ++i) {
        // A surrogate without its partner counts as a character of its own, so malformed text
        // still gets through without reading past the end.
        const size_t length = IsHigh(text[i]) && i + 1 < text.size() && IsLow(text[i + 1]) ? 2 : 1;
        each(text.substr(i, length));
        i += length - 1;
    }
}

// A character that draws nothing, or draws over its neighbour, is named by
// its code: quoted as it is it would read as empty quotation marks.
bool DrawsNothingOfItsOwn(char16_t c)
{
    // The last range takes in lone surrogates, which cannot be drawn; whole pairs never get here,
    // as Shown tests single units only.
    return (c >= 0x80 && c < 0xA0) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x202A && c <= 0x202F) ||
           (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF || c >= 0xFFF0 ||
           (c >= 0xD800 && c < 0xE000);
}
bool IsCombiningMark(char16_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F);
}

TText Shown(const std::u16string &character)
{
    const char16_t c = character[0];
    if (character.size() == 1 && DrawsNothingOfItsOwn(c)) {
        static const char16_t digits[] = u"0123456789ABCDEF";
        TText code = u"U+";
        // Four hex digits from the highest down, zeros kept: 0x200B gives "U+200B".
        for (int shift = 12; shift >= 0; shift -= 4)
            code += digits[(c >> shift) & 0xF];
        return code;
    }
    if (character.size() == 1 && IsCombiningMark(c))
        return u"\u25CC" + character; // on a dotted circle, as character tables show them
    return character;
}

// A paste of many that cannot be stored names the first few.
constexpr int NamedAtMost = 5;

} // namespace

TText DroppedInputTitle() { return u"Zeichen ausgelassen"; }

TText DroppedInputNotice(const std::u16string &dropped, bool cutAtLineBreak, bool cutAtMaxLength)
{
    std::vector<TText> named;
    int more = 0;
    ForEachCharacter(dropped, [&](const std::u16string &character) {
        TText shown = u"\u201E";
        shown += Shown(character);
        shown += u'\u201C';
        // Repeats are looked for only among the names already listed, so the count of further ones
        // relies on `dropped` holding each character once.
        for (const TText &n : named)
            if (n == shown)
                return;
        if (int(named.size()) < NamedAtMost)
            named.push_back(shown);
        else
            ++more;
    });
    TText notice;
    const auto sentence = [&notice](const TText &s) { notice += (notice.empty() ? u"" : u" ") + s; };
    if (!named.empty()) {
        TText list;
        for (size_t i = 0; i < named.size(); ++i) {
            // "und" goes before the last name only if no count follows: three names read as A, B
            // und C, while seven list five with commas and end in "und 2 weitere".
            const bool last = i + 1 == named.size() && more == 0;
            list += (i == 0 ? u"" : last ? u" und " : u", ") + named[i];
        }
        if (more)
            list += u" und " + Number(more) + u" weitere";
        sentence(list + u" kann die Datei nicht speichern.");
    }
    if (cutAtLineBreak)
        sentence(u"Nur die erste Zeile wurde eingefügt.");
    if (cutAtMaxLength)
        sentence(u"Höchstens " + Number(MaxNameLength) + u" Zeichen.");
    return notice;
}

TStorableInput StorableInput(const TText &text, int maxLength)
{
    TStorableInput input;
    size_t i = 0;
    for (; i < text.size() && !IsLineBreak(text[i]); ++i) {
        // Tested before the character is looked at, so one that comes after the room is full sets
        // the flag but is not listed as dropped. Text that fits exactly leaves the loop without
        // the flag.
        if (int(input.kept.size()) >= maxLength) {
            input.cutAtMaxLength = true;
            break;
        }
        const char16_t c = text[i];
        const bool pair = IsHigh(c) && i + 1 < text.size() && IsLow(text[i + 1]);
        if (!pair && !IsHigh(c) && !IsLow(c) && IsAnsiChar(c)) {
            input.kept += c;
            continue;
        }
        const std::u16string character = text.substr(i, pair ? 2 : 1);
        if (input.dropped.find(character) == std::u16string::npos)
            input.dropped += character;
        i += pair ? 1 : 0;
    }
    // After a stop for length, the rest of the first line is passed over, so that it does not
    // count as a further line.
    while (i < text.size() && !IsLineBreak(text[i]))
        ++i;
    // Line breaks alone do not count as a cut: "Anna\r\n" leaves the flag false, "Anna\r\nBob"
    // sets it at the "B".
    for (; i < text.size() && !input.cutAtLineBreak; ++i)
        input.cutAtLineBreak = !IsLineBreak(text[i]);
    return input;
}
