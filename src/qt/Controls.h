// A small set of controls on top of Qt widgets with the behaviour the window's
// handlers rely on:
//  - a click or a check-state change made from code runs the same handler as
//    the user's click, through a direct call, so an error raised inside it
//    travels through our own code only;
//  - a click that comes from Qt enters the handler through RunHandler, the one
//    place where an error ends the action and is shown in the error box;
//  - setting a text, read-only or enabled state to its current value does
//    nothing, and disabling the focused control leaves no control focused.
#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "FormDesign.h"
#include "MemoLines.h"
#include "Text.h"

#include <QScrollArea>

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using TNotifyEvent = std::function<void()>;

// What the window's shared code calls a control, and a window's parent.
using TControl = QWidget;
using TWindowParent = QWidget *;

// Runs a handler for an event that arrived from Qt. An error ends the handler
// and is reported in the error box over `source`'s window; nothing escapes
// into Qt's own code.
void RunHandler(QWidget *source, const TNotifyEvent &handler) noexcept;

// The error box: stop icon, one OK button, modal over `parent` (transient
// for it, over its middle), the message with its full stop, the application
// title as caption.
void ShowErrorBox(QWidget *parent, const std::exception &error);

// Out of file descriptors, the program must still be able to say so. Call
// before the application object exists: the display connection is told to
// draw without shared-memory segments (each would cost a new descriptor),
// and a few descriptors are kept in reserve and handed back while an error
// box is up, for whatever else drawing it needs.
void ReserveDescriptorsForErrorBoxes();

// The modal Yes/No question with German buttons "&Ja" (default) and
// "&Nein" (Escape). True only for Yes. `parent` is the window it belongs to:
// the box is transient for it and comes up over its middle, as the error box
// does, and window managers keep it there.
bool AskYesNo(QWidget *parent, const QString &caption, const QString &question);
inline bool AskYesNo(QWidget *parent, const TText &caption, const TText &question)
{
    return AskYesNo(parent, QString::fromStdU16String(caption), QString::fromStdU16String(question));
}

// The choice after something went wrong: a warning titled with the
// application's title, one button per choice in their order, the first the
// default and Escape's. Returns the index of the one chosen.
int AskChoice(QWidget *parent, const TText &text, const std::vector<TText> &choices);

// A line in the window's free margin above the bottom row of buttons that
// goes away by itself (Notices.cpp).
void ShowPassingNotice(QWidget *window, const TText &text);
// A notice in the same place that stands until replaced or taken down (an
// empty text); a passing notice shows over it for its few seconds.
void SetStandingNotice(QWidget *window, const TText &text);
// The text the notice place shows now, or empty: the status bar reads it.
QString NoticeShown(const QWidget *control);

// Programs that drive the window without a person at the screen (benchmarks,
// fuzzing) set these to answer questions and take error messages instead of
// showing a modal box. Unset, the boxes are shown.
struct TUnattended {
    std::function<bool(const QString &question)> answerQuestion;
    std::function<void(const QString &message)> reportError;
    // Unset, a choice is handed to reportError and answered with the first.
    std::function<int(const QString &text, const std::vector<TText> &choices)> answerChoice;
    // Takes the beep of a refused key instead of the system's.
    std::function<void()> beep;
};
extern TUnattended Unattended;

// The beep that tells a key or an arrow was refused (Unattended's, if set).
void RefusalBeep();

// The text an error box shows: a full stop is added when the message's last
// character sorts after '.', so "...gefunden" gets one and "(EOF)" does not.
QString WithFullStop(const QString &message);

// The application title: the executable's file name without directory, cut
// at its first dot, every character after the first in lower case.
QString ApplicationTitle(const QString &executablePath);
// The title of the running executable.
QString ApplicationTitleText();

