// The CSV form of the records, both ways, and the command line's reading:
// tables of good and bad input, and every byte of a name round-tripping.
#include "CommandLine.h"
#include "Csv.h"
#include "FileSystemCalls.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// Already ends in CR LF, so a case adds its records straight behind it. The string constants and
// tables below are built from it at start-up in the order they stand here, so it has to stay above
// them.
const std::string Header = "first name,second name,age,gender\r\n";

// One record as FormatCsvLine writes it with its default separator, line end included. The length
// it returns decides where the string ends, as nothing here relies on a terminating zero.
std::string Line(const TPersonRecord &r)
{
    // The four spare bytes let a line slightly over MaxCsvLine still fit the array, so that the
    // check below can report it.
    char out[MaxCsvLine + 4];
    const size_t n = FormatCsvLine(out, r);
    EXPECT_LE(n, MaxCsvLine);
    return std::string(out, n);
}

// The records' raw memory, so that a comparison covers every byte of every record and not only the
// fields a case spells out. RecordBytes gives the other side of these comparisons.
std::string Bytes(const std::vector<TPersonRecord> &records)
{
    return std::string(reinterpret_cast<const char *>(records.data()), records.size() * sizeof(TPersonRecord));
}

// Lines with much after them are read by a quicker way than the last
// lines of a CSV; every case runs both ways.
const std::string Padding = "Nachher,Ganz am En,99,female\r\nNachher,Ganz am En,99,female\r\n";

// Every field quoted, every character three bytes, a mark before the names
// (a name that starts with the euro sign has one): MaxCsvRecordLine with its
// CR LF.
const std::string Euros = "\"'" + [] {
    // Ten characters of three bytes are 30; with the apostrophe and both quotation marks a name's
    // field comes to 33 bytes.
    std::string e;
    for (int i = 0; i < 10; ++i)
        e += "\xE2\x82\xAC";
    return e;
}() + "\"";
// 33 + 1 + 33 + 1 + 5 + 1 + 8 = 82 bytes, and 84 with CR LF, the length the refusal messages in
// BadCases name. Writing the age as "0255" makes it 85, which is one of the bad cases.
const std::string Longest = Euros + "," + Euros + ",\"255\",\"female\"";

// A CSV that must be accepted and exactly the records it must give, in their order. GoodInput
// parses it whole; ReadInBlocksCutAnywhere feeds it to the reader in pieces.
struct Good {
    const char *name;
    std::string csv;
    // Names are spelled as the bytes a record keeps, one per character, so an ü is \xFC here even
    // where the CSV has \xC3\xBC. The last value is 1 for female and 0 for male.
    std::vector<Person> people;
    // The separator the lines after it take; none when it ends with blank
    // lines, which no record may follow.
    char padding = ',';
};

// Both callers check c.padding first: for a case that holds '\0' there, this would put zero bytes
// between the fields.
std::string PaddingFor(const Good &c)
{
    std::string padding = Padding;
    // Replacing every comma is enough because Padding quotes nothing and has commas only between
    // its fields.
    std::replace(padding.begin(), padding.end(), ',', c.padding);
    return padding;
}

// Names a spreadsheet would not keep as text, as the export writes them
// and as a spreadsheet that took the marks off writes them back.
const std::string Marked = Header + "\"'=1+2\",\"'+1\",1,male\r\n"
                                    "\"'-2+3\",\"'@SUM(1)\",2,female\r\n"
                                    "\"'=A1&\"\"x\"\"\",\"'0815\",3,male\r\n"
                                    "\"'1-2\",\"'3.4\",4,female\r\n"
                                    "\"'true\",\"''quote\",5,male\r\n"
                                    "\"'-Anna\",M\xC3\xBCller,6,female\r\n"
                                    "a\xE2\x90\x89" "b,\"'=ROW()\",7,male\r\n";
// Has to give the same people as Marked, now with line feeds alone and without the marks. The
// 'quote here is ''quote less one apostrophe, and the one that is left belongs to the name.
// Literals such as "\x89" "b" are split because a hex escape would otherwise take the b as another
// digit.
const std::string WrittenBack = "\"first name\",\"second name\",age,gender\n"
                                "=1+2,+1,1,male\n"
                                "-2+3,@SUM(1),2,female\n"
                                "\"=A1&\"\"x\"\"\",0815,3,male\n"
                                "1-2,3.4,4,female\n"
                                "true,'quote,5,male\n"
                                "-Anna,M\xC3\xBCller,6,female\n"
                                "a\xE2\x90\x89" "b,=ROW(),7,male\n";
// What both forms must read as: the marks gone, Müller with the single byte \xFC, and the
// three-byte picture \xE2\x90\x89 turned back into a tab.
const std::vector<Person> MarkedPeople = {
    {"=1+2", "+1", 1, 0}, {"-2+3", "@SUM(1)", 2, 1},    {"=A1&\"x\"", "0815", 3, 0},       {"1-2", "3.4", 4, 1},
    {"true", "'quote", 5, 0}, {"-Anna", "M\xFCller", 6, 1}, {"a\tb", "=ROW()", 7, 0}};

