// What a name field takes of text that came in, and the words that say
// what it left out: the same in both front ends.
#include "InputNotice.h"

#include "Cp1252.h"

#include <gtest/gtest.h>

namespace {

struct TCase {
    const char16_t *text;
    int room;
    const char16_t *kept;
    const char16_t *notice;
};

TEST(InputNotice, SaysWhichCharactersWereLeftOutAndWhy)
{
    const TCase cases[] = {
        {u"Anna", 10, u"Anna", u""},
        {u"Tab\there", 10, u"Tab\there", u""}, // a control byte is stored
        {u"\u0141ukasz", 10, u"ukasz", u"\u201E\u0141\u201C kann die Datei nicht speichern."},
        {u"Zo\u00EB\U0001F600\u0142\u00E4\u20AC", 10, u"Zo\u00EB\u00E4\u20AC",
         u"\u201E\U0001F600\u201C und \u201E\u0142\u201C kann die Datei nicht speichern."},
        {u"\u0141\u00F3d\u017A\r\nzweite", 10, u"\u00F3d",
         u"\u201E\u0141\u201C und \u201E\u017A\u201C kann die Datei nicht speichern. "
         u"Nur die erste Zeile wurde eingef\u00FCgt."},
        // each once, in the order they came; three and more with commas
        {u"\u0416a\u0416b\u4E00c\u0141", 10, u"abc",
         u"\u201E\u0416\u201C, \u201E\u4E00\u201C und \u201E\u0141\u201C kann die Datei nicht speichern."},
        {u"Anna\n", 10, u"Anna", u""}, // a line's own end cuts nothing
        {u"Anna\r\n\r\n", 10, u"Anna", u""},
        {u"M\u00FCller-L\u00FCdenscheid", 10, u"M\u00FCller-L\u00FCd", u"H\u00F6chstens 10 Zeichen."},
        {u"abc", 2, u"ab", u"H\u00F6chstens 10 Zeichen."},
        {u"abc", 3, u"abc", u""},
        {u"\u0141abc\nx", 2, u"ab",
         u"\u201E\u0141\u201C kann die Datei nicht speichern. Nur die erste Zeile wurde eingef\u00FCgt. "
         u"H\u00F6chstens 10 Zeichen."},
        {u"\n\u0141", 10, u"", u"Nur die erste Zeile wurde eingef\u00FCgt."},
        {u"a\u2028b", 10, u"a", u"Nur die erste Zeile wurde eingef\u00FCgt."},
        // what draws nothing by itself is named by its code, a mark on a circle
        {u"a\u200Bb\u0085", 10, u"ab", u"\u201EU+200B\u201C und \u201EU+0085\u201C kann die Datei nicht speichern."},
        {u"e\u0301", 10, u"e", u"\u201E\u25CC\u0301\u201C kann die Datei nicht speichern."},
        {u"x\xD800y", 10, u"xy", u"\u201EU+D800\u201C kann die Datei nicht speichern."},
        // many are named by the first few
        {u"\u4E00\u4E01\u4E02\u4E03\u4E04\u4E05\u4E06\u4E00", 10, u"",
         u"\u201E\u4E00\u201C, \u201E\u4E01\u201C, \u201E\u4E02\u201C, \u201E\u4E03\u201C, \u201E\u4E04\u201C "
         u"und 2 weitere kann die Datei nicht speichern."},
    };
    for (const TCase &c : cases) {
        const TStorableInput input = StorableInput(c.text, c.room);
        const std::string what = ToUtf8(c.text);
        EXPECT_EQ(input.kept, c.kept) << what;
        EXPECT_EQ(input.Notice(), c.notice) << what;
        EXPECT_EQ(input.LeftOut(), *c.notice != 0) << what;
        // The field keeps what the gate it had always kept.
        EXPECT_EQ(input.kept, StorableLine(c.text, c.room)) << what;
    }
    EXPECT_EQ(DroppedInputTitle(), u"Zeichen ausgelassen");
    EXPECT_EQ(DroppedInputNotice(u"\u0141\u0141", false, false), u"\u201E\u0141\u201C kann die Datei nicht speichern.");
}

} // namespace
