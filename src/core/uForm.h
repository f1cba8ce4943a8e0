// The program's one window and its handlers, over the controls a front end
// supplies (FrontEnd.h says what they are).
#pragma once

#include "FrontEnd.h"
#include "PersonFile.h"
#include "Refusals.h"
#include "Text.h"
#include "Undo.h"

#include <exception>
#include <optional>
#include <string>
#include <vector>

class TForm1 : public TFormWindow {
public:
    // Builds the controls in their initial state and runs FormCreate. A file
    // error in FormCreate is shown in the error box; the window is built anyway.
    explicit TForm1(TWindowParent parent = nullptr);
    ~TForm1() override;

    TCheckBox *CheckBox1;
    TButton *Button4;
    TButton *Button3;
    TButton *Button10;
    TButton *Button2;
    TEdit *Edit1;
    TLabel *Label2;
    TEdit *Edit2;
    TSpinEdit *SpinEdit1;
    TButton *Button5;
    TGroupBox *RadioGroup1;
    TRadioButton *RadioButton1;
    TRadioButton *RadioButton2;
    TMemo *Memo1;
    TButton *Button1;
    TButton *Button8;
    TButton *Button6;
    TLabel *Label1;
    TButton *Button7;
    TButton *Button9;

    void FormCreate();
    void Button1Click();  // refresh
    void Button3Click();  // edit
    void Button4Click();  // new
    void Button5Click();  // apply
    void Button6Click();  // previous
    void Button7Click();  // next
    void Button8Click();  // first
    void Button9Click();  // last
    void Button10Click(); // delete
    void CheckBox1Click();
    // Ctrl+Z and Ctrl+Y: this window's last change to the file taken back,
    // or made again (Undo.cpp).
    void UndoClick();
    void RedoClick();
    TUndoSteps Undo;
    // Ctrl+L: the list window of this window's list opened, or raised
    // where it is open already.
    void ListClick();
    // The list window's Enter or double click: the record at `pos` shown as
    // a move shows it, as the user's action (typing dropped with the
    // notice a move gives); the record on show stays as it is, typing and
    // all, when it is the one listed.
    void ShowListed(int32_t pos);

    // "new" has cleared the fields for a record at the end of the file; any
    // record shown puts an end to it.
    bool NewRecordPending = false;

    // The record on show as the window last read it, and its position;
    // none after "[error in pos]". "apply" and "delete" act on it only.
    bool HasRecordOnShow = false;
    TPersonRecord RecordOnShow = {};
    int32_t RecordOnShowPos = 0;
    // The position of the record the action under way removed, or -1:
    // the screen reader is told.
    int32_t RemovedPos = -1;
    // The position "apply" wrote the fields to in the action under way, or -1.
    int32_t SavedPos = -1;

    // What a screen reader says for a control: its name (empty keeps the
    // caption, so labels that show data are read as that data) and what it is.
    struct TSpoken {
        TControl *control;
        const char16_t *name;
        TText description;
        TSpokenRole role = TSpokenRole::Own;
    };
    std::vector<TSpoken> SpokenDescriptions() const;
    // The order Tab goes round the controls.
    std::vector<TControl *> TabOrder() const;

    // A button's key, pressed: the button's click where the button is
    // enabled; otherwise a listener hears why nothing happened.
    void PressCommandKey(TButton *button);
    // A key without a button, pressed: its command runs as the user's action.
    void PressCommand(void (TForm1::*command)()) { RunAction(command); }
    // Why `button` cannot be clicked now.
    TText WhyUnavailable(const TButton *button) const;
    // The find bar's request: finds `text` in the names and shows the
    // record found as a move does, as the user's action; returns what the
    // bar shows (and a listener hears) of wrapping or finding nothing.
    TText Find(const TText &text, TFindStep step);
    void FindClick();
    // The notice of the find under way, or empty.
    TText FindNotice;
    // What the action under way says before all else, or empty.
    TText SaidFirst;
    // The records in the file as the window last counted them.
    int32_t RecordCount = 0;

    // The list file was changed, by this window or another program
    // (Watching.cpp): in safety mode the record at its position is shown
    // again; while editing, the fields stay and the user is told when the
    // record on show was changed or removed underneath.
    void FileChanged() noexcept;
    // The record on show was read again: what the window told of it
    // underneath no longer stands.
    void RecordReadAgain();
    // How often FileChanged has looked at the file, and how often it has
    // shown it again.
    int WatchLooks = 0;
    int WatchRefreshes = 0;

