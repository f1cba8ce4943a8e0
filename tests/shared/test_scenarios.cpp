// The window's behaviour as a table of scenarios, run on either front end:
// a data file to start with, what the user does, and the file and window
// that must come of it.
#include "FrontEnd.h"
#include "Records.h"
#include "uForm.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What the window shows, in one line, so a failure says all of it.
std::string Shown(const TForm1 &f)
{
    // Shown() prints each flag as a digit. The four after "nav" stand for Button8, Button6,
    // Button7 and Button9, which go to the first, previous, next and last record: "0011" is the
    // first record of several, "1100" the last, "1111" one between.
    auto on = [](bool b) { return b ? "1" : "0"; };
    // The two radio buttons are printed independently, so both checked would read "fm" and neither
    // would leave a gap, and the comparison fails in either case.
    return ToUtf8(f.Label1->Caption()) + " | #" + ToUtf8(f.Label2->Caption()) + " | " +
           ToUtf8(f.Edit1->Text()) + ", " + ToUtf8(f.Edit2->Text()) + " (" +
           std::to_string(f.SpinEdit1->Value()) + ") " + (f.RadioButton2->Checked() ? "f" : "") +
           (f.RadioButton1->Checked() ? "m" : "") + " | safety " + on(f.CheckBox1->Checked()) +
           " ro " + on(f.Edit1->ReadOnly()) + " apply " + on(f.Button5->Enabled()) + " | nav " +
           on(f.Button8->Enabled()) + on(f.Button6->Enabled()) + on(f.Button7->Enabled()) +
           on(f.Button9->Enabled());
}

// How the next questions are answered, in order; Yes once none are left.
std::vector<bool> NextAnswers;
// The choice taken after a refused "apply".
int NextChoice = 0;

// A click as the user makes it: an error ends up in the error box.
void UserClick(TButton *button) { RunHandler(button, button->OnClick); }
// Ctrl+Z and Ctrl+Y as the keys run them.
void UserUndo(TForm1 &f) { RunHandler(&f, [&f] { f.PressCommand(&TForm1::UndoClick); }); }
// RunHandler is needed here too: a refused redo has to end as a message in the scenario's boxes,
// not as an exception that leaves act.
void UserRedo(TForm1 &f) { RunHandler(&f, [&f] { f.PressCommand(&TForm1::RedoClick); }); }

// One row of the table. The name also becomes the test's name once ScenarioName has replaced its
// punctuation, so two names must differ in more than that. Boxes left out means that no question
// and no error may appear.
struct Scenario {
    const char *name;
    std::string before;                   // the data file at start; "-" for none
    std::function<void(TForm1 &)> act;    // what the user does
    std::string after;                    // the data file at the end
    std::string shown;                    // Shown() at the end
    std::vector<std::string> boxes = {};  // questions and errors, in order
};

// These strings must stay above Scenarios: globals of one source file are built from top to
// bottom, and the table copies their bytes. In Three, Anna stands at place 0, Bert at 1 and Cleo
// at 2.
const std::string Anna = Rec("Anna", "Berg", 34, 1);
const std::string Bert = Rec("Bert", "Kurz", 51, 0);
const std::string Cleo = Rec("Cleo", "Lang", 7, 1);
const std::string Three = Anna + Bert + Cleo;

// Fills all the fields at once through their setters, not by key presses. The scenarios unlock the
// fields first, with Button3 for an edit or Button4 for a new record.
void Type(TForm1 &f, const char16_t *name1, const char16_t *name2, int age, bool female)
{
    // These are UTF-16 texts, while Rec takes Windows-1252 bytes; the expected file therefore
    // spells the same name differently, as u"Weiß" here and "Wei\xDF" there.
    f.Edit1->SetText(name1);
    f.Edit2->SetText(name2);
    // SetValue serves for ages within the range of the arrows. A higher one has to go in through
    // SetText, as the scenarios with 250 and with 150 steps do.
    f.SpinEdit1->SetValue(age);
    (female ? f.RadioButton2 : f.RadioButton1)->SetChecked(true);
}

