// What a front end must provide, in one place: the window's core (uForm,
// FormDesign) is written against these names and nothing else of a front end.
// A front end is a folder with a Controls.h that declares them; the checks at
// the end of this file run whenever either build compiles the core, so a
// missing or misshapen member is reported here, by name, not as a compile
// error deep in a handler.
#pragma once

#include "Controls.h"
#include "FormDesign.h"
#include "MemoLines.h"
#include "Text.h"

#include <concepts>
#include <exception>
#include <functional>
#include <string>
#include <vector>

// Every control: the front end's TControl is what the core hands back to it
// (tab order, screen-reader texts). Setting a state to the value it already
// has does nothing; disabling the focused control leaves no control focused.
template <class K>
concept FrontEndControl = std::derived_from<K, TControl>;

// A click from the user runs OnClick through the front end's one guard,
// where an error ends the action and is shown in the error box; Click() from
// code runs it directly, even on a hidden button.
template <class K>
concept Clickable = FrontEndControl<K> && requires(K &k) {
    { k.OnClick } -> std::convertible_to<TNotifyEvent>;
    k.Click();
};

template <class K>
concept Enableable = requires(K &k, const K &c) {
    k.SetEnabled(true);
    { c.Enabled() } -> std::same_as<bool>;
};

// Setting the checked state from code runs OnClick when, and only when,
// the state changes.
template <class K>
concept Checkable = requires(K &k, const K &c) {
    k.SetChecked(true);
    { c.Checked() } -> std::same_as<bool>;
};

// Text the window shows as it is, never as markup; a label sizes itself to it.
template <class K>
concept Captioned = requires(K &k, const K &c, const TText &t) {
    k.SetCaption(t);
    { c.Caption() } -> std::convertible_to<TText>;
};

// A name field: at most MaxLength characters the code page can hold, whatever
// way they come in; nothing from outside while read-only.
template <class K>
concept NameField = FrontEndControl<K> && requires(K &k, const K &c, const TText &t) {
    k.SetText(t);
    { c.Text() } -> std::convertible_to<TText>;
    k.SetReadOnly(true);
    { c.ReadOnly() } -> std::same_as<bool>;
    k.SetMaxLength(10);
    k.SetFocus();
};

// The fields' look while the window shows no record: their text dimmed, as
// not current; what they hold and take is unchanged.
template <class K>
concept Dimmable = requires(K &k, const K &c) {
    k.SetDimmed(true);
    { c.Dimmed() } -> std::same_as<bool>;
};

// The spin field: its value read from its text without clamping, set from
// code with clamping to MinValue..MaxValue.
template <class K>
concept SpinField = FrontEndControl<K> && requires(K &k, const K &c) {
    { c.Value() } -> std::same_as<int>;
    k.SetValue(18);
    k.SetReadOnly(true);
    { c.ReadOnly() } -> std::same_as<bool>;
};

// The record list keeps its lines and shows them only if ever shown.
template <class K>
concept RecordList = FrontEndControl<K> && requires(K &k) {
    { k.Lines } -> std::same_as<TMemoLines &>;
};

// The window: made from its design, each kind of control made by the
// overload of Make for the member that holds it.
template <class W>
concept FormWindowOfDesign = requires(W &w, const TFormDesign &form, const TControlDesign &d) {
    w.BeginDesign(form);
    { w.Make(static_cast<TButton *TForm1::*>(nullptr), d) } -> std::same_as<TButton *>;
    { w.Make(static_cast<TCheckBox *TForm1::*>(nullptr), d) } -> std::same_as<TCheckBox *>;
    { w.Make(static_cast<TEdit *TForm1::*>(nullptr), d) } -> std::same_as<TEdit *>;
    { w.Make(static_cast<TGroupBox *TForm1::*>(nullptr), d) } -> std::same_as<TGroupBox *>;
    { w.Make(static_cast<TLabel *TForm1::*>(nullptr), d) } -> std::same_as<TLabel *>;
    { w.Make(static_cast<TMemo *TForm1::*>(nullptr), d) } -> std::same_as<TMemo *>;
    { w.Make(static_cast<TRadioButton *TForm1::*>(nullptr), d) } -> std::same_as<TRadioButton *>;
    { w.Make(static_cast<TSpinEdit *TForm1::*>(nullptr), d) } -> std::same_as<TSpinEdit *>;
    W::SetSpoken(static_cast<TControl *>(nullptr), u"", TText(), TSpokenRole::StatusLine);
    w.SetTabOrder(std::vector<TControl *>{});
    w.SetCommandKeys(std::vector<TCommandKey>{});
    w.SetFindHandler(TFindHandler{}); // Ctrl+F's find bar, at the bottom margin
    w.ShowListWindow();               // Ctrl+L: the list window opened, or raised
};

