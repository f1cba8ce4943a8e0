// A small set of controls on top of the standard Windows controls with the
// behaviour the window's handlers rely on:
//  - a click or a check-state change made from code runs the same handler as
//    the user's click, through a direct call, so an error raised inside it
//    travels through our own code only;
//  - a click that comes from Windows enters the handler through RunHandler,
//    the one place where an error ends the action and is shown in the error
//    box; nothing unwinds through Windows' own code;
//  - setting a text, read-only or enabled state to its current value does
//    nothing, and disabling the focused control leaves no control focused.
#pragma once

#include "FormDesign.h"
#include "MemoLines.h"
#include "Text.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

using TNotifyEvent = std::function<void()>;

class TControl;
class TFormWindow;
class TListWindow;
struct TListWindowEnd {
    void operator()(TListWindow *window) const noexcept;
};
// What the window's shared code calls a window's parent.
using TWindowParent = TControl *;

// Runs a handler for an event that arrived from Windows. An error ends the
// handler and is reported in the error box over `source`'s window.
void RunHandler(TControl *source, const TNotifyEvent &handler) noexcept;

// The error box: stop icon, one OK button, modal over `parent`'s window, the
// message with its full stop, the application title as caption.
void ShowErrorBox(TControl *parent, const std::exception &error);

// The modal Yes/No question with German buttons "&Ja" (default) and "&Nein"
// (Escape), a question icon, centred on the screen. True only for Yes.
bool AskYesNo(TControl *parent, const TText &caption, const TText &question);

// The choice after something went wrong: a warning titled with the
// application's title, one button per choice in their order, the first the
// default and Escape's. Returns the index of the one chosen.
int AskChoice(TControl *parent, const TText &text, const std::vector<TText> &choices);

// A line in the window's free margin above the bottom row of buttons that
// goes away by itself (Notices.cpp).
void ShowPassingNotice(TFormWindow *window, const TText &text);
// A notice in the same place that stands until replaced or taken down (an
// empty text); a passing notice shows over it for its few seconds.
void SetStandingNotice(TFormWindow *window, const TText &text);

// What a screen reader is to hear after an action. Windows screen readers
// follow the focus and the controls' own events; nothing more is said.
inline void Announce(TControl *, const TText &) {}
inline void AnnounceAfterBox(TControl *, const TText &) {}
// Where the record on show stands ("record 2, third of 3"): the record's
// fields in `control`'s window end their description with it, which a
// screen reader reads with the focus and when asked where the user is.
void SetSpokenPlace(TControl *control, const TText &place);

// Runs `changed` in the window's message loop when the file at `path`, or
// anything in its folder by name (a rename over it), was written, cut or
// replaced (FileWatch.cpp): a thread waits on the folder's change
// notification and posts FileChangedMessage to the window, once until the
// window has taken it, so a burst comes as one or a few. A second call
// replaces the first; the watch ends with the window.
void WatchFile(TFormWindow *window, const std::string &path, std::function<void()> changed);
// The change notification calls the watch makes, in one table: tests
// replace an entry to make the call fail; the program never changes it.
struct TWatchCalls {
    HANDLE(WINAPI *FindFirstChangeNotificationW)(LPCWSTR folder, BOOL subtree, DWORD filter);
    BOOL(WINAPI *FindNextChangeNotification)(HANDLE notification);
};
extern TWatchCalls WatchCalls;
extern const TWatchCalls RealWatchCalls;
// Whether the folder's change notification runs; where Windows gave none, or
// it failed since, it is asked for again first.
bool FileWatchRuns(TFormWindow *window);
constexpr UINT FileChangedMessage = WM_APP + 2;
// Work posted from another thread (the find's worker) waits in the window's
// queue; this message tells the window's thread to run it.
constexpr UINT PostedWorkMessage = WM_APP + 6;
void PostToWindow(TFormWindow *window, std::function<void()> work);
// What the find bar shows once a search has ended (FindBar.cpp).
void SetFindNotice(TFormWindow *window, const TText &notice);
struct TFileWatch;
struct TFileWatchEnd {
    void operator()(TFileWatch *watch) const noexcept;
};
// The window's part: runs the watch's `changed` for a posted FileChangedMessage.
void TakeFileChange(TFileWatch &watch);
// The window is enabled again: a change held while a box was open is shown.
void FileWatchWindowEnabled(TFileWatch &watch);

