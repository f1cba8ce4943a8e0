#include "TestSupport.h"

#include "uForm.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

std::unique_ptr<TForm1> StartWindow()
{
    auto form = std::make_unique<TForm1>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("window not exposed");
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        qFatal("window not active");
    return form;
}

void ClickOn(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton);
}

void TypeText(QWidget *w, const QString &text)
{
    w->setFocus();
    for (QChar c : text) {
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
        bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
    }
    return bytes;
}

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
    char tmpl[] = "/tmp/dings-test.XXXXXX";
    if (!mkdtemp(tmpl))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    char cwd[4096];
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

bool InPermissionSuite()
{
    return std::getenv("DINGS_UNPRIVILEGED") != nullptr;
}

bool PermissionsAreReal(std::string &why)
{
    const bool suite = InPermissionSuite();
    if (geteuid() != 0)
        return true;
    why = suite ? "the permission suite runs as root: file permissions are not real"
                : "root ignores file permissions; this case runs in the *_unprivileged test";
    return false;
}

BoxWatcher::BoxWatcher(Answer answer) : answer_(std::move(answer))
{
    if (!answer_)
        answer_ = [](QMessageBox *box) { box->buttons().first()->click(); };
    connect(&timer_, &QTimer::timeout, this, &BoxWatcher::Poll);
    timer_.start(5);
}

void BoxWatcher::Poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    if (!box || handled_.contains(box) || !box->isVisible())
        return;
    handled_.insert(box);
    // A later box may be built at the same address.
    connect(box, &QObject::destroyed, this, [this, box] { handled_.remove(box); });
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
    seen << s;
    answer_(box);
}

BoxWatcher::Answer BoxWatcher::ClickButton(const QString &text)
{
    return [text](QMessageBox *box) {
        for (QAbstractButton *b : box->buttons())
            if (b->text() == text)
                b->click();
    };
}

BoxWatcher::Answer BoxWatcher::PressKey(int key)
{
    return [key](QMessageBox *box) {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : box;
        QTest::keyClick(target, Qt::Key(key));
    };
}
