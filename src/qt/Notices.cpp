// What the window shows besides its controls' own content: fields dimmed
// while no record is on show, and a passing notice in the free margin.
#include "Controls.h"

#include <QPalette>
#include <QTimer>

namespace {

// The text colour a dimmed field takes: its own disabled text colour, which
// every style makes plainly weaker, while the field stays as usable as ever.
void SetDimmedLook(QWidget *field, bool dimmed)
{
    QPalette palette = field->palette();
    const QPalette base = field->parentWidget() ? field->parentWidget()->palette() : QPalette();
    const QColor text = dimmed ? base.color(QPalette::Disabled, QPalette::Text)
                               : base.color(QPalette::Active, QPalette::Text);
    palette.setColor(QPalette::Active, QPalette::Text, text);
    palette.setColor(QPalette::Inactive, QPalette::Text, text);
    field->setPalette(palette);
}

// Between the gender group and the bottom row of buttons, where the design
// leaves the whole width free.
constexpr int NoticeLeft = 8, NoticeTop = 296, NoticeWidth = 664, NoticeHeight = 22;
constexpr int NoticeMs = 6000;

class TPassingNotice : public QLabel {
public:
    explicit TPassingNotice(QWidget *client) : QLabel(client)
    {
        setObjectName(QStringLiteral("PassingNotice"));
        setGeometry(NoticeLeft, NoticeTop, NoticeWidth, NoticeHeight);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::ToolTipBase);
        setForegroundRole(QPalette::ToolTipText);
        setFrameShape(QFrame::StyledPanel);
        hideTimer_.setSingleShot(true);
        connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
        hide();
    }

    void Show(const QString &text)
    {
        setText(text);
        show();
        raise();
        hideTimer_.start(NoticeMs);
    }

private:
    QTimer hideTimer_;
};

} // namespace

void TEdit::SetDimmed(bool dimmed)
{
    if (dimmed_ == dimmed)
        return;
    dimmed_ = dimmed;
    SetDimmedLook(this, dimmed);
}

void TSpinEdit::SetDimmed(bool dimmed)
{
    if (dimmed_ == dimmed)
        return;
    dimmed_ = dimmed;
    SetDimmedLook(this, dimmed);
}

void ShowPassingNotice(QWidget *window, const TText &text)
{
    auto *form = qobject_cast<QScrollArea *>(window);
    QWidget *client = form ? form->widget() : window;
    if (!client)
        return;
    auto *notice = static_cast<TPassingNotice *>(
        client->findChild<QLabel *>(QStringLiteral("PassingNotice"), Qt::FindDirectChildrenOnly));
    if (!notice)
        notice = new TPassingNotice(client);
    notice->Show(QString::fromStdU16String(text));
}
