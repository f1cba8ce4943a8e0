// The command line of the Windows program under wine: a list file given as
// the argument (as a file dropped on dings.exe arrives), --export and
// --import round trip through real files, and what failed shown in the
// error box, read through the front end's unattended hook.
#include "Controls.h"
#include "Csv.h"
#include "PersonFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <tuple>

namespace {

// Runs whole command lines through AnswerCommandLine inside a temporary folder and checks the exit
// code, the files left behind and the error texts. The fixture makes that folder the working one,
// so relative names such as dings.dat resolve there, and collects error boxes in a vector instead
// of showing them. The tests expect 0 for work done, 1 for a failure, 2 for a bad option, and -1
// when the line only names the list to open.
std::string ReadAll(const char *name)
{
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const char *name, const std::string &bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

bool Exists(const char *name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// A folder of its own for each test, the working folder while it lives.
class Verbs : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH], dir[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        GetTempFileNameW(temp, L"dv", 0, dir);
        // GetTempFileNameW has created an empty file to reserve the name; it must go before a
        // folder can take it.
        DeleteFileW(dir);
        CreateDirectoryW(dir, nullptr);
        GetCurrentDirectoryW(MAX_PATH, previous_);
        SetCurrentDirectoryW(dir);
        dir_ = dir;
        // The hook captures this, so TearDown clears it before the fixture is destroyed.
        Unattended.reportError = [this](const TText &m) { boxes.push_back(m); };
    }
    void TearDown() override
    {
        Unattended.reportError = nullptr;
        // Windows does not remove a folder that is the current directory, so the test leaves it
        // first.
        SetCurrentDirectoryW(previous_);
        // pFrom is a list ended by two nulls: one is added here, c_str() supplies the other.
        std::wstring from = dir_ + L'\0';
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }

    std::vector<TText> boxes;
    std::wstring dir_;
    wchar_t previous_[MAX_PATH];
};

std::string AllBytes()
{
    std::string list;
    for (int b = 0; b < 256; ++b) {
        TPersonRecord r = EmptyRecord();
        // Lengths run from 1 to 10, so b = 13 gives four bytes of 13. The second name starts with
        // a quote and a comma to force CSV quoting, and ends in the opposite byte, 242.
        SetNameBytes(r.Name1, std::string(size_t(1 + b % 10), char(b)));
        SetNameBytes(r.Name2, "\"," + std::string(1, char(255 - b)));
        r.Age = uint8_t(b);
        r.Female = uint8_t(b % 2);
        list.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    return list;
}

TEST_F(Verbs, ExportAndImportRoundTrip)
{
    const std::string list = AllBytes();
    WriteAll("list.dat", list);
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export out.csv list.dat", name), 0);
    const std::string csv = ReadAll("out.csv");
    EXPECT_EQ(csv.substr(0, CsvHeader.size()), CsvHeader);
    // The leading line break ends the header. Byte 0 is written as the visible symbol U+2400, the
    // quote inside the second name is doubled, and 255 becomes UTF-8 C3 BF.
    EXPECT_NE(csv.find("\r\n\xE2\x90\x80,\"\"\",\xC3\xBF\",0,male\r\n"), std::string::npos); // byte 0, then 255
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --import out.csv \"new list.dat\"", name), 0);
    EXPECT_EQ(ReadAll("new list.dat"), list);
    EXPECT_TRUE(boxes.empty());
    // Both commands named their list, so the default one must not appear.
    EXPECT_FALSE(Exists("dings.dat"));
    EXPECT_FALSE(Exists("new list.dat.undo"));
}

TEST_F(Verbs, ABadLineIsShownAndNothingWritten)
{
    WriteAll("bad.csv", std::string(CsvHeader) + "a,b,1,male\r\nc,d,300,female\r\n");
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --import bad.csv", name), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0]),
              "bad.csv, Zeile 3, Feld 3 (age): kein Alter von 0 bis 255; nichts wurde importiert. " +
                  std::string(CsvRemedy) + ".");
    EXPECT_FALSE(Exists("dings.dat"));
    boxes.clear();
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export out.csv", name), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0]), "dings.dat: Datei nicht gefunden.");
    EXPECT_FALSE(Exists("out.csv"));
}

