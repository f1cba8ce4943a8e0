#include "uForm.h"

#include "AnsiText.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <stdexcept>
#include <vector>

TForm1 *Form1 = nullptr;
TDataFile DataFile;
int32_t CurrentPos = 0;

namespace {

const char *const DataFileName = "dings.dat";

// Records moved per step when compacting; a block is read whole, then written
// one record lower.
constexpr int64_t MoveBlockRecords = (int64_t(1) << 20) / RecordSize;

// The controls that safety mode locks; the check box is set by the caller,
// which decides whether its handler runs.
void SetSafetyStates(TForm1 &f, bool On)
{
    f.Edit1->SetReadOnly(On);
    f.Edit2->SetReadOnly(On);
    f.SpinEdit1->SetReadOnly(On);
    f.RadioButton1->SetEnabled(!On);
    f.RadioButton2->SetEnabled(!On);
    f.Button5->SetEnabled(!On);
}

// The window's outer size as designed, frame and caption bar included.
constexpr QSize DesignedOuterSize(696, 480);

template <class T>
T *Place(T *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

} // namespace

QPoint PlaceOnArea(const QRect &frame, const QRect &area)
{
    const auto along = [](int start, int length, int areaStart, int areaLength) {
        if (length > areaLength)
            return areaStart;
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    return {along(frame.x(), frame.width(), area.x(), area.width()),
            along(frame.y(), frame.height(), area.y(), area.height())};
}

namespace {

// The face the font configuration names for the generic "sans-serif".
QString GenericSansSerif()
{
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("sans-serif"));
    if (!pattern)
        return QString();
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern *match = FcFontMatch(nullptr, pattern, &result);
    QString family;
    FcChar8 *name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        family = QString::fromUtf8(reinterpret_cast<const char *>(name));
    if (match)
        FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return family;
}

} // namespace

QFont WindowFont(int pixelHeight)
{
    // The designed face is rarely installed here; these are close in its
    // metrics. The first installed one is named directly, found by exact name
    // in the list of installed faces: asking for a missing face makes the
    // font system search every installed font for a stand-in, and asking
    // whether one exists runs its substitution rules once per name.
    static const QString face = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char *name : {"MS Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"})
            if (installed.contains(QString::fromLatin1(name), Qt::CaseInsensitive))
                return QString::fromLatin1(name);
        // Left to itself the font system may settle on a serif face.
        return GenericSansSerif();
    }();
    QFont font(face);
    font.setStyleHint(QFont::SansSerif);
    // Names are Windows-1252, all of which these faces hold: no search of
    // other fonts for single characters, which would cost more at start-up
    // than drawing the window.
    font.setStyleStrategy(QFont::NoFontMerging);
    font.setPixelSize(pixelHeight);
    return font;
}

