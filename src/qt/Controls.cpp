// The simple controls on Qt widgets, and the one guard where a click that
// comes from Qt enters the window's handlers.
#include "Controls.h"

#include "Accessibility.h"
#include "AnsiText.h"
#include "ControlsInternal.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>

void RunHandler(QWidget *source, const TNotifyEvent &handler) noexcept
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception &error) {
        ShowErrorBox(source ? source->window() : nullptr, error);
    } catch (...) {
        ShowErrorBox(source ? source->window() : nullptr, std::runtime_error("Unbekannter Fehler"));
    }
}

void SetEnabledState(QWidget *w, bool enabled)
{
    if (w->isEnabled() == enabled)
        return;
    // Qt would hand the focus on to the next control; the window we mirror
    // leaves it nowhere.
    if (!enabled && w->hasFocus()) {
        w->clearFocus();
        AnnounceFocusLost(w);
    }
    w->setEnabled(enabled);
}

TLabel::TLabel(const QString &name, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
}

void LetControlPicturesIn(QWidget *control, const QString &text)
{
    const auto strategy = HasControlPictures(text) ? QFont::PreferDefault : QFont::NoFontMerging;
    QFont font = control->font();
    if (font.styleStrategy() == strategy)
        return;
    font.setStyleStrategy(strategy);
    control->setFont(font);
}

void TLabel::SetCaption(const QString &caption)
{
    if (text() == caption)
        return;
    LetControlPicturesIn(this, caption);
    setText(caption);
    adjustSize();
}

TButton::TButton(const QString &name, QWidget *parent) : QPushButton(parent)
{
    setObjectName(name);
    KeyGuard(); // watching keys from the first button on
    connect(this, &QPushButton::clicked, this, [this] { RunHandler(this, OnClick); });
}

void TButton::Click()
{
    if (OnClick)
        OnClick();
}

void TButton::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_Space && KeyGuard().IsRepeat(event)) {
        event->accept(); // no second press: its release would click again
        return;
    }
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier)) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key clicks once: its repeats would otherwise answer the box
    // that the first click may have opened, and click again after it.
    if (!KeyGuard().IsRepeat(event))
        click();
}

TCheckBox::TCheckBox(const QString &name, QWidget *parent) : QCheckBox(parent)
{
    setObjectName(name);
    // clicked comes from the user only; changes from code call OnClick below.
    connect(this, &QCheckBox::clicked, this, [this] { RunHandler(this, OnClick); });
}

void TCheckBox::SetChecked(bool checked)
{
    if (isChecked() == checked)
        return;
    setChecked(checked);
    if (OnClick)
        OnClick();
}

TRadioButton::TRadioButton(const QString &name, QWidget *parent) : QRadioButton(parent)
{
    setObjectName(name);
    connect(this, &QAbstractButton::toggled, this, [this] { TakeTabStops(); });
}

void TRadioButton::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool arrow = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right;
    if (!arrow || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QRadioButton::keyPressEvent(event);
        return;
    }
    event->accept();
    // Qt moves between buttons by where they lie and stops at the ends; the
    // group goes round in its order, as on Windows, so every arrow moves
    // and checks a button and is heard. Buttons that cannot take the focus
    // are passed over; with none left nothing changes.
    const QList<TRadioButton *> group =
        parentWidget()->findChildren<TRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    const qsizetype n = group.size(), here = group.indexOf(this);
    const int step = key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 1;
    for (qsizetype i = 1; i < n; ++i) {
        TRadioButton *next = group[((here + step * i) % n + n) % n];
        if (next->isEnabled() && next->isVisible()) {
            next->click(); // checks it, as the user's click does
            next->setFocus(step < 0 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
            return;
        }
    }
}

void TRadioButton::TakeTabStops()
{
    const QList<TRadioButton *> group =
        parentWidget()->findChildren<TRadioButton *>(QString(), Qt::FindDirectChildrenOnly);
    const auto checked = std::find_if(group.begin(), group.end(), [](auto *b) { return b->isChecked(); });
    TRadioButton *stop = checked != group.end() ? *checked : group.front();
    for (TRadioButton *b : group)
        b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void TRadioButton::SetChecked(bool checked)
{
    if (isChecked() == checked)
        return;
    if (checked) {
        setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its only checked button.
    setAutoExclusive(false);
    setChecked(false);
    setAutoExclusive(true);
}

TGroupBox::TGroupBox(const QString &name, QWidget *parent) : QGroupBox(parent)
{
    setObjectName(name);
    // Caption set into the top line of the frame, as users of the designed
    // window know it, rather than above it.
    setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid palette(mid); border-radius: 2px; margin-top: 6px; }"
        "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 2px; }"));
}

TMemo::TMemo(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
}

void TMemo::showEvent(QShowEvent *event)
{
    // The lines are read through Lines, from the file; the document is
    // filled only if shown.
    setPlainText(ToQString(Lines.Text()));
    QPlainTextEdit::showEvent(event);
}

// ---- the list window's entry ----

// Where the list window comes in: until it is built, Ctrl+L opens nothing.
void TFormWindow::ShowListWindow() {}
