// The keys that work the window's buttons from anywhere in it, without
// Tabbing round the controls to reach a button: an accelerator table.
#include "ControlsInternal.h"

namespace {

WORD VirtualKeyOf(TCommandKeyCode key)
{
    switch (key) {
    case TCommandKeyCode::N: return 'N';
    case TCommandKeyCode::E: return 'E';
    case TCommandKeyCode::S: return 'S';
    case TCommandKeyCode::D: return 'D';
    case TCommandKeyCode::Home: return VK_HOME;
    case TCommandKeyCode::End: return VK_END;
    case TCommandKeyCode::PageUp: return VK_PRIOR;
    case TCommandKeyCode::PageDown: return VK_NEXT;
    case TCommandKeyCode::Z: return 'Z';
    case TCommandKeyCode::Y: return 'Y';
    case TCommandKeyCode::ShiftZ: return 'Z';
    case TCommandKeyCode::L: return 'L';
    }
    return 0;
}

bool ControlHeld() { return (GetKeyState(VK_CONTROL) & 0x8000) != 0; }

// Whether the focus is in an edit control the user can type into: there
// the control's own undo (EM_UNDO) has the key, and a key it leaves unused
// goes nowhere else.
bool FocusInEditableField()
{
    const HWND focus = GetFocus();
    wchar_t kind[16] = {};
    return focus && GetClassNameW(focus, kind, 16) && lstrcmpiW(kind, L"Edit") == 0 &&
           (GetWindowLongW(focus, GWL_STYLE) & ES_READONLY) == 0;
}

} // namespace

void TFormWindow::SetCommandKeys(const std::vector<TCommandKey> &keys)
{
    commandKeys_ = keys;
    std::vector<ACCEL> table;
    for (size_t i = 0; i < keys.size(); ++i)
        table.push_back({BYTE(FVIRTKEY | FCONTROL | (keys[i].key == TCommandKeyCode::ShiftZ ? FSHIFT : 0)),
                         VirtualKeyOf(keys[i].key), WORD(CommandKeyBase + i)});
    if (commandTable_)
        DestroyAcceleratorTable(commandTable_);
    commandTable_ = table.empty() ? nullptr : CreateAcceleratorTableW(table.data(), int(table.size()));
}

bool TFormWindow::TranslateCommandKey(MSG &msg)
{
    if (!commandTable_ || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN))
        return false;
    // A held key works its button once, as a held Space or Return does; the
    // moves step on, as a held arrow does.
    const bool repeat = (msg.lParam & (1 << 30)) != 0;
    if (repeat && ControlHeld())
        for (const TCommandKey &k : commandKeys_)
            if (VirtualKeyOf(k.key) == msg.wParam && !k.repeats)
                return true;
    if (ControlHeld() && FocusInEditableField())
        for (const TCommandKey &k : commandKeys_)
            if (k.fieldsKeep && VirtualKeyOf(k.key) == msg.wParam)
                return false;
    return TranslateAcceleratorW(handle_, commandTable_, &msg) != 0;
}

void TFormWindow::RunCommandKey(size_t index)
{
    if (index < commandKeys_.size())
        RunHandler(this, commandKeys_[index].press);
}
