// The window's controls on standard Windows controls, at their designed places.
#include "uForm.h"

namespace {

template <class T>
T *Place(T *control, int left, int top, int width, int height)
{
    control->SetBounds(left, top, width, height);
    return control;
}

} // namespace

void TForm1::CreateControls()
{
    SetCaption(u"Form1");
    PlaceOnScreen();

    CheckBox1 = Place(new TCheckBox(u"CheckBox1", this), 88, 8, 97, 17);
    CheckBox1->SetCaption(u"safety");
    CheckBox1->SetChecked(true); // the initial state; the handler is not connected yet
    Button4 = Place(new TButton(u"Button4", this), 8, 32, 75, 25);
    Button4->SetCaption(u"new");
    Button3 = Place(new TButton(u"Button3", this), 88, 32, 75, 25);
    Button3->SetCaption(u"edit");
    Button10 = Place(new TButton(u"Button10", this), 168, 32, 75, 25);
    Button10->SetCaption(u"delete");
    Button2 = Place(new TButton(u"Button2", this), 272, 40, 123, 25);
    Button2->SetCaption(u"Button2");
    Button2->SetVisible(false);
    Edit1 = Place(new TEdit(u"Edit1", this), 88, 64, 89, 21);
    Edit1->SetMaxLength(MaxNameLength);
    Label2 = Place(new TLabel(u"Label2", this), 32, 80, 18, 37);
    Label2->SetFont(WindowFont(32, true));
    Label2->SetCaption(u"2");
    Edit2 = Place(new TEdit(u"Edit2", this), 88, 104, 89, 21);
    Edit2->SetMaxLength(MaxNameLength);
    SpinEdit1 = Place(new TSpinEdit(u"SpinEdit1", this), 88, 136, 57, 22);
    SpinEdit1->SetMaxLength(3);
    Button5 = Place(new TButton(u"Button5", this), 160, 136, 57, 25);
    Button5->SetCaption(u"apply");
    RadioGroup1 = Place(new TGroupBox(u"RadioGroup1", this), 80, 168, 137, 41);
    RadioGroup1->SetCaption(u"gender");
    RadioButton1 = Place(new TRadioButton(u"RadioButton1", this), 88, 184, 57, 17);
    RadioButton1->SetCaption(u"male");
    RadioButton1->SetChecked(true);
    RadioButton2 = Place(new TRadioButton(u"RadioButton2", this), 152, 184, 57, 17);
    RadioButton2->SetCaption(u"female");
    Memo1 = Place(new TMemo(u"Memo1", this), 416, 24, 241, 161);
    Memo1->Lines.Add("0");
    Memo1->SetVisible(false);
    Button1 = Place(new TButton(u"Button1", this), 480, 216, 115, 25);
    Button1->SetCaption(u"refresh");
    Button1->SetVisible(false);
    Button8 = Place(new TButton(u"Button8", this), 24, 328, 75, 25);
    Button8->SetCaption(u"Button8");
    Button8->SetEnabled(false);
    Button6 = Place(new TButton(u"Button6", this), 128, 328, 75, 25);
    Button6->SetCaption(u"Button6");
    Button6->SetEnabled(false);
    Label1 = Place(new TLabel(u"Label1", this), 224, 336, 32, 13);
    Label1->SetCaption(u"Label1");
    Button7 = Place(new TButton(u"Button7", this), 488, 328, 75, 25);
    Button7->SetCaption(u"Button7");
    Button9 = Place(new TButton(u"Button9", this), 576, 328, 75, 25);
    Button9->SetCaption(u"Button9");
    SetSafetyStates(*this, true);

    for (const TSpoken &s : SpokenDescriptions()) {
        if (*s.name)
            s.control->SetAccessibleName(s.name);
        s.control->SetAccessibleDescription(s.description);
    }
    SetTabOrder(TabOrder());
    Edit1->SetFocus(); // the first control in the focus order, read-only or not
}
