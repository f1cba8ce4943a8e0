#include "Startup.h"
#include "uForm.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    ReserveDescriptorsForErrorBoxes();
    TFontWarmUp fonts;
    QApplication app(argc, argv);
    fonts.Wait();
    // The boxes speak in the window's face too, and only one face is loaded.
    QApplication::setFont(WindowFont(11));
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
