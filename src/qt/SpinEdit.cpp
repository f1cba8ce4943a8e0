// The age field: any number typed, read without clamping, kept to its range
// from code and on leaving, and a held arrow's pace.
#include "Controls.h"

#include "Accessibility.h"
#include "AnsiText.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLocale>
#include <QProxyStyle>
#include <QStyleOptionSpinBox>

#include <algorithm>
#include <climits>

namespace {

// Holding an arrow repeats after 400 ms, then every 100 ms.
class TSpinStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        if (hint == SH_SpinBox_ClickAutoRepeatThreshold)
            return 400;
        if (hint == SH_SpinBox_ClickAutoRepeatRate)
            return 100;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

} // namespace

TSpinEdit::TSpinEdit(const QString &name, QWidget *parent) : QAbstractSpinBox(parent)
{
    setObjectName(name);
    InstallAccessibility();
    // The line inside answers screen readers through the same interface the
    // name fields have (Accessibility.cpp), which this field's interface
    // passes on.
    lineEdit()->setObjectName(name + QStringLiteral("Line"));
    auto *spinStyle = new TSpinStyle();
    spinStyle->setParent(this);
    setStyle(spinStyle);
    setAccelerated(false);
    SetValue(18);
}

int TSpinEdit::Value() const
{
    int v = 0;
    return ParseInteger(ToText(text()), v) ? v : 0;
}

void TSpinEdit::SetValue(int value)
{
    SetText(QString::number(std::clamp(value, MinValue, MaxValue)));
}

void TSpinEdit::SetText(const QString &text)
{
    if (lineEdit()->text() != text)
        SetTextUntold(lineEdit(), text);
}

void TSpinEdit::SetReadOnly(bool readOnly)
{
    if (isReadOnly() == readOnly)
        return;
    setReadOnly(readOnly);
    // Screen readers keep the states they were told; tell them this one.
    QAccessible::State changed;
    changed.readOnly = changed.editable = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
}

int TSpinEdit::MaxLength() const
{
    return lineEdit()->maxLength();
}

void TSpinEdit::SetMaxLength(int length)
{
    lineEdit()->setMaxLength(length);
}

void TSpinEdit::stepBy(int steps)
{
    if (isReadOnly()) {
        RefusalBeep();
        return;
    }
    const long long next = (long long)Value() + steps;
    SetValue(int(std::clamp<long long>(next, MinValue, MaxValue)));
    lineEdit()->selectAll();
    // Screen readers take a spin field's new value from this event; they
    // pass over changes of its text.
    QAccessibleValueChangeEvent changed(this, Value());
    QAccessible::updateAccessibility(&changed);
}

QAbstractSpinBox::StepEnabled TSpinEdit::stepEnabled() const
{
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

QValidator::State TSpinEdit::validate(QString &, int &) const
{
    // Keys are filtered as they arrive; whatever gets into the text stands.
    return QValidator::Acceptable;
}

bool TSpinEdit::AcceptsKey(const QKeyEvent *event) const
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return false;
    const QString t = event->text();
    if (t.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return true;
    const QChar c = t.front();
    if (c.unicode() < 0x20 || c.unicode() == 0x7f)
        return true;
    return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-' || t == locale().decimalPoint();
}

void TSpinEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (isReadOnly())
            RefusalBeep();
        else
            stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // The field steps by its arrows and Up and Down only; a page key
        // is refused as any other key is, so that a listener knows nothing
        // happened. (Ctrl with them moves between records, before this.)
        RefusalBeep();
        event->accept();
        return;
    default:
        break;
    }
    if (!AcceptsKey(event)) {
        RefusalBeep();
        event->accept();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

void TSpinEdit::focusOutEvent(QFocusEvent *event)
{
    int v = 0;
    if (ParseInteger(ToText(text()), v) && (v < MinValue || v > MaxValue))
        SetValue(v);
    // As a name field does, the field drops its selection without telling
    // screen readers, which would say "text unselected" for a field the
    // user has just left.
    QFocusEvent keeping(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QAbstractSpinBox::focusOutEvent(&keeping);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        DeselectUntold(lineEdit());
}

void TSpinEdit::mousePressEvent(QMouseEvent *event)
{
    if (isReadOnly()) {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        const auto hit = style()->hitTestComplexControl(QStyle::CC_SpinBox, &option,
                                                        event->position().toPoint(), this);
        if (hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown) {
            RefusalBeep();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::mousePressEvent(event);
}
