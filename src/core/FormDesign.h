// The window's design as data, as a form designer keeps it: for each control
// its kind, name, place and size, caption or content, first state and place
// in the focus order. Both front ends build the window from this one table,
// so a change to the window is made once.
#pragma once

#include "Text.h"

#include <functional>
#include <variant>
#include <vector>

class TForm1;
class TButton;
class TCheckBox;
class TEdit;
class TGroupBox;
class TLabel;
class TMemo;
class TRadioButton;
class TSpinEdit;

// What the design says of one control, whatever its kind. Coordinates are in
// the window's client area, in pixels at 96 pixels per inch.
struct TControlDesign {
    const char16_t *name;
    int left, top, width, height;
    const char16_t *caption; // a memo's one line, an edit's text; empty for none
    int tabOrder;            // -1 for a control that takes no focus
    bool visible = true;
    bool enabled = true;
    bool readOnly = false;
    bool checked = false;
    int maxLength = 0;  // characters; 0 for the control's own limit
    int fontHeight = 0; // pixels; 0 for the window's font
};

// The control's kind is the type of the window's member that holds it.
using TControlSlot =
    std::variant<TButton *TForm1::*, TCheckBox *TForm1::*, TEdit *TForm1::*, TGroupBox *TForm1::*,
                 TLabel *TForm1::*, TMemo *TForm1::*, TRadioButton *TForm1::*, TSpinEdit *TForm1::*>;

struct TDesignedControl {
    TControlSlot slot;
    TControlDesign design;
};

// The window itself.
struct TFormDesign {
    const char16_t *name;
    const char16_t *caption;
    int left, top, width, height; // outer bounds, frame and caption bar included
    int clientWidth, clientHeight;
    int fontHeight;
};

extern const TFormDesign Form1Design;
// In the order the controls are made, which is the order they are drawn in.
const std::vector<TDesignedControl> &Form1Controls();

// The keys that work the buttons from anywhere in the window, each with
// Ctrl held, so that none takes a key that typing a name needs.
// Z, Y and ShiftZ (Ctrl+Shift+Z) are undo and redo, L the list window,
// which have no button.
enum class TCommandKeyCode { N, E, S, D, Home, End, PageUp, PageDown, Z, Y, ShiftZ, L };

struct TCommandKeyDesign {
    TCommandKeyCode key;
    TButton *TForm1::*button; // or none: `command` is run as an action
    const char16_t *text;     // as people read it: "Ctrl+N"
    bool repeats;             // held down, it goes on working (the moves)
    void (TForm1::*command)() = nullptr;
    // An editable text field keeps the key for its own use (its typing's
    // undo), even where that does nothing.
    bool fieldsKeep = false;
};

const std::vector<TCommandKeyDesign> &Form1CommandKeys();

// What a front end is handed for each key: pressed (and not a held key's
// repeat, unless it repeats), it runs `press` as it runs a click.
struct TCommandKey {
    TCommandKeyCode key;
    bool repeats;
    std::function<void()> press;
    // The key goes to the focused control instead where that is an
    // editable text field (the find field among them).
    bool fieldsKeep = false;
};

// What the find bar asks of the window: the first record at or after the
// one on show that holds the text (as it is typed), the next, the previous.
enum class TFindStep { Narrow, Next, Previous };
// Finds and shows the record as a move does; returns what the bar shows
// beside the field ("Wrapped to the start.", "Nothing found for 'x'.") or
// nothing.
using TFindHandler = std::function<TText(const TText &text, TFindStep step)>;

// What a screen reader should take a control for, beyond its kind.
enum class TSpokenRole { Own, StatusLine };
