#include "Controls.h"

#include "Accessibility.h"
#include "AnsiText.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleOptionSpinBox>
#include <QValidator>

#include <algorithm>
#include <climits>
#include <map>
#include <utility>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

TUnattended Unattended;

namespace {

// Descriptors on /dev/null, held while nothing needs them.
class TDescriptorReserve {
public:
    void Fill()
    {
        while (fds_.size() < Size) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return; // none to spare now; the next box tries again
            fds_.push_back(fd);
        }
    }
    void Release()
    {
        for (int fd : fds_)
            ::close(fd);
        fds_.clear();
    }

private:
    static constexpr size_t Size = 4;
    std::vector<int> fds_;
};

TDescriptorReserve Reserve;

} // namespace

void ReserveDescriptorsForErrorBoxes()
{
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    Reserve.Fill();
}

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

QString WithFullStop(const QString &message)
{
    return ToQString(WithFullStop(ToText(message)));
}

QString ApplicationTitle(const QString &executablePath)
{
    QString name = executablePath.mid(executablePath.lastIndexOf(u'/') + 1);
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    // The first character stays as it is, even when it takes two UTF-16 units.
    const qsizetype first = name.size() > 1 && name.front().isHighSurrogate() ? 2 : 1;
    return name.left(first) + name.mid(first).toLower();
}

QString ApplicationTitleText()
{
    return ApplicationTitle(QCoreApplication::applicationFilePath());
}

namespace {

// Tells a held key's repeats from presses, for every key event of the
// program. Repeats come marked as such, or (from an X server, when the pair
// is not yet queued together) as a release and a press with one and the
// same time stamp; a person cannot let go and press again within the same
// millisecond.
//
// While a box is up it acts only on keys pressed while it is up: a key held
// since before it appeared would otherwise answer it with its repeats (Return
// clicks the default button) or its release (a release of Space clicks the
// focused one), without the user having decided anything.
class TKeyGuard : public QObject {
public:
    bool IsRepeat(const QKeyEvent *key) const
    {
        if (key->isAutoRepeat())
            return true;
        const auto last = lastRelease_.find(key->key());
        return key->type() != QEvent::KeyRelease && key->timestamp() != 0 &&
               last != lastRelease_.end() && last->second == key->timestamp();
    }

    QWidget *box = nullptr;
    std::vector<int> pressedInBox;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool repeat = IsRepeat(key);
        if (type == QEvent::KeyRelease)
            lastRelease_[key->key()] = key->timestamp();
        auto *w = qobject_cast<QWidget *>(watched);
        if (!box || !w || w->window() != box)
            return false;
        if (type != QEvent::KeyRelease && !repeat) {
            if (type == QEvent::KeyPress)
                pressedInBox.push_back(key->key());
            return false;
        }
        if (std::find(pressedInBox.begin(), pressedInBox.end(), key->key()) != pressedInBox.end())
            return false;
        // Accepting the override keeps the key from firing a shortcut
        // (Alt+J); the press and release themselves are dropped.
        event->accept();
        return true;
    }

private:
    std::map<int, ulong> lastRelease_;
};

TKeyGuard &KeyGuard()
{
    static QPointer<TKeyGuard> guard;
    if (!guard) { // one per application object
        guard = new TKeyGuard;
        guard->setParent(qApp);
        qApp->installEventFilter(guard);
    }
    return *guard;
}

// The box that takes keys while it lives.
class TBoxKeys {
public:
    explicit TBoxKeys(QWidget *box)
        : outerBox_(std::exchange(KeyGuard().box, box)),
          outerPressed_(std::exchange(KeyGuard().pressedInBox, {}))
    {
    }
    ~TBoxKeys()
    {
        KeyGuard().box = outerBox_;
        KeyGuard().pressedInBox = std::move(outerPressed_);
    }

private:
    QWidget *outerBox_;
    std::vector<int> outerPressed_;
};

} // namespace

