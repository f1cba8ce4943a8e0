// The window's design table, and the window built from it through the
// front end's way of making each kind of control.
#include "FormDesign.h"

#include "uForm.h"

// Holds the window's layout and its command keys as constant tables and turns them into live
// controls. The tables name controls by pointer to member, so they exist before any window does
// and serve whichever one is being built. CreateControls first fills the members from the control
// table, then reads them again for the keys, so making the controls has to come first. The outer
// size exceeds the client area by 16 by 39 pixels (696 - 680, 480 - 441), which leaves room for
// the frame and caption bar.
const TFormDesign Form1Design = {u"Form1", u"Form1", 200, 146, 696, 480, 680, 441, 11};

// Row order and focus order are independent: Edit1 is the sixth row but has tab 0. The numbers 0
// to 17 are each used once, and the two labels have -1. RadioGroup1 stands before its radio
// buttons so that it is drawn beneath them; their coordinates count from the window, not from the
// group: 88 lies 8 pixels inside the group's left edge at 80.
const std::vector<TDesignedControl> &Form1Controls()
{
    using F = TForm1;
    // clang-format off
    static const std::vector<TDesignedControl> controls = {
        // slot            name            left top width height caption  tab  visible enabled readOnly checked maxLength fontHeight
        {&F::CheckBox1,    {u"CheckBox1",     88,   8,  97,  17, u"safety",  16, true , true , false, true ,  0,  0}},
        {&F::Button4,      {u"Button4",        8,  32,  75,  25, u"new",     15, true , true , false, false,  0,  0}},
        {&F::Button3,      {u"Button3",       88,  32,  75,  25, u"edit",    14, true , true , false, false,  0,  0}},
        {&F::Button10,     {u"Button10",     168,  32,  75,  25, u"delete",  17, true , true , false, false,  0,  0}},
        {&F::Button2,      {u"Button2",      272,  40, 123,  25, u"Button2",  7, false, true , false, false,  0,  0}},
        {&F::Edit1,        {u"Edit1",         88,  64,  89,  21, u"",         0, true , true , true , false, 10,  0}},
        {&F::Label2,       {u"Label2",        32,  80,  18,  37, u"2",       -1, true , true , false, false,  0, 32}},
        {&F::Edit2,        {u"Edit2",         88, 104,  89,  21, u"",         1, true , true , true , false, 10,  0}},
        {&F::SpinEdit1,    {u"SpinEdit1",     88, 136,  57,  22, u"18",       8, true , true , true , false,  3,  0}},
        {&F::Button5,      {u"Button5",      160, 136,  57,  25, u"apply",    9, true , false, false, false,  0,  0}},
        {&F::RadioGroup1,  {u"RadioGroup1",   80, 168, 137,  41, u"gender",   2, true , true , false, false,  0,  0}},
        {&F::RadioButton1, {u"RadioButton1",  88, 184,  57,  17, u"male",     3, true , false, false, true ,  0,  0}},
        {&F::RadioButton2, {u"RadioButton2", 152, 184,  57,  17, u"female",   4, true , false, false, false,  0,  0}},
        {&F::Memo1,        {u"Memo1",        416,  24, 241, 161, u"0",        5, false, true , true , false,  0,  0}},
        {&F::Button1,      {u"Button1",      480, 216, 115,  25, u"refresh",  6, false, true , false, false,  0,  0}},
        {&F::Button8,      {u"Button8",       24, 328,  75,  25, u"Button8", 12, true , false, false, false,  0,  0}},
        {&F::Button6,      {u"Button6",      128, 328,  75,  25, u"Button6", 10, true , false, false, false,  0,  0}},
        {&F::Label1,       {u"Label1",       224, 336,  32,  13, u"Label1",  -1, true , true , false, false,  0,  0}},
        {&F::Button7,      {u"Button7",      488, 328,  75,  25, u"Button7", 11, true , true , false, false,  0,  0}},
        {&F::Button9,      {u"Button9",      576, 328,  75,  25, u"Button9", 13, true , true , false, false,  0,  0}},
    };
    // clang-format on
    return controls;
}

const std::vector<TCommandKeyDesign> &Form1CommandKeys()
{
    using F = TForm1;
    using K = TCommandKeyCode;
    // A row without a button must name a command, since CreateControls tests only the button and
    // captures the command unchecked. Ctrl+L leaves out the last flag, so it works even while an
    // editable field has the focus.
    static const std::vector<TCommandKeyDesign> keys = {
        {K::N, &F::Button4, u"Ctrl+N", false},         {K::E, &F::Button3, u"Ctrl+E", false},
        {K::S, &F::Button5, u"Ctrl+S", false},         {K::D, &F::Button10, u"Ctrl+D", false},
        {K::Home, &F::Button8, u"Ctrl+Home", false},   {K::End, &F::Button9, u"Ctrl+End", false},
        {K::PageUp, &F::Button6, u"Ctrl+Page Up", true}, {K::PageDown, &F::Button7, u"Ctrl+Page Down", true},
        // Keys without a button.
        {K::Z, nullptr, u"Ctrl+Z", false, &F::UndoClick, true},
        {K::Y, nullptr, u"Ctrl+Y", false, &F::RedoClick, true},
        {K::ShiftZ, nullptr, u"Ctrl+Shift+Z", false, &F::RedoClick, true},
        {K::L, nullptr, u"Ctrl+L", false, &F::ListClick},
    };
    return keys;
}

void TForm1::CreateControls()
{
    BeginDesign(Form1Design);
    // The visit hands Make the slot's exact type, so the overload is chosen at compile time:
    // &F::Edit1 yields a TEdit, stored in Edit1. A kind added to TControlSlot without its own Make
    // does not compile.
    for (const TDesignedControl &c : Form1Controls())
        std::visit([&](auto slot) { this->*slot = Make(slot, c.design); }, c.slot);
    for (const TSpoken &s : SpokenDescriptions())
        SetSpoken(s.control, s.name, s.description, s.role);
    SetTabOrder(TabOrder());
    std::vector<TCommandKey> keys;
    for (const TCommandKeyDesign &k : Form1CommandKeys()) {
        // The control's pointer is copied into the closure here, not looked up at each press, so a
        // member assigned later would not be noticed. Both closures also hold this and must not be
        // run after the window is gone.
        if (k.button)
            keys.push_back({k.key, k.repeats, [this, button = this->*k.button] { PressCommandKey(button); },
                            k.fieldsKeep});
        else
            keys.push_back({k.key, k.repeats, [this, command = k.command] { PressCommand(command); }, k.fieldsKeep});
    }
    // The find bar first, so that the command keys work in its field too.
    SetFindHandler([this](const TText &text, TFindStep step) { return Find(text, step); });
    SetCommandKeys(keys);
    // Named directly rather than taken from the table: if tab 0 moves to another row, this line
    // has to change with it.
    Edit1->SetFocus(); // the first control in the focus order, read-only or not
}
