// The boxes and what keeps a held key from answering them: the error box,
// the German question, and the descriptors an error box needs when none are left.
#include "Controls.h"

#include "Accessibility.h"
#include "AnsiText.h"
#include "ControlsInternal.h"
#include "PersonRecord.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

TUnattended Unattended;

void RefusalBeep()
{
    if (Unattended.beep)
        Unattended.beep();
    else
        QApplication::beep();
}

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

namespace {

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
    const QString message = WithFullStop(QString::fromStdString(ErrorBoxText(error)));
    if (Unattended.reportError) {
        Unattended.reportError(message);
        return;
    }
    // The box is built and drawn with the reserve's descriptors free.
    Reserve.Release();
    struct Refill {
        ~Refill() { Reserve.Fill(); }
    } refill;
    // Owned by the window itself, whatever control is named: a box is
    // transient for a window, and goes over its middle.
    if (parent)
        parent = parent->window();
    QMessageBox box(QMessageBox::Critical, ApplicationTitleText(), message, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("OK")); // in every language
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    TBoxKeys keys(&box);
    box.exec();
}

bool AskYesNo(QWidget *parent, const QString &caption, const QString &question)
{
    if (Unattended.answerQuestion)
        return Unattended.answerQuestion(question);
    if (parent)
        parent = parent->window();
    QMessageBox box(QMessageBox::Question, caption, question, QMessageBox::NoButton, parent);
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

int AskChoice(QWidget *parent, const TText &text, const std::vector<TText> &choices)
{
    const QString message = QString::fromStdU16String(text);
    if (Unattended.answerChoice)
        return Unattended.answerChoice(message, choices);
    if (Unattended.reportError) {
        Unattended.reportError(message);
        return 0;
    }
    if (parent)
        parent = parent->window();
    QMessageBox box(QMessageBox::Warning, ApplicationTitleText(), message, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    std::vector<QPushButton *> buttons;
    for (const TText &choice : choices)
        buttons.push_back(box.addButton(QString::fromStdU16String(choice), QMessageBox::ActionRole));
    box.setDefaultButton(buttons.front());
    box.setEscapeButton(buttons.front());
    box.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    buttons.front()->setFocus();
    TBoxKeys keys(&box);
    box.exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    return chosen == buttons.end() ? 0 : int(chosen - buttons.begin());
}
