// What screen readers meet on Linux: text answers of our own for the line
// edits, and the notification that speaks after an action.
#include "Accessibility.h"

#include "Controls.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr const char *PlaceProperty = "dingsSpokenPlace";

// A record's field is described with where the record stands.
QString DescribedWithPlace(QWidget *field, const QString &description)
{
    if (!qobject_cast<TEdit *>(field) && !qobject_cast<TSpinEdit *>(field))
        return description;
    const QString place = field->window()->property(PlaceProperty).toString();
    return place.isEmpty() ? description : description + QStringLiteral("; ") + place;
}

bool IsWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c.isSurrogate();
}

// The runs a line is made of: words and what lies between them, as the
// offsets where each starts, and the text's end.
std::vector<int> WordRuns(const QString &text)
{
    std::vector<int> starts{0};
    for (int i = 1; i < int(text.size()); ++i)
        if (IsWordCharacter(text[i]) != IsWordCharacter(text[i - 1]))
            starts.push_back(i);
    starts.push_back(int(text.size()));
    return starts;
}

// The character at `offset`, a surrogate pair taken whole.
int CharacterEnd(const QString &text, int offset)
{
    if (offset >= int(text.size()))
        return offset;
    if (text[offset].isHighSurrogate() && offset + 1 < int(text.size()) && text[offset + 1].isLowSurrogate())
        return offset + 2;
    return offset + 1;
}

int CharacterStartBefore(const QString &text, int offset)
{
    if (offset <= 0)
        return 0;
    if (offset >= 2 && text[offset - 1].isLowSurrogate() && text[offset - 2].isHighSurrogate())
        return offset - 2;
    return offset - 1;
}

QString Piece(const QString &text, int from, int to, int *start, int *end)
{
    *start = from;
    *end = to;
    return text.mid(from, to - from);
}

} // namespace

QString TextAround(const QString &text, int offset, QAccessible::TextBoundaryType boundary, TTextSide side,
                   int *start, int *end)
{
    const int length = int(text.size());
    offset = std::clamp(offset, 0, length);
    switch (boundary) {
    case QAccessible::CharBoundary: {
        if (side == TTextSide::Before)
            return Piece(text, CharacterStartBefore(text, offset), offset, start, end);
        const int from = side == TTextSide::At ? offset : CharacterEnd(text, offset);
        return Piece(text, from, CharacterEnd(text, from), start, end);
    }
    case QAccessible::WordBoundary: {
        const std::vector<int> runs = WordRuns(text);
        const int last = int(runs.size()) - 2; // runs.size() - 1 runs; -1 for an empty text
        if (last < 0)
            return Piece(text, 0, 0, start, end);
        // The run holding the offset; at the end, the last one.
        int i = int(std::upper_bound(runs.begin(), runs.end(), offset) - runs.begin()) - 1;
        i = std::min(i, last);
        if (side == TTextSide::Before)
            return i == 0 ? Piece(text, 0, 0, start, end) : Piece(text, runs[i - 1], runs[i], start, end);
        if (side == TTextSide::After)
            return i == last || offset == length ? Piece(text, length, length, start, end)
                                                 : Piece(text, runs[i + 1], runs[i + 2], start, end);
        return Piece(text, runs[i], runs[i + 1], start, end);
    }
    default:
        // One line: the whole of it is at every offset, nothing before or after.
        if (side == TTextSide::Before)
            return Piece(text, 0, 0, start, end);
        if (side == TTextSide::After)
            return Piece(text, length, length, start, end);
        return Piece(text, 0, length, start, end);
    }
}

namespace {

// A line edit for screen readers: what Qt's own interface for it says, with
// text questions answered here (see the header).
class TLineEditAccessible : public QAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TLineEditAccessible(QLineEdit *line) : QAccessibleWidget(line, QAccessible::EditableText) {}