void ShowErrorBox(QWidget *parent, const std::exception &error)
{
    const QString message = WithFullStop(QString::fromUtf8(error.what()));
    if (Unattended.reportError) {
        Unattended.reportError(message);
        return;
    }
    // The box is built and drawn with the reserve's descriptors free.
    Reserve.Release();
    struct Refill {
        ~Refill() { Reserve.Fill(); }
    } refill;
    QMessageBox box(QMessageBox::Critical, ApplicationTitleText(), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK")); // in every language
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    TBoxKeys keys(&box);
    box.exec();
}

namespace {

class TConfirmBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        if (QScreen *screen = this->screen())
            move(screen->availableGeometry().center() - rect().center());
    }
};

} // namespace

bool AskYesNo(QWidget *parent, const QString &caption, const QString &question)
{
    if (Unattended.answerQuestion)
        return Unattended.answerQuestion(question);
    TConfirmBox box(QMessageBox::Question, caption, question, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    QPushButton *yes = box.addButton(QStringLiteral("&Ja"), QMessageBox::YesRole);
    QPushButton *no = box.addButton(QStringLiteral("&Nein"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    box.setWindowModality(Qt::ApplicationModal);
    yes->setFocus();
    TBoxKeys keys(&box);
    box.exec();
    return box.clickedButton() == yes;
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

namespace {

// The window's face holds every Windows-1252 character, so the font system is
// kept from searching other faces, which costs more at start-up than drawing
// the window. The control pictures that stand in for control bytes are in
// few faces: a control showing one may take it from another face.
void LetControlPicturesIn(QWidget *control, const QString &text)
{
    const auto strategy = HasControlPictures(text) ? QFont::PreferDefault : QFont::NoFontMerging;
    QFont font = control->font();
    if (font.styleStrategy() == strategy)
        return;
    font.setStyleStrategy(strategy);
    control->setFont(font);
}

} // namespace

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

namespace {

// Copied name text is the name as stored, not as drawn: another program
// gets the characters the pictures stand for, and a name field the bytes
// themselves, line feeds included, which a pasted line would otherwise end at.
const QString NameBytesFormat = QStringLiteral("application/x-dings-name-bytes");

// Qt's line edit copies (by key, menu, cut or selection) what it shows; the
// copy is taken over while the field it came from still has it selected.
void CarryTheBytesOfACopiedName(QClipboard::Mode mode)
{
    const auto *field = qobject_cast<const TEdit *>(QApplication::focusWidget());
    QClipboard *clipboard = QGuiApplication::clipboard();
    const QMimeData *data = clipboard->mimeData(mode);
    if (!field || !data || data->hasFormat(NameBytesFormat) || !field->hasSelectedText() ||
        data->text() != field->selectedText())
        return;
    const QString name = WithoutControlPictures(data->text());
    auto *carried = new QMimeData;
    carried->setText(name);
    carried->setData(NameBytesFormat, QByteArray::fromStdString(ToAnsi(name)));
    clipboard->setMimeData(carried, mode);
}

// The name a paste of `inserted` comes from, shown as a name field shows
// it, or nothing when the clipboard holds no name copied here.
QString CopiedName(const QString &inserted)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    for (QClipboard::Mode mode : {QClipboard::Clipboard, QClipboard::Selection}) {
        const QMimeData *data = clipboard->mimeData(mode);
        if (data && data->hasFormat(NameBytesFormat) && data->text() == inserted) {
            const QByteArray bytes = data->data(NameBytesFormat);
            const QString name = FromAnsiQ(std::string_view(bytes.constData(), size_t(bytes.size())));
            if (name == inserted)
                return WithControlPictures(name);
        }
    }
    return QString();
}

} // namespace

// Every change of a name field's text passes here: the field's own
// line control asks its validator about each change, whatever made it, and
// takes back the text the validator gives. What was inserted is told apart
// from the text before the change, which the gate remembers.
//
// A change that would bring nothing in is refused whole, as typing always
// refused a character: where the change came as an edit, Qt takes it back
// with its undo history and selection intact; where it came as a new text
// (a screen reader's insert), the field puts the text before it back.
// Neither paste() nor an input method asks whether the field is read-only;
// the gate does.
class TNameGate : public QValidator {
public:
    TNameGate(QLineEdit *field) : QValidator(field), field_(field) {}
    int MaxLength = 32767;

    // The program's own text: it passes as it is.
    void Admit(const QString &text) { before_ = text; }
    const QString &Before() const { return before_; }

    State validate(QString &input, int &pos) const override
    {
        if (input == before_)
            return Acceptable;
        if (field_->isReadOnly()) { // Qt has no undo there: the gate puts it back
            input = before_;
            pos = std::min<int>(pos, int(input.size()));
            return Acceptable;
        }
        // The change replaced the middle of the old text: what lies between
        // the common start and the common end is new.
        const qsizetype shorter = std::min(input.size(), before_.size());
        qsizetype head = 0;
        while (head < shorter && input[head] == before_[head])
            ++head;
        qsizetype tail = 0;
        while (tail < shorter - head && input[input.size() - 1 - tail] == before_[before_.size() - 1 - tail])
            ++tail;
        const QString inserted = input.mid(head, input.size() - head - tail);
        const int room = std::max<int>(0, MaxLength - int(head + tail));
        bool dropped = false;
        const QString copied = CopiedName(inserted);
        const QString kept = !copied.isEmpty()
                                 ? copied.left(room)
                                 : WithControlPictures(StorableLine(inserted, room, &dropped));
        if (dropped)
            QApplication::beep();
        if (kept.isEmpty() && !inserted.isEmpty())
            return Invalid;
        if (kept != inserted) {
            input = input.left(head) + kept + input.right(tail);
            pos = int(head + kept.size());
        }
        before_ = input;
        return Acceptable;
    }

private:
    QLineEdit *field_;
    mutable QString before_;
};

TEdit::TEdit(const QString &name, QWidget *parent) : QLineEdit(parent), gate_(new TNameGate(this))
{
    setObjectName(name);
    InstallAccessibility();
    // The gate counts the characters: Qt's own limit would cut inserted text
    // before the gate sees what of it can be stored.
    QLineEdit::setMaxLength(32767);
    setValidator(gate_);
    static const bool copying = (QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed,
                                                  CarryTheBytesOfACopiedName),
                                 true);
    Q_UNUSED(copying);
    // A refused new text stays unless put back here; an edit never gets here
    // refused, Qt has taken it back.
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (text() != gate_->Before())
            setText(gate_->Before());
    });
}