// In "Windows-1252 found late" the first \xC3\xBC could be a UTF-8 ü, but the bare \xFC a line
// later can not. The whole CSV then counts as Windows-1252, so the first name keeps both bytes as
// two characters. In the apostrophe case '7 loses its mark because a 7 would need one, while 'Neil
// keeps its apostrophe because Neil would not.
const Good GoodCases[] = {
    {"header only", Header, {}},
    {"header without a line end", "first name,second name,age,gender", {}},
    {"CR LF", Header + "Anna,Berg,34,female\r\nBo,Dahl,0,male\r\n",
     {{"Anna", "Berg", 34, 1}, {"Bo", "Dahl", 0, 0}}},
    {"LF alone", "first name,second name,age,gender\nAnna,Berg,34,female\nBo,,255,male\n",
     {{"Anna", "Berg", 34, 1}, {"Bo", "", 255, 0}}},
    {"no line end at the end", Header + "Anna,Berg,34,female", {{"Anna", "Berg", 34, 1}}},
    {"byte order mark", "\xEF\xBB\xBF" + Header + "Anna,Berg,34,female\r\n", {{"Anna", "Berg", 34, 1}}},
    {"quoted header and fields", "\"first name\",\"second name\",\"age\",\"gender\"\r\n\"Anna\",\"\",\"7\",\"male\"\r\n",
     {{"Anna", "", 7, 0}}},
    {"embedded comma", Header + "\"Berg, A\",x,1,male\r\n", {{"Berg, A", "x", 1, 0}}},
    {"embedded quotes", Header + "\"Say \"\"hi\"\"\",\"\"\"\",1,male\r\n", {{"Say \"hi\"", "\"", 1, 0}}},
    {"embedded line breaks", Header + "\"a\r\nb\",\"c\nd\",1,female\r\n", {{"a\r\nb", "c\nd", 1, 1}}},
    {"umlauts and the euro sign", Header + "M\xC3\xBCller,Stra\xC3\x9F" "e,40,male\r\n\xE2\x82\xAC,\xC3\xBF,1,male\r\n",
     {{"M\xFCller", "Stra\xDF" "e", 40, 0}, {"\x80", "\xFF", 1, 0}}},
    {"pictures back to bytes", Header + "\xE2\x90\x89\xE2\x90\x80,\xE2\x96\xA1\xE2\x96\xA5\xE2\x90\xA1,1,male\r\n",
     {{std::string("\t\0", 2), "\x81\x9D\x7F", 1, 0}}},
    {"ten characters", Header + "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4,abcdefghij,1,male\r\n",
     {{"\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4\xE4", "abcdefghij", 1, 0}}},
    {"leading zeros", Header + "a,b,007,male\r\n", {{"a", "b", 7, 0}}},
    {"the longest line a record can take", Header + Longest + "\r\n",
     {{std::string(10, '\x80'), std::string(10, '\x80'), 255, 1}}},
    {"marked names", Marked, MarkedPeople},
    {"names a spreadsheet wrote back without their marks", WrittenBack, MarkedPeople},
    {"an apostrophe before what needs no mark is the name's", Header + "'Neil,'',1,male\r\n'7,',2,male\r\n",
     {{"'Neil", "'", 1, 0}, {"7", "'", 2, 0}}},
    {"a mark before ten characters", Header + "\"'=123456789\",'0123456789,1,male\r\n",
     {{"=123456789", "0123456789", 1, 0}}},
    {"semicolons", "first name;second name;age;gender\r\nBerg, A;\"x;y\";3;male\r\n",
     {{"Berg, A", "x;y", 3, 0}}, ';'},
    {"tabs", "first name\tsecond name\tage\tgender\nAnna\tB,e;r\t3\tfemale\n", {{"Anna", "B,e;r", 3, 1}}, '\t'},
    {"quoted header with semicolons", "\"first name\";\"second name\";\"age\";\"gender\"\r\n\"a\";b;1;male\r\n",
     {{"a", "b", 1, 0}}, ';'},
    {"Windows-1252", Header + "M\xFCller,\x80\xC4\x81,1,male\r\nG\xFCnther,\"\xE4\xF6\xFC\xDF\xE4\xF6\xFC\xDF\xE4\xF6\",2,female\n",
     {{"M\xFCller", "\x80\xC4\x81", 1, 0}, {"G\xFCnther", "\xE4\xF6\xFC\xDF\xE4\xF6\xFC\xDF\xE4\xF6", 2, 1}}},
    {"Windows-1252 found late", Header + "M\xC3\xBCller,a,1,male\r\nM\xFCller,b,2,male\r\n",
     {{"M\xC3\xBCller", "a", 1, 0}, {"M\xFCller", "b", 2, 0}}},
    {"German Excel: semicolons, Windows-1252, CR LF",
     "first name;second name;age;gender\r\nJ\xFCrgen;\"'=1+2\";40;male\r\n\xC4nne;Stra\xDF" "e;41;female\r\n",
     {{"J\xFCrgen", "=1+2", 40, 0}, {"\xC4nne", "Stra\xDF" "e", 41, 1}}, ';'},
    {"blank lines at the end", Header + "a,b,1,male\r\n\r\n\n\r\n", {{"a", "b", 1, 0}}, '\0'},
    {"empty rows at the end", "first name;second name;age;gender\na;b;1;male\n;;;\n;;\n\"\";;;\n", {{"a", "b", 1, 0}},
     '\0'},
    {"one blank line without a line end", Header + "a,b,1,male\r\n,,,", {{"a", "b", 1, 0}}},
};

TEST(Csv, GoodInput)
{
    // Each case is parsed as it stands and, where possible, once more with two further lines
    // behind it.
    for (const Good &c : GoodCases)
        for (bool padded : {false, true}) {
            // Without a final line feed the padding would run on from the case's last line, and
            // after blank lines a further record is an error. Calling back() needs a csv that is
            // not empty, which holds as every good case has a header.
            if (padded && (c.csv.back() != '\n' || !c.padding))
                continue;
            std::vector<TPersonRecord> records;
            std::vector<Person> people = c.people;
            // Two copies, one for each line of the padding.
            if (padded)
                people.insert(people.end(), 2, {"Nachher", "Ganz am En", 99, 1});
            EXPECT_NO_THROW(ParseCsv(padded ? c.csv + PaddingFor(c) : c.csv, records)) << c.name;
            EXPECT_EQ(Bytes(records), RecordBytes(people)) << c.name << (padded ? ", padded" : "");
        }
}

// A CSV that must be refused, with the place and a part of the German message that the error has
// to carry.
struct Bad {
    std::string csv;
    int64_t line;
    // Counts from 1; 0 means the error concerns the line as a whole, and the message then names no
    // field.
    int field;
    const char *why;
};

