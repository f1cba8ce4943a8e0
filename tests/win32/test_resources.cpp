// What the program file carries for Explorer: its icon and its version.
//   resources_tests PATH-TO-dings.exe PATH-TO-debian/copyright
#include "version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#define WIDE_(text) L##text
// The second macro lets DINGS_VERSION expand first; pasting L directly would give the token
// LDINGS_VERSION.
#define WIDE(text) WIDE_(text)

namespace {

std::wstring Program;
std::string CopyrightFile;

// The value of the first "Field: value" line of the package's copyright file.
std::string CopyrightField(const std::string &field)
{
    // A file that cannot be opened yields no lines, so it gives the same empty result as a missing
    // field.
    std::ifstream in(CopyrightFile);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ": ", 0) == 0)
            return line.substr(field.size() + 2);
    return {};
}

// Widens byte by byte, which is right only for ASCII.
std::wstring Widened(const std::string &ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring Value(const std::vector<char> &info, const wchar_t *name)
{
    void *text = nullptr;
    UINT length = 0;
    // Only this one language and code page block is searched; a string stored under another counts
    // as missing.
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &text, &length) || !text)
        return L"";
    // The text lies inside info, so it is copied out into the returned string.
    return static_cast<const wchar_t *>(text);
}

TEST(Resources, TheProgramCarriesItsIcon)
{
    // Mapped as data only: none of the program's code runs.
    const HMODULE exe = LoadLibraryExW(Program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << GetLastError();
    EXPECT_NE(FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */), nullptr);
    // The sizes Explorer and the taskbar pick from.
    for (const int size : {16, 32, 48, 256}) {
        const HICON icon = HICON(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr) << size;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info));
        BITMAP bitmap = {};
        // A monochrome icon has no colour bitmap, so its mask gives the width.
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
        // GetIconInfo hands out copies of both bitmaps, which the caller must delete apart from
        // the icon itself.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
    }
    FreeLibrary(exe);
}

TEST(Resources, TheProgramCarriesItsVersion)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(Program.c_str(), &ignored);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(Program.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    // Major sits in the high word and minor in the low one: 1.2 would be 0x00010002.
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(DINGS_VERSION_MAJOR) << 16 | DINGS_VERSION_MINOR);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(Value(info, L"ProductName"), L"dings");
    EXPECT_EQ(Value(info, L"OriginalFilename"), L"dings.exe");
    EXPECT_EQ(Value(info, L"FileVersion"), WIDE(DINGS_VERSION));
    EXPECT_NE(Value(info, L"FileDescription"), L"");
    EXPECT_EQ(Value(info, L"CompanyName"), L"dings");
}

// The file's properties say what the package's copyright file says: its
// holder and year, and that no licence is granted. A change of licence
// there fails here until the resource says it too.
TEST(Resources, TheProgramCarriesTheCopyrightOfThePackage)
{
    const std::string holder = CopyrightField("Copyright");
    ASSERT_FALSE(holder.empty()) << "no Copyright line in " << CopyrightFile;
    ASSERT_EQ(CopyrightField("License"), "all-rights-reserved")
        << "the resource's LegalCopyright names no other licence";
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(Program.c_str(), &ignored));
    ASSERT_TRUE(GetFileVersionInfoW(Program.c_str(), 0, DWORD(info.size()), info.data()));
    EXPECT_EQ(Value(info, L"LegalCopyright"), L"Copyright " + Widened(holder) + L". All rights reserved.");
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already taken its own flags out of argc, so the program name and two
    // paths remain.
    if (argc != 3) {
        std::fprintf(stderr, "usage: resources_tests PATH-TO-dings.exe PATH-TO-debian/copyright\n");
        return 2;
    }
    Program = argv[1];
    CopyrightFile = std::string(argv[2], argv[2] + wcslen(argv[2]));
    return RUN_ALL_TESTS();
}