    QLineEdit *Line() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (Line()->isReadOnly())
            s.readOnly = true;
        else
            s.editable = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Description)
            return DescribedWithPlace(Line(), QAccessibleWidget::text(t));
        QString s = t == QAccessible::Value ? Line()->text() : QString();
        return s.isEmpty() ? QAccessibleWidget::text(t) : s;
    }

    // A new value passes the field's validator, as typing does.
    void setText(QAccessible::Text t, const QString &text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        QString value = text;
        int pos = 0;
        if (Line()->validator() && Line()->validator()->validate(value, pos) != QValidator::Acceptable)
            return;
        Line()->setText(value);
    }

    // Text.
    void selection(int i, int *start, int *end) const override
    {
        *start = *end = 0;
        if (i != 0 || !Line()->hasSelectedText())
            return;
        *start = int(Line()->selectionStart());
        *end = *start + int(Line()->selectedText().size());
    }
    int selectionCount() const override { return Line()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int i) override
    {
        if (i == 0)
            Line()->deselect();
    }
    void setSelection(int i, int start, int end) override
    {
        if (i == 0)
            Line()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return Line()->cursorPosition(); }
    void setCursorPosition(int position) override { Line()->setCursorPosition(position); }
    QString text(int start, int end) const override
    {
        const QString all = Line()->text();
        start = std::clamp(start, 0, int(all.size()));
        end = std::clamp(end < 0 ? int(all.size()) : end, start, int(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return int(Line()->text().size()); }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        return TextAround(Line()->text(), Offset(offset), type, TTextSide::Before, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return TextAround(Line()->text(), Offset(offset), type, TTextSide::At, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        return TextAround(Line()->text(), Offset(offset), type, TTextSide::After, start, end);
    }

    // The line has one look throughout: one run over all of it, with no
    // attributes of its own.
    QString attributes(int, int *start, int *end) const override
    {
        *start = 0;
        *end = characterCount();
        return QString();
    }

    QRect characterRect(int offset) const override
    {
        const QString all = Line()->text();
        if (offset < 0 || offset >= int(all.size()))
            return QRect();
        // Left-aligned, as the fields are; a name seldom scrolls its field.
        const QFontMetrics metrics(Line()->font());
        const QRect inner = Line()->contentsRect().marginsRemoved(Line()->textMargins());
        const int x = inner.left() + 2 + metrics.horizontalAdvance(all.left(offset));
        const int y = inner.top() + (inner.height() - metrics.height()) / 2;
        const QRect r(x, y, metrics.horizontalAdvance(all.mid(offset, 1)), metrics.height());
        return QRect(Line()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint &point) const override
    {
        return Line()->cursorPositionAt(Line()->mapFromGlobal(point));
    }
    void scrollToSubstring(int start, int) override { Line()->setCursorPosition(start); }

    // Editable text, through setText: the field's own rules for a new text
    // apply (a name field takes what it can store, a read-only one nothing).
    void deleteText(int start, int end) override
    {
        Line()->setText(Line()->text().remove(start, end - start));
    }
    void insertText(int offset, const QString &text) override
    {
        Line()->setText(Line()->text().insert(offset, text));
    }
    void replaceText(int start, int end, const QString &text) override
    {
        Line()->setText(Line()->text().replace(start, end - start, text));
    }

private:
    // Qt passes -2 for "where the caret is".
    int Offset(int offset) const { return offset == -2 ? Line()->cursorPosition() : offset; }
};

// What a screen reader meets in the spin field: a value between the field's
// bounds, the text of its line, and the same editable or read-only state the
// name fields report. While read-only, neither the value nor the text can be
// changed through it.
class TSpinEditAccessible : public QAccessibleWidget,
                            public QAccessibleValueInterface,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
public:
    explicit TSpinEditAccessible(TSpinEdit *spin) : QAccessibleWidget(spin, QAccessible::SpinBox), spin_(spin) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        switch (t) {
        case QAccessible::ValueInterface: return static_cast<QAccessibleValueInterface *>(this);
        case QAccessible::TextInterface: return static_cast<QAccessibleTextInterface *>(this);
        case QAccessible::EditableTextInterface: return static_cast<QAccessibleEditableTextInterface *>(this);
        default: return QAccessibleWidget::interface_cast(t);
        }
    }

    QAccessible::State state() const override
    {
        // The line's own words for it, as the name fields say it.
        QAccessible::State s = QAccessibleWidget::state();
        const QAccessible::State line = LineInterface()->state();
        s.readOnly = line.readOnly;
        s.editable = line.editable;
        return s;
    }

    // The line inside is this control's text, not a control of its own.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }

    QVariant currentValue() const override { return spin_->Value(); }
    void setCurrentValue(const QVariant &value) override
    {
        if (!spin_->isReadOnly())
            spin_->SetValue(value.toInt());
    }
    QVariant maximumValue() const override { return spin_->MaxValue; }
    QVariant minimumValue() const override { return spin_->MinValue; }
    QVariant minimumStepSize() const override { return 1; }

    // The text is the line's, read through the line's own interface. The
    // name and description stay the widget's.
    QString text(QAccessible::Text t) const override
    {
        const QString s = QAccessibleWidget::text(t);
        return t == QAccessible::Description ? DescribedWithPlace(spin_, s) : s;
    }
    void selection(int i, int *start, int *end) const override { Line()->selection(i, start, end); }
    int selectionCount() const override { return Line()->selectionCount(); }
    void addSelection(int start, int end) override { Line()->addSelection(start, end); }
    void removeSelection(int i) override { Line()->removeSelection(i); }
    void setSelection(int i, int start, int end) override { Line()->setSelection(i, start, end); }
    int cursorPosition() const override { return Line()->cursorPosition(); }
    void setCursorPosition(int position) override { Line()->setCursorPosition(position); }
    QString text(int start, int end) const override { return Line()->text(start, end); }
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                             int *end) const override
    {
        return Line()->textBeforeOffset(offset, type, start, end);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int *start,
                            int *end) const override
    {
        return Line()->textAfterOffset(offset, type, start, end);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int *start, int *end) const override
    {
        return Line()->textAtOffset(offset, type, start, end);
    }
    int characterCount() const override { return Line()->characterCount(); }
    QRect characterRect(int offset) const override { return Line()->characterRect(offset); }
    int offsetAtPoint(const QPoint &point) const override { return Line()->offsetAtPoint(point); }
    void scrollToSubstring(int start, int end) override { Line()->scrollToSubstring(start, end); }
    QString attributes(int offset, int *start, int *end) const override
    {
        return Line()->attributes(offset, start, end);
    }

    void deleteText(int start, int end) override
    {
        if (!spin_->isReadOnly())
            LineEditing()->deleteText(start, end);
    }
    void insertText(int offset, const QString &text) override
    {
        if (!spin_->isReadOnly())
            LineEditing()->insertText(offset, text);
    }
    void replaceText(int start, int end, const QString &text) override
    {
        if (!spin_->isReadOnly())
            LineEditing()->replaceText(start, end, text);
    }

private:
    QAccessibleInterface *LineInterface() const
    {
        return QAccessible::queryAccessibleInterface(spin_->findChild<QLineEdit *>());
    }
    QAccessibleTextInterface *Line() const { return LineInterface()->textInterface(); }
    QAccessibleEditableTextInterface *LineEditing() const { return LineInterface()->editableTextInterface(); }

    TSpinEdit *spin_;
};