// Blank rows are allowed only at the end, so a record after one makes the blank row the error: an
// empty line has 1 field instead of 4, and ",,," has 4 but no age, hence field 3. Eleven \xFC
// bytes are refused as too long, not as bad UTF-8, because without a byte order mark they are read
// as Windows-1252.
const Bad BadCases[] = {
    {"", 1, 0, "Die erste Zeile muss"},
    {"name,second name,age,gender\r\n", 1, 0, "Die erste Zeile muss"},
    {"first name,second name,age\r\n", 1, 0, "Die erste Zeile muss"},
    {Header + "a,b,1\r\n", 2, 0, "4 Felder erwartet, 3 gefunden"},
    {Header + "a,b,1,male,x\r\n", 2, 0, "4 Felder erwartet, 5 gefunden"},
    {Header + "a,b,1,male\r\n\r\nc,d,2,male\r\n", 3, 0, "4 Felder erwartet, 1 gefunden"},
    {Header + "a,b,1,male\r\n,,,\r\n\r\nc,d,2,male\r\n", 3, 3, "kein Alter von 0 bis 255"},
    {"first name;second name;age;gender\r\na,b,1,male\r\n", 2, 0, "4 Felder erwartet, 1 gefunden"},
    {"first name;second name,age;gender\r\n", 1, 0, "Die erste Zeile muss"},
    {"first name|second name|age|gender\r\n", 1, 0, "Die erste Zeile muss"},
    {"first name;second name;age;gender\r\n\"a\"x;b;1;male\r\n", 2, 1, "folgt weder das Trennzeichen"},
    {Header + "\"'abcdefghij\",b,1,male\r\n", 2, 1, "mehr als 10 Zeichen"},
    {Header + "'=bcdefghijk,b,1,male\r\n", 2, 1, "mehr als 10 Zeichen"},
    {Header + "\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC\xFC,b,1,male\r\n", 2, 1, "mehr als 10 Zeichen"},
    {Header + "a,b,1,male\r\n\"a\nb\",c,1,male\r\nx,y,z,male\r\n", 5, 3, "kein Alter von 0 bis 255"},
    {Header + "a,b,256,male\r\n", 2, 3, "kein Alter von 0 bis 255"},
    {Header + "a,b,-1,male\r\n", 2, 3, "kein Alter"},
    {Header + "a,b,,male\r\n", 2, 3, "kein Alter"},
    {Header + "a,b, 1,male\r\n", 2, 3, "kein Alter"},
    {Header + "a,b,1,Male\r\n", 2, 4, "weder „male“ noch „female“"},
    {Header + "a,b,1,f\r\n", 2, 4, "weder"},
    {Header + "abcdefghijk,b,1,male\r\n", 2, 1, "mehr als 10 Zeichen"},
    // A byte order mark says UTF-8, whatever follows.
    {"\xEF\xBB\xBF" + Header + "a,\xE4,1,male\r\n", 2, 2, "kein gültiges UTF-8"},
    {"\xEF\xBB\xBF" + Header + "a,\xC0\x80,1,male\r\n", 2, 2, "kein gültiges UTF-8"},
    {"\xEF\xBB\xBF" + Header + "a,\xED\xA0\x80,1,male\r\n", 2, 2, "kein gültiges UTF-8"},
    {Header + "\xE4\xB8\xAD,b,1,male\r\n", 2, 1, "Das Zeichen U+4E2D gibt es in Windows-1252 nicht"},
    {Header + "\xC2\x80,b,1,male\r\n", 2, 1, "Das Zeichen U+0080"},
    {Header + "\"a,b,1,male\r\n", 2, 1, "Das Anführungszeichen wird nicht geschlossen"},
    {Header + "\"a\"x,b,1,male\r\n", 2, 1, "Nach dem schließenden Anführungszeichen"},
    {Header + "a\"b,b,1,male\r\n", 2, 1, "ein Anführungszeichen in einem Feld"},
    {Header + "a,b\rc,1,male\r\n", 2, 2, "ein Wagenrücklauf ohne Zeilenvorschub"},
    // A line longer than any record's is refused where it passes that
    // length, whatever follows: a quotation mark never closed, or a name
    // gone on and on.
    {Header + "a,b,1,male\r\n\"" + std::string(100000, 'x') + "\",b,1,male\r\n", 3, 0,
     "länger als die längste gültige Zeile (84 Bytes)"},
    {Header + "\"a\n\n" + std::string(100, '\n'), 2, 0, "länger als die längste gültige Zeile"},
    {Header + Euros + "," + Euros + ",\"0255\",\"female\"\r\n", 2, 0, "länger als die längste gültige Zeile"},
    {Header + std::string(85, ','), 2, 0, "länger als die längste gültige Zeile"},
    {std::string(100, 'x') + "\r\n", 1, 0, "Die erste Zeile muss"},
};

TEST(Csv, BadInputNamesLineFieldAndWhy)
{
    // The cases with semicolons get the comma padding too. It makes no difference, as the error to
    // be named lies before it.
    for (const Bad &c : BadCases)
    for (const std::string &csv : {c.csv, c.csv + Padding}) {
        // One record is there beforehand, so the count at the end catches both a failed parse that
        // adds records and one that empties the vector.
        std::vector<TPersonRecord> records(1, EmptyRecord());
        try {
            ParseCsv(csv, records);
            // Without this a CSV that is wrongly accepted would pass, as the checks in the handler
            // would not run.
            ADD_FAILURE() << "accepted: " << c.csv;
        } catch (const ECsvError &e) {
            EXPECT_EQ(e.Line(), c.line) << e.what();
            EXPECT_EQ(e.Field(), c.field) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            // The message has to begin with the place, for example "Zeile 2, Feld 3". The rfind
            // from position 0 can match only at the very start. A longer number such as 20 would
            // also begin with "Zeile 2", but the check of Line() above rules that out.
            const std::string where = "Zeile " + std::to_string(c.line) +
                                      (c.field ? ", Feld " + std::to_string(c.field) : std::string()) ;
            EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
        }
        EXPECT_EQ(records.size(), 1u) << "records were handed out: " << c.csv;
    }
}

// The reader fed `csv` in pieces cut at `cuts` (rising); throws as it does.
std::vector<TPersonRecord> ReadInPieces(std::string_view csv, const std::vector<size_t> &cuts,
                                        TCsvEncoding encoding = TCsvEncoding::Guess)
{
    // A new reader for each call, because it carries its place, its counts and any unfinished line
    // from one piece to the next.
    TCsvReader reader(TCsvReader::AtTheStart, encoding);
    std::vector<TPersonRecord> read;
    size_t at = 0;
    // One round more than there are cuts: a cut at 3 in 10 bytes gives pieces of 3 and 7. A cut at
    // 0 gives an empty first piece, and one at the full size an empty last piece, which must work
    // as well.
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : csv.size();
        // A piece is copied in whole and is not split to fit the room, so this helper suits only
        // short texts.
        EXPECT_GE(reader.RoomSize(), to - at);
        std::memcpy(reader.Room(), csv.data() + at, to - at);
        // The bytes must be in the room before Read is told how many there are. The flag is true
        // for the last piece alone, which is how the reader learns that a line without a line end
        // is complete. The records are copied out during the call, so the pointer is not used
        // after it.
        reader.Read(to - at, i == cuts.size(), [&read](const TPersonRecord *r, size_t n) {
            read.insert(read.end(), r, r + n);
        });
        at = to;
    }
    // Only reached when nothing was thrown. The records counted must be those handed out, and the
    // bytes all of the input, with the header and line ends.
    EXPECT_EQ(reader.Records(), int64_t(read.size()));
    EXPECT_EQ(reader.Bytes(), int64_t(csv.size()));
    return read;
}

