// What screen readers meet in the window, through Qt's AT-SPI bridge.
//
// Qt 6.4's own line edit interface loops for ever when asked for the word at
// the end of its text, and reports empty attribute runs that screen readers
// turn into a second, shortened reading of the text. Every line edit of the
// program (the name fields, the spin field's line) answers through the
// interface here instead.
#pragma once

#include <QAccessible>
#include <QString>

class QLineEdit;
class QWidget;

// The dynamic property that marks a label as the window's status line.
inline constexpr const char *StatusLineProperty = "dingsStatusLine";

// Installs the program's accessible interfaces: line edits, the spin field,
// the announcement. Runs once per process; later calls do nothing.
void InstallAccessibility();

// What a line of text answers to "the text at, before or after `offset`",
// bounded by characters, words or the whole line. `offset` lies in
// 0..text.size(). A word is a run of letters and digits, or a run of what
// lies between them; at the end of the text the last run is "at" the
// offset. Where there is nothing, the result is empty with start = end.
enum class TTextSide { Before, At, After };
QString TextAround(const QString &text, int offset, QAccessible::TextBoundaryType boundary, TTextSide side,
                   int *start, int *end);

// Drops a field's selection without telling screen readers: told, they say
// "text unselected" for a field the user has just left, or later, when the
// field shows another record. The reader's own idea of the selection goes
// stale, which costs nothing: the field's next selection is told in full.
void DeselectUntold(QLineEdit *field);

// Sets the text of a focused field from the program without telling screen
// readers of the text, caret and selection it changes: the action's
// announcement says what the field now shows. An unfocused field is told as
// usual.
void SetTextUntold(QLineEdit *field, const QString &text);

// Has the screen reader speak `text` once, in the window of `control`,
// without taking the focus from anywhere. Screen readers present a
// notification that appears; it takes no room on the screen. While the
// window is not the active one (a box just closed), it waits for the window
// to be active again, so that the reader's own report of the window does not
// cut it off.
void AnnounceInWindow(QWidget *control, const QString &text);

// The focus has just gone from `control`, which can no longer take it, to no
// control at all: the screen reader is told so after whatever else the
// action has to say, and the notification stands in for the focus until a
// control takes it again.
void AnnounceFocusLost(QWidget *control);
