// The notice place in the window's free margin (Notices.cpp), as a test
// sees it: found by its id, and checked to be read whole, clear of every
// control, inside the client area.
#pragma once

#include "Controls.h"

#include <gtest/gtest.h>

#include <vector>

constexpr int NoticePlaceId = 0x4E54;

inline HWND NoticePlace(TFormWindow &f) { return GetDlgItem(f.Handle(), NoticePlaceId); }

// What the place shows now, or empty while it is hidden.
inline TText NoticeShown(TFormWindow &f)
{
    const HWND notice = NoticePlace(f);
    return notice && IsWindowVisible(notice) ? WindowText(notice) : TText();
}

inline RECT BoundsInWindow(HWND parent, HWND window)
{
    RECT r;
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// `text` shows whole: it fits the place as drawn in the place's own font,
// the place lies in the client area, and no other window in it that is
// shown covers any of it.
inline void ExpectNoticeReadable(TFormWindow &f, const TText &text, int dpi)
{
    const HWND notice = NoticePlace(f);
    ASSERT_TRUE(notice && IsWindowVisible(notice)) << "at " << dpi;
    EXPECT_TRUE(WindowText(notice) == text) << "at " << dpi;
    RECT inner;
    GetClientRect(notice, &inner);
    const HDC dc = GetDC(notice);
    const HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageW(notice, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t *>(text.c_str()), int(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(notice, dc);
    EXPECT_LE(size.cx, inner.right) << "the text's width at " << dpi;
    EXPECT_LE(size.cy, inner.bottom) << "the text's height at " << dpi;
    RECT client;
    GetClientRect(f.Handle(), &client);
    const RECT place = BoundsInWindow(f.Handle(), notice);
    RECT within;
    IntersectRect(&within, &place, &client);
    EXPECT_TRUE(EqualRect(&within, &place)) << "inside the client area at " << dpi;
    std::vector<HWND> children;
    EnumChildWindows(
        f.Handle(),
        [](HWND child, LPARAM list) {
            reinterpret_cast<std::vector<HWND> *>(list)->push_back(child);
            return TRUE;
        },
        LPARAM(&children));
    for (HWND child : children) {
        if (child == notice || !IsWindowVisible(child))
            continue;
        const RECT r = BoundsInWindow(f.Handle(), child);
        RECT both;
        wchar_t name[64] = L"";
        GetWindowTextW(child, name, 64);
        EXPECT_FALSE(IntersectRect(&both, &r, &place))
            << "covered by \"" << ToUtf8(TText(reinterpret_cast<const char16_t *>(name))) << "\" at " << dpi;
    }
}