// Programs that drive the window without a person at the screen set these
// to answer questions and take error messages instead of showing a box.
struct TUnattended {
    std::function<bool(const TText &question)> answerQuestion;
    std::function<void(const TText &message)> reportError;
    // Unset, a choice is handed to reportError and answered with the first.
    std::function<int(const TText &text, const std::vector<TText> &choices)> answerChoice;
    // Takes the beep of a refused key instead of the system's.
    std::function<void()> beep;
};
extern TUnattended Unattended;

// The beep that tells a key or an arrow was refused (Unattended's, if set).
void RefusalBeep();

// The application title: the executable's file name without directory, cut
// at its first dot, every character after the first in lower case.
TText ApplicationTitle(const TText &executablePath);
TText ApplicationTitleText();

// The application's own window: never seen itself, it owns the main
// window and stands for the program in the taskbar, under the application
// title, while the main window's caption stays as it is.
HWND ApplicationWindow();

// Runs the program's message loop until the main window is closed; returns
// the exit status.
int RunMessageLoop(TFormWindow &main);

// Reads the program's command line (GetCommandLineW's): returns -1 with the
// list file to open in `dataName` when the window is to start, else runs
// what it asks (--export, --import; a box says what failed) and returns the
// exit status.
int AnswerCommandLine(const wchar_t *commandLine, std::string &dataName);

// Handles one message as the message loop does: Tab and the arrow keys go
// round the controls, Return clicks the focused button.
void DispatchOne(MSG &msg);

class TControl {
public:
    virtual ~TControl();
    TControl(const TControl &) = delete;
    TControl &operator=(const TControl &) = delete;

    HWND Handle() const { return handle_; }
    const TText &Name() const { return name_; }
    TControl *Parent() const { return parent_; }
    const std::vector<TControl *> &Children() const { return children_; }
    static TControl *FromHandle(HWND handle);

    virtual void SetBounds(int left, int top, int width, int height);
    RECT Bounds() const;
    void SetEnabled(bool enabled);
    bool Enabled() const;
    void SetVisible(bool visible);
    bool Visible() const;
    void SetFocus();
    bool Focused() const;
    // Text with control pictures keeps its face that holds them, in the new size.
    virtual void SetFont(HFONT font);

    // What a screen reader says for the control, given to Windows as the
    // control's accessible name and description (dynamic annotation).
    void SetAccessibleName(const TText &name);
    void SetAccessibleDescription(const TText &description);
    const TText &AccessibleName() const { return accessibleName_; }
    const TText &AccessibleDescription() const { return accessibleDescription_; }
    // The description as given to Windows: with the record's place, for a
    // record's field (SetSpokenPlace).
    TText SpokenDescription() const;
    void SetSpokenPlace(const TText &place);
    TSpokenRole AccessibleRole() const { return accessibleRole_; }
    void SetAccessibleRole(TSpokenRole role);

    // A notification Windows sent to the parent about this control.
    virtual void Command(WORD code);
    virtual LRESULT Notify(NMHDR *header);

protected:
    TControl(const TText &name, TControl *parent);
    // Creates the window; `cls` is a standard control class.
    void Create(const wchar_t *cls, DWORD style, DWORD exStyle = 0);
    // Lets OnMessage see the control's messages first.
    void Subclass();
    // Makes `handle` lead to this control in FromHandle.
    void Own(HWND handle);
    void Disown(HWND handle);
    // Returns true when it handled the message, with `result` set.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result);
    LRESULT CallOriginal(UINT msg, WPARAM wParam, LPARAM lParam);
    // Text that shows control pictures is drawn in a face that holds them
    // (the window's has none); other text in the control's own font.
    void FitFontTo(const TText &text);

    HWND handle_ = nullptr;
    TText name_;
    TControl *parent_;
    HFONT font_ = nullptr;      // the control's own font
    HFONT shownFont_ = nullptr; // the one it draws with now

private:
    std::vector<TControl *> children_; // owned, as a window owns its child windows
    static LRESULT CALLBACK ControlProc(HWND, UINT, WPARAM, LPARAM);
    WNDPROC original_ = nullptr; // the standard control's own procedure
    TText accessibleName_;
    TSpokenRole accessibleRole_ = TSpokenRole::Own;
    TText accessibleDescription_;
    TText spokenPlace_;
};

// The text a window holds.
TText WindowText(HWND handle);

