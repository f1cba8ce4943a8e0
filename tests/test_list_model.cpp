// The list window's model over real files: the rows without a filter read
// when asked, the filter's rows found on the worker and taken in pieces,
// the count's text, the cells as the main window shows names, and the rows
// and the selection following the file as another program changes it.
#include "Cp1252.h"
#include "Find.h"
#include "RecordTable.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

const char *const Data = "dings.dat";
constexpr auto Patience = std::chrono::seconds(20);

std::atomic<int64_t> BytesRead{0}, Reads{0};

struct TCountReads {
    TCountReads()
    {
        FileSystemCalls.pread = [](int fd, void *buf, size_t n, off_t at) {
            const ssize_t got = RealFileSystemCalls.pread(fd, buf, n, at);
            ++Reads;
            BytesRead += got > 0 ? got : 0;
            return got;
        };
    }
    ~TCountReads() { FileSystemCalls = RealFileSystemCalls; }
};

// Record i: its first name tells its place; every 997th is a "Müller", every
// 1999th a "Straßer" in its second name.
Person Numbered(int64_t i)
{
    Person p{"n" + std::to_string(i), "Berg", uint8_t(i % 100), uint8_t(i % 2)};
    if (i % 997 == 5)
        p.name1 = "M\xFCller";
    if (i % 1999 == 7)
        p.name2 = "Stra\xDF" "er";
    return p;
}

std::vector<Person> People(int64_t n)
{
    std::vector<Person> people;
    for (int64_t i = 0; i < n; ++i)
        people.push_back(Numbered(i));
    return people;
}

// The positions a filter must find, by the find's own matching.
std::vector<int32_t> Expected(const std::vector<Person> &people, const std::string &typed)
{
    std::vector<int32_t> found;
    const std::string folded = FoldedName(typed);
    for (size_t i = 0; i < people.size(); ++i)
        if (RecordHoldsFolded(MakeRecord(people[i]), folded))
            found.push_back(int32_t(i));
    return found;
}

std::vector<int32_t> Rows(const TRecordTable &t)
{
    std::vector<int32_t> rows;
    for (int64_t r = 0; r < t.RowCount(); ++r)
        rows.push_back(t.RecordAt(r));
    return rows;
}

// Takes in the worker's news until the filter has seen the whole file and
// nothing runs; the news merged. Fails after Patience.
TListNews Settle(TRecordTable &t)
{
    TListNews all;
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        const TListNews n = t.TakeNews();
        all.reset |= n.reset;
        all.contents |= n.contents;
        all.count |= n.count;
        all.settled |= n.settled;
        if (n.grownFrom >= 0 && all.grownFrom < 0)
            all.grownFrom = n.grownFrom;
        if (!t.Searching() && !t.Busy()) {
            // Whatever the last pass found was handed on before it ended.
            const TListNews last = t.TakeNews();
            all.reset |= last.reset;
            all.contents |= last.contents;
            all.count |= last.count;
            all.settled |= last.settled;
            return all;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "the filter never settled";
            return all;
        }
        std::this_thread::yield();
    }
}

TText U(const char *ascii) { return FromUtf8(ascii); }

class ListModel : public ::testing::Test {
protected:
    TempWorkDir dir;
};

} // namespace

TEST_F(ListModel, WithoutAFilterEveryRecordIsARowReadWhenShown)
{
    WritePeople(Data, {{"Anna", "Berg", 34, 1},
                       {"Tab\tLF\n", "x\x81y", 40, 0},
                       {"M\xFCller", "Stra\xDF" "e", 255, 7}});
    TRecordTable t(Data, [] {});
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_FALSE(t.Searching());
    EXPECT_EQ(ToUtf8(t.CountText()), "3 of 3 records");
    const struct {
        int64_t row;
        TListColumn column;
        const char *text; // UTF-8
    } cells[] = {
        {0, TListColumn::Position, "0"},       {0, TListColumn::Name1, "Anna"},
        {0, TListColumn::Age, "34"},           {0, TListColumn::Gender, "f"},
        {1, TListColumn::Name1, "Tab\u2409LF\u240A"}, {1, TListColumn::Name2, "x\u25A1y"},
        {1, TListColumn::Gender, "m"},         {2, TListColumn::Name1, "M\u00FCller"},
        {2, TListColumn::Name2, "Stra\u00DFe"}, {2, TListColumn::Age, "255"},
        {2, TListColumn::Gender, "m"},         {2, TListColumn::Position, "2"},
        {3, TListColumn::Name1, ""},
    };
    for (const auto &c : cells)
        EXPECT_EQ(ToUtf8(t.Cell(c.row, c.column)), c.text) << c.row << "/" << int(c.column);
    TPersonRecord r;
    EXPECT_FALSE(t.Row(3, r));
    EXPECT_FALSE(t.Row(-1, r));
}