// Each row runs on its own window in its own folder, so no row depends on another. For a file, "-"
// means that there is none and "" that it is empty: the first row starts with no file and ends
// with an empty one.
const std::vector<Scenario> Scenarios = {
    {"first start in an empty folder", "-", [](TForm1 &) {}, "",
     "[error in pos] | #2 | ,  (18) m | safety 1 ro 1 apply 0 | nav 0011"},
    {"three records, first shown", Three, [](TForm1 &) {}, Three,
     "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011"},
    {"next, last, previous, first", Three,
     [](TForm1 &f) {
         // From place 0 to place 1, where all four moves are possible and nav reads 1111.
         f.Button7->Click();
         EXPECT_EQ(Shown(f), "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1111");
         f.Button9->Click();
         EXPECT_EQ(Shown(f), "2: Cleo, Lang (7) f. | #2 | Cleo, Lang (7) f | safety 1 ro 1 apply 0 | nav 1100");
         // Previous goes from 2 to 1 and first from 1 to 0. Taken in this order, both buttons have
         // a move to make; first alone would hide a previous that does nothing.
         f.Button6->Click();
         f.Button8->Click();
     },
     Three, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011"},
    {"new and apply append in Windows-1252", Anna,
     [](TForm1 &f) {
         // Button4 leaves Label1 on the old record, but Label2 already gives the place the new one
         // will get: 1 in a file of one record. The moves are disabled until the apply.
         f.Button4->Click();
         EXPECT_EQ(Shown(f), "0: Anna, Berg (34) f. | #1 | ,  (18) m | safety 0 ro 0 apply 1 | nav 0000");
         // Both letters outside ASCII must come out as single bytes, FC for ü and DF for ß. UTF-8
         // would write two bytes for each.
         Type(f, u"Jürgen", u"Weiß", 44, true);
         f.Button5->Click();
     },
     Anna + Rec("J\xFCrgen", "Wei\xDF", 44, 1),
     "1: Jürgen, Weiß (44) f. | #1 | Jürgen, Weiß (44) f | safety 1 ro 1 apply 0 | nav 1100"},
    {"edit and apply write over the record on show", Three,
     [](TForm1 &f) {
         // Moves off the first record, so that an apply which wrote to place 0 would show up in
         // the expected file.
         f.Button7->Click();
         f.Button3->Click();
         Type(f, u"Bernd", u"Kurz", 52, false);
         f.Button5->Click();
     },
     Anna + Rec("Bernd", "Kurz", 52, 0) + Cleo,
     "1: Bernd, Kurz (52) m. | #1 | Bernd, Kurz (52) m | safety 1 ro 1 apply 0 | nav 1111"},
    {"apply with an empty first name writes nothing", Anna,
     [](TForm1 &f) {
         f.Button3->Click();
         // An empty first name stops the apply without a box. The window stays in editing, with
         // safety 0 and apply 1, and the emptied field is left as it is.
         f.Edit1->SetText(u"");
         f.Button5->Click();
     },
     Anna, "0: Anna, Berg (34) f. | #0 | , Berg (34) f | safety 0 ro 0 apply 1 | nav 0000"},
    {"apply takes the age as typed, beyond the arrows' range", Anna,
     [](TForm1 &f) {
         f.Button3->Click();
         // Given as text, 250 reaches the file and Label1 whole. Once the record is shown again,
         // the field's Value() is held at 100, hence "(250)" and "(100)" in one expected line.
         f.SpinEdit1->SetText(u"250");
         f.Button5->Click();
     },
     Rec("Anna", "Berg", 250, 1), "0: Anna, Berg (250) f. | #0 | Anna, Berg (100) f | safety 1 ro 1 apply 0 | nav 0000"},
    {"apply never writes past the end", Anna,
     [](TForm1 &f) {
         f.Button3->Click();
         // Puts a place far behind the end into the label. With one record in the file the apply
         // must land at place 1, directly after Anna, and leave no gap up to place 7.
         f.Label2->SetCaption(u"7");
         f.Edit1->SetText(u"Zoe");
         f.Button5->Click();
     },
     Anna + Rec("Zoe", "Berg", 34, 1),
     "1: Zoe, Berg (34) f. | #1 | Zoe, Berg (34) f | safety 1 ro 1 apply 0 | nav 1100"},
    {"a gender byte other than 1 shows and is written as male", Rec("Dora", "Eck", 9, 7),
     [](TForm1 &f) {
         // The byte is 7 in the file, and just 1 counts as female.
         EXPECT_EQ(ToUtf8(f.Label1->Caption()), "0: Dora, Eck (9) m.");
         // Edit and apply with nothing typed still write the record, which turns the 7 into a 0.
         f.Button3->Click();
         f.Button5->Click();
     },
     Rec("Dora", "Eck", 9, 0), "0: Dora, Eck (9) m. | #0 | Dora, Eck (9) m | safety 1 ro 1 apply 0 | nav 0000"},
    {"delete asks, and only yes removes", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         // The first click is answered No and the second Yes. Both ask about #1, because a No
         // leaves the same record on show.
         NextAnswers = {false, true};
         f.Button10->Click();
         // Looked at between the two clicks, since the file at the end could not tell which of
         // them removed the record.
         EXPECT_EQ(ReadAll("dings.dat"), Three);
         f.Button10->Click();
     },
     Anna + Cleo, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011",
     {"Wollen sie den Datensatz #1 wirklich entfernen??", "Wollen sie den Datensatz #1 wirklich entfernen??"}},
    {"delete of the first record shows the next", Three,
     [](TForm1 &f) { f.Button10->Click(); },
     Bert + Cleo, "1: Cleo, Lang (7) f. | #1 | Cleo, Lang (7) f | safety 1 ro 1 apply 0 | nav 1100",
     {"Wollen sie den Datensatz #0 wirklich entfernen??"}},
    {"delete cuts an incomplete tail with the last record", Anna + Bert + "xyz",
     [](TForm1 &f) {
         // The three bytes "xyz" are too few for a record, so the last one is Bert at place 1, as
         // the question's #1 confirms. Removing him must take the loose bytes along and leave Anna
         // alone.
         f.Button9->Click();
         f.Button10->Click();
     },
     Anna, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0000",
     {"Wollen sie den Datensatz #1 wirklich entfernen??"}},
    {"a record changed by another program is not written over", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         // This change comes before Button3, which reads the record again, so Olga becomes the
         // record that the apply compares with.
         WriteAll("dings.dat", Anna + Rec("Olga", "Neu", 3, 1) + Cleo);
         f.Button3->Click(); // shows the record as it is now, so apply goes on
         // This one comes after Button3, so the file no longer holds what the edit began from and
         // the apply must refuse.
         WriteAll("dings.dat", Anna + Rec("Paul", "Neu", 4, 0) + Cleo);
         // Only the first name is typed. The surname, the age and the gender stay Olga's, which is
         // why the box quotes "Mine, Neu (3) f".
         f.Edit1->SetText(u"Mine");
         // NextChoice is still 0, the first choice, which puts the typing back: the fields stay
         // open with it, while Label1 shows Paul as the file has him.
         UserClick(f.Button5);
     },
     Anna + Rec("Paul", "Neu", 4, 0) + Cleo,
     "1: Paul, Neu (4) m. | #1 | Mine, Neu (3) f | safety 0 ro 0 apply 1 | nav 1111",
     {"Die Änderung wurde nicht geschrieben: Der Datensatz wurde von einem anderen Programm geändert. Jetzt "
      "angezeigt: 1: Paul, Neu (4) m.\n\nIhre Eingabe: Mine, Neu (3) f\n\nWas soll mit Ihrer Eingabe geschehen?"}},
    {"refused typing added as a new record", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button3->Click();
         // Written after Button3 has read Bert, so the apply finds Paul at place 1 in his stead.
         WriteAll("dings.dat", Anna + Rec("Paul", "Neu", 4, 0) + Cleo);
         Type(f, u"Mine", u"Neu", 3, true);
         // With this choice the typing goes to the end as record 3, and Paul at place 1 is left
         // untouched.
         NextChoice = int(TTypingChoice::AddAsNew);
         UserClick(f.Button5);
     },
     Anna + Rec("Paul", "Neu", 4, 0) + Cleo + Rec("Mine", "Neu", 3, 1),
     "3: Mine, Neu (3) f. | #3 | Mine, Neu (3) f | safety 1 ro 1 apply 0 | nav 1100",
     {"Die Änderung wurde nicht geschrieben: Der Datensatz wurde von einem anderen Programm geändert. Jetzt "
      "angezeigt: 1: Paul, Neu (4) m.\n\nIhre Eingabe: Mine, Neu (3) f\n\nWas soll mit Ihrer Eingabe geschehen?"}},
    {"refused typing dropped on request; a record removed is said to be", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button3->Click();
         // Without Bert, Cleo moves up to place 1. The apply has to see that she is not a changed
         // Bert: the box must say removed, not changed.
         WriteAll("dings.dat", Anna + Cleo);
         Type(f, u"Mine", u"Neu", 3, true);
         // The fields then take the values of the record now at that place, Cleo's, and safety
         // goes back on.
         NextChoice = int(TTypingChoice::Drop);
         UserClick(f.Button5);
     },
     Anna + Cleo, "1: Cleo, Lang (7) f. | #1 | Cleo, Lang (7) f | safety 1 ro 1 apply 0 | nav 1100",
     {"Die Änderung wurde nicht geschrieben: Der Datensatz wurde von einem anderen Programm entfernt. Jetzt "
      "angezeigt: 1: Cleo, Lang (7) f.\n\nIhre Eingabe: Mine, Neu (3) f\n\nWas soll mit Ihrer Eingabe "
      "geschehen?"}},
    {"apply refused for the last record removed keeps the typing in the dimmed fields", Three,
     [](TForm1 &f) {
         f.Button9->Click();
         f.Button3->Click();
         // The record being edited stood at place 2, and the file now ends after place 1, so
         // nothing is there to fill the fields with.
         WriteAll("dings.dat", Anna + Bert);
         f.Edit1->SetText(u"Mine");
         NextChoice = int(TTypingChoice::Drop);
         UserClick(f.Button5);
         // The typing is still in the fields though no record stands behind it; the dimming tells
         // it from a record's values.
         EXPECT_TRUE(f.Edit1->Dimmed() && f.Edit2->Dimmed() && f.SpinEdit1->Dimmed());
         // Showing a record again must lift the dimming from all three fields.
         f.Button8->Click();
         EXPECT_FALSE(f.Edit1->Dimmed() || f.Edit2->Dimmed() || f.SpinEdit1->Dimmed());
     },
     Anna + Bert, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011",
     {"Die Änderung wurde nicht geschrieben: Der Datensatz wurde von einem anderen Programm entfernt. An "
      "dieser Stelle steht kein Datensatz mehr.\n\nIhre Eingabe: Mine, Lang (7) f\n\nWas soll mit Ihrer "
      "Eingabe geschehen?"}},
    {"delete refused for a record moved shows it where it is now", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         // With Anna gone, Bert stands at 0 instead of 1. The question still names #1, because it
         // is asked before the file is compared; after the Yes he is found at his new place, shown
         // and not removed.
         WriteAll("dings.dat", Bert + Cleo);
         UserClick(f.Button10);
     },
     Bert + Cleo, "0: Bert, Kurz (51) m. | #0 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 0011",
     {"Wollen sie den Datensatz #1 wirklich entfernen??",
      "Der Datensatz wurde nicht entfernt: Er wurde von einem anderen Programm an Stelle #0 verschoben. Jetzt "
      "angezeigt: 0: Bert, Kurz (51) m."}},
    {"apply with no record on show adds at the end of the file as it is then", "",
     [](TForm1 &f) {
         f.Button3->Click(); // "[error in pos]", Label2 still "2"
         Type(f, u"Anna", u"Neu", 20, true);
         // The file grows from none to three records after the edit began. The new record must go
         // to place 3, the end at the time of the apply, and not to the 2 still in Label2, where
         // it would write over Cleo.
         WriteAll("dings.dat", Three); // another program adds three records
         UserClick(f.Button5);
     },
     Three + Rec("Anna", "Neu", 20, 1),
     "3: Anna, Neu (20) f. | #3 | Anna, Neu (20) f | safety 1 ro 1 apply 0 | nav 1100"},
    {"delete with no record on show removes nothing and shows what stands there", Three,
     [](TForm1 &f) {
         f.Button9->Click();
         // Cuts off the record on show, at place 2, so that the next reload finds nothing there.
         WriteAll("dings.dat", Anna + Bert);
         // The box is already checked and its handler runs on a change alone, so it has to go off
         // before setting it on can reload the record.
         f.CheckBox1->SetChecked(false);
         f.CheckBox1->SetChecked(true); // "[error in pos]"
         // A record the user has not seen now stands at the place in the label. The Yes was not
         // given for it, so it is shown and kept.
         WriteAll("dings.dat", Anna + Bert + Rec("Dora", "Neu", 9, 1));
         UserClick(f.Button10);
     },
     Anna + Bert + Rec("Dora", "Neu", 9, 1),
     "2: Dora, Neu (9) f. | #2 | Dora, Neu (9) f | safety 1 ro 1 apply 0 | nav 1100",
     {"Wollen sie den Datensatz #2 wirklich entfernen??",
      "Nichts wurde entfernt: Es war kein Datensatz angezeigt. Jetzt wird der Datensatz an dieser Stelle "
      "angezeigt."}},
    {"delete refuses a record changed only in bytes the window does not show", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         std::string changed = Bert;
         // None of the shown values change, so the labels and fields read as before. The refusal
         // proves that the comparison covers the record's bytes and not just what is on show.
         changed[0] = 1; // the reserved word
         WriteAll("dings.dat", Anna + changed + Cleo);
         UserClick(f.Button10);
     },
     Anna + std::string(1, '\x01') + Bert.substr(1) + Cleo,
     "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1111",
     {"Wollen sie den Datensatz #1 wirklich entfernen??",
      "Der Datensatz wurde nicht entfernt: Er wurde von einem anderen Programm geändert. Jetzt angezeigt: 1: "
      "Bert, Kurz (51) m."}},
    {"the file removed while running", Three,
     [](TForm1 &f) {
         // The move that follows must report the missing file, leave record 0 on show and not
         // create the file anew, which the "-" checks.
         fs::remove("dings.dat");
         UserClick(f.Button7);
     },
     "-", "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011",
     {"Datei nicht gefunden."}},
    {"control bytes shown as pictures and written back", Rec("A\tB", "C\x7F", 5, 0),
     [](TForm1 &f) {
         // The tab, byte 09, is shown as the one character U+2409. Applying must turn it back, or
         // the file would not hold "A\tB" at the end.
         EXPECT_EQ(f.Edit1->Text(), u"A\u2409B");
         f.Button3->Click();
         // The age alone is changed, so the names go back to the file just as the window gave
         // them.
         f.SpinEdit1->SetValue(6);
         f.Button5->Click();
     },
     Rec("A\tB", "C\x7F", 6, 0), "0: A␉B, C␡ (6) m. | #0 | A␉B, C␡ (6) m | safety 1 ro 1 apply 0 | nav 0000"},
    {"names from the file are shown as they are", Rec("<b>x</b>", "&amp", 1, 1), [](TForm1 &) {},
     Rec("<b>x</b>", "&amp", 1, 1),
     "0: <b>x</b>, &amp (1) f. | #0 | <b>x</b>, &amp (1) f | safety 1 ro 1 apply 0 | nav 0000"},
    {"delete undone and redone", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button10->Click();
         // An undo asks nothing, so the delete's question is the single box of this scenario. It
         // also brings the restored record on show, not the one seen before the undo.
         UserUndo(f);
         EXPECT_EQ(ReadAll("dings.dat"), Three);
         EXPECT_EQ(Shown(f), "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1111");
         UserRedo(f);
         EXPECT_EQ(ReadAll("dings.dat"), Anna + Cleo);
         EXPECT_EQ(Shown(f), "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011");
         // After a redo the same step can be undone once more.
         UserUndo(f);
     },
     Three, "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1111",
     {"Wollen sie den Datensatz #1 wirklich entfernen??"}},
    {"delete of the last record undone and redone", Three,
     [](TForm1 &f) {
         f.Button9->Click();
         f.Button10->Click();
         // Here the removed record stood at the end, so the undo has to append it, where the
         // scenario before this one puts it between two others.
         UserUndo(f);
         EXPECT_EQ(ReadAll("dings.dat"), Three);
         UserRedo(f);
     },
     Anna + Bert, "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1100",
     {"Wollen sie den Datensatz #2 wirklich entfernen??"}},
    {"apply over undone and redone", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button3->Click();
         Type(f, u"Bernd", u"Kurz", 52, false);
         f.Button5->Click();
         // Undoing an apply writes the old bytes back over the record, and the file keeps its
         // length.
         UserUndo(f);
         EXPECT_EQ(ReadAll("dings.dat"), Three);
         EXPECT_EQ(Shown(f), "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1111");
         UserRedo(f);
     },
     Anna + Rec("Bernd", "Kurz", 52, 0) + Cleo,
     "1: Bernd, Kurz (52) m. | #1 | Bernd, Kurz (52) m | safety 1 ro 1 apply 0 | nav 1111"},
    {"apply as new undone shows the last record, and redone", Three,
     [](TForm1 &f) {
         f.Button4->Click();
         Type(f, u"Dora", u"Neu", 9, true);
         f.Button5->Click();
         // Taking the added record off leaves nothing at place 3, so the window goes to the last
         // record there is, place 2.
         UserUndo(f);
         EXPECT_EQ(ReadAll("dings.dat"), Three);
         EXPECT_EQ(Shown(f), "2: Cleo, Lang (7) f. | #2 | Cleo, Lang (7) f | safety 1 ro 1 apply 0 | nav 1100");
         UserRedo(f);
     },
     Three + Rec("Dora", "Neu", 9, 1),
     "3: Dora, Neu (9) f. | #3 | Dora, Neu (9) f | safety 1 ro 1 apply 0 | nav 1100"},
    {"refused typing added as a new record is undone", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button3->Click();
         WriteAll("dings.dat", Anna + Rec("Paul", "Neu", 4, 0) + Cleo);
         Type(f, u"Mine", u"Neu", 3, true);
         // A record added by this choice counts as a step like any other. The undo takes it off
         // the end and leaves the other program's Paul at place 1.
         NextChoice = int(TTypingChoice::AddAsNew);
         UserClick(f.Button5);
         UserUndo(f);
     },
     Anna + Rec("Paul", "Neu", 4, 0) + Cleo,
     "2: Cleo, Lang (7) f. | #2 | Cleo, Lang (7) f | safety 1 ro 1 apply 0 | nav 1100",
     {"Die Änderung wurde nicht geschrieben: Der Datensatz wurde von einem anderen Programm geändert. Jetzt "
      "angezeigt: 1: Paul, Neu (4) m.\n\nIhre Eingabe: Mine, Neu (3) f\n\nWas soll mit Ihrer Eingabe geschehen?"}},
    {"steps undone in turn, many deep", Anna,
     [](TForm1 &f) {
         // Each round is one step: the age goes from 34 to 0, then to 1, and so on up to 149.
         // SetText is used because the later ages lie beyond the arrows' range.
         for (int age = 0; age < 150; ++age) {
             f.Button3->Click();
             f.SpinEdit1->SetText(Number(age));
             f.Button5->Click();
         }
         // 149 of the 150 steps are undone, which leaves the first one standing: age 0. The undo
         // after the check brings back 34.
         for (int i = 0; i < 149; ++i)
             UserUndo(f);
         EXPECT_EQ(ReadAll("dings.dat"), Rec("Anna", "Berg", 0, 1));
         UserUndo(f);
     },
     Anna, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0000"},
    {"undo refused after another program changed the place", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button10->Click();
         // After the delete, Cleo stood at place 1. Paul takes that place and the file keeps its
         // length, so only the bytes at the place can give the change away.
         WriteAll("dings.dat", Anna + Rec("Paul", "Neu", 4, 0));
         UserUndo(f);
     },
     Anna + Rec("Paul", "Neu", 4, 0), "1: Paul, Neu (4) m. | #1 | Paul, Neu (4) m | safety 1 ro 1 apply 0 | nav 1100",
     {"Wollen sie den Datensatz #1 wirklich entfernen??",
      "Nichts wurde rückgängig gemacht: An Stelle #1 wurde der Datensatz von einem anderen Programm geändert. "
      "Jetzt angezeigt: 1: Paul, Neu (4) m."}},
    {"redo refused after another program removed the record", Three,
     [](TForm1 &f) {
         f.Button9->Click();
         f.Button3->Click();
         f.SpinEdit1->SetValue(8);
         f.Button5->Click();
         // The undo leaves a step to redo, meant for the record at place 2, which the next write
         // cuts off.
         UserUndo(f);
         WriteAll("dings.dat", Anna + Bert);
         UserRedo(f);
     },
     Anna + Bert, "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1100",
     {"Nichts wurde wiederholt: An Stelle #2 steht kein Datensatz mehr: Er wurde von einem anderen Programm "
      "entfernt. Jetzt angezeigt: 1: Bert, Kurz (51) m."}},
    {"undo of the last removal refused after another program appended at its place", Anna,
     [](TForm1 &f) {
         f.Button10->Click();
         // The delete emptied the file, so the undo counts on place 0 being its end. A record
         // found there must stop it, or Bert would be written over or pushed on.
         WriteAll("dings.dat", Bert);
         UserUndo(f);
     },
     Bert, "0: Bert, Kurz (51) m. | #0 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 0000",
     {"Wollen sie den Datensatz #0 wirklich entfernen??",
      "Nichts wurde rückgängig gemacht: An Stelle #0 wurde von einem anderen Programm ein Datensatz angefügt. "
      "Jetzt angezeigt: 0: Bert, Kurz (51) m."}},
    {"a change elsewhere in the file does not stop an undo", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button10->Click();
         // Olga has replaced Anna and Dora is new at the end, but place 1 still holds Cleo, as the
         // delete left it. Bert goes back in before her, and Dora moves from place 2 to 3.
         WriteAll("dings.dat", Rec("Olga", "Neu", 3, 1) + Cleo + Rec("Dora", "Neu", 9, 1));
         UserUndo(f);
     },
     Rec("Olga", "Neu", 3, 1) + Bert + Cleo + Rec("Dora", "Neu", 9, 1),
     "1: Bert, Kurz (51) m. | #1 | Bert, Kurz (51) m | safety 1 ro 1 apply 0 | nav 1111",
     {"Wollen sie den Datensatz #1 wirklich entfernen??"}},
    {"nothing to undo or redo writes nothing", Three,
     [](TForm1 &f) {
         // Neither call may put up a box or touch the file.
         UserUndo(f);
         UserRedo(f);
     },
     Three, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011"},
    {"a new change clears what could be redone", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button10->Click();
         UserUndo(f);
         f.Button8->Click();
         // This second delete is a new step, and it drops the one the undo had left for a redo.
         // Otherwise the redo would take Bert out as well and leave only Cleo.
         f.Button10->Click();
         UserRedo(f);
     },
     Bert + Cleo, "1: Cleo, Lang (7) f. | #1 | Cleo, Lang (7) f | safety 1 ro 1 apply 0 | nav 1100",
     {"Wollen sie den Datensatz #1 wirklich entfernen??", "Wollen sie den Datensatz #0 wirklich entfernen??"}},
    {"the steps are dropped when another file is put at the name", Three,
     [](TForm1 &f) {
         f.Button7->Click();
         f.Button10->Click();
         // These are the very bytes dings.dat holds after the delete, so its content cannot tell
         // the files apart. The rename puts a different file at the name, whereas WriteAll on
         // dings.dat rewrites the one that is there.
         WriteAll("other.dat", Anna + Cleo);
         fs::rename("other.dat", "dings.dat");
         UserUndo(f);
     },
     Anna + Cleo, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 1 ro 1 apply 0 | nav 0011",
     {"Wollen sie den Datensatz #1 wirklich entfernen??"}},
    {"the check box from code runs its handler only on a change", Anna,
     [](TForm1 &f) {
         // The window starts with the box checked, so this is no change and the fields stay
         // read-only. The call after it is a change, and it opens them.
         f.CheckBox1->SetChecked(true);
         EXPECT_TRUE(f.Edit1->ReadOnly());
         f.CheckBox1->SetChecked(false);
     },
     Anna, "0: Anna, Berg (34) f. | #0 | Anna, Berg (34) f | safety 0 ro 0 apply 1 | nav 0000"},
};

