// The program's one window and its handlers.
#pragma once

#include "Controls.h"
#include "PersonFile.h"

#include <QScrollArea>

class TForm1 : public QScrollArea {
    Q_OBJECT
public:
    // Builds the controls in their initial state and runs FormCreate. A file
    // error in FormCreate is shown in the error box; the window is built anyway.
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TCheckBox *CheckBox1;
    TButton *Button4;
    TButton *Button3;
    TButton *Button10;
    TButton *Button2;
    TEdit *Edit1;
    TLabel *Label2;
    TEdit *Edit2;
    TSpinEdit *SpinEdit1;
    TButton *Button5;
    TGroupBox *RadioGroup1;
    TRadioButton *RadioButton1;
    TRadioButton *RadioButton2;
    TMemo *Memo1;
    TButton *Button1;
    TButton *Button8;
    TButton *Button6;
    TLabel *Label1;
    TButton *Button7;
    TButton *Button9;

    void FormCreate();
    void Button1Click();  // refresh
    void Button3Click();  // edit
    void Button4Click();  // new
    void Button5Click();  // apply
    void Button6Click();  // previous
    void Button7Click();  // next
    void Button8Click();  // first
    void Button9Click();  // last
    void Button10Click(); // delete
    void CheckBox1Click();

    // "new" has cleared the fields for a record at the end of the file; any
    // record shown puts an end to it.
    bool NewRecordPending = false;

private:
    void CreateControls();
    void PlaceOnScreen();
    void DescribeForScreenReaders();
    void SetTabOrder();
};

// Where a window whose frame is `frame` goes so that it lies on `area`: where
// it is when it fits; otherwise moved just enough for the whole frame to fit,
// and along a side longer than the area, to the area's start, so that its
// top left corner with the caption's menu is on the screen.
QPoint PlaceOnArea(const QRect &frame, const QRect &area);

// The window's font at `pixelHeight`: the designed face, or the closest
// installed one.
QFont WindowFont(int pixelHeight);

extern TForm1 *Form1;
extern TDataFile DataFile;
extern int32_t CurrentPos;

void ShowRecord(int32_t P);
void EnableNavigation();
void SetSafetyMode(bool On);