// Has a screen reader speak `text` in the window of `control`, once the
// action under way is over, without moving the focus.
void Announce(TControl *control, const TText &text);
// The same for an action that failed: said once its error box has closed.
void AnnounceAfterBox(TControl *control, const TText &text);
// Where the record on show stands ("record 2, third of 3"): the fields of
// `control`'s window add it to their description, which a screen reader
// reads with the focus and when asked where the user is.
void SetSpokenPlace(TControl *control, const TText &place);

// Runs `changed` on the window's thread once a burst of changes to the file
// at `path` (or its replacement by a rename in its folder) has settled
// (FileWatch.cpp). The watch lives as long as `window`; a second call
// replaces it.
void WatchFile(QWidget *window, const std::string &path, std::function<void()> changed);
// Whether the folder and the file (where it is there) are watched; what is
// not, inotify having given no watch, is tried again first.
bool FileWatchRuns(QWidget *window);

// Enables or disables `w`; does nothing when it is in that state already.
void SetEnabledState(QWidget *w, bool enabled);

// Shows its caption as plain text: captions come from the data file, which
// other programs write, so a "<b>" in a name is shown, never obeyed.
class TLabel : public QLabel {
    Q_OBJECT
public:
    TLabel(const QString &name, QWidget *parent);
    // Labels size themselves to their text.
    void SetCaption(const QString &caption);
    void SetCaption(const TText &caption) { SetCaption(QString::fromStdU16String(caption)); }
    TText Caption() const { return text().toStdU16String(); }
};

class TButton : public QPushButton {
    Q_OBJECT
public:
    TButton(const QString &name, QWidget *parent);
    TNotifyEvent OnClick;
    // A click made from code: runs the handler even on a hidden button.
    void Click();
    void SetEnabled(bool enabled) { SetEnabledState(this, enabled); }
    bool Enabled() const { return isEnabled(); }

protected:
    // Return and Enter click the focused button, as Space does.
    void keyPressEvent(QKeyEvent *event) override;
};

class TCheckBox : public QCheckBox {
    Q_OBJECT
public:
    TCheckBox(const QString &name, QWidget *parent);
    TNotifyEvent OnClick;
    // Runs OnClick when, and only when, the state changes.
    void SetChecked(bool checked);
    bool Checked() const { return isChecked(); }
};

class TRadioButton : public QRadioButton {
    Q_OBJECT
protected:
    // The arrows, Up and Down as well as Left and Right, go round the group,
    // checking the button they reach.
    void keyPressEvent(QKeyEvent *event) override;

public:
    TRadioButton(const QString &name, QWidget *parent);
    // Checking one radio button unchecks its sibling; unchecking from code
    // leaves both unchecked, as a group of two allows.
    void SetChecked(bool checked);
    bool Checked() const { return isChecked(); }
    void SetEnabled(bool enabled) { SetEnabledState(this, enabled); }
    bool Enabled() const { return isEnabled(); }
    // Tab enters the group at its checked button, as on Windows: only that
    // one is a tab stop (the first one while none is checked); the arrows
    // move within the group. Kept so with every change of the checked one.
    void TakeTabStops();
};

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    TGroupBox(const QString &name, QWidget *parent);
};

class TNameGate;

// Single-line edit for a name: only characters that the data file's code
// page can hold, at most MaxLength of them. Whatever way text enters it
// (typing, paste by key, menu, middle button or a direct paste() call, a
// drop, an input method's commit, a screen reader's insert), it passes one
// gate: a typed character outside the code page is refused with a beep;
// longer text keeps what can be stored up to its first line break, with one
// beep if anything had to be left out. What was left out, and why, is shown
// in a note at the field and told to a screen reader, once for each key,
// paste or drop. Control characters are shown as their control pictures.
// While read-only, nothing from outside gets in.
class TEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ MaxLength WRITE SetMaxLength)
public:
    TEdit(const QString &name, QWidget *parent);
    // The program's own text, shown as it is.
    void SetText(const QString &text);
    void SetText(const TText &text) { SetText(QString::fromStdU16String(text)); }
    TText Text() const { return text().toStdU16String(); }
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return isReadOnly(); }
    int MaxLength() const;
    void SetMaxLength(int length);
    void SetFocus() { setFocus(); }
    // Notices.cpp
    void SetDimmed(bool dimmed);
    bool Dimmed() const { return dimmed_; }