TForm1::TForm1(QWidget *parent) : QScrollArea(parent)
{
    Form1 = this;
    CreateControls();
    try {
        FormCreate();
    } catch (const std::exception &error) {
        ShowErrorBox(this, error);
    }
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::CreateControls()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Form1"));
    setFont(WindowFont(11));
    setFrameShape(QFrame::NoFrame);
    // 696 x 480 outside, with a usual frame and caption bar.
    move(200, 146);
    resize(680, 441);
    PlaceOnScreen();

    // The client area scrolls when the window is smaller than its controls.
    auto *client = new QWidget;
    client->setObjectName(QStringLiteral("Client"));
    client->setMinimumSize(651 + 8, 353 + 8);
    setWidget(client);
    setWidgetResizable(true);

    CheckBox1 = Place(new TCheckBox(QStringLiteral("CheckBox1"), client), 88, 8, 97, 17);
    CheckBox1->setText(QStringLiteral("safety"));
    CheckBox1->setChecked(true); // the initial state, without running the handler
    Button4 = Place(new TButton(QStringLiteral("Button4"), client), 8, 32, 75, 25);
    Button4->setText(QStringLiteral("new"));
    Button3 = Place(new TButton(QStringLiteral("Button3"), client), 88, 32, 75, 25);
    Button3->setText(QStringLiteral("edit"));
    Button10 = Place(new TButton(QStringLiteral("Button10"), client), 168, 32, 75, 25);
    Button10->setText(QStringLiteral("delete"));
    Button2 = Place(new TButton(QStringLiteral("Button2"), client), 272, 40, 123, 25);
    Button2->setText(QStringLiteral("Button2"));
    Button2->hide();
    Edit1 = Place(new TEdit(QStringLiteral("Edit1"), client), 88, 64, 89, 21);
    Edit1->SetMaxLength(MaxNameLength);
    Label2 = Place(new TLabel(QStringLiteral("Label2"), client), 32, 80, 18, 37);
    Label2->setFont(WindowFont(32));
    Label2->SetCaption(QStringLiteral("2"));
    Edit2 = Place(new TEdit(QStringLiteral("Edit2"), client), 88, 104, 89, 21);
    Edit2->SetMaxLength(MaxNameLength);
    SpinEdit1 = Place(new TSpinEdit(QStringLiteral("SpinEdit1"), client), 88, 136, 57, 22);
    SpinEdit1->SetMaxLength(3);
    Button5 = Place(new TButton(QStringLiteral("Button5"), client), 160, 136, 57, 25);
    Button5->setText(QStringLiteral("apply"));
    RadioGroup1 = Place(new TGroupBox(QStringLiteral("RadioGroup1"), client), 80, 168, 137, 41);
    RadioGroup1->setTitle(QStringLiteral("gender"));
    RadioButton1 = Place(new TRadioButton(QStringLiteral("RadioButton1"), client), 88, 184, 57, 17);
    RadioButton1->setText(QStringLiteral("male"));
    RadioButton1->setChecked(true);
    RadioButton2 = Place(new TRadioButton(QStringLiteral("RadioButton2"), client), 152, 184, 57, 17);
    RadioButton2->setText(QStringLiteral("female"));
    Memo1 = Place(new TMemo(QStringLiteral("Memo1"), client), 416, 24, 241, 161);
    Memo1->setReadOnly(true);
    QPalette memoColours = Memo1->palette();
    memoColours.setColor(QPalette::Base, memoColours.color(QPalette::Button));
    Memo1->setPalette(memoColours);
    Memo1->setTabChangesFocus(false);
    Memo1->Lines.Add("0");
    Memo1->hide();
    Button1 = Place(new TButton(QStringLiteral("Button1"), client), 480, 216, 115, 25);
    Button1->setText(QStringLiteral("refresh"));
    Button1->hide();
    Button8 = Place(new TButton(QStringLiteral("Button8"), client), 24, 328, 75, 25);
    Button8->setText(QStringLiteral("Button8"));
    Button8->setEnabled(false);
    Button6 = Place(new TButton(QStringLiteral("Button6"), client), 128, 328, 75, 25);
    Button6->setText(QStringLiteral("Button6"));
    Button6->setEnabled(false);
    Label1 = Place(new TLabel(QStringLiteral("Label1"), client), 224, 336, 32, 13);
    Label1->SetCaption(QStringLiteral("Label1"));
    Button7 = Place(new TButton(QStringLiteral("Button7"), client), 488, 328, 75, 25);
    Button7->setText(QStringLiteral("Button7"));
    Button9 = Place(new TButton(QStringLiteral("Button9"), client), 576, 328, 75, 25);
    Button9->setText(QStringLiteral("Button9"));
    SetSafetyStates(*this, true);
    DescribeForScreenReaders();

    CheckBox1->OnClick = [this] { CheckBox1Click(); };
    Button1->OnClick = [this] { Button1Click(); };
    Button3->OnClick = [this] { Button3Click(); };
    Button4->OnClick = [this] { Button4Click(); };
    Button5->OnClick = [this] { Button5Click(); };
    Button6->OnClick = [this] { Button6Click(); };
    Button7->OnClick = [this] { Button7Click(); };
    Button8->OnClick = [this] { Button8Click(); };
    Button9->OnClick = [this] { Button9Click(); };
    Button10->OnClick = [this] { Button10Click(); };

    SetTabOrder();
    Edit1->setFocus(); // the first control in the focus order, read-only or not
}