// Shows its caption as plain text: an "&" in a name from the data file is
// shown, never taken as a mnemonic. Labels size themselves to their text.
class TLabel : public TControl {
public:
    TLabel(const TText &name, TControl *parent);
    void SetCaption(const TText &caption);
    TText Caption() const { return caption_; }
    void SetFont(HFONT font) override;

private:
    // Sizes the label to its caption in its font.
    void Fit();
    TText caption_;
};

class TButton : public TControl {
public:
    TButton(const TText &name, TControl *parent);
    TNotifyEvent OnClick;
    // A click made from code: runs the handler even on a hidden button.
    void Click();
    void SetCaption(const TText &caption);
    TText Caption() const { return WindowText(handle_); }
    void Command(WORD code) override;

protected:
    // Return and Enter click the focused button, as Space does; a held
    // key clicks once.
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;
};

class TCheckBox : public TControl {
public:
    TCheckBox(const TText &name, TControl *parent);
    TNotifyEvent OnClick;
    // Runs OnClick when, and only when, the state changes.
    void SetChecked(bool checked);
    bool Checked() const;
    void SetCaption(const TText &caption);
    void Command(WORD code) override;
};

class TRadioButton : public TControl {
public:
    TRadioButton(const TText &name, TControl *parent);
    // Checking one radio button unchecks the others of its parent;
    // unchecking from code leaves all unchecked, as a group of two allows.
    void SetChecked(bool checked);
    bool Checked() const;
    void SetCaption(const TText &caption);
    void Command(WORD code) override;

protected:
    // The arrow keys go round the radio buttons of the parent and click
    // the one they reach, as in a group of automatic radio buttons.
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;

private:
    // The next radio button of the parent that takes a click, round the
    // end, `step` 1 forwards, -1 back; null when there is none.
    TRadioButton *Neighbour(int step) const;
};

class TGroupBox : public TControl {
public:
    TGroupBox(const TText &name, TControl *parent);
    void SetCaption(const TText &caption);
};

// Single-line edit for a name: only characters that the data file's code
// page can hold, at most MaxLength of them. Whatever way text enters it
// (typing, an input method, paste, a text set from outside), it passes one
// gate: a typed character outside the code page is refused; longer text
// keeps what can be stored up to its first line break. What was left out,
// and why, the field says in its balloon (with a beep), once for each key
// or paste. Control characters are shown as their control pictures. While
// read-only, nothing from outside gets in.
//
// A copy (or cut) carries the name as stored: the characters the pictures
// stand for as text for other programs, and the bytes themselves, which a
// paste into a name field takes back exactly, line breaks and bytes the
// code page leaves undefined included.
class TEdit : public TControl {
public:
    TEdit(const TText &name, TControl *parent);
    ~TEdit() override;
    // The program's own text, shown as it is.
    void SetText(const TText &text);
    TText Text() const { return WindowText(handle_); }
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const;
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length);
    void Command(WORD code) override;
    // Notices.cpp
    void SetDimmed(bool dimmed);
    bool Dimmed() const { return dimmed_; }

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;

private:
    bool dimmed_ = false;
    // Puts outside text in place of the selection, through the gate.
    void Insert(const TText &text);
    // Puts a name copied from a name field, as shown, in place of the
    // selection; only the room cuts it.
    void InsertCopiedName(const TText &shown);
    // Puts text that passed the gate in place of the selection, undoably.
    void ReplaceSelection(const TText &shown);
    // The gate for every other way in (an input method's result, a drop,
    // another program's EM_REPLACESEL): each change is looked at once
    // made, and what it brought that a name cannot store is taken out.
    void Admit();
    // Copies the selection; `cut` then removes it where the field may change.
    void Copy(bool cut);
    TText Selected() const;
    // How many characters may replace the selection.
    int Room() const;
    // Says at the field what was left out (nothing for an empty notice).
    void Tell(const TText &notice);
    // Where the edit control shows no balloon of its own (wine's does not),
    // a balloon tooltip of the field's stands in, until the next key, the
    // focus leaving or BalloonMs.
    void ShowOwnBalloon(const TText &title, const TText &text);
    void HideOwnBalloon();
    static constexpr UINT_PTR BalloonTimer = 0x4454;
    static constexpr UINT BalloonMs = 10000;
    HWND balloon_ = nullptr;
    int maxLength_ = 32767;
    bool admitting_ = false;
    TText before_; // the text as the gate last let it be
    char16_t typedHigh_ = 0; // the first half of a character typed in two
};

