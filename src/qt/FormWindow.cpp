// The window's controls on Qt widgets, at their designed places.
#include "uForm.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <vector>

namespace {

// The window's outer size as designed, frame and caption bar included.
constexpr QSize DesignedOuterSize(696, 480);

template <class T>
T *Place(T *control, int left, int top, int width, int height)
{
    control->setGeometry(left, top, width, height);
    return control;
}

void DescribeForScreenReaders(const TForm1 &f)
{
    for (const TForm1::TSpoken &s : f.SpokenDescriptions()) {
        if (*s.name)
            s.control->setAccessibleName(QString::fromUtf16(s.name));
        s.control->setAccessibleDescription(QString::fromUtf16(s.description));
    }
}

void SetTabOrder(TForm1 &f)
{
    const std::vector<QWidget *> order = f.TabOrder();
    f.RadioGroup1->setFocusPolicy(Qt::NoFocus); // a frame with no items of its own
    f.RadioButton1->TakeTabStops();
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Only controls take the focus: Tab goes from the last control straight
    // back to the first, and a click on a label or an empty spot leaves the
    // focus where it was.
    f.setFocusPolicy(Qt::NoFocus);
    for (QScrollBar *bar : {f.horizontalScrollBar(), f.verticalScrollBar()})
        bar->setFocusPolicy(Qt::NoFocus);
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
    DescribeForScreenReaders(*this);

    SetTabOrder(*this);
    Edit1->setFocus(); // the first control in the focus order, read-only or not
}

void TFormWindow::PlaceOnScreen()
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
