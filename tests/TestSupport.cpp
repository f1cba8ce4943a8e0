/*
 * Builds the tests' data files byte for byte, sets up the directories they run in, and drives the
 * window with real input events. Person values go through MakeRecord and RecordBytes to become
 * file contents, which either replace a file or are written into an existing one as another
 * program would. BoxWatcher polls on a timer, because a modal box blocks the test code that opened
 * it while timers still fire in the box's own event loop. Its records in `seen` are what
 * OneErrorBox judges afterwards. The working directory is state of the whole process, so a
 * TempWorkDir must exist before relative file names are used.
 */
#include "TestSupport.h"

#include "uForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <fcntl.h>
#include <unistd.h>

const std::vector<Person> Five = {{"A", "a", 10, 0}, {"B", "b", 20, 1}, {"C", "c", 30, 0},
                                  {"D", "d", 40, 1}, {"E", "e", 50, 0}};

// QTest::qFail records the failure without leaving the function, so the caller still gets a usable
// window.
std::unique_ptr<TForm1> StartWindow()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        QTest::qFail("the main window never became active", __FILE__, __LINE__);
    return form;
}

// qWaitFor keeps processing events while it waits and returns as soon as the search ends; the 10
// seconds are only the upper limit.
bool FindSettles(TForm1 &f)
{
    return QTest::qWaitFor([&] { return !f.FindSearching(); }, 10000);
}

void ClickOn(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

void TypeText(QWidget *w, const QString &text)
{
    w->setFocus();
    for (QChar c : text) {
        // The character travels in the event's text, not in its key code, which is why Key_unknown
        // serves for every letter.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

TPersonRecord MakeRecord(const Person &p)
{
    TPersonRecord r = EmptyRecord();
    SetNameBytes(r.Name1, p.name1);
    SetNameBytes(r.Name2, p.name2);
    r.Age = p.age;
    r.Female = p.female;
    return r;
}

std::string RecordBytes(const std::vector<Person> &people)
{
    std::string bytes;
    for (const Person &p : people) {
        const TPersonRecord r = MakeRecord(p);
        // The record's memory is the file format: records follow each other without header or
        // separator, so five people give exactly five times sizeof r bytes.
        bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    return bytes;
}

// A file that is missing or cannot be opened reads as an empty string, just like an empty file.
std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void WritePeople(const std::string &path, const std::vector<Person> &people)
{
    WriteAll(path, RecordBytes(people));
}

TempWorkDir::TempWorkDir()
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/dings-test.XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    char cwd[4096];
    // Must be read before the chdir below; if it fails, previous_ stays empty and the destructor
    // does not try to go back.
    if (getcwd(cwd, sizeof cwd))
        previous_ = cwd;
    if (chdir(path_.c_str()) != 0)
        throw std::runtime_error("chdir failed");
}

TempWorkDir::~TempWorkDir()
{
    if (!previous_.empty() && chdir(previous_.c_str()) != 0)
        std::perror("chdir");
    // Restore write access first: a test may have locked the directory.
    const std::string cmd = "chmod -R u+w '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0)
        std::perror("cleanup");
}

PermissionVerdict CheckPermissionsAreReal(std::string &why)
{
    if (geteuid() != 0)
        return PermissionVerdict::Run;
    if (std::getenv("DINGS_UNPRIVILEGED")) {
        why = "the permission suite runs as root: file permissions are not real";
        return PermissionVerdict::Fail;
    }
    why = "root ignores file permissions; this case runs in the *_unprivileged test";
    return PermissionVerdict::Skip;
}

namespace {

// Long enough for a loaded machine and the sanitizer build, short enough
// that a box nobody can answer fails the test at once rather than at the
// test framework's own watchdog.
constexpr int BoxDeadlineMs = 10000;

QString Describe(const QMessageBox *box)
{
    return QStringLiteral("\"%1\" (\"%2\")").arg(box->windowTitle(), box->text());
}

// A box can take an answer once it is the active window and its own
// widget holds the focus; before that, a key would go to the main window.
bool CanTakeAnswer(QMessageBox *box)
{
    QWidget *focus = QApplication::focusWidget();
    return box->isVisible() && QApplication::activeWindow() == box && focus &&
           box->isAncestorOf(focus);
}

} // namespace

BoxWatcher::BoxWatcher(Answer answer) : answer_(std::move(answer))
{
    // An empty function means the caller chose no answer.
    if (!answer_)
        answer_ = [](QMessageBox *box) {
            box->buttons().first()->click();
            return true;
        };
    connect(&timer_, &QTimer::timeout, this, &BoxWatcher::Poll);
    timer_.start(5);
}

void BoxWatcher::Poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (box != current_) {
        // A new box (a later box may be built at the same address once the
        // last one is gone, so compare the live pointer, not the address).
        current_ = box;
        answered_ = false;
        since_.start();
    }
    if (!box)
        return;
    // The clock starts when the box is first seen and is not restarted by the answer: a box
    // answered after 9 seconds has about one left to close.
    if (since_.elapsed() > BoxDeadlineMs) {
        GiveUp(box, answered_ ? "did not close after its answer" : "never took the answer");
        return;
    }
    if (answered_ || !CanTakeAnswer(box))
        return;
    // Everything is copied out before the answer, since the box may be gone once it has been
    // answered.
    SeenBox s;
    s.title = box->windowTitle();
    s.text = box->text();
    s.icon = box->icon();
    for (QAbstractButton *b : box->buttons())
        s.buttons << b->text();
    if (box->defaultButton())
        s.defaultButton = box->defaultButton()->text();
    if (auto *focused = qobject_cast<QAbstractButton *>(QApplication::focusWidget()))
        s.focusedButton = focused->text();
    // The copy is dropped and taken afresh at the next tick, so a box that needs several tries
    // still appears in `seen` once.
    if (!answer_(box))
        return;
    answered_ = true;
    seen << s;
}

void BoxWatcher::GiveUp(QMessageBox *box, const char *why)
{
    const QString message = QStringLiteral("message box %1 %2").arg(Describe(box), why);
    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    // Forgetting the box first means that, should it survive the reject, the next poll treats it
    // as new with a fresh deadline.
    current_ = nullptr;
    box->reject();
}

// The text must match exactly, including any & that marks a shortcut. Without a match the answer
// stays false, and the box is retried until Poll gives up on it.
BoxWatcher::Answer BoxWatcher::ClickButton(const QString &text)
{
    return [text](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text) {
                b->click();
                return true;
            }
        return false;
    };
}

BoxWatcher::Answer BoxWatcher::PressKey(int key)
{
    // Asked only once the box holds the focus, so the key goes to the box.
    return [key](QMessageBox *) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        return true;
    };
}