// The spin field: an edit with up and down arrows beside it. The user may
// type any number: the value is read from the text as it stands (no
// clamping; empty or non-numeric reads 0), set from code with clamping, and
// pulled into range on leaving the field.
class TSpinEdit : public TControl {
public:
    // A held arrow steps once at once, again after FirstRepeatMs, then
    // every RepeatMs; the arrows' own repeat, which speeds up, is not used.
    static constexpr UINT_PTR RepeatTimer = 0x4453;
    static constexpr UINT FirstRepeatMs = 400;
    static constexpr UINT RepeatMs = 100;

    TSpinEdit(const TText &name, TControl *parent);
    ~TSpinEdit() override;
    int MinValue = 0;
    int MaxValue = 100;

    int Value() const;
    void SetValue(int value);
    TText Text() const { return WindowText(handle_); }
    void SetText(const TText &text);
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const;
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int length);
    void StepBy(int steps);
    HWND Arrows() const { return arrows_; }
    // Notices.cpp
    void SetDimmed(bool dimmed);
    bool Dimmed() const { return dimmed_; }
    // The arrows take the right end of the field's place.
    void SetBounds(int left, int top, int width, int height) override;

    void Command(WORD code) override;
    LRESULT Notify(NMHDR *header) override;

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) override;

private:
    static LRESULT CALLBACK ArrowsProc(HWND, UINT, WPARAM, LPARAM);
    HWND arrows_ = nullptr;
    bool dimmed_ = false;
    WNDPROC arrowsOriginal_ = nullptr;
    int held_ = 0;        // the arrow held down: +1 up, -1 down, 0 none
    bool overHeld_ = false; // the pointer is over it
    int maxLength_ = 32767;
};

class TMemo : public TControl {
public:
    TMemo(const TText &name, TControl *parent);
    // The lines are read through here, from the file; the control is
    // filled only when it is shown.
    TMemoLines Lines;
    void Show();
};

// The program's one top-level window. Its controls are its children; Tab
// goes round them in the order SetTabOrder gives. Without a parent it is
// owned by the application's window; made smaller than its controls, it
// scrolls them.
class TFormWindow : public TControl {
public:
    explicit TFormWindow(TControl *parent);
    ~TFormWindow() override;
    void SetCaption(const TText &caption);
    TText Caption() const { return WindowText(handle_); }
    void Show();

    // The window as its design gives it: caption, font, size and place.
    void BeginDesign(const TFormDesign &design);
    // How each kind of control is made from its design.
    TButton *Make(TButton *TForm1::*, const TControlDesign &design);
    TCheckBox *Make(TCheckBox *TForm1::*, const TControlDesign &design);
    TEdit *Make(TEdit *TForm1::*, const TControlDesign &design);
    TGroupBox *Make(TGroupBox *TForm1::*, const TControlDesign &design);
    TLabel *Make(TLabel *TForm1::*, const TControlDesign &design);
    TMemo *Make(TMemo *TForm1::*, const TControlDesign &design);
    TRadioButton *Make(TRadioButton *TForm1::*, const TControlDesign &design);
    TSpinEdit *Make(TSpinEdit *TForm1::*, const TControlDesign &design);
    // What a screen reader says for `control`; an empty name keeps its
    // caption. A button shows its description as its tooltip too.
    static void SetSpoken(TControl *control, const char16_t *name, const TText &description,
                          TSpokenRole role = TSpokenRole::Own);
    // The keys that work the buttons from anywhere in the window, an
    // accelerator table (CommandKeys.cpp).
    void SetCommandKeys(const std::vector<TCommandKey> &keys);
    // Runs a key of the window's table that `msg` presses; true when it did
    // (or swallowed a held key's repeat).
    bool TranslateCommandKey(MSG &msg);
    // Ctrl+F's find bar at the bottom margin, which runs `find` (FindBar.cpp).
    void SetFindHandler(const TFindHandler &find);
    // Ctrl+F, F3, Shift+F3 anywhere, Return and Escape in the find field;
    // true when `msg` was one of them.
    bool TranslateFindKey(const MSG &msg);
    // A notification from the find field: true when it came from there.
    bool FindCommand(HWND from, WORD code);
    // Ctrl+L: the list window over this window's list file, opened, or
    // raised where it is open (ListWindow.cpp); null while closed.
    void ShowListWindow();
    TListWindow *ListWindow() const { return listWindow_.get(); }
    // A window's own keys, seen ahead of the find bar's, the command keys
    // and the dialog keys; true when `msg` was one.
    virtual bool TranslateOwnKey(MSG &) { return false; }
    // The text of `control`'s tooltip; empty without one.
    TText ToolTip(const TControl *control) const;
    // Hands a mouse message of a button to the buttons' tooltip.
    void RelayToToolTip(HWND from, UINT msg, WPARAM wParam, LPARAM lParam) const;
    // The client area's controls, in the order Tab visits them.
    void SetTabOrder(const std::vector<TControl *> &order);
    // Scrolls the client area so that `control` lies in view, as far as
    // it fits.
    void ScrollIntoView(HWND control);

