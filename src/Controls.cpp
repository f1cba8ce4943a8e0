#include "Controls.h"

#include "AnsiText.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QLocale>
#include <QMessageBox>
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
    if (!message.isEmpty() && message.back() > u'.')
        return message + u'.';
    return message;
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

bool AskYesNo(const QString &caption, const QString &question)
{
    if (Unattended.answerQuestion)
        return Unattended.answerQuestion(question);
    TConfirmBox box(QMessageBox::Question, caption, question);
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
    if (!enabled && w->hasFocus())
        w->clearFocus();
    w->setEnabled(enabled);
}

TLabel::TLabel(const QString &name, QWidget *parent) : QLabel(parent)
{
    setObjectName(name);
    setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const QString &caption)
{
    if (text() == caption)
        return;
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

// Refuses, with a beep, any input holding a character outside Windows-1252.
class TAnsiValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override
    {
        if (IsAnsiText(input))
            return Acceptable;
        QApplication::beep();
        return Invalid;
    }
};

} // namespace

TEdit::TEdit(const QString &name, QWidget *parent) : QLineEdit(parent)
{
    setObjectName(name);
    setValidator(new TAnsiValidator(this));
}

QString StorableLine(const QString &text, int maxLength, bool *droppedAny)
{
    QString line;
    bool dropped = false;
    for (qsizetype i = 0; i < text.size() && line.size() < maxLength; ++i) {
        const QChar c = text[i];
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            break;
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i; // a character beyond 16 bits: never in Windows-1252
        if (!c.isSurrogate() && IsAnsiChar(c.unicode()))
            line += c;
        else
            dropped = true;
    }
    if (droppedAny)
        *droppedAny = dropped;
    return line;
}

QString TEdit::Storable(const QString &text) const
{
    bool dropped = false;
    const QString line = StorableLine(text, maxLength(), &dropped);
    if (dropped)
        QApplication::beep();
    return line;
}

void TEdit::InsertPasted(const QString &text)
{
    if (isReadOnly())
        return;
    const QString line = Storable(text);
    if (!line.isEmpty() || hasSelectedText())
        insert(line);
}

void TEdit::keyPressEvent(QKeyEvent *event)
{
    if (event == QKeySequence::Paste) {
        InsertPasted(QApplication::clipboard()->text());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void TEdit::mouseReleaseEvent(QMouseEvent *event)
{
    // The middle button pastes the X selection where the clipboard has one.
    if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        deselect();
        InsertPasted(QApplication::clipboard()->text(QClipboard::Selection));
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The standard menu's "Paste" is known by its (translated) text only.
    for (QAction *paste : menu->actions()) {
        if (paste->text().section(u'\t', 0, 0) != QLineEdit::tr("&Paste"))
            continue;
        paste->setObjectName(QStringLiteral("edit-paste"));
        paste->disconnect(this); // Qt's own paste, which takes the text as it is
        connect(paste, &QAction::triggered, this,
                [this] { InsertPasted(QApplication::clipboard()->text()); });
    }
    menu->popup(event->globalPos());
}

void TEdit::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasText() || isReadOnly()) {
        QLineEdit::dropEvent(event);
        return;
    }
    QMimeData storable;
    storable.setText(Storable(event->mimeData()->text()));
    QDropEvent filtered(event->position(), event->possibleActions(), &storable, event->buttons(),
                        event->modifiers(), event->type());
    filtered.setDropAction(event->dropAction());
    QLineEdit::dropEvent(&filtered);
    event->setDropAction(filtered.dropAction());
    event->setAccepted(filtered.isAccepted());
}

void TEdit::SetText(const QString &text)
{
    if (this->text() != text)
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

// The text as a whole decimal number: an optional sign, then digits only.
bool ParseInteger(const QString &text, int &value)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    if (i == text.size())
        return false;
    long long v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > 1LL + INT_MAX)
            return false;
    }
    v = negative ? -v : v;
    if (v > INT_MAX || v < INT_MIN)
        return false;
    value = int(v);
    return true;
}

} // namespace

TSpinEdit::TSpinEdit(const QString &name, QWidget *parent) : QAbstractSpinBox(parent)
{
    setObjectName(name);
    auto *spinStyle = new TSpinStyle();
    spinStyle->setParent(this);
    setStyle(spinStyle);
    setAccelerated(false);
    SetValue(18);
}

int TSpinEdit::Value() const
{
    int v = 0;
    return ParseInteger(text(), v) ? v : 0;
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
    if (isReadOnly() != readOnly)
        setReadOnly(readOnly);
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
    if (ParseInteger(text(), v) && (v < MinValue || v > MaxValue))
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

namespace {
constexpr size_t MemoChunk = size_t(1) << 20;
}

void TMemoLines::Clear()
{
    for (size_t i = 0; i < used_; ++i)
        chunks_[i].clear(); // the capacity stays
    used_ = 0;
    count_ = 0;
}

void TMemoLines::Add(std::string_view line)
{
    if (used_ == 0 || chunks_[used_ - 1].size() + line.size() + 1 > chunks_[used_ - 1].capacity()) {
        if (used_ == chunks_.size()) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(MemoChunk, line.size() + 1));
        }
        std::string &next = chunks_[used_++];
        next.reserve(line.size() + 1);
    }
    std::string &chunk = chunks_[used_ - 1];
    chunk.append(line);
    chunk += '\n';
    ++count_;
}

QString TMemoLines::Text() const
{
    std::string all;
    for (size_t i = 0; i < used_; ++i)
        all += chunks_[i];
    if (!all.empty())
        all.pop_back(); // no line break after the last line
    return FromAnsi(all);
}

TMemo::TMemo(const QString &name, QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(name);
}

void TMemo::showEvent(QShowEvent *event)
{
    // The lines live in Lines; the document is filled only if shown.
    setPlainText(Lines.Text());
    QPlainTextEdit::showEvent(event);
}