protected:
    void focusInEvent(QFocusEvent *event) override;  // in Accessibility.cpp
    void focusOutEvent(QFocusEvent *event) override; // in Accessibility.cpp

private:
    TNameGate *gate_;
    bool dimmed_ = false;
};

// What of outside text a single-line name field can store: the text up to
// its first line break, without the characters Windows-1252 cannot hold.
// `droppedAny` tells whether such a character was left out.
// At most `maxLength` characters are taken.
QString StorableLine(const QString &text, int maxLength, bool *droppedAny = nullptr);

// The spin field. Unlike QSpinBox it lets the user type any number: the value
// is read from the text as it stands (no clamping; empty or non-numeric reads
// 0), set from code with clamping, and pulled into range on leaving the field.
class TSpinEdit : public QAbstractSpinBox {
    Q_OBJECT
    Q_PROPERTY(int value READ Value WRITE SetValue)
    Q_PROPERTY(int maxLength READ MaxLength WRITE SetMaxLength)
public:
    TSpinEdit(const QString &name, QWidget *parent);
    int MinValue = 0;
    int MaxValue = 100;

    int Value() const;
    void SetValue(int value);
    QString Text() const { return text(); }
    void SetText(const QString &text);
    void SetText(const TText &text) { SetText(QString::fromStdU16String(text)); }
    void SetReadOnly(bool readOnly);
    bool ReadOnly() const { return isReadOnly(); }
    int MaxLength() const;
    void SetMaxLength(int length);
    // Notices.cpp
    void SetDimmed(bool dimmed);
    bool Dimmed() const { return dimmed_; }

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &) const override {}
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override; // in Accessibility.cpp
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool AcceptsKey(const QKeyEvent *event) const;
    bool dimmed_ = false;
};

class TMemo : public QPlainTextEdit {
    Q_OBJECT
    Q_PROPERTY(QString plainText READ PlainText)
public:
    TMemo(const QString &name, QWidget *parent);
    TMemoLines Lines;
    QString PlainText() const { return QString::fromStdU16String(Lines.Text()); }

protected:
    void showEvent(QShowEvent *event) override;
};

// The window's frame: a scroll area, so that a window smaller than its
// controls (a small screen, a large scale factor) can still reach them all.
class TFormWindow : public QScrollArea {
public:
    explicit TFormWindow(QWidget *parent) : QScrollArea(parent) {}

    // The window as its design gives it: name, caption, font, size and
    // place, and the client area its controls go in.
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
    // The keys that work the buttons from anywhere in the window
    // (CommandKeys.cpp).
    void SetCommandKeys(const std::vector<TCommandKey> &keys);
    // Ctrl+F's find bar at the bottom margin, which runs `find` (FindBar.cpp).
    void SetFindHandler(const TFindHandler &find);
    // Ctrl+L: the list window of this window opened, or raised.
    void ShowListWindow();
    // The controls in the order Tab visits them; nothing else takes the focus.
    void SetTabOrder(const std::vector<TControl *> &order);

private:
    // Moves the window just enough to lie on the screen's available area.
    void PlaceOnScreen(QSize designedOuter);
    QWidget *Client() const { return widget(); }
};

// Where a window whose frame is `frame` goes so that it lies on `area`: where
// it is when it fits; otherwise moved just enough for the whole frame to fit,
// and along a side longer than the area, to the area's start, so that its
// top left corner with the caption's menu is on the screen.
QPoint PlaceOnArea(const QRect &frame, const QRect &area);

// The window's font at `pixelHeight`: the designed face, or the closest
// installed one.
QFont WindowFont(int pixelHeight);