QString OneErrorBox(const BoxWatcher &boxes, const QString &message)
{
    QStringList seen;
    for (const SeenBox &b : boxes.seen)
        seen << QStringLiteral("\"%1\" (title \"%2\", icon %3)").arg(b.text, b.title).arg(int(b.icon));
    if (boxes.seen.size() == 1 && boxes.seen.first().text == message &&
        boxes.seen.first().title == ApplicationTitleText() &&
        boxes.seen.first().icon == QMessageBox::Critical)
        return {};
    return QStringLiteral("expected one error box \"%1\", saw %2: %3")
        .arg(message)
        .arg(boxes.seen.size())
        .arg(seen.join(", "));
}

TPrivateCacheHome::TPrivateCacheHome()
{
    char tmpl[] = "/tmp/dings-cache.XXXXXX";
    if (mkdtemp(tmpl))
        path_ = tmpl;
    setenv("XDG_CACHE_HOME", path_.c_str(), 1);
}

TPrivateCacheHome::~TPrivateCacheHome()
{
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which matters in a
    // destructor.
    std::filesystem::remove_all(path_, ignored);
}

void WriteAsAnotherProgram(const std::string &path, int64_t offset, const std::string &bytes)
{
    // Neither created nor truncated: the file must exist, and bytes outside the written range stay
    // as they are.
    const int fd = ::open(path.c_str(), O_WRONLY);
    QVERIFY(fd >= 0);
    QCOMPARE(::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)), ssize_t(bytes.size()));
    ::close(fd);
}

void AppendAsAnotherProgram(const std::string &path, const std::vector<Person> &people)
{
    // With O_APPEND the system places the write at the end the file has at that moment, even if
    // the window has changed its length meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    QVERIFY(fd >= 0);
    const std::string bytes = RecordBytes(people);
    QCOMPARE(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}