    // "apply" was refused and its typing is offered back: put into the
    // fields over the record now on show, appended as a new record, or
    // dropped (Refusals.cpp).
    void OfferRefusedTyping(const std::string &why);
    void PutTypingBack();
    void AddTypingAsNew();

private:
    // Makes the window and its controls as the design gives them, through
    // the front end's way of making each kind.
    void CreateControls();
    void ConnectHandlers();
    // Runs a handler as a user's action, then tells the user what the file
    // layer found beside the file.
    void RunAction(void (TForm1::*handler)());
    void ReportNotice();
    void StepFile(bool back);
    void ListedClick();
    int32_t listedPos_ = 0;
    // The action under way undid or redid a step: it shows the record as a
    // move does.
    bool stepped_ = false;
    int actionDepth_ = 0;
    // What "apply" under way had typed, while it checks the record on show;
    // the typing a refusal offers back.
    std::optional<TTyping> refusedTyping_;
    TTyping offeredTyping_;
    TText findText_;
    TFindStep findStep_ = TFindStep::Narrow;
    // A find dropped typing; the finds after it say so too.
    bool findDroppedTyping_ = false;
    // The last action ended with an error, which its box has told (or is
    // telling: a box's loop may hand on a change before it ends).
    bool lastActionFailed_ = false;
    // FileChanged is under way (an error box of its own stands open).
    bool watching_ = false;
    // Its last refresh failed and said so: the next failure is not shown
    // again, or every change would bring another box.
    bool watchFailed_ = false;
    // What the window last told about the record on show while editing, so
    // a burst is told once.
    bool noticedUnderneath_ = false;
    bool noticedRemoved_ = false;
    TPersonRecord noticedRecord_ = {};
    // Whether the watch runs, tried again where it does not; what a
    // listener is to hear of a watch that stopped, once (Watching.cpp).
    TText WatchNews();
    // The watch's stop was told, and is not told again until it runs.
    bool watchStopTold_ = false;
    // Its notice stands until the user's next action.
    bool watchNoticeStands_ = false;
    // The notice place shows the notice that stands now, if any.
    void ShowStandingNotice();
};

// The controls that safety mode locks; the check box is set by the caller,
// which decides whether its handler runs.
void SetSafetyStates(TForm1 &f, bool On);

extern TForm1 *Form1;
extern TDataFile DataFile;
extern int32_t CurrentPos;
// The list file the window opens: dings.dat, or the one the command line names.
extern std::string DataFileName;

void ShowRecord(int32_t P);
void EnableNavigation();
// The fields dimmed while the window shows no record.
void ShowRecordLook(TForm1 &f);
void SetSafetyMode(bool On);

// The changes the window makes, each under the action's exclusive lock,
// journalled and synced before it returns; EndChange is the caller's
// (TChangeEnd). A removal or an insert moves the records after P in large
// blocks; an insert at the end appends.
void WriteRecordAt(int32_t P, const TPersonRecord &R);
void RemoveRecordAt(int32_t P);
// Reads the record after P, the one a removal of P moves into its place;
// false where P is the last.
bool ReadFollower(int32_t P, TPersonRecord &R);
void InsertRecordAt(int32_t P, const TPersonRecord &R);

// The action's file holds its descriptor and lock from the change to the
// record shown after it, so that nobody gets in between and a change that
// was made is never reported as failed.
class TKeepDataFile {
public:
    TKeepDataFile() { DataFile.Keep(); }
    ~TKeepDataFile() { DataFile.Release(); }
    TKeepDataFile(const TKeepDataFile &) = delete;
    TKeepDataFile &operator=(const TKeepDataFile &) = delete;
};

// Ends a change that is synced. What fails after that is told only once
// the window shows the change as made: it must not look undone, nor leave
// the typing in place for a second "apply".
class TChangeEnd {
public:
    void End()
    {
        try {
            DataFile.EndChange();
        } catch (const EChangeWritten &) {
            written_ = std::current_exception();
        }
    }
    void Tell() const
    {
        if (written_)
            std::rethrow_exception(written_);
    }

private:
    std::exception_ptr written_;
};