// The boxes. The error box: stop icon, one OK button, the message with its
// full stop, the application's title as caption. The question: German "Ja"
// (default) and "Nein" (Escape), true only for "Ja". Both modal over the
// window, neither answered by a key held since before it came.
//
// The choice: a warning with one button per choice, in their order, the
// first the default and Escape's; returns the index of the one chosen.
template <class W>
concept Boxes = requires(W *w, const std::exception &error, const TText &t, const std::vector<TText> &choices) {
    ShowErrorBox(w, error);
    { AskYesNo(w, t, t) } -> std::same_as<bool>;
    { AskChoice(w, t, choices) } -> std::same_as<int>;
};

// A passing notice: a line shown in the window's free margin above the
// bottom row of buttons, that goes away by itself after a few seconds or
// with the next notice; no box to close, nothing spoken (the action's
// announcement says it).
//
// A standing notice, in the same place: it stays until it is replaced or
// taken down (an empty text); a passing notice shows over it for its few
// seconds. The window's status bar, read on request, reads the notice the
// place shows before the summary line.
template <class W>
concept PassingNotices = requires(W *w, const TText &t) {
    ShowPassingNotice(w, t);
    SetStandingNotice(w, t);
};

// What a screen reader hears: each control's name and description (SetSpoken
// above), and after an action what changed, spoken once the action is over
// without moving the focus; a front end whose readers follow the controls'
// own events may say nothing more.
template <class K>
concept Announcing = requires(K *k, const TText &t) {
    Announce(k, t);
    AnnounceAfterBox(k, t); // an action that failed: once its error box is closed
    SetSpokenPlace(k, t);   // where the record on show stands, told when asked where the user is
};

// Watching the list file for other programs' changes: `changed` runs on the
// window's thread, once for a burst of changes, whenever the file is
// written, cut, appended to or replaced by a rename (its folder is watched
// too). Nothing runs while the file is quiet: no polling. A second call
// replaces the first; the watch ends with the window.
//
// FileWatchRuns says whether the whole watch runs; where the system gave
// none (out of inotify watches, a folder without change notification), or
// the watch stopped, it tries again first.
template <class W>
concept FileWatching = requires(W *w, const std::string &path, std::function<void()> changed) {
    WatchFile(w, path, changed);
    { FileWatchRuns(w) } -> std::same_as<bool>;
};

static_assert(Clickable<TButton> && Enableable<TButton> && Captioned<TLabel>);
static_assert(Clickable<TButton> && FrontEndControl<TCheckBox> && Checkable<TCheckBox>);
static_assert(FrontEndControl<TRadioButton> && Checkable<TRadioButton> && Enableable<TRadioButton>);
static_assert(FrontEndControl<TGroupBox> && FrontEndControl<TLabel>);
static_assert(NameField<TEdit> && SpinField<TSpinEdit> && RecordList<TMemo>);
static_assert(Dimmable<TEdit> && Dimmable<TSpinEdit>);
static_assert(FormWindowOfDesign<TFormWindow> && Boxes<TFormWindow> && Announcing<TControl>);
static_assert(FileWatching<TFormWindow> && PassingNotices<TFormWindow>);
