// The Linux program's entry point.
#include "Startup.h"
#include "uForm.h"

#include <QApplication>

#include <cerrno>
#include <fcntl.h>

int main(int argc, char *argv[])
{
    // A descriptor 0, 1 or 2 closed at the start would be the next one a
    // file gets: the list opened as standard output would take an export's
    // CSV, or any message. Each one closed is opened on /dev/null first.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd)
            return 127; // nothing safe to open files on, and no one to tell
    }
    if (const int answered = AnswerCommandLine(argc, argv, DataFileName); answered >= 0)
        return answered;
    TStartup startup;
    // The arguments are the program's own, read above: Qt takes none of
    // them (a list file named like one of its options stays a file).
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    startup.ApplicationMade();
    // Names the program to the desktop (taskbar, window class) without
    // touching the window's own caption.
    QApplication::setApplicationName(ApplicationTitleText());
    QGuiApplication::setDesktopFileName(QStringLiteral("dings"));
    TForm1 form;
    // Taskbars that list windows by icon name show the title, not "Form1".
    form.setWindowIconText(ApplicationTitleText());
    form.show();
    return app.exec();
}