int TEdit::MaxLength() const
{
    return gate_->MaxLength;
}

void TEdit::SetMaxLength(int length)
{
    gate_->MaxLength = length;
}

QString StorableLine(const QString &text, int maxLength, bool *droppedAny)
{
    return ToQString(StorableLine(ToText(text), maxLength, droppedAny));
}

void TEdit::SetText(const QString &text)
{
    if (this->text() == text)
        return;
    gate_->Admit(text);
    LetControlPicturesIn(this, text);
    setText(text);
}

void TEdit::SetReadOnly(bool readOnly)
{
    if (isReadOnly() != readOnly)
        setReadOnly(readOnly);
}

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
        lineEdit()->setText(text);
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
        QApplication::beep();
        return;
    }
    const long long next = (long long)Value() + steps;
    SetValue(int(std::clamp<long long>(next, MinValue, MaxValue)));
    lineEdit()->selectAll();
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
            QApplication::beep();
        else
            stepBy(event->key() == Qt::Key_Up ? 1 : -1);
        event->accept();
        return;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        event->ignore();
        return;
    default:
        break;
    }
    if (!AcceptsKey(event)) {
        QApplication::beep();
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
    QAbstractSpinBox::focusOutEvent(event);
}

void TSpinEdit::mousePressEvent(QMouseEvent *event)
{
    if (isReadOnly()) {
        QStyleOptionSpinBox option;
        initStyleOption(&option);
        const auto hit = style()->hitTestComplexControl(QStyle::CC_SpinBox, &option,
                                                        event->position().toPoint(), this);
        if (hit == QStyle::SC_SpinBoxUp || hit == QStyle::SC_SpinBoxDown) {
            QApplication::beep();
            event->accept();
            return;
        }
    }
    QAbstractSpinBox::mousePressEvent(event);
}

TMemo::TMemo(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
}

void TMemo::showEvent(QShowEvent *event)
{
    // The lines live in Lines; the document is filled only if shown.
    setPlainText(ToQString(Lines.Text()));
    QPlainTextEdit::showEvent(event);
}