void TForm1::PlaceOnScreen()
{
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the window is first shown nobody knows its frame; the designed
    // outer size stands for it. A large scale factor or a small screen can
    // leave too little room for the designed place.
    move(PlaceOnArea(QRect(pos(), DesignedOuterSize), screen->availableGeometry()));
}

void TForm1::DescribeForScreenReaders()
{
    // What a screen reader says for each control. The labels that show data
    // keep their text as their name, so the data is what is read; what they
    // are goes into the description. An empty name keeps the caption.
    struct Spoken {
        QWidget *control;
        const char *name;
        const char *description;
    } const spoken[] = {
        {CheckBox1, "", "While checked, the fields are read-only"},
        {Button4, "", "Start a new record at the end of the file"},
        {Button3, "", "Edit the record on show"},
        {Button10, "", "Remove the record on show, after a question"},
        {Edit1, "First name", "First name of the record, at most 10 characters"},
        {Label2, "", "Position of the record on show, or where apply writes a new one"},
        {Edit2, "Second name", "Second name of the record, at most 10 characters"},
        {SpinEdit1, "Age", "Age of the record, 0 to 100"},
        {Button5, "", "Write the fields to the file"},
        {RadioGroup1, "", "Gender of the record"},
        {RadioButton1, "", "Gender of the record: male"},
        {RadioButton2, "", "Gender of the record: female"},
        {Button8, "First record", "Show the first record"},
        {Button6, "Previous record", "Show the previous record"},
        {Label1, "", "Summary of the record on show: position, names, age and gender"},
        {Button7, "Next record", "Show the next record"},
        {Button9, "Last record", "Show the last record"},
        {Memo1, "Record list", "All records of the file, one line each"},
        {Button1, "", "Read the file again"},
        {Button2, "", "Not used"},
    };
    for (const Spoken &s : spoken) {
        if (*s.name)
            s.control->setAccessibleName(QString::fromUtf8(s.name));
        s.control->setAccessibleDescription(QString::fromUtf8(s.description));
    }
}

void TForm1::SetTabOrder()
{
    const std::vector<QWidget *> order = {
        Edit1,   Edit2,   RadioGroup1, RadioButton1, RadioButton2, Memo1,
        Button1, Button2, SpinEdit1,   Button5,      Button6,      Button7,
        Button8, Button9, Button3,     Button4,      CheckBox1,    Button10};
    RadioGroup1->setFocusPolicy(Qt::NoFocus); // a frame with no items of its own
    RadioButton1->setFocusPolicy(Qt::StrongFocus);
    RadioButton2->setFocusPolicy(Qt::StrongFocus);
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Only controls take the focus: Tab goes from the last control straight
    // back to the first, and a click on a label or an empty spot leaves the
    // focus where it was.
    setFocusPolicy(Qt::NoFocus);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setFocusPolicy(Qt::NoFocus);
}

void TForm1::FormCreate()
{
    DataFile.Bind(DataFileName);
    if (!DataFile.Exists())
        DataFile.Create(); // stays open until the refresh opens it again
    CurrentPos = 0;
    Button1->Click();
}

// ---- record view, navigation and safety mode ----

