// Refused changes: what the file holds now, what to tell the user, and the
// typing offered back.
#include "Refusals.h"

#include "Cp1252.h"
#include "PersonRecord.h"
#include "uForm.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

bool IsRecordAt(TDataFile &file, int32_t P, int32_t count, const TPersonRecord &r)
{
    if (P < 0 || P >= count)
        return false;
    file.Seek(P);
    TPersonRecord there;
    file.Read(there);
    return std::memcmp(&there, &r, sizeof r) == 0;
}

// What the other program did, judged from what the file holds now. A
// record removed before the one on show moves it one place down, where it
// is found unchanged; one that is gone from its place while the file holds
// fewer records than the window counted was removed, most likely; any
// other difference is a change.
struct TWhatHappened {
    std::string words;
    int32_t showAt; // where the record is now, or where it was
};

TWhatHappened WhatHappened(const TForm1 &f, int32_t P, int32_t count)
{
    if (PlaceOfRecord(DataFile, P, count, f.RecordOnShow) == P - 1)
        return {"an Stelle #" + std::to_string(P - 1) + " verschoben", P - 1};
    if (P >= count || count < f.RecordCount)
        return {"entfernt", P};
    return {"geändert", P};
}

// What the window shows once the refusal has put it back to safety mode.
std::string NowOnShow(const TForm1 &f)
{
    if (!f.HasRecordOnShow)
        return "An dieser Stelle steht kein Datensatz mehr";
    return "Jetzt angezeigt: " + ToUtf8(f.Label1->Caption());
}

} // namespace

int32_t PlaceOfRecord(TDataFile &file, int32_t P, int32_t count, const TPersonRecord &r)
{
    return IsRecordAt(file, P - 1, count, r) ? P - 1 : P;
}

void RequireRecordOnShow(TForm1 &f, int32_t P, TRefusedChange change)
{
    const int32_t count = DataFile.Count();
    if (IsRecordAt(DataFile, P, count, f.RecordOnShow))
        return;
    const TWhatHappened happened = WhatHappened(f, P, count);
    const std::string why = change == TRefusedChange::Apply
                                ? "Die Änderung wurde nicht geschrieben: Der Datensatz wurde von einem anderen "
                                  "Programm " + happened.words
                                : "Der Datensatz wurde nicht entfernt: Er wurde von einem anderen Programm " +
                                      happened.words;
    CurrentPos = happened.showAt;
    SetSafetyMode(true); // still under the lock; it closes the file
    throw EChangeRefused(why + ". " + NowOnShow(f));
}

void RequireAtPlace(TForm1 &f, int32_t P, const TPersonRecord *expected, bool back)
{
    const int32_t count = DataFile.Count();
    if (expected ? IsRecordAt(DataFile, P, count, *expected) : P == count)
        return;
    const std::string happened =
        !expected       ? "wurde von einem anderen Programm ein Datensatz angefügt"
        : P >= count    ? "steht kein Datensatz mehr: Er wurde von einem anderen Programm entfernt"
                        : "wurde der Datensatz von einem anderen Programm geändert";
    const std::string why = std::string(back ? "Nichts wurde rückgängig gemacht" : "Nichts wurde wiederholt") +
                            ": An Stelle #" + std::to_string(P) + " " + happened;
    CurrentPos = std::clamp<int32_t>(P, 0, std::max(count - 1, 0));
    SetSafetyMode(true); // still under the lock; it closes the file
    throw EChangeRefused(why + ". " + NowOnShow(f));
}

TTyping TypingOf(const TForm1 &f)
{
    return {f.Edit1->Text(), f.Edit2->Text(), f.SpinEdit1->Value(), f.RadioButton2->Checked()};
}

void PutTyping(TForm1 &f, const TTyping &typing)
{
    f.Edit1->SetText(typing.name1);
    f.Edit2->SetText(typing.name2);
    f.SpinEdit1->SetValue(typing.age);
    f.RadioButton2->SetChecked(typing.female);
    f.RadioButton1->SetChecked(!typing.female);
}

TText TypingSummary(const TTyping &typing)
{
    return typing.name1 + u", " + typing.name2 + u" (" + Number(typing.age) + u") " + (typing.female ? u"f" : u"m");
}

// ---- the typing offered back ----

void TForm1::OfferRefusedTyping(const std::string &why)
{
    const TText text = WithFullStop(FromUtf8(why)) + u"\n\nIhre Eingabe: " + TypingSummary(offeredTyping_) +
                       u"\n\nWas soll mit Ihrer Eingabe geschehen?";
    // Putting it back writes nothing, so it is what Enter and Escape do:
    // no reflex loses what was typed.
    switch (TTypingChoice(AskChoice(this, text, {u"In die Felder", u"Als neuen Datensatz anfügen", u"Verwerfen"}))) {
    case TTypingChoice::PutBack: RunAction(&TForm1::PutTypingBack); break;
    case TTypingChoice::AddAsNew: RunAction(&TForm1::AddTypingAsNew); break;
    case TTypingChoice::Drop: break;
    }
}

// Over the record now on show, or, with none there, for a record at the
// end: "apply" then checks again that the file still holds what is shown.
void TForm1::PutTypingBack()
{
    SaidFirst = u"Not saved; your typing is back in the fields.";
    SetSafetyMode(false);
    PutTyping(*this, offeredTyping_);
    Edit1->SetFocus();
}

void TForm1::AddTypingAsNew()
{
    Button4Click();
    PutTyping(*this, offeredTyping_);
    Button5Click();
}
