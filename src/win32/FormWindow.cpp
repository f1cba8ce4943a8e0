// How the window and each kind of control are made on standard Windows
// controls from the design the window's table gives.
#include "uForm.h"

#include "Cp1252.h"

namespace {

// What every kind shares: its place, size, visibility and enabled state.
template <class K>
K *Made(K *control, const TControlDesign &d)
{
    control->SetBounds(d.left, d.top, d.width, d.height);
    if (!d.visible)
        control->SetVisible(false);
    if (!d.enabled)
        control->SetEnabled(false);
    return control;
}

} // namespace

void TFormWindow::BeginDesign(const TFormDesign &design)
{
    SetCaption(design.caption);
    SetWindowPos(handle_, nullptr, design.left, design.top, design.width, design.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(handle_, WM_SETFONT, WPARAM(WindowFont(design.fontHeight)), FALSE);
    PlaceOnScreen();
}

TButton *TFormWindow::Make(TButton *TForm1::*, const TControlDesign &d)
{
    auto *button = Made(new TButton(d.name, this), d);
    button->SetCaption(d.caption);
    return button;
}

TCheckBox *TFormWindow::Make(TCheckBox *TForm1::*, const TControlDesign &d)
{
    auto *box = Made(new TCheckBox(d.name, this), d);
    box->SetCaption(d.caption);
    box->SetChecked(d.checked); // the first state; no handler is connected yet
    return box;
}

TEdit *TFormWindow::Make(TEdit *TForm1::*, const TControlDesign &d)
{
    auto *edit = Made(new TEdit(d.name, this), d);
    edit->SetMaxLength(d.maxLength);
    edit->SetText(d.caption);
    edit->SetReadOnly(d.readOnly);
    return edit;
}

TGroupBox *TFormWindow::Make(TGroupBox *TForm1::*, const TControlDesign &d)
{
    auto *group = Made(new TGroupBox(d.name, this), d);
    group->SetCaption(d.caption);
    return group;
}

TLabel *TFormWindow::Make(TLabel *TForm1::*, const TControlDesign &d)
{
    auto *label = Made(new TLabel(d.name, this), d);
    if (d.fontHeight)
        label->SetFont(WindowFont(d.fontHeight, true));
    label->SetCaption(d.caption);
    return label;
}

TMemo *TFormWindow::Make(TMemo *TForm1::*, const TControlDesign &d)
{
    // Read-only and of the button face's colour as a kind.
    auto *memo = Made(new TMemo(d.name, this), d);
    memo->Lines.Add(ToAnsi(TText(d.caption)));
    return memo;
}

TRadioButton *TFormWindow::Make(TRadioButton *TForm1::*, const TControlDesign &d)
{
    auto *radio = Made(new TRadioButton(d.name, this), d);
    radio->SetCaption(d.caption);
    radio->SetChecked(d.checked);
    return radio;
}

TSpinEdit *TFormWindow::Make(TSpinEdit *TForm1::*, const TControlDesign &d)
{
    auto *spin = Made(new TSpinEdit(d.name, this), d);
    spin->SetMaxLength(d.maxLength);
    spin->SetText(d.caption);
    spin->SetReadOnly(d.readOnly);
    return spin;
}

void TFormWindow::SetSpoken(TControl *control, const char16_t *name, const char16_t *description)
{
    if (*name)
        control->SetAccessibleName(name);
    control->SetAccessibleDescription(description);
}
