// Finding a record by name: the base form of the letters, and the search
// over a real file, forwards and backwards, round its end.
#include "Find.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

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

const std::vector<Person> Searched = {{"Anna", "Berg", 34, 1},
                                      {"Bo", "M\xFCller", 40, 0},
                                      {"Carla", "Stra\xDF" "er", 20, 1},
                                      {"Dora", "Berg", 50, 1},
                                      {"Emil", "Zorn", 60, 0}};

const Search Searches[] = {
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

TEST(Find, SearchesTheFileRoundItsEnd)
{
    TempWorkDir dir;
    WritePeople("dings.dat", Searched);
    TDataFile file;
    file.Bind("dings.dat");
    for (const Search &c : Searches) {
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

// A search that is never cancelled, for the chunked form.
struct Uncancelled {
    std::atomic<uint64_t> latest{1};
    TPassToken token{latest, 1};
};

// Read a chunk at a time, the search finds what the search of one open
// finds, at the chunks' edges too.
TEST(Find, ReadInChunksFindsTheSame)
{
    TempWorkDir dir;
    WritePeople("dings.dat", Searched);
    Uncancelled go;
    TChunkedScan scan("dings.dat");
    for (const Search &c : Searches) {
        const std::optional<TFindResult> r = FindRecord(scan, FoldedName(c.typed), c.from, c.direction, go.token);
        ASSERT_TRUE(r) << c.what;
        EXPECT_EQ(r->pos, c.pos) << c.what;
        EXPECT_EQ(r->wrapped, c.wrapped) << c.what;
    }

    const int64_t edge = ScanChunkRecords;
    std::vector<Person> people(size_t(2 * edge + 3), Person{"Hans", "Meier", 30, 0});
    people[size_t(edge - 1)].name1 = "Vorn";
    people[size_t(edge)].name1 = "Kante";
    people[size_t(2 * edge + 2)].name2 = "Ende";
    WritePeople("dings.dat", people);
    TDataFile file;
    file.Bind("dings.dat");
    const struct {
        const char *typed;
        int64_t from;
        TFindDirection direction;
    } atEdges[] = {
        {"vorn", 0, TFindDirection::Forward},        {"kante", 0, TFindDirection::Forward},
        {"kante", edge + 1, TFindDirection::Forward}, {"ende", 0, TFindDirection::Forward},
        {"vorn", 2 * edge, TFindDirection::Backward}, {"kante", edge - 1, TFindDirection::Backward},
        {"ende", 5, TFindDirection::Backward},         {"meier", edge, TFindDirection::Backward},
        {"xaver", edge, TFindDirection::Forward},
        // From past the end, as a search started before the file shrank.
        {"vorn", 3 * edge, TFindDirection::Forward},  {"ende", 3 * edge, TFindDirection::Backward},
    };
    for (const auto &c : atEdges) {
        file.Open();
        const TFindResult once = FindRecord(file, c.typed, c.from, c.direction);
        file.Close();
        const std::optional<TFindResult> chunked = FindRecord(scan, c.typed, c.from, c.direction, go.token);
        ASSERT_TRUE(chunked) << c.typed << " from " << c.from;
        EXPECT_EQ(chunked->pos, once.pos) << c.typed << " from " << c.from;
        EXPECT_EQ(chunked->wrapped, once.wrapped) << c.typed << " from " << c.from;
    }
}

// Each open of the list costs a lock and a look for a journal (under wine
// a millisecond): a search that finds its record ahead opens the file once,
// for its one run, with no count taken in an open of its own first.
int DataOpens = 0;

TEST(Find, ReadInChunksOpensTheFileOncePerStretch)
{
    TempWorkDir dir;
    WritePeople("dings.dat", Searched);
    Uncancelled go;
    TChunkedScan scan("dings.dat");
    DataOpens = 0;
    FileSystemCalls.open = [](const char *path, int flags, mode_t mode) {
        if (std::string_view(path).ends_with("dings.dat"))
            ++DataOpens;
        return RealFileSystemCalls.open(path, flags, mode);
    };
    const std::optional<TFindResult> r = FindRecord(scan, "zorn", 0, TFindDirection::Forward, go.token);
    FileSystemCalls.open = RealFileSystemCalls.open;
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pos, 4);
    EXPECT_EQ(DataOpens, 1);
}

// What the worker hands the window: the outcome of the latest search only,
// once, and a file error as the error it was.
class FindSearchTest : public testing::Test {
protected:
    // Whether news came within seconds.
    bool Arrives()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool came = arrived_.wait_for(lock, std::chrono::seconds(10), [this] { return news_ > 0; });
        news_ = 0;
        return came;
    }
    std::function<void()> Wake()
    {
        return [this] {
            const std::lock_guard<std::mutex> lock(mutex_);
            ++news_;
            arrived_.notify_all();
        };
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int news_ = 0;
};

TEST_F(FindSearchTest, OnlyTheLatestSearchIsHandedOut)
{
    TempWorkDir dir;
    WritePeople("dings.dat", Searched);
    TFindSearch search("dings.dat", Wake());
    const uint64_t first = search.Start("dora", 0, TFindDirection::Forward);
    const uint64_t second = search.Start("zorn", 0, TFindDirection::Forward);
    EXPECT_NE(first, second);
    std::optional<TFindSearch::TOutcome> got;
    while (!got && Arrives())
        got = search.Take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->generation, second);
    EXPECT_EQ(got->found.pos, 4);
    EXPECT_FALSE(got->error);
    EXPECT_FALSE(search.Take()); // once

    // Cancelled, a search leaves nothing to hand out.
    search.Start("anna", 0, TFindDirection::Forward);
    search.Cancel();
    search.Start("bo", 0, TFindDirection::Backward);
    got.reset();
    while (!got && Arrives())
        got = search.Take();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->found.pos, 1);
}

TEST_F(FindSearchTest, AFileErrorIsHandedOutAsItWas)
{
    TempWorkDir dir;
    WritePeople("dings.dat", Searched);
    TFindSearch search("dings.dat", Wake());
    FileSystemCalls.pread = [](int, void *, size_t, off_t) -> ssize_t {
        errno = EIO;
        return -1;
    };
    search.Start("dora", 0, TFindDirection::Forward);
    std::optional<TFindSearch::TOutcome> got;
    while (!got && Arrives())
        got = search.Take();
    FileSystemCalls.pread = RealFileSystemCalls.pread;
    ASSERT_TRUE(got);
    ASSERT_TRUE(got->error);
    try {
        std::rethrow_exception(got->error);
    } catch (const EInOutError &e) {
        EXPECT_EQ(e.ErrorCode(), IoCodeFromErrno(EIO));
    } catch (...) {
        ADD_FAILURE() << "not a file error";
    }
}

} // namespace