// As an import reads it: the whole CSV again as Windows-1252 when it is no
// UTF-8.
std::vector<TPersonRecord> ReadAsAnImport(std::string_view csv, const std::vector<size_t> &cuts)
{
    try {
        // The records read before a throw are lost with the vector inside the call, so the second
        // reading starts with none and does not mix names from two encodings.
        return ReadInPieces(csv, cuts);
    } catch (const ECsvNotUtf8 &) {
        return ReadInPieces(csv, cuts, TCsvEncoding::Windows1252);
    }
}

// Every case of both tables, with its bytes cut into two blocks at every
// place (inside a quoted field, between a doubled quotation mark's two,
// between CR and LF, inside a character, inside the byte order mark) and
// handed over one byte at a time: the same records, or the same error.
TEST(Csv, ReadInBlocksCutAnywhere)
{
    // For a size of 3 this gives {0}, {1}, {2}, {3} and then {1, 2}: every cut into two, with an
    // empty piece at either end, and last the text byte by byte.
    const auto cutsOf = [](size_t size) {
        std::vector<std::vector<size_t>> all;
        for (size_t k = 0; k <= size; ++k)
            all.push_back({k});
        std::vector<size_t> each;
        for (size_t k = 1; k < size; ++k)
            each.push_back(k);
        all.push_back(each);
        return all;
    };
    for (const Good &c : GoodCases) {
        // Padded wherever the case allows it, so most cuts also fall before or within lines that
        // follow the case's own. GoodInput tries both forms; here one is enough.
        const std::string csv = c.csv.back() == '\n' && c.padding ? c.csv + PaddingFor(c) : c.csv;
        std::vector<Person> people = c.people;
        // A different size means that the padding was added and its two people are expected.
        if (csv.size() != c.csv.size())
            people.insert(people.end(), 2, {"Nachher", "Ganz am En", 99, 1});
        for (const std::vector<size_t> &cuts : cutsOf(csv.size())) {
            std::vector<TPersonRecord> read;
            // Caught here so that the failure tells the case and the cut, and the other cuts are
            // still tried.
            try {
                read = ReadAsAnImport(csv, cuts);
            } catch (const ECsvError &e) {
                ADD_FAILURE() << c.name << ", cut at " << cuts[0] << ": " << e.what();
            }
            EXPECT_EQ(Bytes(read), RecordBytes(people)) << c.name << ", cut at " << cuts[0];
        }
    }
    for (const Bad &c : BadCases) {
        // Every cut reads the whole text again, so the case with 100,000 letters would mean some
        // ten billion bytes. It is the only one over this limit.
        if (c.csv.size() > 1000)
            continue; // the long one below
        // No padding here, so an error near the end must also be found when the input stops right
        // behind it.
        for (const std::vector<size_t> &cuts : cutsOf(c.csv.size())) {
            try {
                ReadAsAnImport(c.csv, cuts);
                ADD_FAILURE() << "accepted: " << c.csv << ", cut at " << cuts[0];
            } catch (const ECsvError &e) {
                EXPECT_EQ(std::make_pair(e.Line(), e.Field()), std::make_pair(c.line, c.field))
                    << e.what() << ", cut at " << cuts[0];
                EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
            }
        }
    }
}

// Blocks as an import reads them, each as full as the room allows: lines
// across every block boundary, and the count of every line.
TEST(Csv, ReadInFullBlocks)
{
    // The text runs a good 1000 bytes past three blocks, so it takes several full reads and ends
    // with a partly filled one.
    std::string csv = Header;
    std::vector<Person> people;
    for (int i = 0; csv.size() < 3 * TCsvReader::Block + 1000; ++i) {
        // Every seventh second name has a comma and a quotation mark and so goes out quoted. Its
        // line feed is written as a picture and must come back as the byte. The varying lengths of
        // numbers and names move the block boundaries to different places within a line.
        Person p{"N" + std::to_string(i % 1000), i % 7 ? "Berg" : "B\"e, r\ng", uint8_t(i % 256), uint8_t(i % 2)};
        people.push_back(p);
        csv += Line(MakeRecord(p));
    }
    TCsvReader reader;
    std::vector<TPersonRecord> read;
    size_t at = 0;
    // The last Read is the one where `at` has reached the end, and the flag must be true for that
    // one only. The room is asked for anew each time rather than taken to be a whole block.
    do {
        const size_t n = std::min(reader.RoomSize(), csv.size() - at);
        std::memcpy(reader.Room(), csv.data() + at, n);
        at += n;
        reader.Read(n, at == csv.size(), [&read](const TPersonRecord *r, size_t k) {
            // Code that takes the records may count on no call bringing more than Batch of them.
            EXPECT_LE(k, TCsvReader::Batch);
            read.insert(read.end(), r, r + k);
        });
    } while (at < csv.size());
    EXPECT_EQ(Bytes(read), RecordBytes(people));
}

