// A small reference model of the window's rules on an in-memory copy of the
// file, for seeded random actions: after each action the window on either
// front end must show what the model shows, and the file must hold its bytes.
#pragma once

#include "Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct TModel {
    using Raw = std::array<uint8_t, 28>;

    std::vector<Raw> records;
    int32_t cur = 0;
    TText label1 = u"Label1", label2 = u"2", edit1, edit2, spin = u"18";
    bool male = true, female = false, safety = true;
    bool first = false, previous = false, next = true, last = true;
    // The record list: the design's "0" until the first refresh, then as
    // many lines as the last refresh counted (one fewer for each record this
    // window removed since), each read from the file as it is now.
    bool listed = false;
    int32_t listCount = 0;
    TText question;
    int32_t shownAt = -1;    // the record on show, as last read; -1: none
    bool newPending = false; // "new" cleared the fields for a record at the end

    int32_t N() const { return int32_t(records.size()); }

    // Names hold letters of Latin-1 only here, where Windows-1252 agrees.
    static TText Name(const Raw &r, int at)
    {
        const int len = std::min<int>(r[size_t(at)], 10);
        return TText(r.begin() + at + 1, r.begin() + at + 1 + len);
    }

    static TText Summary(const Raw &r, int32_t p)
    {
        return Number(p) + u": " + Name(r, 4) + u", " + Name(r, 15) + u" (" + Number(r[26]) + u") " +
               (r[27] == 1 ? u"f." : u"m.");
    }

    void Show(int32_t p)
    {
        if (p != cur)
            SetSafety(true);
        if (p >= N() || p < 0) {
            label1 = u"[error in pos]";
            shownAt = -1;
            return;
        }
        cur = p;
        shownAt = p;
        newPending = false;
        const Raw &r = records[size_t(p)];
        label1 = Summary(r, p);
        edit1 = Name(r, 4);
        edit2 = Name(r, 15);
        spin = Number(std::min<int>(r[26], 100));
        female = r[27] == 1;
        male = !female;
        label2 = Number(p);
        previous = first = cur != 0;
        next = last = cur < N() - 1;
    }

    void SetSafety(bool on)
    {
        safety = on;
        Show(cur);
    }

    void Refresh()
    {
        SetSafety(true);
        listed = true;
        listCount = N();
        Show(cur);
    }

    void New()
    {
        SetSafety(false);
        label2 = Number(N());
        edit1 = edit2 = TText();
        spin = u"18";
        male = true;
        female = false;
        newPending = true;
    }

    void Apply()
    {
        if (safety || edit1.empty())
            return;
        Raw r{};
        r[4] = uint8_t(edit1.size());
        std::copy(edit1.begin(), edit1.end(), r.begin() + 5);
        r[15] = uint8_t(edit2.size());
        std::copy(edit2.begin(), edit2.end(), r.begin() + 16);
        int32_t age = 0;
        ParseNumber(spin, age);
        r[26] = uint8_t(age & 0xFF);
        r[27] = female ? 1 : 0;
        int32_t p = 0;
        ParseNumber(label2, p);
        cur = p;
        if (newPending || shownAt != p) // nothing on show to write over: at the end
            cur = p = N();
        if (p == N())
            records.push_back(r);
        else
            records[size_t(p)] = r;
        Refresh();
    }

    void Delete(bool yes)
    {
        question = u"Wollen sie den Datensatz #" + Number(cur) + u" wirklich entfernen??";
        if (!yes)
            return;
        if (shownAt != cur) { // nothing on show, nothing removed
            if (cur >= 0 && cur < N())
                SetSafety(true); // refused: what stands there now is shown
            else
                Show(cur);
            return;
        }
        records.erase(records.begin() + cur);
        if (listed && cur < listCount)
            --listCount;
        if (cur > 0)
            --cur;
        else if (N() > cur + 1)
            ++cur;
        Show(cur);
    }

    TText Memo() const
    {
        if (!listed)
            return u"0";
        TText memo;
        for (int32_t i = 0; i < listCount; ++i) {
            if (i > 0)
                memo += u'\n';
            if (i < N())
                memo += Summary(records[size_t(i)], i);
        }
        return memo;
    }

    std::string Bytes() const
    {
        std::string b;
        for (const Raw &r : records)
            b.append(reinterpret_cast<const char *>(r.data()), 28);
        return b;
    }
};
