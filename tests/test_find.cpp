// Finding a record by name: the base form of the letters, and the search
// over a real file, forwards and backwards, round its end.
#include "Find.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The stored name goes in raw and is folded inside the call, while the typed text must be folded
// beforehand. The match is containment, not a prefix: "ULL" is found inside "Müller". An umlaut
// folds to its plain vowel, so "mueller" fails, but sharp s becomes two letters. Empty typed text
// matches nothing.
TEST(Find, MatchesInTheBaseForm)
{
    // A literal is split after \xDF where a hex digit such as "e" follows, since the escape would
    // otherwise swallow it.
    struct Case {
        const char *name;  // Windows-1252 bytes
        const char *typed; // Windows-1252 bytes, as typed
        bool holds;
    } const cases[] = {
        {"M\xFCller", "muller", true},     {"m\xFCller", "M\xDCLLER", true}, {"M\xFCller", "ULL", true},
        {"Stra\xDF" "e", "strasse", true}, {"Strasse", "stra\xDF", true},   {"Ren\xE9", "rene", true},
        {"\xC6sop", "aes", true},          {"\x8Akoda", "skoda", true},      {"\xD8ster", "oster", true},
        {"M\xFCller", "mueller", false},   {"Berg", "bergs", false},         {"Berg", "", false},
        {"", "a", false},                  {"Anna", "nna", true},            {"ab\xD7", "ab\xD7", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(NameContainsFolded(c.name, FoldedName(c.typed)), c.holds) << c.name << " / " << c.typed;
}

// `from` is a zero-based record index, itself searched first, and may lie outside the file. `pos`
// is -1 when nothing matches, and `wrapped` then stays false.
struct Search {
    const char *what;
    const char *typed;
    int64_t from;
    TFindDirection direction;
    int32_t pos;
    bool wrapped;
};

TEST(Find, SearchesTheFileRoundItsEnd)
{
    TempWorkDir dir;
    WritePeople("dings.dat", {{"Anna", "Berg", 34, 1},
                              {"Bo", "M\xFCller", 40, 0},
                              {"Carla", "Stra\xDF" "er", 20, 1},
                              {"Dora", "Berg", 50, 1},
                              {"Emil", "Zorn", 60, 0}});
    // With five records, "berg" forwards from 4 tests Zorn, goes on at 0 and finds Anna Berg
    // there, wrapped. From 5 the search is already past the end, so finding record 4 counts as
    // wrapped too.
    const Search cases[] = {
        {"first name, at the start", "anna", 0, TFindDirection::Forward, 0, false},
        {"second name, past the start", "berg", 1, TFindDirection::Forward, 3, false},
        {"the record itself", "berg", 3, TFindDirection::Forward, 3, false},
        {"round the end", "berg", 4, TFindDirection::Forward, 0, true},
        {"umlaut typed plain", "MULLER", 0, TFindDirection::Forward, 1, false},
        {"sharp s typed as ss", "strasser", 0, TFindDirection::Forward, 2, false},
        {"past the end starts again", "emil", 5, TFindDirection::Forward, 4, true},
        {"backwards", "berg", 2, TFindDirection::Backward, 0, false},
        {"backwards, the nearest", "berg", 4, TFindDirection::Backward, 3, false},
        {"backwards round the start", "zorn", 3, TFindDirection::Backward, 4, true},
        {"backwards from before the start", "dora", -1, TFindDirection::Backward, 3, true},
        {"nothing", "xaver", 0, TFindDirection::Forward, -1, false},
        {"nothing, backwards", "xaver", 4, TFindDirection::Backward, -1, false},
    };
    TDataFile file;
    file.Bind("dings.dat");
    for (const Search &c : cases) {
        file.Open();
        const TFindResult r = FindRecord(file, FoldedName(c.typed), c.from, c.direction);
        file.Close();
        EXPECT_EQ(r.pos, c.pos) << c.what;
        EXPECT_EQ(r.wrapped, c.wrapped) << c.what;
    }
}

// Start 0 already lies past the end here, so going round must stop in both directions instead of
// looping.
TEST(Find, AnEmptyFileHoldsNothing)
{
    TempWorkDir dir;
    WriteAll("dings.dat", "");
    TDataFile file;
    file.Bind("dings.dat");
    for (TFindDirection d : {TFindDirection::Forward, TFindDirection::Backward}) {
        file.Open();
        EXPECT_EQ(FindRecord(file, "a", 0, d).pos, -1);
        file.Close();
    }
}

// More records than one read-ahead block, with the only match at the end
// and at the start: the blocks join without a gap.
TEST(Find, ReadsPastItsBlocks)
{
    TempWorkDir dir;
    // At 28 bytes a record this makes 280,000 bytes. One match sits in the second name, the other
    // in the first, so both fields are covered.
    std::vector<Person> people(10000, Person{"Hans", "Meier", 30, 0});
    people.front().name2 = "Z\xF6llner";
    people.back().name1 = "\xC4nne";
    WritePeople("dings.dat", people);
    TDataFile file;
    file.Bind("dings.dat");
    file.Open();
    // All five searches share one opening, so each must position itself by its start index.
    // Forwards from 1 reaches 9999 directly, while "zoll" has to wrap to 0.
    EXPECT_EQ(FindRecord(file, "anne", 1, TFindDirection::Forward).pos, 9999);
    EXPECT_EQ(FindRecord(file, "zoll", 1, TFindDirection::Forward).pos, 0);
    EXPECT_TRUE(FindRecord(file, "zoll", 1, TFindDirection::Forward).wrapped);
    // Backwards from 9998 runs down to 0 before wrapping to the last record.
    EXPECT_EQ(FindRecord(file, "anne", 9998, TFindDirection::Backward).pos, 9999);
    EXPECT_EQ(FindRecord(file, "zoll", 9999, TFindDirection::Backward).pos, 0);
    file.Close();
}

} // namespace