// The announcement: a notification without size, shown anew for each text.
class TAnnouncement : public QWidget {
public:
    // `parent` lies in `window`; the window's activation is watched.
    TAnnouncement(QWidget *window, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("Announcement"));
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(0, 0, 0, 0);
        window->installEventFilter(this);
    }

    QString Text;

    // What an action has to say replaces what an earlier one left unsaid
    // (a window that was not active). `last` is said after it.
    void Say(const QString &text, bool last = false, bool afterBox = false)
    {
        afterBox_ = afterBox;
        if (last) {
            tail_ = text;
        } else {
            pending_ = text;
            focusLost_ = !tail_.isEmpty();
            if (focusLost_)
                pending_ += QStringLiteral(" ") + std::exchange(tail_, QString());
        }
        // Said once the action is over.
        if (!scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, this, [this] {
                scheduled_ = false;
                PresentWhenActive();
            });
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == window() && event->type() == QEvent::WindowActivate && !pending_.isEmpty()) {
            afterBox_ = false;
            QTimer::singleShot(0, this, [this] { PresentWhenActive(); });
        }
        return false;
    }

private:
    void PresentWhenActive()
    {
        if (!tail_.isEmpty()) { // the action had nothing else to say
            focusLost_ = true;
            pending_ = std::exchange(tail_, QString());
        }
        if (pending_.isEmpty() || !window()->isActiveWindow() || afterBox_)
            return;
        Text = std::exchange(pending_, QString());
        // With no control focused, the reader would keep taking the control
        // that lost the focus for the focused one (and report it when asked
        // where the user is): this notification stands in for it, read as
        // the focus, until a control takes the focus again.
        if (std::exchange(focusLost_, false) && HoldsFocus() && isVisible()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
            return;
        }
        // A notification that appears is read; the same one shown again is
        // read again.
        hide();
        show();
    }

public:
    bool HoldsFocus() const { return window()->isActiveWindow() && !QApplication::focusWidget(); }

private:
    bool focusLost_ = false;
    // What a failed action has to say waits for its error box to close: said
    // before it, the box would cut it off.
    bool afterBox_ = false;

    QString pending_;
    QString tail_;
    bool scheduled_ = false;
};

