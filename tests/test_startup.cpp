// What the program sets up while it starts, run the way the program runs it:
// the window's face on a machine without any of the listed faces, and Qt's
// own texts in the user's language (German here) beside the program's fixed
// English captions and German messages.
#include "Startup.h"
#include "TestSupport.h"
#include "uForm.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QFontInfo>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two faces, neither of them listed for the window: a serif, and the sans
// serif that the font configuration names for the generic "sans-serif".
const char *const Serif = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
const char *const Sans = "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf";
const char *const SansFamily = "Liberation Sans Narrow";

// A font configuration of its own: the system's rules, those two faces only.
bool MakeFontConfiguration(const QString &dir)
{
    const QString fonts = dir + "/fonts";
    if (!QDir().mkpath(fonts) || symlink(Serif, qPrintable(fonts + "/serif.ttf")) != 0 ||
        symlink(Sans, qPrintable(fonts + "/sans.ttf")) != 0)
        return false;
    QFile conf(dir + "/fonts.conf");
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral(
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                   "<fontconfig>\n  <dir>%1</dir>\n  <cachedir>%2/cache</cachedir>\n"
                   "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                   "  <alias><family>sans-serif</family><prefer><family>%3</family></prefer></alias>\n"
                   "</fontconfig>\n")
                   .arg(fonts, dir, SansFamily)
                   .toUtf8());
    return conf.error() == QFileDevice::NoError;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void genericSansSerifWithoutTheListedFaces();
    void qtTextsInTheUsersLanguage();
    void listFileNamedOnTheCommandLine();
};

void StartupTest::genericSansSerifWithoutTheListedFaces()
{
    TempWorkDir dir;
    auto f = StartWindow();
    for (QWidget *w : {static_cast<QWidget *>(f->Label1), static_cast<QWidget *>(f->Edit1),
                       static_cast<QWidget *>(f->Label2)})
        QCOMPARE(QFontInfo(w->font()).family(), QString(SansFamily));
    QCOMPARE(QFontInfo(QApplication::font()).family(), QString(SansFamily)); // the boxes'
}

void StartupTest::qtTextsInTheUsersLanguage()
{
    TempWorkDir dir;
    WritePeople("dings.dat", Five);
    auto f = StartWindow();
    ClickOn(f->Button3);

    // Qt's own: the name field's menu.
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5), f->Edit1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(f->Edit1, &menuEvent);
    QTRY_VERIFY(qobject_cast<QMenu *>(QApplication::activePopupWidget()));
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    QStringList items;
    for (QAction *a : menu->actions())
        items << a->text().section(u'\t', 0, 0);
    menu->close();
    QVERIFY2(items.contains(QString::fromUtf8("Einf&ügen")), qPrintable(items.join(", ")));

    // The program's own, as they are.
    QCOMPARE(f->Button5->text(), QString("apply"));
    QCOMPARE(f->CheckBox1->text(), QString("safety"));
    QCOMPARE(f->Label1->text(), QString("0: A, a (10) m."));
    BoxWatcher boxes(BoxWatcher::ClickButton("&Nein"));
    ClickOn(f->Button10);
    QTRY_COMPARE(boxes.seen.size(), 1);
    QCOMPARE(boxes.seen[0].buttons, QStringList({"&Ja", "&Nein"}));
    QVERIFY(unlink("dings.dat") == 0);
    BoxWatcher errors;
    ClickOn(f->Button7);
    QTRY_COMPARE(errors.seen.size(), 1);
    QVERIFY_EMPTY(OneErrorBox(errors, "Datei nicht gefunden."));
    QCOMPARE(errors.seen[0].buttons, QStringList{"OK"});
}

namespace {

std::vector<std::string> opened;

} // namespace

void StartupTest::listFileNamedOnTheCommandLine()
{
    TempWorkDir dir;
    QVERIFY(mkdir("sub", 0777) == 0);
    WritePeople("sub/list.dat", Five);
    char program[] = "dings", list[] = "sub/list.dat";
    char *args[] = {program, list, nullptr};
    std::string name;
    QCOMPARE(AnswerCommandLine(2, args, name), -1);
    QCOMPARE(name, std::string("sub/list.dat"));
    struct TRestore {
        ~TRestore() { DataFileName = "dings.dat"; }
    } restore;
    DataFileName = name;
    auto f = StartWindow();
    QCOMPARE(f->Label1->text(), QString("0: A, a (10) m."));
    QCOMPARE(f->windowTitle(), QString("Form1")); // the title rule stays

    // A change to it keeps its journal beside it, and leaves nothing there.
    opened.clear();
    FileSystemCalls.open = [](const char *path, int flags, mode_t mode) {
        opened.push_back(path);
        return RealFileSystemCalls.open(path, flags, mode);
    };
    BoxWatcher boxes(BoxWatcher::ClickButton("&Ja"));
    ClickOn(f->Button10);
    QTRY_COMPARE(boxes.seen.size(), 1);
    FileSystemCalls = RealFileSystemCalls;
    QVERIFY(std::find(opened.begin(), opened.end(), "sub/list.dat.undo") != opened.end());
    QCOMPARE(ReadAll("sub/list.dat"), RecordBytes({Five.begin() + 1, Five.end()}));
    QCOMPARE(QDir("sub").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
             QStringList{"list.dat"});
    QCOMPARE(QDir(".").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden),
             QStringList{"sub"});
}

int main(int argc, char *argv[])
{
    // Before anything reads the font configuration or the locale.
    QTemporaryDir fontDir;
    if (!fontDir.isValid() || !MakeFontConfiguration(fontDir.path())) {
        fprintf(stderr, "cannot make the font configuration in %s\n", qPrintable(fontDir.path()));
        return 1;
    }
    qputenv("FONTCONFIG_FILE", QFile::encodeName(fontDir.path() + "/fonts.conf"));
    for (const char *name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
        qunsetenv(name);
    qputenv("LANG", "de_DE.UTF-8");
    TStartup startup;
    QApplication app(argc, argv);
    startup.ApplicationMade();
    StartupTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_startup.moc"