// Files of the program's own left in the temporary folder.
int ScratchFilesLeft()
{
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    WIN32_FIND_DATAW found;
    const HANDLE h = FindFirstFileW((std::wstring(folder) + L"dings-scratch-*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    int n = 1;
    while (FindNextFileW(h, &found))
        ++n;
    FindClose(h);
    return n;
}

std::string ManyLines(int n)
{
    std::string csv(CsvHeader);
    for (int i = 0; i < n; ++i) {
        csv.append("N").append(std::to_string(i)).append(",\"B, \"\"").append(std::to_string(i % 10));
        csv.append("\",").append(std::to_string(i % 256)).append(i % 2 ? ",female\r\n" : ",male\r\n");
    }
    return csv;
}

// A CSV of several blocks, read a block at a time, and one read from a
// pipe, which is copied to a scratch file first: the same records either
// way, and no scratch file left.
TEST_F(Verbs, ImportsInBlocksAndFromAPipe)
{
    const std::string csv = ManyLines(200000);
    ASSERT_GT(csv.size(), 3u << 20);
    WriteAll("in.csv", csv);
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --import in.csv file.dat", name), 0);
    EXPECT_EQ(ReadAll("file.dat").size(), 200000u * sizeof(TPersonRecord));

    const int before = ScratchFilesLeft();
    const std::wstring pipe = L"\\\\.\\pipe\\dings-verbs-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                           65536, 65536, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    struct Feed {
        HANDLE server;
        const std::string *csv;
    } feed{server, &csv};
    const HANDLE writer = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
            const Feed &f = *static_cast<Feed *>(p);
            ConnectNamedPipe(f.server, nullptr);
            size_t at = 0;
            DWORD put = 0;
            while (at < f.csv->size() &&
                   WriteFile(f.server, f.csv->data() + at, DWORD(std::min<size_t>(f.csv->size() - at, 65536)), &put,
                             nullptr))
                at += put;
            // Once all is read, the writer goes: the reader finds the end.
            FlushFileBuffers(f.server);
            CloseHandle(f.server);
            return 0;
        },
        &feed, 0, nullptr);
    EXPECT_EQ(AnswerCommandLine((L"dings.exe --import " + pipe + L" pipe.dat").c_str(), name), 0);
    WaitForSingleObject(writer, INFINITE);
    CloseHandle(writer);
    EXPECT_TRUE(ReadAll("pipe.dat") == ReadAll("file.dat"));
    EXPECT_EQ(ScratchFilesLeft(), before);
    for (const TText &box : boxes)
        ADD_FAILURE() << ToUtf8(box);
}

// A line longer than any record's is refused where it passes that length.
TEST_F(Verbs, ALineTooLongIsRefusedAtOnce)
{
    WriteAll("long.csv", std::string(CsvHeader) + "\"" + std::string(100000, 'x') + "\",b,1,male\r\n");
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --import long.csv", name), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0]),
              "long.csv, Zeile 2: länger als die längste gültige Zeile (84 Bytes); nichts wurde importiert. " +
                  std::string(CsvRemedy) + ".");
    EXPECT_FALSE(Exists("dings.dat"));
}