// Nothing throws into the table: a file that cannot be read gives empty
// cells, and the error is kept for the window to tell.
TEST_F(ListModel, AFileThatCannotBeReadGivesEmptyCellsAndAnError)
{
    WritePeople(Data, People(3));
    TRecordTable t(Data, [] {});
    ASSERT_EQ(t.RowCount(), 3);
    ASSERT_EQ(std::remove(Data), 0);
    t.FileChanged();
    EXPECT_EQ(ToUtf8(t.Cell(1, TListColumn::Name1)), "");
    EXPECT_NE(t.LastError().find("Datei nicht gefunden"), std::string::npos) << t.LastError();
    t.SetFilter(U("n"));
    Settle(t);
    EXPECT_EQ(t.RowCount(), 0);
    EXPECT_FALSE(t.Searching());
}

TEST_F(ListModel, ARowReadsOnlyTheBlockAroundIt)
{
    WritePeople(Data, People(200000));
    TCountReads reads;
    TRecordTable t(Data, [] {});
    BytesRead = 0;
    EXPECT_EQ(ToUtf8(t.Cell(150000, TListColumn::Name1)), "n150000");
    EXPECT_EQ(ToUtf8(t.Cell(150001, TListColumn::Name1)), "n150001");
    EXPECT_EQ(ToUtf8(t.Cell(149990, TListColumn::Name1)), "n149990");
    EXPECT_LE(BytesRead, 16 * 1024) << "a row must not read the file";
}

// A page, wherever it lies, is read as one row is: across the border of
// two blocks too; painted again and again as a table repaints, top down or
// bottom up, it reads nothing more; after a change of the file it is read
// anew.
TEST_F(ListModel, APageIsReadOnceWhereverItLies)
{
    std::vector<Person> people = People(1000);
    WritePeople(Data, people);
    TCountReads reads;
    TRecordTable t(Data, [] {});
    const auto paint = [&](int64_t top, bool up) {
        for (int64_t i = 0; i < 30; ++i)
            for (int c = 0; c < ListColumnCount; ++c)
                t.Cell(up ? top + 29 - i : top + i, TListColumn(c));
    };
    const auto forget = [&] {
        t.FileChanged();
        t.TakeNews();
        Reads = 0;
        BytesRead = 0;
    };
    for (const int64_t top : {50, 500, 970}) { // across 64, across 512, the end
        forget();
        t.Cell(top, TListColumn::Name1);
        const int64_t oneRow = Reads;
        EXPECT_GT(oneRow, 0);
        forget();
        paint(top, false);
        EXPECT_EQ(Reads, oneRow) << "the page at " << top;
        for (const bool up : {false, true, false, true}) {
            BytesRead = 0;
            paint(top, up);
            EXPECT_EQ(BytesRead, 0) << "the page at " << top << " was read again";
        }
        forget();
        paint(top, true);
        BytesRead = 0;
        paint(top, false);
        paint(top, true);
        EXPECT_EQ(BytesRead, 0) << "the page at " << top << ", first read bottom up, was read again";
    }
    people[510].name1 = "before";
    people[520].name1 = "after";
    WritePeople(Data, people);
    forget();
    EXPECT_EQ(ToUtf8(t.Cell(510, TListColumn::Name1)), "before");
    EXPECT_EQ(ToUtf8(t.Cell(520, TListColumn::Name1)), "after");
    EXPECT_GT(BytesRead, 0);
}

