// Helpers the controls' files share and no one outside them needs; kept out
// of Controls.h, the contract the core sees.
#pragma once

#include "Controls.h"

inline const wchar_t *Wide(const TText &text) { return reinterpret_cast<const wchar_t *>(text.c_str()); }

// `base` in a face that holds all of `text`, control pictures and all; null
// when none does (Controls.cpp).
HFONT PictureFont(HFONT base, const TText &text);

// The pixels per inch of the monitor `window` is on (Dpi.cpp).
int WindowDpi(HWND window);

inline TFormWindow *FormOf(TControl *control)
{
    while (control && control->Parent())
        control = control->Parent();
    return dynamic_cast<TFormWindow *>(control);
}

// The command identifiers of the window's accelerator table start here,
// clear of any control's.
constexpr WORD CommandKeyBase = 0x7000;