// What German Excel saves (';', Windows-1252, CR LF, empty rows at the end)
// imports, said once in a box; the names a spreadsheet would run go out
// marked, with the options for Excel, and come back the same.
TEST_F(Verbs, SpreadsheetsBothWays)
{
    WriteAll("excel.csv", "first name;second name;age;gender\r\nJ\xFCrgen;=1+2;40;male\r\n"
                          "'0815;Stra\xDF" "e;41;female\r\n;;;\r\n;;;\r\n");
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --import excel.csv list.dat", name), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0]), "excel.csv: kein gültiges UTF-8, als Windows-1252 gelesen.");
    boxes.clear();
    const std::string list = ReadAll("list.dat");
    std::string want;
    for (const auto &[name1, name2, age] : {std::tuple("J\xFCrgen", "=1+2", 40), std::tuple("0815", "Stra\xDF" "e", 41)}) {
        TPersonRecord r = EmptyRecord();
        SetNameBytes(r.Name1, name1);
        SetNameBytes(r.Name2, name2);
        r.Age = uint8_t(age);
        r.Female = uint8_t(age == 41);
        want.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    EXPECT_EQ(list, want);
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export out.csv --excel --semicolon list.dat", name), 0);
    EXPECT_EQ(ReadAll("out.csv"), "\xEF\xBB\xBF" "first name;second name;age;gender\r\n"
                                  "J\xC3\xBCrgen;\"'=1+2\";40;male\r\n\"'0815\";Stra\xC3\x9F" "e;41;female\r\n");
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --import out.csv back.dat", name), 0);
    EXPECT_EQ(ReadAll("back.dat"), list);
    for (const TText &box : boxes)
        ADD_FAILURE() << ToUtf8(box);
}

TEST_F(Verbs, AFileDroppedOnTheProgramIsTheList)
{
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"\"C:\\Program Files\\dings\\dings.exe\" \"Z:\\tmp\\eine Liste.dat\"", name), -1);
    EXPECT_EQ(name, "Z:\\tmp\\eine Liste.dat");
    // name still holds the dropped path, so this also shows that the default overwrites it.
    EXPECT_EQ(AnswerCommandLine(L"dings.exe", name), -1);
    EXPECT_EQ(name, "dings.dat");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(AnswerCommandLine(L"dings.exe /x", name), -1); // a Windows switch is a file name here
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --bogus", name), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(ToUtf8(boxes[0]).find("unknown option --bogus"), std::string::npos);
}

TEST_F(Verbs, AnExportNeverWritesIntoTheList)
{
    // The list under another name (a hard link, the names swapped, another
    // case), or a file beside it: refused, every file as it was.
    const std::string list = AllBytes();
    const struct {
        const wchar_t *args;
        const char *out;
    } cases[] = {
        {L"dings.exe --export list.dat list.dat", "list.dat"},
        {L"dings.exe --export LIST.DAT list.dat", "list.dat"},
        {L"dings.exe --export hard.csv list.dat", "hard.csv"},
        {L"dings.exe --export list.dat.lock list.dat", "list.dat.lock"},
        {L"dings.exe --export list.dat.undo list.dat", "list.dat.undo"},
        {L"dings.exe --export list.dat.undo.100 list.dat", "list.dat.undo.100"},
    };
    for (const auto &c : cases) {
        WriteAll("list.dat", list);
        DeleteFileA("hard.csv");
        ASSERT_TRUE(CreateHardLinkA("hard.csv", "list.dat", nullptr));
        boxes.clear();
        std::string name;
        EXPECT_EQ(AnswerCommandLine(c.args, name), 1) << c.out;
        ASSERT_EQ(boxes.size(), 1u) << c.out;
        EXPECT_NE(ToUtf8(boxes[0]).find("nichts wurde exportiert"), std::string::npos) << ToUtf8(boxes[0]);
        EXPECT_EQ(ReadAll("list.dat"), list) << c.out;
        EXPECT_FALSE(Exists("list.dat.undo") || Exists("list.dat.lock")) << c.out;
    }
}

TEST_F(Verbs, AnExportReplacesOutWhole)
{
    // A new file beside OUT that takes its name once whole: an OUT that is
    // open elsewhere (without sharing its deletion) stays as it was.
    WriteAll("list.dat", AllBytes());
    WriteAll("out.csv", "old backup");
    std::string name;
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export out.csv list.dat", name), 0);
    const std::string csv = ReadAll("out.csv");
    EXPECT_EQ(csv.substr(0, CsvHeader.size()), CsvHeader);
    const HANDLE held = CreateFileA("out.csv", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    WriteAll("list.dat", "");
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export out.csv list.dat", name), 1);
    CloseHandle(held);
    EXPECT_EQ(ReadAll("out.csv"), csv);
    WIN32_FIND_DATAA found;
    const HANDLE find = FindFirstFileA("*", &found);
    std::vector<std::string> names;
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found))
        names.push_back(found.cFileName);
    FindClose(find);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "list.dat", "out.csv"}));
    // A device is written as a stream.
    boxes.clear();
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export NUL list.dat", name), 0);
    EXPECT_TRUE(boxes.empty());
}

} // namespace