class TAnnouncementAccessible : public QAccessibleWidget {
public:
    explicit TAnnouncementAccessible(TAnnouncement *a) : QAccessibleWidget(a, QAccessible::Notification) {}
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? Announcement()->Text : QString();
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.focusable = true; // readers take nothing else for focused
        s.focused = Announcement()->HoldsFocus();
        return s;
    }

private:
    TAnnouncement *Announcement() const { return static_cast<TAnnouncement *>(widget()); }
};

// The window is a frame to screen readers, whose title they read on
// request; Qt takes a scroll area for a pane of its window.
class TFormAccessible : public QAccessibleWidget {
public:
    explicit TFormAccessible(QWidget *form) : QAccessibleWidget(form, QAccessible::Window) {}
};

// A label reads as its text. The one marked as the window's status line
// (the summary line) is its status bar: "read status bar" reads it, after
// the notice that stands above it, if one does. The mark comes after the
// label is made, so it is asked each time.
class TLabelAccessible : public QAccessibleWidget {
public:
    explicit TLabelAccessible(QLabel *label) : QAccessibleWidget(label, QAccessible::StaticText) {}
    QAccessible::Role role() const override
    {
        return IsStatusLine() ? QAccessible::StatusBar : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t);
        const QString caption = static_cast<QLabel *>(widget())->text();
        const QString notice = IsStatusLine() ? NoticeShown(widget()) : QString();
        if (notice.isEmpty())
            return caption;
        return notice + (notice.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + caption;
    }

private:
    bool IsStatusLine() const { return widget()->property(StatusLineProperty).toBool(); }
};

QAccessibleInterface *ProgramAccessible(const QString &, QObject *object)
{
    if (auto *form = dynamic_cast<TFormWindow *>(object); form && form->isWindow())
        return new TFormAccessible(form);
    if (auto *label = qobject_cast<TLabel *>(object))
        return new TLabelAccessible(label);
    if (auto *spin = qobject_cast<TSpinEdit *>(object))
        return new TSpinEditAccessible(spin);
    if (auto *line = qobject_cast<QLineEdit *>(object))
        return new TLineEditAccessible(line);
    if (object->objectName() == QStringLiteral("Announcement"))
        if (auto *a = dynamic_cast<TAnnouncement *>(object))
            return new TAnnouncementAccessible(a);
    return nullptr;
}

} // namespace

