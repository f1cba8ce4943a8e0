// Shared helpers for tests: a temporary working directory, data files built
// from records, and a watcher that reads and answers modal message boxes.
#pragma once

#include "PersonFile.h"

#include <QMessageBox>
#include <QObject>
#include <QSet>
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

// True when running as the unprivileged user of the permission suite; such a
// test skips, loudly, under root in the ordinary run, and fails if the
// permission suite ever runs it as root.
bool PermissionsAreReal(std::string &why);
bool InPermissionSuite();

// Skips a permission case under root in the ordinary run (it runs again as
// an unprivileged user), and fails it if the permission suite runs as root.
#define REQUIRE_REAL_PERMISSIONS()                                                                 \
    do {                                                                                           \
        std::string why_;                                                                          \
        if (!PermissionsAreReal(why_)) {                                                           \
            if (InPermissionSuite())                                                               \
                QFAIL(why_.c_str());                                                               \
            QSKIP(why_.c_str());                                                                   \
        }                                                                                          \
    } while (false)

// The window over the working directory's dings.dat, shown and active.
std::unique_ptr<TForm1> StartWindow();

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

// Polls for modal message boxes while it lives, records each one, and lets
// `answer` close it (by default: click its first button).
class BoxWatcher : public QObject {
    Q_OBJECT
public:
    using Answer = std::function<void(QMessageBox *)>;
    explicit BoxWatcher(Answer answer = {});
    QList<SeenBox> seen;

    static Answer ClickButton(const QString &text);
    static Answer PressKey(int key);

private:
    void Poll();
    Answer answer_;
    QTimer timer_;
    QSet<QMessageBox *> handled_;
};
