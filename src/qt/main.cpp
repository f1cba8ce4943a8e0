// The Linux program's entry point.
#include "Startup.h"
#include "uForm.h"

#include <QApplication>

int main(int argc, char *argv[])
{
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
