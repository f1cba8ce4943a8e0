// What the program file carries for Explorer: its icon and its version.
//   resources_tests PATH-TO-dings.exe
#include "version.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#define WIDE_(text) L##text
#define WIDE(text) WIDE_(text)

namespace {

std::wstring Program;

std::wstring Value(const std::vector<char> &info, const wchar_t *name)
{
    void *text = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), path.c_str(), &text, &length) || !text)
        return L"";
    return static_cast<const wchar_t *>(text);
}

TEST(Resources, TheProgramCarriesItsIcon)
{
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
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, size);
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
    EXPECT_EQ(fixed->dwFileVersionMS, DWORD(DINGS_VERSION_MAJOR) << 16 | DINGS_VERSION_MINOR);
    EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
    EXPECT_EQ(Value(info, L"ProductName"), L"dings");
    EXPECT_EQ(Value(info, L"OriginalFilename"), L"dings.exe");
    EXPECT_EQ(Value(info, L"FileVersion"), WIDE(DINGS_VERSION));
    EXPECT_NE(Value(info, L"FileDescription"), L"");
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: resources_tests PATH-TO-dings.exe\n");
        return 2;
    }
    Program = argv[1];
    return RUN_ALL_TESTS();
}
