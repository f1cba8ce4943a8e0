// What a person who cannot see the screen is told after an action: the
// record now on show, a change between safety mode and editing, typed text
// that was dropped, a record removed. Sighted users see all of it at once;
// a screen reader follows only the focus, which none of it moves.
#pragma once

#include "PersonFile.h"
#include "Text.h"

#include <cstdint>

class TForm1;

// What of the window a listener follows.
struct TListenerView {
    bool editing = false;
    bool newRecordPending = false;
    bool hasRecordOnShow = false;
    int32_t pos = 0;
    int32_t count = 0; // records in the file
    TPersonRecord record = {};
    // The fields as they stand, typed into or not.
    TText name1, name2;
    int age = 0;
    bool female = false;
};

TListenerView ListenerView(const TForm1 &f);

// What an action is to the listener.
struct TActionHeard {
    // It shows a record whether or not it is another one: a move, "apply",
    // "refresh". Others speak the record only when it changed.
    bool showsRecord = false;
    // It is "apply": it means to write the fields to the file.
    bool savesFields = false;
    // Where it wrote them, or -1 when it wrote nothing.
    int32_t savedPos = -1;
    // The position of the record it removed, or -1.
    int32_t removedPos = -1;
    // It ended with an error or a refusal: nothing may be told as done.
    bool failed = false;
};

// The sentences to speak after an action, from the view before and after
// it; empty when nothing a listener follows changed.
TText WhatToSay(const TListenerView &before, const TListenerView &after, const TActionHeard &action);

// Whether the action left editing with typed changes unwritten: a move, a
// refresh or a refusal drops them.
bool TypingDropped(const TListenerView &before, const TListenerView &after, const TActionHeard &action);

// "Record 2, third of 3: Anna Berg, 34, female." The position counts from 0
// as the summary line does; the place in the file, as people count.
TText RecordSpoken(const TText &name1, const TText &name2, int age, bool female, int32_t pos, int32_t count);
// Where the record on show stands, as a listener asks for it: "record 2,
// third of 3", "a new record, to be record 3", "no record on show".
TText PlaceSpoken(const TListenerView &v);
// Tells the front end that place, after every action.
void TellPlace(TForm1 &f);
// "first", "second", ..., "tenth", "11th", "22nd", ...
TText Ordinal(int64_t n);
