// "apply" and "delete" act only on the record the window shows: when the
// file no longer holds it where it was, the change is refused, the window
// shows what stands there now, and the user learns what happened to the
// record and gets back what was typed.
#pragma once

#include "Text.h"

#include <cstdint>

class TForm1;

enum class TRefusedChange { Apply, Delete };

// Under the action's lock, before the record at P is written over or
// removed: returns when the file still holds there, byte for byte, the
// record the window shows. Otherwise nothing is changed: the window goes
// back to safety mode showing the record, or what stands at P now, and the
// action ends with EChangeRefused saying what the other program did.
void RequireRecordOnShow(TForm1 &f, int32_t P, TRefusedChange change);

// Where the record `r` that stood at P stands now, as the refusals judge
// it from what the file (open, under the caller's lock, `count` records)
// holds: one place down when it is found unchanged there (a record before
// it was removed), else still at P.
class TDataFile;
struct TPersonRecord;
int32_t PlaceOfRecord(TDataFile &file, int32_t P, int32_t count, const TPersonRecord &r);

// The same before an undo (`back`) or redo changes P: returns when the file
// holds `expected` there, byte for byte, or ends at P where `expected` is
// null; otherwise refuses so, showing what stands at P now.
void RequireAtPlace(TForm1 &f, int32_t P, const TPersonRecord *expected, bool back);

// The fields as the user left them.
struct TTyping {
    TText name1, name2;
    int age = 0;
    bool female = false;
};
TTyping TypingOf(const TForm1 &f);
void PutTyping(TForm1 &f, const TTyping &typing);

// "Anna, Berg (34) f", as the summary line shows a record.
TText TypingSummary(const TTyping &typing);

// What the box offers for typing whose "apply" was refused, in its order;
// the first is the default and Escape's.
enum class TTypingChoice { PutBack, AddAsNew, Drop };
