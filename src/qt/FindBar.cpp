// Ctrl+F's find bar: a field laid over the window's bottom margin, below the
// bottom row of buttons, so that the designed controls neither move nor
// hide behind it. Hidden while closed.
//
// Ctrl+F and F3 are taken as the key reaches a control, as the command keys
// are (CommandKeys.cpp): a shortcut would run ahead of typed keys that a
// screen reader holds back.
#include "Controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>

namespace {

// Below the buttons at 328..353 of the 441 pixels' client area.
constexpr int BarTop = 384, BarHeight = 26, BarLeft = 8, BarWidth = 664;

class TFindBar : public QWidget {
public:
    TFindBar(QWidget *client, TFindHandler find) : QWidget(client), find_(std::move(find))
    {
        setObjectName(QStringLiteral("FindBar"));
        setGeometry(BarLeft, BarTop, BarWidth, BarHeight);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *caption = new QLabel(QStringLiteral("Find:"), this);
        field_ = new QLineEdit(this);
        field_->setObjectName(QStringLiteral("FindField"));
        field_->setAccessibleName(QStringLiteral("Find"));
        field_->setAccessibleDescription(
            QStringLiteral("Finds a record by its first or second name; Enter or F3 the next, Shift+F3 the "
                           "previous, Escape closes"));
        field_->setFixedWidth(160);
        caption->setBuddy(field_);
        notice_ = new QLabel(this);
        notice_->setObjectName(QStringLiteral("FindNotice"));
        layout->addWidget(caption);
        layout->addWidget(field_);
        layout->addWidget(notice_, 1);
        field_->installEventFilter(this);
        connect(field_, &QLineEdit::textEdited, this, [this] { Run(TFindStep::Narrow); });
        hide();
    }

    void Open()
    {
        if (!isVisible()) {
            QWidget *focus = QApplication::focusWidget();
            returnTo_ = focus && !isAncestorOf(focus) ? focus : nullptr;
            show();
            raise();
        }
        field_->setFocus();
        field_->selectAll();
    }

    void Close()
    {
        hide();
        notice_->clear();
        if (returnTo_)
            returnTo_->setFocus();
    }

    // A search has ended: its notice replaces the sign that it searched.
    void Ended(const TText &notice)
    {
        if (isVisible())
            notice_->setText(QString::fromStdU16String(notice));
    }

    // F3 and Shift+F3 from anywhere: the next or previous for the text in
    // the field, or the bar opened when there is none.
    void Step(TFindStep step)
    {
        if (field_->text().isEmpty())
            Open();
        else
            Run(step);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        switch (key->key()) {
        case Qt::Key_Escape:
            if (mods != Qt::NoModifier)
                return false;
            Close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Run(mods & Qt::ShiftModifier ? TFindStep::Previous : TFindStep::Next);
            return true;
        default: return false;
        }
    }

private:
    void Run(TFindStep step)
    {
        // An empty field finds nothing, and ends the search under way.
        const TText text = field_->text().toStdU16String();
        TText notice;
        RunHandler(this, [&] { notice = find_(text, step); });
        notice_->setText(QString::fromStdU16String(notice));
    }

    TFindHandler find_;
    QLineEdit *field_;
    QLabel *notice_;
    QPointer<QWidget> returnTo_;
};

// Ctrl+F, F3 and Shift+F3 at every control of the window.
class TFindKeys : public QObject {
public:
    TFindKeys(QWidget *window, TFindBar *bar) : QObject(window), bar_(bar) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const auto mods = key->modifiers() & ~Qt::KeypadModifier;
        if (key->key() == Qt::Key_F && mods == Qt::ControlModifier) {
            bar_->Open();
            return true;
        }
        if (key->key() == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier)) {
            bar_->Step(mods == Qt::ShiftModifier ? TFindStep::Previous : TFindStep::Next);
            return true;
        }
        return false;
    }

private:
    TFindBar *bar_;
};

} // namespace

void TFormWindow::SetFindHandler(const TFindHandler &find)
{
    if (!find)
        return;
    auto *bar = new TFindBar(Client(), find);
    auto *keys = new TFindKeys(this, bar);
    installEventFilter(keys);
    for (QWidget *control : findChildren<QWidget *>())
        control->installEventFilter(keys);
}

void SetFindNotice(QWidget *window, const TText &notice)
{
    if (auto *bar = dynamic_cast<TFindBar *>(window->findChild<QWidget *>(QStringLiteral("FindBar"))))
        bar->Ended(notice);
}
