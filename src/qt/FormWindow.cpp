// The window's controls on Qt widgets, at their designed places.
#include "uForm.h"

#include "Accessibility.h"
#include "Cp1252.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <vector>

namespace {

QString Q(const char16_t *text) { return QString::fromUtf16(text); }

// What every kind shares: its name, place, size, visibility and enabled state.
template <class K>
K *Made(K *control, const TControlDesign &d)
{
    control->setGeometry(d.left, d.top, d.width, d.height);
    if (!d.visible)
        control->hide();
    if (!d.enabled)
        control->setEnabled(false);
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

void TFormWindow::BeginDesign(const TFormDesign &design)
{
    setObjectName(Q(design.name));
    setWindowTitle(Q(design.caption));
    setFont(WindowFont(design.fontHeight));
    setFrameShape(QFrame::NoFrame);
    move(design.left, design.top);
    resize(design.clientWidth, design.clientHeight);
    PlaceOnScreen(QSize(design.width, design.height));

    // The client area scrolls when the window is smaller than its visible
    // controls and a margin.
    QRect reach;
    for (const TDesignedControl &c : Form1Controls())
        if (c.design.visible)
            reach |= QRect(c.design.left, c.design.top, c.design.width, c.design.height);
    auto *client = new QWidget;
    client->setObjectName(QStringLiteral("Client"));
    client->setMinimumSize(reach.right() + 1 + 8, reach.bottom() + 1 + 8);
    setWidget(client);
    setWidgetResizable(true);
}

TButton *TFormWindow::Make(TButton *TForm1::*, const TControlDesign &d)
{
    auto *button = Made(new TButton(Q(d.name), Client()), d);
    button->setText(Q(d.caption));
    return button;
}

TCheckBox *TFormWindow::Make(TCheckBox *TForm1::*, const TControlDesign &d)
{
    auto *box = Made(new TCheckBox(Q(d.name), Client()), d);
    box->setText(Q(d.caption));
    box->setChecked(d.checked); // the first state: no handler runs for it
    return box;
}

TEdit *TFormWindow::Make(TEdit *TForm1::*, const TControlDesign &d)
{
    auto *edit = Made(new TEdit(Q(d.name), Client()), d);
    edit->SetMaxLength(d.maxLength);
    edit->SetText(Q(d.caption));
    edit->SetReadOnly(d.readOnly);
    return edit;
}

TGroupBox *TFormWindow::Make(TGroupBox *TForm1::*, const TControlDesign &d)
{
    auto *group = Made(new TGroupBox(Q(d.name), Client()), d);
    group->setTitle(Q(d.caption));
    group->setFocusPolicy(Qt::NoFocus); // a frame with no items of its own
    return group;
}

TLabel *TFormWindow::Make(TLabel *TForm1::*, const TControlDesign &d)
{
    auto *label = Made(new TLabel(Q(d.name), Client()), d);
    if (d.fontHeight)
        label->setFont(WindowFont(d.fontHeight));
    label->SetCaption(Q(d.caption));
    return label;
}

TMemo *TFormWindow::Make(TMemo *TForm1::*, const TControlDesign &d)
{
    auto *memo = Made(new TMemo(Q(d.name), Client()), d);
    memo->setReadOnly(d.readOnly);
    QPalette colours = memo->palette(); // the button face's colour
    colours.setColor(QPalette::Base, colours.color(QPalette::Button));
    memo->setPalette(colours);
    memo->setTabChangesFocus(false); // Tab inserts a tab
    memo->Lines.Add(ToAnsi(TText(d.caption)));
    return memo;
}

namespace {

// The group box whose frame holds `place`, or the client area.
QWidget *GroupAround(QWidget *client, const QRect &place)
{
    for (auto *group : client->findChildren<TGroupBox *>(QString(), Qt::FindDirectChildrenOnly))
        if (group->geometry().contains(place))
            return group;
    return client;
}

} // namespace

TRadioButton *TFormWindow::Make(TRadioButton *TForm1::*, const TControlDesign &d)
{
    // Made inside the group box that frames it: screen readers name the
    // group as the user enters it and count its buttons ("1 of 2").
    QWidget *group = GroupAround(Client(), QRect(d.left, d.top, d.width, d.height));
    TControlDesign inGroup = d;
    if (group != Client()) {
        inGroup.left -= group->x();
        inGroup.top -= group->y();
    }
    auto *radio = Made(new TRadioButton(Q(d.name), group), inGroup);
    radio->setText(Q(d.caption));
    radio->setChecked(d.checked);
    radio->TakeTabStops(); // Tab enters the group at its checked button
    return radio;
}

TSpinEdit *TFormWindow::Make(TSpinEdit *TForm1::*, const TControlDesign &d)
{
    auto *spin = Made(new TSpinEdit(Q(d.name), Client()), d);
    spin->SetMaxLength(d.maxLength);
    spin->SetText(Q(d.caption));
    spin->SetReadOnly(d.readOnly);
    return spin;
}

void TFormWindow::SetSpoken(TControl *control, const char16_t *name, const TText &description, TSpokenRole role)
{
    if (*name)
        control->setAccessibleName(Q(name));
    control->setAccessibleDescription(QString::fromStdU16String(description));
    if (qobject_cast<QPushButton *>(control))
        control->setToolTip(QString::fromStdU16String(description));
    if (role == TSpokenRole::StatusLine)
        control->setProperty(StatusLineProperty, true);
}

void TFormWindow::SetTabOrder(const std::vector<TControl *> &order)
{
    for (size_t i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
    // Only controls take the focus: Tab goes from the last control straight
    // back to the first, and a click on a label or an empty spot leaves the
    // focus where it was.
    setFocusPolicy(Qt::NoFocus);
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()})
        bar->setFocusPolicy(Qt::NoFocus);
}

void TFormWindow::PlaceOnScreen(QSize designedOuter)
{
    QScreen *screen = QGuiApplication::screenAt(pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Before the window is first shown nobody knows its frame; the designed
    // outer size stands for it. A large scale factor or a small screen can
    // leave too little room for the designed place, or even for its size:
    // then the window takes what there is, and its scroll bars the rest.
    const QRect area = screen->availableGeometry();
    const QSize outer = designedOuter.boundedTo(area.size());
    resize(size() - (designedOuter - outer));
    move(PlaceOnArea(QRect(pos(), outer), area));
}
