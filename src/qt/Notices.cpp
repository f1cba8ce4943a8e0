// What the window shows besides its controls' own content: fields dimmed
// while no record is on show, and the notices in the free margin, passing
// and standing.
#include "Accessibility.h"
#include "Controls.h"

#include <QAccessible>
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
// leaves the whole width free: the notice place. The summary line beside
// the buttons is the record's, and sizes itself to it.
constexpr int NoticeLeft = 8, NoticeTop = 296, NoticeWidth = 664, NoticeHeight = 22;
constexpr int NoticeMs = 6000;

// Shows a passing notice for a few seconds, over the standing one if there
// is one, and the standing one while there is no passing one.
class TNoticePlace : public QLabel {
public:
    explicit TNoticePlace(QWidget *client) : QLabel(client)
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
        connect(&hideTimer_, &QTimer::timeout, this, [this] { Update(); });
        hide();
    }

    void ShowPassing(const QString &text)
    {
        passing_ = text;
        hideTimer_.start(NoticeMs);
        Update();
    }

    void SetStanding(const QString &text)
    {
        if (standing_ == text)
            return;
        standing_ = text;
        // A new standing notice is newer than the passing one, and ends it.
        if (!text.isEmpty())
            hideTimer_.stop();
        Update();
    }

    QString Shown() const { return isHidden() ? QString() : text(); }

private:
    void Update()
    {
        const QString now = hideTimer_.isActive() ? passing_ : standing_;
        if (now.isEmpty()) {
            hide();
        } else {
            setText(now);
            show();
            raise();
        }
        TellStatusBar();
    }

    // The status bar reads this place's notice: its name changes with it.
    void TellStatusBar()
    {
        for (QWidget *w : parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            if (w->property(StatusLineProperty).toBool()) {
                QAccessibleEvent event(w, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&event);
            }
    }

    QTimer hideTimer_;
    QString passing_, standing_;
};

TNoticePlace *NoticePlaceOf(QWidget *window, bool make)
{
    auto *form = qobject_cast<QScrollArea *>(window);
    QWidget *client = form ? form->widget() : window;
    if (!client)
        return nullptr;
    auto *notice = static_cast<TNoticePlace *>(
        client->findChild<QLabel *>(QStringLiteral("PassingNotice"), Qt::FindDirectChildrenOnly));
    if (!notice && make)
        notice = new TNoticePlace(client);
    return notice;
}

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
    if (TNoticePlace *notice = NoticePlaceOf(window, true))
        notice->ShowPassing(QString::fromStdU16String(text));
}

void SetStandingNotice(QWidget *window, const TText &text)
{
    if (TNoticePlace *notice = NoticePlaceOf(window, !text.empty()))
        notice->SetStanding(QString::fromStdU16String(text));
}

QString NoticeShown(const QWidget *control)
{
    const TNoticePlace *notice = NoticePlaceOf(control->window(), false);
    return notice ? notice->Shown() : QString();
}
