// Shared helpers for tests: a temporary working directory, data files built
// from records, and a watcher that reads and answers modal message boxes.
#pragma once

#include "FileSystemCalls.h"
#include "PersonFile.h"

#include <QMessageBox>
#include <QObject>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TForm1;
class QWidget;

struct Person {
    std::string name1; // Windows-1252 bytes
    std::string name2;
    uint8_t age = 0;
    uint8_t female = 0;
};

TPersonRecord MakeRecord(const Person &p);
std::string RecordBytes(const std::vector<Person> &people);

std::string ReadAll(const std::string &path);
void WriteAll(const std::string &path, const std::string &bytes);
void WritePeople(const std::string &path, const std::vector<Person> &people);

// Without a runtime folder the local lock of a file system without locks
// lies in the user's cache folder: a suite that takes that path makes one of
// its own for the run (a global of this type), never the real home's.
class TPrivateCacheHome {
public:
    TPrivateCacheHome();
    ~TPrivateCacheHome();
    TPrivateCacheHome(const TPrivateCacheHome &) = delete;
    TPrivateCacheHome &operator=(const TPrivateCacheHome &) = delete;

private:
    std::string path_;
};

// Another program's writes, each on a descriptor of its own: `bytes` at
// `offset`, or records appended.
void WriteAsAnotherProgram(const std::string &path, int64_t offset, const std::string &bytes);
void AppendAsAnotherProgram(const std::string &path, const std::vector<Person> &people);

// A fresh directory that is the working directory while this object lives.
class TempWorkDir {
public:
    TempWorkDir();
    ~TempWorkDir();
    const std::string &Path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

// Five small records, A to E, that the window and fault tests share.
extern const std::vector<Person> Five;

// Whether a case that needs file permissions can run here. Root ignores
// them, so in the ordinary run such a case skips, loudly, and runs again as
// an unprivileged user in the *_unprivileged tests; there, running as root
// is a failure, because the case would pass without testing anything.
enum class PermissionVerdict { Run, Skip, Fail };
PermissionVerdict CheckPermissionsAreReal(std::string &why);

#define REQUIRE_REAL_PERMISSIONS()                                                                 \
    do {                                                                                           \
        std::string why_;                                                                          \
        switch (CheckPermissionsAreReal(why_)) {                                                   \
        case PermissionVerdict::Run: break;                                                        \
        case PermissionVerdict::Skip: QSKIP(why_.c_str());                                         \
        case PermissionVerdict::Fail: QFAIL(why_.c_str());                                         \
        }                                                                                          \
    } while (false)

// The window over the working directory's dings.dat, shown and active. If it
// never becomes active, the running test fails (and the window is returned).
std::unique_ptr<TForm1> StartWindow();
// Handles events until the window's find has shown its result (or ended);
// false when that has not come within seconds.
bool FindSettles(TForm1 &f);

// A real mouse click on the middle of `w`.
void ClickOn(QWidget *w);

// Focuses `w` and types `text` as key events; unlike QTest::keyClicks this
// spells any character, umlauts and all.
void TypeText(QWidget *w, const QString &text);

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    QString defaultButton;
    QString focusedButton;
};

// Watches for modal message boxes while it lives, records each one, and
// answers it with `answer` (by default: a click on its first button).
//
// A box is read and answered only once it can take the answer: it is the
// active window and holds the keyboard focus. Until then the watcher tries
// again. A box that cannot be answered within a few seconds, or does not go
// away after its answer, fails the running test, names the box, and is closed
// so the test goes on instead of hanging.
class BoxWatcher : public QObject {
    Q_OBJECT
public:
    // Gives the answer; false when the box could not take it yet.
    using Answer = std::function<bool(QMessageBox *)>;
    explicit BoxWatcher(Answer answer = {});
    QList<SeenBox> seen;

    static Answer ClickButton(const QString &text);
    static Answer PressKey(int key);

private:
    void Poll();
    void GiveUp(QMessageBox *box, const char *why);
    Answer answer_;
    QTimer timer_;
    QPointer<QMessageBox> current_;
    bool answered_ = false;
    QElapsedTimer since_;
};

// Empty when `boxes` saw exactly one box, with `message`, the program's title
// and the stop icon; otherwise says what was seen.
QString OneErrorBox(const BoxWatcher &boxes, const QString &message);

// Fails the calling test, and stops it, when `why` is not empty.
#define QVERIFY_EMPTY(why)                                                                         \
    do {                                                                                           \
        const QString why_ = (why);                                                                \
        QVERIFY2(why_.isEmpty(), qPrintable(why_));                                                \
    } while (false)
