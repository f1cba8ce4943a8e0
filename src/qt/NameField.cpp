// The name fields: one gate for every way text comes in, the notice of what
// it left out, and copies that carry the bytes a name holds.
#include "Controls.h"

#include "Accessibility.h"
#include "AnsiText.h"
#include "ControlsInternal.h"
#include "InputNotice.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStyleOption>
#include <QStylePainter>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

#include <algorithm>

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

// The notice beside a name field, drawn as a tooltip is. Qt's own tooltip
// goes at the next key press or release, the release of the very key that
// typed the character included, and at any move of the mouse off the
// field; this one stays its time unless the field or the window it belongs
// to goes away, loses the focus, moves or shows something else.
class TNoticeLabel : public QLabel {
public:
    explicit TNoticeLabel(QWidget *window) : QLabel(window, Qt::ToolTip | Qt::BypassGraphicsProxyWidget)
    {
        setObjectName(QStringLiteral("InputNotice"));
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setTextFormat(Qt::PlainText);
        setForegroundRole(QPalette::ToolTipText);
        setBackgroundRole(QPalette::ToolTipBase);
        setPalette(QToolTip::palette());
        // The characters it names are those the window's face need not
        // have: any face may draw them.
        QFont font = QToolTip::font();
        font.setStyleStrategy(QFont::PreferDefault);
        setFont(font);
        setMargin(1 + style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth, nullptr, this));
        setIndent(1);
        setWindowOpacity(style()->styleHint(QStyle::SH_ToolTipLabel_Opacity, nullptr, this) / 255.0);
        expiry_.setSingleShot(true);
        connect(&expiry_, &QTimer::timeout, this, [this] { Withdraw(); });
        window->installEventFilter(this);
    }

    static TNoticeLabel *Of(QWidget *field)
    {
        return field->window()->findChild<TNoticeLabel *>(QStringLiteral("InputNotice"),
                                                          Qt::FindDirectChildrenOnly);
    }

    // `text` under its title.
    void Show(QWidget *field, const QString &title, const QString &text)
    {
        if (field_ != field) {
            if (field_)
                field_->removeEventFilter(this);
            field_ = field;
            field->installEventFilter(this);
        }
        setText(title + u':' + u'\n' + text);
        // Each line whole where it fits in about forty-five characters, else wrapped there.
        const int widest = fontMetrics().averageCharWidth() * 45;
        setWordWrap(false);
        if (sizeHint().width() > widest) {
            setWordWrap(true);
            resize(widest, heightForWidth(widest));
        } else {
            resize(sizeHint());
        }
        // Under the field, or over it where the screen ends below.
        QPoint at = field->mapToGlobal(QPoint(0, field->height() + 2));
        if (const QScreen *screen = field->screen()) {
            const QRect area = screen->availableGeometry();
            if (at.y() + height() > area.bottom())
                at.setY(field->mapToGlobal(QPoint(0, 0)).y() - 2 - height());
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - width())));
        }
        move(at);
        show();
        // As long as Qt keeps a tooltip of its length.
        expiry_.start(10000 + 40 * std::max(0, int(text.size()) - 100));
    }

    bool IsAbout(const QWidget *field) const { return field_ == field; }

    void Withdraw()
    {
        expiry_.stop();
        hide();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QStylePainter painter(this);
        QStyleOptionFrame frame;
        frame.initFrom(this);
        painter.drawPrimitive(QStyle::PE_PanelTipLabel, frame);
        painter.end();
        QLabel::paintEvent(event);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusOut:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowDeactivate:
        case QEvent::ReadOnlyChange:
            if (isVisible() && (watched == field_ || watched == parent()))
                Withdraw();
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> field_;
    QTimer expiry_;
};

// Shown at the field and told to a screen reader, once for each key, paste
// or drop that lost something.
void TellLeftOut(QWidget *field, const TStorableInput &input)
{
    if (!input.LeftOut())
        return;
    const QString title = ToQString(DroppedInputTitle()), notice = ToQString(input.Notice());
    TNoticeLabel *label = TNoticeLabel::Of(field);
    if (!label)
        label = new TNoticeLabel(field->window());
    label->Show(field, title, notice);
    AnnounceInWindow(field, title + QStringLiteral(": ") + notice);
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
        const QString copied = CopiedName(inserted);
        TStorableInput taken;
        QString kept;
        if (!copied.isEmpty()) {
            kept = copied.left(room);
            taken.cutAtMaxLength = kept.size() < copied.size();
        } else {
            taken = StorableInput(ToText(inserted), room);
            kept = WithControlPictures(ToQString(taken.kept));
        }
        if (!taken.dropped.empty())
            QApplication::beep();
        TellLeftOut(field_, taken);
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
        // What came in may hold pictures (a copied name's line feed, a
        // pasted tab) where the text before held none, or none any more.
        LetControlPicturesIn(this, text());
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
    // What the notice told was of the text this one replaces.
    if (TNoticeLabel *notice = TNoticeLabel::Of(this); notice && notice->IsAbout(this))
        notice->Withdraw();
    LetControlPicturesIn(this, text);
    SetTextUntold(this, text);
}

void TEdit::SetReadOnly(bool readOnly)
{
    if (isReadOnly() != readOnly)
        setReadOnly(readOnly);
}