void ShowRecord(int32_t P)
{
    TForm1 &f = *Form1;
    if (P != CurrentPos)
        SetSafetyMode(true);
    DataFile.Open();
    const int32_t N = DataFile.Count();
    if (P >= N || P < 0) {
        f.Label1->SetCaption(QStringLiteral("[error in pos]"));
    } else {
        CurrentPos = P;
        DataFile.Seek(P);
        TPersonRecord R;
        DataFile.Read(R);
        f.Label1->SetCaption(WithControlPictures(FromAnsi(SummaryLine(R, P))));
        f.Edit1->SetText(WithControlPictures(FromAnsi(NameBytes(R.Name1))));
        f.Edit2->SetText(WithControlPictures(FromAnsi(NameBytes(R.Name2))));
        f.SpinEdit1->SetValue(R.Age);
        f.RadioButton2->SetChecked(R.Female == 1);
        f.RadioButton1->SetChecked(R.Female != 1);
        f.Label2->SetCaption(QString::number(P));
        f.NewRecordPending = false;
        EnableNavigation();
    }
    DataFile.Close();
}

void EnableNavigation()
{
    TForm1 &f = *Form1;
    DataFile.Open(); // the caller still holds it open and closes it
    f.Button6->SetEnabled(CurrentPos != 0);
    f.Button8->SetEnabled(f.Button6->isEnabled());
    const int32_t N = DataFile.Count();
    f.Button7->SetEnabled(CurrentPos < N - 1);
    f.Button9->SetEnabled(f.Button7->isEnabled());
}

void SetSafetyMode(bool On)
{
    TForm1 &f = *Form1;
    SetSafetyStates(f, On);
    f.CheckBox1->SetChecked(On); // runs CheckBox1Click when the state changes
    ShowRecord(CurrentPos);
}

void TForm1::Button1Click()
{
    SetSafetyMode(true);
    DataFile.Open();
    Memo1->Lines.Clear();
    const int32_t N = DataFile.Count();
    // Record by record in order, each read where it lies in the file's
    // read-ahead buffer.
    int32_t i = 0;
    char line[MaxSummaryLine];
    DataFile.ReadEach(N, [&](const TPersonRecord &R) {
        Memo1->Lines.Add({line, FormatSummaryLine(line, R, i++)});
    });
    ShowRecord(CurrentPos);
}

void TForm1::Button8Click() { ShowRecord(0); }
void TForm1::Button6Click() { ShowRecord(CurrentPos - 1); }
void TForm1::Button7Click() { ShowRecord(CurrentPos + 1); }

void TForm1::Button9Click()
{
    DataFile.Open();
    const int32_t N = DataFile.Count();
    DataFile.Close();
    ShowRecord(N - 1);
}

void TForm1::CheckBox1Click() { SetSafetyMode(CheckBox1->Checked()); }

void TForm1::Button3Click() { SetSafetyMode(false); }

// ---- new and apply ----

namespace {

// Another program changed the record on show since this window read it.
class ERecordChanged : public std::runtime_error {
public:
    ERecordChanged() : std::runtime_error("Der Datensatz wurde von einem anderen Programm geändert") {}
};

// Whether `Label1` shows the record at P, as the window last read it.
bool ShowsRecordAt(const TForm1 &f, int32_t P)
{
    return f.Label1->Caption().startsWith(QString::number(P) + QStringLiteral(": "));
}

// Under the action's lock, before the record at P = CurrentPos is written
// over or removed: unless the file still holds there the record whose
// summary line is on show, nothing is changed, the window shows what is at
// P now, and the action ends with a box that says why. Otherwise another
// program's change (a record removed before it, one written over) would make
// the action hit someone else.
void RequireRecordOnShow(const TForm1 &f, int32_t P)
{
    if (P < DataFile.Count()) {
        DataFile.Seek(P);
        TPersonRecord R;
        DataFile.Read(R);
        if (WithControlPictures(FromAnsi(SummaryLine(R, P))) == f.Label1->Caption())
            return;
    }
    ShowRecord(P); // still under the lock; it closes the file
    throw ERecordChanged();
}

} // namespace