TEST(Csv, WritesAsTheWindowShows)
{
    EXPECT_EQ(Line(MakeRecord({"Anna", "Berg", 34, 1})), "Anna,Berg,34,female\r\n");
    EXPECT_EQ(Line(MakeRecord({"Bo", "", 0, 0})), "Bo,,0,male\r\n");
    // Anything but 1 is shown as male.
    EXPECT_EQ(Line(MakeRecord({"Bo", "x", 255, 2})), "Bo,x,255,male\r\n");
    // A comma or a quotation mark in a name puts the field in quotes, and each quotation mark
    // inside is doubled.
    EXPECT_EQ(Line(MakeRecord({"Berg, A", "Say \"hi\"", 5, 0})), "\"Berg, A\",\"Say \"\"hi\"\"\",5,male\r\n");
    // Tab and line feed go out as the pictures U+2409 and U+240A, so a name can not break its line
    // and these fields need no quotes.
    EXPECT_EQ(Line(MakeRecord({"M\xFC\x80", "a\tb\n", 5, 0})),
              "M\xC3\xBC\xE2\x82\xAC,a\xE2\x90\x89" "b\xE2\x90\x8A,5,male\r\n");
    // The five bytes to which Windows-1252 gives no character go out as five different squares,
    // U+25A1 to U+25A5, and \x7F as U+2421. Each needs its own sign, or reading could not tell the
    // bytes apart.
    EXPECT_EQ(Line(MakeRecord({"\x81\x8D\x8F\x90\x9D", "\x7F", 5, 0})),
              "\xE2\x96\xA1\xE2\x96\xA2\xE2\x96\xA3\xE2\x96\xA4\xE2\x96\xA5,\xE2\x90\xA1,5,male\r\n");
}

// What a spreadsheet would take as a formula, a number, a date or a truth
// value goes out marked; the ages stay numbers.
TEST(Csv, MarksWhatASpreadsheetWouldNotKeepAsText)
{
    // Each name with the field it must become. A marked field is quoted even when nothing in it
    // needs quotes. A name that starts with an apostrophe gets a second one, so that taking one
    // off on reading gives the name back. Words count only as a whole: true is marked and trueish
    // is not.
    const std::pair<std::string, std::string> cases[] = {
        {"=1+2", "\"'=1+2\""},
        {"+1", "\"'+1\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(1)", "\"'@SUM(1)\""},
        {"=A1&\"x\"", "\"'=A1&\"\"x\"\"\""},
        {"0815", "\"'0815\""},
        {"1-2", "\"'1-2\""},
        {"3.4", "\"'3.4\""},
        {"true", "\"'true\""},
        {"FALSE", "\"'FALSE\""},
        {"Wahr", "\"'Wahr\""},
        {"falsch", "\"'falsch\""},
        {"'quote", "\"''quote\""},
        {"'", "\"''\""},
        {"-Anna", "\"'-Anna\""},
        {".5", "\"'.5\""},
        {",5", "\"',5\""},
        {"(1)", "\"'(1)\""},
        {"$5", "\"'$5\""},
        {"\x80" "5", "\"'\xE2\x82\xAC" "5\""},
        {"=123456789", "\"'=123456789\""},
        {"Jan-1", "\"'Jan-1\""},
        {"Mar 2020", "\"'Mar 2020\""},
        {"N19", "\"'N19\""},
        {"#N/A", "\"'#N/A\""},
        // As the window shows them: no spreadsheet's formula or number.
        {"M\xFCller", "M\xC3\xBCller"},
        {"\tTab", "\xE2\x90\x89Tab"},
        {"\rCR", "\xE2\x90\x8D" "CR"},
        {"Tab\tin", "Tab\xE2\x90\x89in"},
        {"O'Neil", "O'Neil"},
        {"Anna=A", "Anna=A"},
        {"Anna-Lena", "Anna-Lena"},
        {"inf", "inf"},
        {"trueish", "trueish"},
        {"Theo", "Theo"},
        {"", ""},
    };
    std::string csv = Header;
    std::vector<Person> people;
    for (const auto &[name, field] : cases) {
        const Person p{name, "x", 42, 1};
        // The age 42 stays bare in every line, as only names are marked.
        EXPECT_EQ(Line(MakeRecord(p)), field + ",x,42,female\r\n") << name;
        csv += Line(MakeRecord(p));
        people.push_back(p);
    }
    std::vector<TPersonRecord> back;
    // The same lines read back together: the marks must be gone and every name as it was. It stops
    // here on an error, since there would be nothing to compare.
    ASSERT_NO_THROW(ParseCsv(csv, back));
    EXPECT_EQ(Bytes(back), RecordBytes(people));
}

TEST(Csv, WritesOtherSeparators)
{
    // Just MaxCsvLine bytes, as the function writes no more than that and the returned length ends
    // the string.
    char out[MaxCsvLine];
    const TPersonRecord r = MakeRecord({"Berg, A", "x;y", 7, 1});
    // Quotes depend on the separator in use: with semicolons "Berg, A" goes bare and "x;y" is
    // quoted, and with tabs both go bare.
    EXPECT_EQ(std::string(out, FormatCsvLine(out, r, ';')), "Berg, A;\"x;y\";7;female\r\n");
    EXPECT_EQ(std::string(out, FormatCsvLine(out, r, '\t')), "Berg, A\tx;y\t7\tfemale\r\n");
    EXPECT_EQ(CsvHeaderWith(';'), "first name;second name;age;gender\r\n");
}

TEST(Csv, EveryByteRoundTrips)
{
    // Every byte, in every place of a name, in both names, beside commas
    // and quotes; every age; both genders; with each separator.
    std::vector<TPersonRecord> out;
    // The length takes the values 1 and 10, so each byte fills a whole name of the greatest length
    // as well as standing alone.
    for (int b = 0; b < 256; ++b)
        for (int len = 1; len <= MaxNameLength; len += 9) {
            // The second name is five bytes long, with the byte between commas and quotation
            // marks, so its field needs quotes and doubling whatever the byte is.
            const std::string name1 = std::string(size_t(len), char(b)), name2 = "\"," + std::string(1, char(b)) + ",\"";
            out.push_back(MakeRecord({name1, name2, uint8_t(b), uint8_t(b % 2)}));
            out.push_back(MakeRecord({std::string(1, char(255 - b)) + char(b), "", uint8_t(255 - b), 1}));
            // Names with one or two apostrophes of their own in front, where reading must tell a
            // mark from a part of the name. For the byte '=' the first name is '=, which looks
            // just like a marked = if it goes out unmarked.
            out.push_back(MakeRecord({"'" + std::string(1, char(b)), std::string(1, char(b)) + "';", 1, 1}));
            out.push_back(MakeRecord({"''" + std::string(1, char(b)), "=" + std::string(1, char(b)), 1, 1}));
        }
    for (char separator : {',', ';', '\t'}) {
        // The reader takes the separator from the header, so the header has to be written with the
        // same one as the lines.
        std::string csv = CsvHeaderWith(separator);
        for (const TPersonRecord &r : out) {
            char line[MaxCsvLine];
            csv.append(line, FormatCsvLine(line, r, separator));
        }
        std::vector<TPersonRecord> back;
        ASSERT_NO_THROW(ParseCsv(csv, back)) << int(separator);
        EXPECT_EQ(Bytes(back), Bytes(out)) << int(separator);
    }
}

