// What a screen reader is told after an action, from the window as it was
// before and as it is after.
#include "Spoken.h"

#include "Cp1252.h"
#include "uForm.h"

#include <cstring>

namespace {

TText ShownName(const uint8_t (&field)[11])
{
    return WithControlPictures(FromAnsi(NameBytes(field)));
}

// Position counts as well as content: identical bytes at another place are another record. With
// nothing on show on either side the views are equal, whatever their leftover `pos` and `record`
// hold.
bool SameRecord(const TListenerView &a, const TListenerView &b)
{
    return a.hasRecordOnShow == b.hasRecordOnShow &&
           (!a.hasRecordOnShow || (a.pos == b.pos && std::memcmp(&a.record, &b.record, sizeof a.record) == 0));
}

// Whether the fields hold something other than the record they were filled
// from: typed text that a change back to safety mode throws away.
bool HasTypedChanges(const TListenerView &v)
{
    // A pending new record has no stored record to compare with, so only the names count as
    // typing; an altered age or gender alone does not.
    if (v.newRecordPending)
        return !v.name1.empty() || !v.name2.empty();
    if (!v.hasRecordOnShow)
        return false;
    // The stored names pass through ShownName so that both sides are compared in their display
    // form. Female is true for exactly 1, the same test WhatToSay uses when it speaks the record.
    return v.name1 != ShownName(v.record.Name1) || v.name2 != ShownName(v.record.Name2) ||
           v.age != v.record.Age || v.female != (v.record.Female == 1);
}

void Add(TText &to, const TText &sentence)
{
    if (!to.empty())
        to += u' ';
    to += sentence;
}

} // namespace

// Copies values out of the form, so a view taken before an action still holds the old state once
// the action has changed the fields.
TListenerView ListenerView(const TForm1 &f)
{
    TListenerView v;
    v.editing = !f.Edit1->ReadOnly(); // the check box changes before its handler runs
    v.newRecordPending = f.NewRecordPending;
    v.hasRecordOnShow = f.HasRecordOnShow;
    v.pos = f.RecordOnShowPos;
    v.count = f.RecordCount;
    v.record = f.RecordOnShow;
    v.name1 = f.Edit1->Text();
    v.name2 = f.Edit2->Text();
    v.age = f.SpinEdit1->Value();
    v.female = f.RadioButton2->Checked();
    return v;
}

TText Ordinal(int64_t n)
{
    static const char16_t *const words[] = {u"first", u"second", u"third",   u"fourth", u"fifth",
                                            u"sixth", u"seventh", u"eighth", u"ninth",  u"tenth"};
    if (n >= 1 && n <= 10)
        return words[n - 1];
    const int64_t lastTwo = n % 100;
    const char16_t *suffix = u"th";
    // 11 to 13 keep "th" in every hundred: 112 leaves 12 and gives "112th", while 122 leaves 22,
    // ends in 2 and gives "122nd".
    if (lastTwo < 11 || lastTwo > 13) {
        switch (n % 10) {
        case 1: suffix = u"st"; break;
        case 2: suffix = u"nd"; break;
        case 3: suffix = u"rd"; break;
        default: break;
        }
    }
    return Number(n) + suffix;
}

TText PlaceSpoken(const TListenerView &v)
{
    // Positions count from 0, so the present count is the place an appended record would get: with
    // 3 records, "to be record 3".
    if (v.newRecordPending && v.editing)
        return u"a new record, to be record " + Number(v.count);
    if (!v.hasRecordOnShow)
        return u"no record on show";
    // Widened before adding 1, so the largest int32_t position cannot overflow.
    return u"record " + Number(v.pos) + u", " + Ordinal(int64_t(v.pos) + 1) + u" of " + Number(v.count);
}

void TellPlace(TForm1 &f)
{
    SetSpokenPlace(&f, PlaceSpoken(ListenerView(f)));
}

TText RecordSpoken(const TText &name1, const TText &name2, int age, bool female, int32_t pos, int32_t count)
{
    TText names = name1;
    // The space goes in only between two names; a second name alone stands without a leading one.
    if (!name2.empty())
        names += (names.empty() ? u"" : u" ") + name2;
    return u"Record " + Number(pos) + u", " + Ordinal(int64_t(pos) + 1) + u" of " + Number(count) + u": " + names +
           u", " + Number(age) + (female ? u", female." : u", male.");
}

bool TypingDropped(const TListenerView &before, const TListenerView &after, const TActionHeard &action)
{
    // Only `before` is asked for typing, as the fields may have been filled anew since. A save
    // also may leave editing, but its savedPos of 0 or more shows that the typing was written.
    return before.editing && !after.editing && action.savedPos < 0 && HasTypedChanges(before);
}

// Sentences run from the action's outcome through the mode change to the record. An "apply" at
// position 2 that ends editing gives "Record 2 saved.", then "Safety on: the fields are
// read-only.", then the record.
TText WhatToSay(const TListenerView &before, const TListenerView &after, const TActionHeard &action)
{
    TText said;
    const bool wrote = action.savedPos >= 0;
    // Failure is tested first because a failed save can also have savedPos -1, and would otherwise
    // be blamed on an empty name.
    if (action.savesFields && action.failed)
        Add(said, u"Not saved.");
    else if (action.savesFields && !wrote)
        Add(said, u"Not saved: the first name is empty.");
    if (TypingDropped(before, after, action))
        Add(said, u"Your changes were dropped.");
    if (action.removedPos >= 0)
        Add(said, u"Record " + Number(action.removedPos) + u" removed.");
    if (wrote)
        Add(said, u"Record " + Number(action.savedPos) + u" saved.");
    if (before.editing != after.editing)
        Add(said, after.editing ? u"Editing: the fields can be changed."
                                : u"Safety on: the fields are read-only.");
    if (after.newRecordPending && !before.newRecordPending) {
        // What is there: the names are empty, the age and gender are not.
        Add(said, u"New record: the names are empty, the age is " + Number(after.age) +
                      (after.female ? u", female" : u", male") + u". The first name has the focus.");
        return said;
    }
    if (after.newRecordPending)
        return said;
    // SameRecord does not look at newRecordPending, so leaving a new record is tested separately;
    // the listener then hears where they are, even back on the same record.
    const bool otherRecord = !SameRecord(before, after) || before.newRecordPending;
    // A failed action tells only what it changed, never the record as if
    // the action had shown it.
    if (!otherRecord && (!action.showsRecord || action.failed))
        return said;
    if (after.hasRecordOnShow)
        Add(said, RecordSpoken(ShownName(after.record.Name1), ShownName(after.record.Name2), after.record.Age,
                               after.record.Female == 1, after.pos, after.count));
    else
        Add(said, u"No record on show.");
    return said;
}