TEST_F(ListModel, TheFilterFindsTheNamesAsTheFindFoldsThem)
{
    const std::vector<Person> people = People(2 * 16384 + 500);
    WritePeople(Data, people);
    std::atomic<int> wakes{0};
    TRecordTable t(Data, [&] { ++wakes; });
    const struct {
        const char *typed; // UTF-8, as typed
        const char *folded; // Windows-1252, for the expected rows
    } cases[] = {
        {"mull", "mull"}, {"MÜLLER", "m\xFCller"}, {"strasse", "strasse"}, {"straß", "stra\xDF"},
        {"n3276", "n3276"}, {"berg", "berg"}, {"xyz", "xyz"}, {"€uro", "\x80uro"}, {"Ж", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        t.SetFilter(FromUtf8(c.typed));
        EXPECT_TRUE(t.Searching() || !c.folded);
        if (t.Searching()) {
            EXPECT_TRUE(ToUtf8(t.CountText()).ends_with(", searching\u2026")) << ToUtf8(t.CountText());
        }
        const TListNews news = Settle(t);
        EXPECT_TRUE(news.settled);
        const std::vector<int32_t> expected = c.folded ? Expected(people, c.folded) : std::vector<int32_t>{};
        EXPECT_EQ(Rows(t), expected);
        EXPECT_EQ(ToUtf8(t.CountText()), std::to_string(expected.size()) + " of " + std::to_string(people.size()) +
                                             " records");
        for (size_t k = 0; k < std::min<size_t>(expected.size(), 3); ++k)
            EXPECT_EQ(t.RowOf(expected[k]), int64_t(k));
    }
    EXPECT_GT(wakes, 0);
    t.SetFilter(u"");
    EXPECT_FALSE(t.Searching());
    EXPECT_EQ(t.RowCount(), int64_t(people.size()));
}

// A filter typed over another drops what the earlier pass found.
TEST_F(ListModel, ALaterFilterDropsTheNewsOfAnEarlierOne)
{
    const std::vector<Person> people = People(5 * 16384);
    WritePeople(Data, people);
    TRecordTable t(Data, [] {});
    for (const char *typed : {"n", "n1", "n12", "mul", "n123"})
        t.SetFilter(FromUtf8(typed));
    Settle(t);
    EXPECT_EQ(Rows(t), Expected(people, "n123"));
}

TEST_F(ListModel, WithoutAFilterTheRowsFollowTheFile)
{
    WritePeople(Data, People(10));
    TRecordTable t(Data, [] {});
    t.TakeNews();
    WritePeople(Data, People(14));
    t.FileChanged();
    TListNews news = t.TakeNews();
    EXPECT_EQ(news.grownFrom, 10);
    EXPECT_TRUE(news.contents);
    EXPECT_TRUE(news.count);
    EXPECT_EQ(t.RowCount(), 14);
    EXPECT_EQ(ToUtf8(t.Cell(13, TListColumn::Name1)), "n13");
    WritePeople(Data, People(3));
    t.FileChanged();
    news = t.TakeNews();
    EXPECT_TRUE(news.reset);
    EXPECT_EQ(t.RowCount(), 3);
    EXPECT_EQ(ToUtf8(t.CountText()), "3 of 3 records");
}

// With a filter, a change is taken in by comparing chunks: a record made
// to match in the middle, one appended, one removed before the matches.
TEST_F(ListModel, WithAFilterTheRowsFollowTheFile)
{
    std::vector<Person> people = People(3 * 16384 + 10);
    WritePeople(Data, people);
    TRecordTable t(Data, [] {});
    t.SetFilter(U("mull"));
    Settle(t);
    ASSERT_EQ(Rows(t), Expected(people, "mull"));
    const struct {
        const char *what;
        std::function<void(std::vector<Person> &)> change;
    } cases[] = {
        {"a record in the middle now matches", [](auto &p) { p[20000].name2 = "Mullah"; }},
        {"a match in the first chunk no longer does", [](auto &p) { p[5].name1 = "Meier"; }},
        {"a match appended", [](auto &p) { p.push_back({"Ann", "M\xFCller", 1, 1}); }},
        {"the first record removed", [](auto &p) { p.erase(p.begin()); }},
        {"the file cut to one chunk", [](auto &p) { p.resize(16384); }},
        {"the file emptied", [](auto &p) { p.clear(); }},
        {"records again", [](auto &p) { p = People(40000); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.change(people);
        WritePeople(Data, people);
        t.FileChanged();
        Settle(t);
        EXPECT_EQ(Rows(t), Expected(people, "mull"));
        EXPECT_EQ(t.RecordCount(), int64_t(people.size()));
    }
}

// The selection stays on its record: at the same place, or one up when a
// record before it was removed.
TEST_F(ListModel, TheSelectionFollowsItsRecord)
{
    const struct {
        const char *what;
        const char *filter;
        std::function<void(std::vector<Person> &)> change;
        int32_t selectedPos; // the record selected, then where it must be
        int32_t nowAt;
    } cases[] = {
        {"a record before it removed", "", [](auto &p) { p.erase(p.begin() + 2); }, 6, 5},
        {"a record after it removed", "", [](auto &p) { p.erase(p.begin() + 8); }, 6, 6},
        {"the record itself changed", "", [](auto &p) { p[6].name1 = "Other"; }, 6, 6},
        {"a record appended", "", [](auto &p) { p.push_back({"New", "Rec", 1, 1}); }, 6, 6},
        {"filtered, a record before it removed", "n", [](auto &p) { p.erase(p.begin()); }, 6, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Person> people = People(10);
        WritePeople(Data, people);
        TRecordTable t(Data, [] {});
        t.SetFilter(FromUtf8(c.filter));
        Settle(t);
        t.Select(t.RowOf(c.selectedPos));
        EXPECT_EQ(t.RecordAt(t.SelectedRow()), c.selectedPos);
        c.change(people);
        WritePeople(Data, people);
        t.FileChanged();
        Settle(t);
        EXPECT_EQ(t.RecordAt(t.SelectedRow()), c.nowAt);
    }
}

namespace {

// Names that sort apart only in the base form: marks, case, ß, and long
// base forms (ß twice in ten bytes) that agree in their first 11 bytes.
std::vector<Person> Sortable(int64_t n)
{
    const char *const names[] = {"M\xFCller", "muller", "Mueller", "Zorn", "\xC4rger", "arger", "Anna",
                                 "anna", "Stra\xDF" "e", "strasse", "\xDF\xDF" "aaaaaaab", "\xDF\xDF" "aaaaaaaa",
                                 "\xDF\xDF\xDF" "aaaaaab", "\xDE\xDF" "aaaaaaaa", "ssss" "aaaaaa", "", "b", "\x81",
                                 "Tab\t"};
    std::vector<Person> people;
    uint64_t x = 12345;
    for (int64_t i = 0; i < n; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        people.push_back({names[(x >> 33) % std::size(names)], names[(x >> 45) % std::size(names)],
                          uint8_t((x >> 20) % 7 * 37), uint8_t((x >> 27) % 3)});
    }
    return people;
}

std::vector<int32_t> ExpectedOrder(const std::vector<Person> &people, const std::vector<int32_t> &rows,
                                   TListOrder order)
{
    std::vector<int32_t> sorted = rows;
    const auto key = [&](int32_t p) -> std::string {
        const Person &r = people[size_t(p)];
        switch (order.column) {
        case TListColumn::Name1: return FoldedName(r.name1);
        case TListColumn::Name2: return FoldedName(r.name2);
        case TListColumn::Age: return std::string(1, char(r.age));
        case TListColumn::Gender: return r.female == 1 ? "f" : "m";
        case TListColumn::Position: break;
        }
        return {};
    };
    if (order.column == TListColumn::Position) {
        if (order.descending)
            std::reverse(sorted.begin(), sorted.end());
        return sorted;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [&](int32_t a, int32_t b) {
        return order.descending ? key(a) > key(b) : key(a) < key(b);
    });
    return sorted;
}

std::vector<int32_t> All(size_t n)
{
    std::vector<int32_t> all(n);
    for (size_t i = 0; i < n; ++i)
        all[i] = int32_t(i);
    return all;
}

} // namespace

TEST_F(ListModel, SortsByEveryColumnBothWaysWithTiesInFileOrder)
{
    const std::vector<Person> people = Sortable(2 * 16384 + 77);
    WritePeople(Data, people);
    TRecordTable t(Data, [] {});
    for (const char *filter : {"", "a"}) {
        t.SetFilter(FromUtf8(filter));
        Settle(t);
        const std::vector<int32_t> rows = *filter ? Expected(people, filter) : All(people.size());
        for (TListColumn column : {TListColumn::Name1, TListColumn::Name2, TListColumn::Age, TListColumn::Gender,
                                   TListColumn::Position}) {
            for (bool descending : {false, true}) {
                SCOPED_TRACE(std::string("filter '") + filter + "', column " + std::to_string(int(column)) +
                             (descending ? ", descending" : ""));
                t.SetOrder({column, descending});
                EXPECT_EQ(t.Order(), (TListOrder{column, descending}));
                const TListNews news = Settle(t);
                EXPECT_TRUE(news.reset);
                EXPECT_EQ(Rows(t), ExpectedOrder(people, rows, {column, descending}));
                const int64_t some = t.RowCount() / 3;
                EXPECT_EQ(t.RowOf(t.RecordAt(some)), some);
                EXPECT_EQ(ToUtf8(t.Cell(some, TListColumn::Name1)),
                          ToUtf8(WithControlPictures(FromAnsi(people[size_t(t.RecordAt(some))].name1))));
            }
        }
    }
}

// A sort goes on in the background while the file changes: the old order
// stays on show until the new one is made; a filter typed meanwhile
// replaces it.
TEST_F(ListModel, ASortFollowsTheFileAndAFilterTypedMeanwhile)
{
    std::vector<Person> people = Sortable(3 * 16384);
    WritePeople(Data, people);
    TRecordTable t(Data, [] {});
    const TListOrder byName{TListColumn::Name2, false};
    t.SetOrder(byName);
    Settle(t);
    ASSERT_EQ(Rows(t), ExpectedOrder(people, All(people.size()), byName));
    people.erase(people.begin() + 100);
    people[40000].name2 = "Aaron";
    people.push_back({"Zed", "Zzz", 1, 1});
    WritePeople(Data, people);
    t.FileChanged();
    Settle(t);
    EXPECT_EQ(Rows(t), ExpectedOrder(people, All(people.size()), byName));

    t.SetFilter(U("mu"));
    t.SetOrder({TListColumn::Age, true});
    t.SetFilter(U("a"));
    Settle(t);
    EXPECT_EQ(Rows(t), ExpectedOrder(people, Expected(people, "a"), {TListColumn::Age, true}));
    t.SetOrder({});
    Settle(t);
    EXPECT_EQ(Rows(t), Expected(people, "a"));
}