namespace {

// Qt connects to the accessibility bus only after asking the session bus
// for its address, without waiting for the answer. On a busy machine the
// window can be shown and focused before that answer comes; the focus was
// then told to nobody, and a screen reader already running would hear
// nothing of the window until the user moved the focus. Once the bridge is
// up, the focus is told again (after the bridge has finished setting up,
// which it does right after it turns accessibility on).
class TFocusRetold : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override
    {
        if (active)
            QTimer::singleShot(0, qApp, [] { TellFocus(); });
    }

private:
    static void TellFocus()
    {
        QWidget *window = QApplication::activeWindow();
        if (!window || !QAccessible::isActive())
            return;
        QWidget *focus = QApplication::focusWidget();
        if (!focus) {
            auto *a = dynamic_cast<TAnnouncement *>(window->findChild<QWidget *>(QStringLiteral("Announcement")));
            if (!a || !a->HoldsFocus())
                return;
            focus = a;
        }
        QAccessibleEvent event(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
};

} // namespace

// Qt keeps its observers in a list made on first use and destroyed with
// the program's static objects; an application object that lives longer
// (a static one, as test programs keep) tells that list as it goes. Made
// before main, the list outlives any application object.
const bool ObserverListMadeEarly = (QAccessible::removeActivationObserver(nullptr), true);

void InstallAccessibility()
{
    (void)ObserverListMadeEarly;
    static const bool installed = [] {
        QAccessible::installFactory(ProgramAccessible);
        // Qt tells its observers as it shuts down, after static objects are
        // gone: this one lives as long as the process.
        static auto *retold = new TFocusRetold;
        QAccessible::installActivationObserver(retold);
        return true;
    }();
    (void)installed;
}

namespace {

bool SelectsAllOnEntry(const QFocusEvent *event)
{
    return event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
           event->reason() == Qt::ShortcutFocusReason;
}

// Entered by Tab, a field selects its whole text. Qt selects it before it
// tells screen readers of the focus; they then read the text once for the
// selection and again for the focus. Selected right after, it is read once,
// as focused and selected.
template <class Field>
QFocusEvent *SelectAfterFocus(Field *field, QFocusEvent *event, QFocusEvent *plain)
{
    if (!SelectsAllOnEntry(event))
        return event;
    QTimer::singleShot(0, field, [field] {
        if (field->hasFocus())
            field->selectAll();
    });
    return plain;
}

} // namespace

void DeselectUntold(QLineEdit *field)
{
    QObject *control = nullptr; // Qt's line control, which tells of selections
    for (QObject *child : field->children())
        if (qstrcmp(child->metaObject()->className(), "QWidgetLineControl") == 0)
            control = child;
    const QSignalBlocker quiet(control);
    field->deselect();
    field->update();
}

namespace {

// The field whose text the program is setting, and what handled screen
// reader news before: Qt's bridge, when none was installed.
QObject *quietField = nullptr;
QAccessible::UpdateHandler outerHandler = nullptr;

void WithoutTheQuietFieldsNews(QAccessibleEvent *event)
{
    switch (event->type()) {
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        if (event->object() == quietField)
            return;
        break;
    default: break;
    }
    if (outerHandler) {
        outerHandler(event);
        return;
    }
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(WithoutTheQuietFieldsNews);
}

} // namespace

void SetTextUntold(QLineEdit *field, const QString &text)
{
    if (!field->hasFocus() || quietField) {
        field->setText(text);
        return;
    }
    // The focused field shows another record, or is cleared for a new one:
    // a screen reader told of its new text, caret and selection speaks the
    // name ("Clara") or "blank" at the caret, "text unselected" or
    // "selection deleted", besides the announcement that says the record.
    // The field keeps its look: a whole text selected stays so.
    const bool wholeSelected = field->hasSelectedText() && field->selectedText() == field->text();
    quietField = field;
    outerHandler = QAccessible::installUpdateHandler(WithoutTheQuietFieldsNews);
    const auto told = qScopeGuard([] {
        QAccessible::installUpdateHandler(outerHandler);
        quietField = nullptr;
    });
    field->setText(text);
    if (wholeSelected)
        field->selectAll();
}

void TEdit::focusInEvent(QFocusEvent *event)
{
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QLineEdit::focusInEvent(SelectAfterFocus(this, event, &plain));
}

void TEdit::focusOutEvent(QFocusEvent *event)
{
    // Qt keeps the selection when the window loses the focus, and drops it,
    // telling screen readers, when a control in the window takes it.
    QFocusEvent keeping(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QLineEdit::focusOutEvent(&keeping);
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        DeselectUntold(this);
}

void TSpinEdit::focusInEvent(QFocusEvent *event)
{
    QFocusEvent plain(QEvent::FocusIn, Qt::OtherFocusReason);
    QAbstractSpinBox::focusInEvent(SelectAfterFocus(this, event, &plain));
}

namespace {

TAnnouncement &AnnouncementOf(QWidget *control)
{
    // Among the controls, where a screen reader finds it as a child of its
    // parent: a scroll area lists only its own parts.
    QWidget *window = control->window();
    auto *scroll = qobject_cast<QScrollArea *>(window);
    QWidget *parent = scroll && scroll->widget() ? scroll->widget() : window;
    auto *a = dynamic_cast<TAnnouncement *>(
        parent->findChild<QWidget *>(QStringLiteral("Announcement"), Qt::FindDirectChildrenOnly));
    return a ? *a : *new TAnnouncement(window, parent);
}

} // namespace

void AnnounceInWindow(QWidget *control, const QString &text)
{
    if (control && !text.isEmpty())
        AnnouncementOf(control).Say(text);
}

void AnnounceFocusLost(QWidget *control)
{
    // Qt tells screen readers nothing when the focus goes nowhere; they would
    // go on taking the disabled control for the focused one.
    const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
    AnnouncementOf(control).Say(name + QStringLiteral(" is unavailable now; no control has the focus."), true);
}

void Announce(TControl *control, const TText &text)
{
    AnnounceInWindow(control, QString::fromStdU16String(text));
}

void SetSpokenPlace(TControl *control, const TText &place)
{
    // Read when asked, so setting it tells nobody: a change told would be
    // read out at every move, after the announcement that says the record.
    control->window()->setProperty(PlaceProperty, QString::fromStdU16String(place));
}

void AnnounceAfterBox(TControl *control, const TText &text)
{
    if (control && !text.empty())
        AnnouncementOf(control).Say(QString::fromStdU16String(text), false, true);
}