    // The design's lengths, in pixels at 96 per inch, in the window's
    // pixels at the DPI of the monitor it is on (Dpi.cpp).
    int Dpi() const { return dpi_; }
    int Scaled(int designed) const { return MulDiv(designed, dpi_, 96); }
    RECT Scaled(const RECT &designed) const;
    // Puts a control at its designed place, scaled, and there again, with
    // its font, whenever the DPI changes. `fontHeight` is its own font's
    // designed height, 0 for the window's font. A window of the window's
    // own, without a control, takes the window's font.
    void Place(TControl *control, const RECT &designed, int fontHeight = 0);
    void Place(HWND handle, const RECT &designed);

private:
    // Moves the window just enough to lie on its screen's work area.
    void PlaceOnScreen();
    // The window's face at a designed height, scaled to its DPI.
    HFONT WindowFont(int pixelHeight, bool scalable = false);
    // The outer size the design gives at the window's DPI.
    SIZE DesignedSize(const TFormDesign &design) const;
    struct TPlaced {
        TControl *control; // null for a window of the window's own
        HWND handle;
        RECT designed;
        int fontHeight;
    };
    void PlaceAgain(const TPlaced &placed);
    // Moved to a monitor of another DPI (WM_DPICHANGED): everything scaled
    // anew, the window at the place and size Windows suggests.
    void ChangeDpi(int dpi, const RECT &suggested);
    std::vector<TPlaced> placed_;
    int dpi_ = 96;
    int fontHeight_ = 0; // the window font's, as designed

private:
    friend class TControl;
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
    // Made smaller than its controls, the window shows scroll bars.
    void UpdateScrollBars();
    void ScrollTo(int x, int y);
    void ScrollBar(int bar, WORD request);
    int scrollX_ = 0, scrollY_ = 0;
    bool updatingBars_ = false;
    // By DPI, designed height and face, for the window's life: going back
    // to a monitor finds its fonts made, and the faces with the control
    // pictures are kept by the font they were made from, which a deleted
    // and reused handle would confuse.
    std::map<std::tuple<int, int, bool>, HFONT> fonts_;
    HFONT font_ = nullptr;   // the controls' font
    HWND toolTips_ = nullptr;
    HACCEL commandTable_ = nullptr;
    std::vector<TCommandKey> commandKeys_;
    void RunCommandKey(size_t index);
    void OpenFind();
    void CloseFind();
    void RunFind(TFindStep step);
    TFindHandler find_;
    HWND findLabel_ = nullptr, findField_ = nullptr, findNotice_ = nullptr;
    HWND findReturn_ = nullptr; // where Escape gives the focus back
    HWND lastFocus_ = nullptr; // where the focus goes back when the window is activated
    friend void ShowPassingNotice(TFormWindow *, const TText &);
    friend void SetStandingNotice(TFormWindow *, const TText &);
    friend void NoticePassed(TFormWindow *);
    HWND notice_ = nullptr;
    bool passing_ = false; // a passing notice shows over the standing one
    TText standingNotice_;
    friend void WatchFile(TFormWindow *, const std::string &, std::function<void()>);
    friend bool FileWatchRuns(TFormWindow *);
    std::unique_ptr<TFileWatch, TFileWatchEnd> fileWatch_;
    std::unique_ptr<TListWindow, TListWindowEnd> listWindow_;
    // What WatchFile was asked to watch, for another try.
    std::string watchedPath_;
    std::function<void()> watchChanged_;
    // The work posted to the window's thread and not yet run; kept here,
    // not in the message, so that what a closed window never ran is freed.
    friend void PostToWindow(TFormWindow *, std::function<void()>);
    friend void SetFindNotice(TFormWindow *, const TText &);
    void RunPostedWork();
    std::mutex postedMutex_;
    std::vector<std::function<void()>> posted_;
};
