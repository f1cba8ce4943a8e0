// The window's handlers: showing and moving, safety mode, refresh, new,
// apply and delete, each over the record file and the front end's controls.
#include "uForm.h"

#include "Cp1252.h"
#include "Find.h"
#include "Spoken.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

TForm1 *Form1 = nullptr;
TDataFile DataFile;
int32_t CurrentPos = 0;
std::string DataFileName = "dings.dat";

namespace {

// Records moved per step when compacting; a block is read whole, then written
// one record lower.
constexpr int64_t MoveBlockRecords = (int64_t(1) << 20) / RecordSize;

} // namespace

void SetSafetyStates(TForm1 &f, bool On)
{
    f.Edit1->SetReadOnly(On);
    f.Edit2->SetReadOnly(On);
    f.SpinEdit1->SetReadOnly(On);
    f.RadioButton1->SetEnabled(!On);
    f.RadioButton2->SetEnabled(!On);
    f.Button5->SetEnabled(!On);
}

TForm1::TForm1(TWindowParent parent) : TFormWindow(parent)
{
    Form1 = this;
    CreateControls();
    ConnectHandlers();
    try {
        FormCreate();
    } catch (const std::exception &error) {
        ShowErrorBox(this, error);
    }
    ShowRecordLook(*this);
    TellPlace(*this);
    ReportNotice();
    // A start-up that failed before its refresh has said nothing of the watch.
    Announce(this, WatchNews());
    ShowStandingNotice();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::ConnectHandlers()
{
    auto action = [this](void (TForm1::*handler)()) { return [this, handler] { RunAction(handler); }; };
    CheckBox1->OnClick = action(&TForm1::CheckBox1Click);
    Button1->OnClick = action(&TForm1::Button1Click);
    Button3->OnClick = action(&TForm1::Button3Click);
    Button4->OnClick = action(&TForm1::Button4Click);
    Button5->OnClick = action(&TForm1::Button5Click);
    Button6->OnClick = action(&TForm1::Button6Click);
    Button7->OnClick = action(&TForm1::Button7Click);
    Button8->OnClick = action(&TForm1::Button8Click);
    Button9->OnClick = action(&TForm1::Button9Click);
    Button10->OnClick = action(&TForm1::Button10Click);
}

void TForm1::RunAction(void (TForm1::*handler)())
{
    // A click made inside another handler is part of that action: what the
    // file layer has to tell waits until the whole action is over and the
    // file is closed, so no box stands open while a lock is held.
    if (actionDepth_ > 0) {
        (this->*handler)();
        return;
    }
    ++actionDepth_;
    if (handler != &TForm1::FindClick)
        findDroppedTyping_ = false;
    // The watch's notice has been seen by now, unless the change underneath
    // stood over it: then it shows once that one has gone.
    if (!noticedUnderneath_)
        watchNoticeStands_ = false;
    const TListenerView before = ListenerView(*this);
    RemovedPos = -1;
    SavedPos = -1;
    stepped_ = false;
    FindNotice.clear();
    SaidFirst.clear();
    TActionHeard heard;
    heard.savesFields = handler == &TForm1::Button5Click;
    heard.showsRecord = handler == &TForm1::Button1Click || handler == &TForm1::Button6Click ||
                        handler == &TForm1::Button7Click || handler == &TForm1::Button8Click ||
                        handler == &TForm1::Button9Click || handler == &TForm1::ListedClick;
    const auto tell = [&](bool showDropped) {
        heard.removedPos = RemovedPos;
        heard.savedPos = SavedPos;
        heard.showsRecord = heard.showsRecord || SavedPos >= 0 || stepped_;
        const TListenerView after = ListenerView(*this);
        TText said = WhatToSay(before, after, heard);
        if (!SaidFirst.empty())
            said = SaidFirst + (said.empty() ? u"" : u" ") + said;
        if (!FindNotice.empty())
            said += (said.empty() ? u"" : u" ") + FindNotice;
        // Typing into the find field runs a find at each key, and a screen
        // reader reads only the last of notifications that come quickly:
        // the drop is said again with each result until another action.
        if (handler == &TForm1::FindClick) {
            if (TypingDropped(before, after, heard))
                findDroppedTyping_ = true;
            else if (findDroppedTyping_ && !said.empty())
                said = u"Your changes were dropped. " + said;
        }
        // Every action tries a stopped watch again.
        if (const TText watch = WatchNews(); !watch.empty())
            said += (said.empty() ? u"" : u" ") + watch;
        ShowStandingNotice();
        // What a listener hears, a sighted user sees, without a box to
        // close: the typing a move or a refresh dropped.
        if (showDropped && TypingDropped(before, after, heard))
            ShowPassingNotice(this, u"Ihre Änderungen wurden verworfen.");
        return said;
    };
    // Heard once the box is closed, unless what is chosen there says more.
    const auto endFailed = [&](bool showDropped) {
        --actionDepth_;
        lastActionFailed_ = true;
        heard.failed = true;
        AnnounceAfterBox(this, tell(showDropped));
        ShowRecordLook(*this);
        TellPlace(*this);
        ReportNotice();
    };
    try {
        (this->*handler)();
    } catch (const EChangeWritten &) {
        // The change is made and on show; the box says what failed after it.
        --actionDepth_;
        lastActionFailed_ = true;
        AnnounceAfterBox(this, tell(true));
        ShowRecordLook(*this);
        ReportNotice();
        throw;
    } catch (const EChangeRefused &refusal) {
        // The typing of a refused "apply" is offered back, not dropped.
        const std::optional<TTyping> offer = std::exchange(refusedTyping_, std::nullopt);
        endFailed(!offer);
        if (!offer)
            throw;
        offeredTyping_ = *offer;
        OfferRefusedTyping(refusal.what());
        return;
    } catch (...) {
        refusedTyping_.reset();
        endFailed(true);
        throw;
    }
    --actionDepth_;
    lastActionFailed_ = false;
    Announce(this, tell(true));
    ShowRecordLook(*this);
    TellPlace(*this);
    ReportNotice();
}

void TForm1::ReportNotice()
{
    const std::string notice = DataFile.TakeNotice();
    if (!notice.empty())
        ShowErrorBox(this, std::runtime_error(notice));
}

std::vector<TForm1::TSpoken> TForm1::SpokenDescriptions() const
{
    std::vector<TSpoken> spoken = {
        {CheckBox1, u"", u"While checked, the fields are read-only"},
        {Button4, u"", u"Start a new record at the end of the file"},
        {Button3, u"", u"Edit the record on show"},
        {Button10, u"", u"Remove the record on show, after a question"},
        {Edit1, u"First name", u"First name of the record, at most 10 characters"},
        {Label2, u"", u"Position of the record on show, or where apply writes a new one"},
        {Edit2, u"Second name", u"Second name of the record, at most 10 characters"},
        {SpinEdit1, u"Age", u"Age of the record, 0 to 100"},
        {Button5, u"", u"Write the fields to the file"},
        {RadioGroup1, u"", u"Gender of the record"},
        {RadioButton1, u"", u"Gender of the record: male"},
        {RadioButton2, u"", u"Gender of the record: female"},
        {Button8, u"First record", u"Show the first record"},
        {Button6, u"Previous record", u"Show the previous record"},
        {Label1, u"", u"Summary of the record on show: position, names, age and gender",
         TSpokenRole::StatusLine},
        {Button7, u"Next record", u"Show the next record"},
        {Button9, u"Last record", u"Show the last record"},
        {Memo1, u"Record list", u"All records of the file, one line each"},
        {Button1, u"", u"Read the file again"},
        {Button2, u"", u"Not used"},
    };
    // Where people look for a button's key: its description, which is also
    // its tooltip.
    for (const TCommandKeyDesign &k : Form1CommandKeys())
        for (TSpoken &s : spoken)
            if (k.button && s.control == this->*k.button)
                s.description += u" (" + TText(k.text) + u")";
    return spoken;
}

void TForm1::PressCommandKey(TButton *button)
{
    if (button->Enabled())
        button->OnClick();
    else
        Announce(button, WhyUnavailable(button));
}

TText TForm1::WhyUnavailable(const TButton *button) const
{
    if (button == Button5)
        return u"apply is unavailable: safety is on. Ctrl+E turns editing on.";
    if (RecordCount == 0 && (button == Button6 || button == Button7 || button == Button8 || button == Button9))
        return u"There is no record to move to.";
    if (button == Button6 || button == Button8)
        return u"This is the first record.";
    if (button == Button7 || button == Button9)
        return u"This is the last record.";
    return u"This button is unavailable now.";
}

std::vector<TControl *> TForm1::TabOrder() const
{
    return {Edit1,   Edit2,   RadioGroup1, RadioButton1, RadioButton2, Memo1,
            Button1, Button2, SpinEdit1,   Button5,      Button6,      Button7,
            Button8, Button9, Button3,     Button4,      CheckBox1,    Button10};
}

void TForm1::FormCreate()
{
    DataFile.Bind(DataFileName);
    WatchFile(this, DataFileName, [this] { FileChanged(); });
    if (!DataFile.Exists())
        DataFile.Create(); // stays open until the refresh opens it again
    CurrentPos = 0;
    Button1->Click();
}

// ---- record view, navigation and safety mode ----

void ShowRecord(int32_t P)
{
    TForm1 &f = *Form1;
    // Whatever the list read before this action may be stale now.
    f.Memo1->Lines.Forget();
    f.RecordReadAgain();
    const bool moves = P != CurrentPos;
    if (moves) {
        // Safety on before the move. The record at CurrentPos is shown again
        // only where P holds none: a record at P sets every field that
        // showing it would set, and showing it costs a second pass over the
        // file and the controls.
        SetSafetyStates(f, true);
        f.CheckBox1->SetChecked(true); // runs CheckBox1Click when the state changes
    }
    DataFile.Open();
    const int32_t N = DataFile.Count();
    f.RecordCount = N;
    if (P >= N || P < 0) {
        if (moves) {
            // Unsaved edits are dropped all the same.
            DataFile.Close();
            ShowRecord(CurrentPos);
            f.Label1->SetCaption(u"[error in pos]");
            f.HasRecordOnShow = false;
            return;
        }
        f.Label1->SetCaption(u"[error in pos]");
        f.HasRecordOnShow = false;
    } else {
        CurrentPos = P;
        f.HasRecordOnShow = false;
        DataFile.Seek(P);
        TPersonRecord R;
        DataFile.Read(R);
        f.Label1->SetCaption(WithControlPictures(FromAnsi(SummaryLine(R, P))));
        f.Edit1->SetText(WithControlPictures(FromAnsi(NameBytes(R.Name1))));
        f.Edit2->SetText(WithControlPictures(FromAnsi(NameBytes(R.Name2))));
        f.SpinEdit1->SetValue(R.Age);
        f.RadioButton2->SetChecked(R.Female == 1);
        f.RadioButton1->SetChecked(R.Female != 1);
        f.Label2->SetCaption(Number(P));
        f.NewRecordPending = false;
        f.HasRecordOnShow = true;
        f.RecordOnShow = R;
        f.RecordOnShowPos = P;
        EnableNavigation();
    }
    DataFile.Close();
}

void ShowRecordLook(TForm1 &f)
{
    // Texts left from a record that is gone must not pass for one; while
    // editing they are the user's input, whatever they came from.
    const bool none = !f.HasRecordOnShow && !f.NewRecordPending && f.CheckBox1->Checked();
    f.Edit1->SetDimmed(none);
    f.Edit2->SetDimmed(none);
    f.SpinEdit1->SetDimmed(none);
}

void EnableNavigation()
{
    TForm1 &f = *Form1;
    DataFile.Open(); // the caller still holds it open and closes it
    f.Button6->SetEnabled(CurrentPos != 0);
    f.Button8->SetEnabled(f.Button6->Enabled());
    const int32_t N = DataFile.Count();
    f.RecordCount = N;
    f.Button7->SetEnabled(CurrentPos < N - 1);
    f.Button9->SetEnabled(f.Button7->Enabled());
}

void SetSafetyMode(bool On)
{
    TForm1 &f = *Form1;
    SetSafetyStates(f, On);
    f.CheckBox1->SetChecked(On); // runs CheckBox1Click when the state changes
    ShowRecord(CurrentPos);
}

namespace {

// The record list's lines of `n` records from `first` on, read when somebody
// asks for them, as the refresh would have made them. Not an action: a file
// that cannot be read gives no lines and no box.
int64_t ReadListLines(int64_t first, int64_t n, std::vector<std::string> &lines)
{
    const size_t before = lines.size();
    try {
        DataFile.Open();
        const int64_t there = std::clamp<int64_t>(DataFile.Count() - first, 0, n);
        DataFile.Seek(first);
        char line[MaxSummaryLine];
        int64_t i = first;
        DataFile.ReadEach(there, [&](const TPersonRecord &R) {
            lines.emplace_back(line, FormatSummaryLine(line, R, int32_t(i++)));
        });
        DataFile.Close();
    } catch (const std::exception &) {
        try {
            if (DataFile.IsOpen())
                DataFile.Close();
        } catch (const std::exception &) {
        }
    }
    return int64_t(lines.size() - before);
}

} // namespace

void TForm1::Button1Click()
{
    SetSafetyMode(true);
    DataFile.Open();
    // Another file at the list's name takes none of this one's steps.
    Undo.See(DataFile.Identity());
    Memo1->Lines.Clear();
    // The count is all the list keeps: its lines cost nothing until somebody
    // reads them, so a refresh costs the same at ten records and at ten
    // million.
    Memo1->Lines.ReadFrom(DataFile.Count(), ReadListLines);
    ShowRecord(CurrentPos);
}

void TForm1::Button8Click() { ShowRecord(0); }
void TForm1::Button6Click() { ShowRecord(CurrentPos - 1); }
void TForm1::Button7Click() { ShowRecord(CurrentPos + 1); }

void TForm1::Button9Click()
{
    DataFile.Open();
    const int32_t N = DataFile.Count();
    DataFile.Close();
    ShowRecord(N - 1);
}

void TForm1::CheckBox1Click() { SetSafetyMode(CheckBox1->Checked()); }

void TForm1::Button3Click() { SetSafetyMode(false); }

// ---- the list window ----

void TForm1::ListClick() { ShowListWindow(); }

void TForm1::ShowListed(int32_t pos)
{
    listedPos_ = pos;
    RunAction(&TForm1::ListedClick);
}

void TForm1::ListedClick()
{
    if (listedPos_ != CurrentPos || !HasRecordOnShow)
        ShowRecord(listedPos_);
}

// ---- find ----

TText TForm1::Find(const TText &text, TFindStep step)
{
    findText_ = text;
    findStep_ = step;
    RunAction(&TForm1::FindClick);
    return FindNotice;
}

void TForm1::FindClick()
{
    // The names are matched as the window shows them; a character no name
    // can hold matches nothing.
    const TText plain = WithoutControlPictures(findText_);
    if (plain.empty())
        return;
    const bool forward = findStep_ != TFindStep::Previous;
    const int64_t from = findStep_ == TFindStep::Narrow ? CurrentPos
                         : forward                      ? int64_t(CurrentPos) + 1
                                                        : int64_t(CurrentPos) - 1;
    TFindResult found;
    if (IsAnsiText(plain)) {
        DataFile.Open();
        found = FindRecord(DataFile, FoldedName(ToAnsi(plain)), from,
                           forward ? TFindDirection::Forward : TFindDirection::Backward);
        DataFile.Close();
    }
    if (found.pos < 0) {
        FindNotice = u"Nothing found for '" + findText_ + u"'.";
        return;
    }
    if (found.wrapped)
        FindNotice = forward ? u"Wrapped to the start." : u"Wrapped to the end.";
    // The record on show is left as it is, typing and all, when it is the one found.
    if (found.pos != CurrentPos || !HasRecordOnShow)
        ShowRecord(found.pos);
}

// ---- new and apply ----

namespace {

// Whether the window shows the record at P, as it last read it from the file.
bool ShowsRecordAt(const TForm1 &f, int32_t P)
{
    return f.HasRecordOnShow && f.RecordOnShowPos == P;
}

// Nothing is changed: the window goes back to safety mode showing what is
// at P now, and the action ends with a box that says why.
[[noreturn]] void Refuse(int32_t P, const char *why)
{
    CurrentPos = P;
    SetSafetyMode(true); // still under the lock; it closes the file
    throw EChangeRefused(why);
}

} // namespace

void TForm1::Button4Click()
{
    SetSafetyMode(false);
    DataFile.Open();
    Label2->SetCaption(Number(DataFile.Count()));
    NewRecordPending = true;
    DataFile.Close();
    Edit1->SetText(TText());
    Edit2->SetText(TText());
    SpinEdit1->SetValue(18);
    RadioButton1->SetChecked(true);
    // The fields are to be filled in now: the caret goes where typing starts.
    Edit1->SetFocus();
}

void TForm1::Button5Click()
{
    if (Edit1->Text().empty())
        return;
    TPersonRecord R = EmptyRecord();
    SetNameBytes(R.Name1, ToAnsi(WithoutControlPictures(Edit1->Text()).substr(0, MaxNameLength)));
    SetNameBytes(R.Name2, ToAnsi(WithoutControlPictures(Edit2->Text()).substr(0, MaxNameLength)));
    R.Age = uint8_t(SpinEdit1->Value() & 0xFF);
    R.Female = RadioButton2->Checked() ? 1 : 0;

    int32_t P = 0;
    if (!ParseNumber(Label2->Caption(), P))
        throw EInOutError(IoCode::InvalidNumber);
    CurrentPos = P;
    TKeepDataFile keep;
    DataFile.Open(TLock::Write);
    const int32_t N = DataFile.Count();
    if (NewRecordPending || !ShowsRecordAt(*this, P)) {
        // After "new", or with no record on show to write over, the record
        // goes at the end of the file as it is now: records another program
        // appended meanwhile stay, and no gap of all-zero records appears.
        CurrentPos = P = N;
    } else {
        // A refusal offers the typing back; the fields are about to show
        // what the file holds instead.
        refusedTyping_ = TypingOf(*this);
        RequireRecordOnShow(*this, P, TRefusedChange::Apply);
        refusedTyping_.reset();
    }
    TUndoStep step = {RecordOnShow, R, P, TUndoKind::Apply, false};
    if (P == N)
        step = {EmptyRecord(), R, P, TUndoKind::Append, false};
    WriteRecordAt(P, R);
    TChangeEnd end;
    end.End();
    Undo.Made(step, DataFile.Identity());
    DataFile.LowerLock();
    SavedPos = P;
    DataFile.Close();
    Button1Click();
    end.Tell();
}

void WriteRecordAt(int32_t P, const TPersonRecord &R)
{
    DataFile.Seek(P);
    // A power cut must not tear a record that spans two sectors, nor leave
    // an appended one half there.
    DataFile.BeginChange(P, 1);
    DataFile.Write(R);
    DataFile.Sync(); // on disk before the user sees it as done
}

// ---- delete ----

namespace {

// Moves `n` records starting at `from` one position down. A block is read
// whole before any of it is written, so a failing read leaves the file as
// if the move had failed at the block's first record.
void MoveRecordsDown(int64_t from, int64_t n, std::vector<TPersonRecord> &block)
{
    block.resize(size_t(n));
    DataFile.Seek(from);
    DataFile.ReadRecords(block.data(), n);
    DataFile.Seek(from - 1);
    DataFile.WriteRecords(block.data(), n);
}

} // namespace

void TForm1::Button10Click()
{
    const TText question = u"Wollen sie den Datensatz #" + Number(CurrentPos) + u" wirklich entfernen??";
    if (!AskYesNo(this, u"Bestätigen", question))
        return;

    TKeepDataFile keep;
    DataFile.Open(TLock::Write);
    if (!ShowsRecordAt(*this, CurrentPos)) {
        // No record on show, none removed; one that stands there now is
        // shown, never removed unseen.
        if (CurrentPos >= 0 && CurrentPos < DataFile.Count())
            Refuse(CurrentPos, "Nichts wurde entfernt: Es war kein Datensatz angezeigt. Jetzt wird der "
                               "Datensatz an dieser Stelle angezeigt");
        DataFile.Close();
        ShowRecord(CurrentPos);
        return;
    }
    RequireRecordOnShow(*this, CurrentPos, TRefusedChange::Delete);
    // The record that moves up into its place, read while nothing is
    // changed yet: the undo finds it there.
    TUndoStep step = {RecordOnShow, EmptyRecord(), CurrentPos, TUndoKind::Delete, false};
    step.followed = ReadFollower(CurrentPos, step.after);
    RemoveRecordAt(CurrentPos);
    TChangeEnd end;
    end.End();
    DataFile.LowerLock();
    Undo.Made(step, DataFile.Identity());
    RemovedPos = CurrentPos;
    Memo1->Lines.Removed(CurrentPos);

    if (CurrentPos > 0)
        --CurrentPos;
    else if (DataFile.Count() > CurrentPos + 1)
        ++CurrentPos;
    DataFile.Close();
    ShowRecord(CurrentPos);
    end.Tell();
}

bool ReadFollower(int32_t P, TPersonRecord &R)
{
    if (int64_t(P) + 1 >= DataFile.Count())
        return false;
    DataFile.Seek(int64_t(P) + 1);
    DataFile.Read(R);
    return true;
}

void RemoveRecordAt(int32_t P)
{
    DataFile.Seek(int64_t(P) + 1);
    // Only whole records move: an incomplete tail left by other software is
    // cut off with the last record instead of failing half-way.
    const int32_t N = DataFile.Count();
    // The block's memory comes before the first byte changes: running out
    // of it then ends the action with nothing written.
    std::vector<TPersonRecord> block;
    block.reserve(size_t(std::clamp<int64_t>(int64_t(N) - P - 1, 0, MoveBlockRecords)));
    // A crash part of the way through would leave a record twice; the
    // journal lets the next action undo what was moved.
    DataFile.BeginChange(P, -1);
    for (int64_t p = int64_t(P) + 1; p < N; p += MoveBlockRecords)
        MoveRecordsDown(p, std::min<int64_t>(MoveBlockRecords, N - p), block);
    DataFile.Seek(std::max<int64_t>(N - 1, P));
    DataFile.Cut();
    DataFile.Sync(); // on disk before the user sees it as done
}

void InsertRecordAt(int32_t P, const TPersonRecord &R)
{
    const int32_t N = DataFile.Count();
    std::vector<TPersonRecord> block;
    block.reserve(size_t(std::clamp<int64_t>(int64_t(N) - P, 0, MoveBlockRecords)));
    DataFile.BeginInsert(P);
    // From the end down, so that no record is written over before it has
    // moved; the last one moved writes over an incomplete tail.
    for (int64_t end = N; end > P;) {
        const int64_t n = std::min<int64_t>(MoveBlockRecords, end - P);
        block.resize(size_t(n));
        DataFile.Seek(end - n);
        DataFile.ReadRecords(block.data(), n);
        DataFile.Seek(end - n + 1);
        DataFile.WriteRecords(block.data(), n);
        end -= n;
    }
    DataFile.Seek(P);
    DataFile.Write(R);
    DataFile.Sync(); // on disk before the user sees it as done
}