void TForm1::Button4Click()
{
    SetSafetyMode(false);
    DataFile.Open();
    Label2->SetCaption(QString::number(DataFile.Count()));
    NewRecordPending = true;
    DataFile.Close();
    Edit1->SetText(QString());
    Edit2->SetText(QString());
    SpinEdit1->SetValue(18);
    RadioButton1->SetChecked(true);
}

void TForm1::Button5Click()
{
    if (Edit1->Text().isEmpty())
        return;
    TPersonRecord R = EmptyRecord();
    SetNameBytes(R.Name1, ToAnsi(WithoutControlPictures(Edit1->Text()).left(MaxNameLength)));
    SetNameBytes(R.Name2, ToAnsi(WithoutControlPictures(Edit2->Text()).left(MaxNameLength)));
    R.Age = uint8_t(SpinEdit1->Value() & 0xFF);
    R.Female = RadioButton2->Checked() ? 1 : 0;

    bool ok = false;
    int32_t P = Label2->Caption().toInt(&ok);
    if (!ok)
        throw EInOutError(IoCode::InvalidNumber);
    CurrentPos = P;
    DataFile.Open(TLock::Write);
    const int32_t N = DataFile.Count();
    if (NewRecordPending) {
        // At the end of the file as it is now: records another program
        // appended since "new" stay.
        CurrentPos = P = N;
    } else if (ShowsRecordAt(*this, P)) {
        RequireRecordOnShow(*this, P);
    } else if (P > N) {
        // Never write past the end: a gap would fill the file with all-zero
        // records. A target beyond the end becomes an append.
        CurrentPos = P = N;
    }
    DataFile.Seek(P);
    // A power cut must not tear a record that spans two sectors, nor leave
    // an appended one half there.
    DataFile.BeginChange(P, 1);
    DataFile.Write(R);
    DataFile.Sync(); // on disk before the user sees it as done
    DataFile.EndChange();
    DataFile.Close();
    Button1Click();
}

// ---- delete ----

namespace {

// Moves `n` records starting at `from` one position down. A block is read
// whole before any of it is written, so a failing read leaves the file as
// if the move had failed at the block's first record.
void MoveRecordsDown(int64_t from, int64_t n, std::vector<TPersonRecord> &block)
{
    block.resize(size_t(n));
    DataFile.Seek(from);
    DataFile.ReadRecords(block.data(), n);
    DataFile.Seek(from - 1);
    DataFile.WriteRecords(block.data(), n);
}

} // namespace

void TForm1::Button10Click()
{
    const QString question = QStringLiteral("Wollen sie den Datensatz #") +
                             QString::number(CurrentPos) + QStringLiteral(" wirklich entfernen??");
    if (!AskYesNo(this, QStringLiteral("Bestätigen"), question))
        return;

    DataFile.Open(TLock::Write);
    if (ShowsRecordAt(*this, CurrentPos))
        RequireRecordOnShow(*this, CurrentPos);
    DataFile.Seek(int64_t(CurrentPos) + 1);
    // Only whole records move: an incomplete tail left by other software is
    // cut off with the last record instead of failing half-way.
    const int32_t N = DataFile.Count();
    // A crash part of the way through would leave a record twice; the
    // journal lets the next action undo what was moved.
    DataFile.BeginChange(CurrentPos, -1);
    std::vector<TPersonRecord> block;
    for (int64_t p = int64_t(CurrentPos) + 1; p < N; p += MoveBlockRecords)
        MoveRecordsDown(p, std::min<int64_t>(MoveBlockRecords, N - p), block);
    DataFile.Seek(std::max<int64_t>(N - 1, CurrentPos));
    DataFile.Cut();
    DataFile.Sync(); // on disk before the user sees it as done
    DataFile.EndChange();

    if (CurrentPos > 0)
        --CurrentPos;
    else if (DataFile.Count() > CurrentPos + 1)
        ++CurrentPos;
    DataFile.Close();
    ShowRecord(CurrentPos);
}