// GoogleTest finds this by its name and parameters and prints the scenario with it; without it a
// failure would show the struct as raw bytes. It has to stay in the namespace of Scenario.
void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

// Gives each scenario a folder of its own as the working directory, because the data file is
// opened by its bare name, "dings.dat".
class WindowScenario : public testing::TestWithParam<Scenario> {
protected:
    void SetUp() override
    {
        // Must be read before the change of folder, since TearDown goes back to it.
        home_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("dings-scenario-" + std::to_string(reinterpret_cast<uintptr_t>(this)) +
                                            "-" + std::to_string(counter_++));
        // A folder of this name left by an earlier run may still hold a data file, which would
        // spoil the rows that start with none.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    void TearDown() override
    {
        // The answers set in the test refer to its local variables, which are gone by now, so they
        // are taken back before anything else can call them.
        AnswerBoxes(nullptr, nullptr);
        AnswerChoices(nullptr);
        // Out of the folder first: Windows does not remove a directory that is some process's
        // current one.
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

private:
    fs::path home_, dir_;
    // Counts up over the scenarios of one run, so two fixtures that happen to get the same address
    // still get different folders.
    static inline int counter_ = 0;
};

TEST_P(WindowScenario, Runs)
{
    const Scenario &s = GetParam();
    if (s.before != "-")
        WriteAll("dings.dat", s.before);
    // All three answers below write into this one list, so it keeps questions, errors and choices
    // in the order in which they came up.
    std::vector<std::string> boxes;
    NextAnswers.clear();
    AnswerBoxes(
        [&](const TText &q) {
            boxes.push_back(ToUtf8(q));
            // The answer is read before it is taken off the list. With {false, true} the first
            // question gets No, the second Yes, and any later one Yes as well.
            const bool answer = NextAnswers.empty() || NextAnswers.front();
            if (!NextAnswers.empty())
                NextAnswers.erase(NextAnswers.begin());
            return answer;
        },
        [&](const TText &m) { boxes.push_back(ToUtf8(m)); });
    // NextChoice and NextAnswers are globals and would carry over from the scenario before.
    NextChoice = 0;
    AnswerChoices([&](const TText &text, const std::vector<TText> &choices) {
        boxes.push_back(ToUtf8(text));
        // The answer is an index into this list, so its order matters: 0 puts the typing back into
        // the fields, the others go by TTypingChoice.
        EXPECT_EQ(choices, (std::vector<TText>{u"In die Felder", u"Als neuen Datensatz anfügen", u"Verwerfen"}));
        return NextChoice;
    });
    {
        // The window lives in this inner block alone, so it is closed before the files are looked
        // at.
        TForm1 f;
        s.act(f);
        EXPECT_EQ(Shown(f), s.shown);
    }
    // ReadAll returns an empty string for a file it cannot open, so a file that must be missing
    // needs a check of its own.
    if (s.after == "-") {
        EXPECT_FALSE(fs::exists("dings.dat"));
    } else {
        EXPECT_EQ(ReadAll("dings.dat"), s.after);
    }
    // Once the window is closed, no file of undo steps may be left beside the data.
    EXPECT_FALSE(fs::exists("dings.dat.undo"));
    // Compares the whole list, so a box too many, one missing or two swapped fail the scenario.
    EXPECT_EQ(boxes, s.boxes);
}

std::string ScenarioName(const testing::TestParamInfo<Scenario> &info)
{
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in a test's name: "next, last,
    // previous, first" becomes "next__last__previous__first". The cast is needed because isalnum
    // is undefined for negative char values.
    for (const char *c = info.param.name; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Window, WindowScenario, testing::ValuesIn(Scenarios), ScenarioName);

} // namespace

int main(int argc, char **argv)
{
    // GoogleTest goes first and takes its own flags out of argv, so the front end gets just what
    // is left. The front end must be started before the first scenario builds a window.
    testing::InitGoogleTest(&argc, argv);
    StartFrontEnd(argc, argv);
    return RUN_ALL_TESTS();
}
