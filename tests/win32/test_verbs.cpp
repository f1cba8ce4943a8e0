// The command line of the Windows program under wine: a list file given as
// the argument (as a file dropped on dings.exe arrives), --export and
// --import round trip through real files, and what failed shown in the
// error box, read through the front end's unattended hook.
#include "Controls.h"
#include "Csv.h"
#include "PersonFile.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <iterator>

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
              "bad.csv, Zeile 3, Feld 3 (age): kein Alter von 0 bis 255; nichts wurde importiert.");
    EXPECT_FALSE(Exists("dings.dat"));
    boxes.clear();
    // With no list named, the default dings.dat is read; it does not exist, and no CSV may be left
    // behind.
    EXPECT_EQ(AnswerCommandLine(L"dings.exe --export out.csv", name), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(ToUtf8(boxes[0]), "dings.dat: Datei nicht gefunden.");
    EXPECT_FALSE(Exists("out.csv"));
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

} // namespace