// The arguments and what they must be read as. For Wrong the expected dataName is not compared,
// but csvName is in every case.
struct Args {
    std::vector<std::string> args;
    TCommandLine::TVerb verb;
    std::string dataName, csvName;
};

TEST(CommandLine, ReadsTheArguments)
{
    // Without a name the list is dings.dat. After "--" even "--help" is a name. "-" is accepted as
    // the CSV of an export but not as the list. Help and version win over a wrong argument, and a
    // list named beside --help is dropped.
    const Args cases[] = {
        {{}, TCommandLine::Window, "dings.dat", ""},
        {{"list.dat"}, TCommandLine::Window, "list.dat", ""},
        {{"--", "-odd.dat"}, TCommandLine::Window, "-odd.dat", ""},
        {{"--export", "out.csv"}, TCommandLine::Export, "dings.dat", "out.csv"},
        {{"--export", "-", "l.dat"}, TCommandLine::Export, "l.dat", "-"},
        {{"l.dat", "--import", "in.csv"}, TCommandLine::Import, "l.dat", "in.csv"},
        {{"x", "--help"}, TCommandLine::Help, "dings.dat", ""},
        {{"--bogus", "--version"}, TCommandLine::Version, "dings.dat", ""},
        {{"--bogus"}, TCommandLine::Wrong, "dings.dat", ""},
        {{"-"}, TCommandLine::Wrong, "dings.dat", ""},
        {{"a.dat", "b.dat"}, TCommandLine::Wrong, "a.dat", ""},
        {{"--export"}, TCommandLine::Wrong, "dings.dat", ""},
        {{"--export", "a.csv", "--import", "b.csv"}, TCommandLine::Wrong, "dings.dat", "a.csv"},
        {{"--", "--help"}, TCommandLine::Window, "--help", ""},
    };
    for (const Args &c : cases) {
        const TCommandLine line = ReadCommandLine(c.args);
        std::string joined;
        for (const std::string &a : c.args)
            joined += a + " ";
        EXPECT_EQ(line.verb, c.verb) << joined;
        // A wrong command line has to explain itself in `wrong`; what it leaves as the list's name
        // does not matter.
        if (c.verb != TCommandLine::Wrong)
            EXPECT_EQ(line.dataName, c.dataName) << joined;
        else
            EXPECT_FALSE(line.wrong.empty()) << joined;
        EXPECT_EQ(line.csvName, c.csvName) << joined;
    }
    // The options may stand before the verb or behind the CSV's name. Without them an export has
    // commas and no byte order mark.
    const TCommandLine excel = ReadCommandLine({"--excel", "--export", "o.csv", "--semicolon"});
    EXPECT_EQ(excel.verb, TCommandLine::Export);
    EXPECT_TRUE(excel.byteOrderMark);
    EXPECT_EQ(excel.separator, ';');
    const TCommandLine plain = ReadCommandLine({"--export", "o.csv"});
    EXPECT_FALSE(plain.byteOrderMark);
    EXPECT_EQ(plain.separator, ',');
    // Both options concern writing only, so they are refused with an import and also when there is
    // no verb.
    EXPECT_EQ(ReadCommandLine({"--import", "i.csv", "--excel"}).verb, TCommandLine::Wrong);
    EXPECT_EQ(ReadCommandLine({"--semicolon"}).verb, TCommandLine::Wrong);
}

// Large CSVs, checked in parts at once: where every part's start is a line's
// start, where the starts fall inside quoted names with line breaks, and
// with a bad line in the last part, named as a reading from the start
// names it.
TEST(CommandLine, ImportOfALargeCsvCheckedInParts)
{
    std::string plain = Header, broken = Header;
    std::vector<Person> plainPeople, brokenPeople;
    // In this text every line feed ends a record, so a part can start behind any of them.
    for (int i = 0; plain.size() < 12 * TCsvReader::Block; ++i) {
        const Person p{"N" + std::to_string(i % 100000), "Berg", uint8_t(i % 256), uint8_t(i % 2)};
        plain += Line(MakeRecord(p));
        plainPeople.push_back(p);
    }
    for (int i = 0; broken.size() < 12 * TCsvReader::Block; ++i) {
        const Person p{"a\nb\nc", "\n\nd\n" + std::to_string(i % 1000), uint8_t(i % 256), uint8_t(i % 2)};
        // Put together by hand because Line would write the line breaks as pictures. Each record
        // has two line feeds in the first name, three in the second and one at its end, so five of
        // six are no record's end, and a part that starts behind one of these starts inside a
        // name.
        broken += "\"a\nb\nc\",\"\n\nd\n" + std::to_string(i % 1000) + "\"," + std::to_string(i % 256) +
                  (i % 2 ? ",female\r\n" : ",male\r\n");
        brokenPeople.push_back(p);
    }
    std::string bad = plain;
    // Looks backwards from 1000 bytes before the end and steps over the CR LF, so the bad line
    // goes in whole between two others and close to the end.
    const size_t at = bad.rfind("\r\n", bad.size() - 1000) + 2;
    const int64_t badLine = std::count(bad.begin(), bad.begin() + int64_t(at), '\n') + 1;
    bad.insert(at, "x,y,z,male\r\n");
    struct Case {
        const char *what;
        const std::string &csv;
        // Null means that the import has to fail.
        const std::vector<Person> *people;
    };
    for (const Case &c : {Case{"plain lines", plain, &plainPeople}, Case{"quoted line breaks", broken, &brokenPeople},
                          Case{"a bad line in the last part", bad, nullptr}}) {
        // A new directory for each case: the last one expects that no dings.dat exists, and the
        // cases before it have made one.
        TempWorkDir dir;
        WriteAll("in.csv", c.csv);
        TCommandLine line;
        line.verb = TCommandLine::Import;
        line.csvName = "in.csv";
        std::string message;
        const int status = RunVerb(line, message);
        if (c.people) {
            EXPECT_EQ(std::make_pair(status, message), std::make_pair(0, std::string())) << c.what;
            // Compared inside EXPECT_TRUE, so that a failure does not print both files in full.
            EXPECT_TRUE(ReadAll("dings.dat") == RecordBytes(*c.people)) << c.what;
        } else {
            EXPECT_EQ(status, 1) << c.what;
            EXPECT_EQ(message, "in.csv, Zeile " + std::to_string(badLine) +
                                   ", Feld 3 (age): kein Alter von 0 bis 255; nichts wurde importiert. " +
                                   CsvRemedy + ".\n");
            // A failed import must not leave a new list behind, not even an empty one.
            EXPECT_NE(access("dings.dat", F_OK), 0) << c.what;
        }
    }
}

// What spreadsheets write, large enough to be checked in parts: German
// Excel's semicolons and Windows-1252 (the one byte that is no UTF-8 in the
// last part), and blank rows at the end. Said once how it was read.
TEST(CommandLine, ImportOfWhatSpreadsheetsWrite)
{
    std::string excel = "first name;second name;age;gender\r\n";
    std::vector<Person> people;
    for (int i = 0; excel.size() < 12 * TCsvReader::Block; ++i) {
        // True only for the last few lines, those that start within 100 bytes of the size aimed
        // at.
        const bool last = excel.size() + 100 >= 12 * TCsvReader::Block;
        // In UTF-8 \xDF would have to be followed by a continuation byte, and the semicolon is
        // none. All before it is plain ASCII, so the encoding shows only at the end, when earlier
        // parts may have passed as UTF-8. The comma in "Be, rg" needs no quotes, as the separator
        // is a semicolon.
        const Person p{"N" + std::to_string(i % 100000), last ? "Wei, \xDF" : "Be, rg", uint8_t(i % 256), uint8_t(i % 2)};
        excel += p.name1 + ";" + p.name2 + ";" + std::to_string(p.age) + (p.female ? ";female\r\n" : ";male\r\n");
        people.push_back(p);
    }
    std::string utf8 = Header;
    for (int i = 0; utf8.size() < 12 * TCsvReader::Block; ++i)
        utf8 += "M\xC3\xBCller,\"'=1+2\",1,male\r\n";
    // One quite empty line and one with only separators; neither may become a record.
    const std::string blank = utf8 + "\r\n,,,\r\n";
    // One person for each line feed, less the header's.
    const std::vector<Person> utf8People(size_t(std::count(utf8.begin(), utf8.end(), '\n') - 1), {"M\xFCller", "=1+2", 1, 0});
    struct Case {
        const char *what;
        const std::string &csv;
        const std::vector<Person> &people;
        // The import succeeds all the same: the message is a remark on how the CSV was read, and
        // it must come once, however many parts met the byte.
        std::string said;
    };
    for (const Case &c : {Case{"German Excel", excel, people, "in.csv: kein gültiges UTF-8, als Windows-1252 gelesen.\n"},
                          Case{"blank lines at the end", blank, utf8People, ""}}) {
        TempWorkDir dir;
        WriteAll("in.csv", c.csv);
        TCommandLine line;
        line.verb = TCommandLine::Import;
        line.csvName = "in.csv";
        std::string message;
        EXPECT_EQ(RunVerb(line, message), 0) << c.what;
        EXPECT_EQ(message, c.said) << c.what;
        EXPECT_TRUE(ReadAll("dings.dat") == RecordBytes(c.people)) << c.what;
    }
}

// The import's calls, counted; the one at FailAt fails with EIO.
int Calls = 0, FailAt = 0;
// Counts each call from 1 and is true for the one numbered FailAt, so with 3 the third fails and
// the fourth works again. With 0 none fails, which serves to count them.
bool Fails()
{
    if (++Calls != FailAt)
        return false;
    // The calling code reads the reason from errno, as after a real failure.
    errno = EIO;
    return true;
}

// The real table with its calls replaced by ones that ask Fails first. A call not replaced here
// would go through uncounted. The lambdas capture nothing, which is why the counters are variables
// outside any function.
TFileSystemCalls FailingInTurn()
{
    TFileSystemCalls t = RealFileSystemCalls;
    // A call that is to fail is not made at all, so the file system is left as if it had been
    // refused.
    t.open = [](const char *p, int f, mode_t m) { return Fails() ? -1 : RealFileSystemCalls.open(p, f, m); };
    // The exception: the descriptor is really closed even when a failure is reported, as Linux
    // does it too. Otherwise the test itself would leave one open and the count of descriptors
    // would be off.
    t.close = [](int fd) { return Fails() ? (RealFileSystemCalls.close(fd), -1) : RealFileSystemCalls.close(fd); };
    t.pread = [](int fd, void *b, size_t n, off_t at) { return Fails() ? -1 : RealFileSystemCalls.pread(fd, b, n, at); };
    t.read = [](int fd, void *b, size_t n) { return Fails() ? -1 : RealFileSystemCalls.read(fd, b, n); };
    t.pwrite = [](int fd, const void *b, size_t n, off_t at) {
        return Fails() ? -1 : RealFileSystemCalls.pwrite(fd, b, n, at);
    };
    t.stat = [](const char *p, struct stat *st) { return Fails() ? -1 : RealFileSystemCalls.stat(p, st); };
    t.fstat = [](int fd, struct stat *st) { return Fails() ? -1 : RealFileSystemCalls.fstat(fd, st); };
    t.ftruncate = [](int fd, off_t n) { return Fails() ? -1 : RealFileSystemCalls.ftruncate(fd, n); };
    t.fcntl = [](int fd, int cmd, int arg) { return Fails() ? -1 : RealFileSystemCalls.fcntl(fd, cmd, arg); };
    t.lock = [](int fd, int cmd, struct flock *l) { return Fails() ? -1 : RealFileSystemCalls.lock(fd, cmd, l); };
    t.fdatasync = [](int fd) { return Fails() ? -1 : RealFileSystemCalls.fdatasync(fd); };
    t.fsync = [](int fd) { return Fails() ? -1 : RealFileSystemCalls.fsync(fd); };
    t.unlink = [](const char *p) { return Fails() ? -1 : RealFileSystemCalls.unlink(p); };
    t.rename = [](const char *a, const char *b) { return Fails() ? -1 : RealFileSystemCalls.rename(a, b); };
    t.link = [](const char *a, const char *b) { return Fails() ? -1 : RealFileSystemCalls.link(a, b); };
    t.rmdir = [](const char *p) { return Fails() ? -1 : RealFileSystemCalls.rmdir(p); };
    t.clock_gettime = [](clockid_t c, struct timespec *now) {
        return Fails() ? -1 : RealFileSystemCalls.clock_gettime(c, now);
    };
    return t;
}

// Linux lists a process's open descriptors in this directory. The one used for the listing is
// counted too, but in every call alike, so two results can be compared.
int OpenDescriptors()
{
    int n = 0;
    for ([[maybe_unused]] const auto &e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Every call of an import (the CSV's and the list's) fails once, in turn:
// no descriptor is left open, and once the list is next opened it is as
// before the import or with all of it, never some.
TEST(CommandLine, ImportWithEveryCallFailingInTurn)
{
    std::string csv = Header;
    for (int i = 0; i < 30; ++i)
        csv += "Neu" + std::to_string(i) + ",Dazu," + std::to_string(i) + ",male\r\n";
    std::vector<Person> after = Five;
    for (int i = 0; i < 30; ++i)
        after.push_back({"Neu" + std::to_string(i), "Dazu", uint8_t(i), 0});
    TCommandLine line;
    line.verb = TCommandLine::Import;
    line.csvName = "in.csv";
    int calls = 0;
    // Round 0 lets everything work and finds how many calls there are; rounds 1 to that number
    // fail one each. The limit is known only after round 0, hence the first half of the condition.
    for (int k = 0; k == 0 || k <= calls; ++k) {
        TempWorkDir dir;
        WritePeople("dings.dat", Five);
        WriteAll("in.csv", csv);
        const int descriptors = OpenDescriptors();
        Calls = 0;
        FailAt = k;
        // Put in place after the test's files are written and taken out right after the import, so
        // that only the import's calls are counted and failed, and the export below works
        // undisturbed.
        FileSystemCalls = FailingInTurn();
        std::string message;
        const int status = RunVerb(line, message);
        FileSystemCalls = RealFileSystemCalls;
        if (k == 0) {
            calls = Calls;
            ASSERT_EQ(std::make_pair(status, message), std::make_pair(0, std::string()));
            // With no calls counted, the loop would end here and the test would pass without
            // having failed a single one.
            ASSERT_GT(calls, 5);
            continue;
        }
        EXPECT_EQ(OpenDescriptors(), descriptors) << "call " << k;
        // The next user of the list rolls back what a journal left.
        TCommandLine exporting;
        exporting.verb = TCommandLine::Export;
        exporting.csvName = "out.csv";
        std::string said;
        EXPECT_EQ(RunVerb(exporting, said), 0) << "call " << k << ": " << said;
        // Read only after the export, because until then a failed import may have left the list
        // half changed with a journal beside it.
        const std::string now = ReadAll("dings.dat");
        EXPECT_TRUE(now == RecordBytes(Five) || now == RecordBytes(after)) << "call " << k << ": " << message;
        // Holds in this direction only: success means that all is in the list, but a call that
        // fails late may give an error although the list already has everything.
        if (status == 0) {
            EXPECT_TRUE(now == RecordBytes(after)) << "call " << k;
        }
        EXPECT_NE(access("dings.dat.undo", F_OK), 0) << "call " << k;
    }
}

// What the CSV becomes once the import has checked it, as it opens the list.
std::string ChangedTo;

// A CSV changed between its check and the import, as another program might
// change it: nothing of it reaches the list, and the list is as before.
TEST(CommandLine, ImportOfACsvChangedMeanwhile)
{
    std::string csv = Header;
    for (int i = 0; i < 20000; ++i)
        csv += "N" + std::to_string(i) + ",Berg," + std::to_string(i % 256) + ",female\r\n";
    // The line for 19000 has the age 56, as 19000 - 74 * 256 = 56, and its text is 21 bytes long.
    // The replacement has as many, so the file's size does not give the change away.
    std::string bad = csv; // the same length; two batches of records before the bad line
    bad.replace(bad.find("N19000,Berg,56,female"), 21, "N19000,Berg,56,femal_");
    // Longer, shorter and of equal size. The first two are still correct CSVs, so a second reading
    // alone would find no error in them.
    const std::pair<const char *, std::string> cases[] = {
        {"a line added", csv + "Noch,Einer,1,male\r\n"},
        {"the last line gone", csv.substr(0, csv.size() - std::string("N19999,Berg,31,female\r\n").size())},
        {"a line made bad", bad},
    };
    for (const auto &[what, then] : cases) {
        TempWorkDir dir;
        WritePeople("dings.dat", Five);
        WriteAll("in.csv", csv);
        ChangedTo = then;
        // Opening the list is the signal that the check is done, so the CSV is rewritten just
        // before that. The exchange empties ChangedTo, so that further openings of the list change
        // nothing.
        FileSystemCalls.open = [](const char *path, int flags, mode_t mode) {
            if (!ChangedTo.empty() && std::strcmp(path, "dings.dat") == 0)
                WriteAll("in.csv", std::exchange(ChangedTo, std::string()));
            return RealFileSystemCalls.open(path, flags, mode);
        };
        TCommandLine line;
        line.verb = TCommandLine::Import;
        line.csvName = "in.csv";
        std::string message;
        const int status = RunVerb(line, message);
        FileSystemCalls = RealFileSystemCalls;
        // Had the list not been opened by this name, the CSV would not have changed and the checks
        // below would say nothing about such a change.
        EXPECT_TRUE(ChangedTo.empty()) << what << ": the list was never opened";
        EXPECT_EQ(status, 1) << what;
        // The same message for all three, also for the line made bad: it passed the check, so the
        // change is what is reported and not a line and field.
        EXPECT_EQ(message, "in.csv: Die Datei wurde während des Imports geändert; nichts wurde importiert.\n") << what;
        EXPECT_EQ(ReadAll("dings.dat"), RecordBytes(Five)) << what;
        EXPECT_NE(access("dings.dat.undo", F_OK), 0) << what << ": a journal left";
    }
}

} // namespace
