// A bare Qt window of the program's size that reports when its first frame
// is painted, and quits: the yardstick for the time from starting the
// program to its first painted window. With --text it also shows one line
// of text, which is what any window with words in it pays for at least.
#include "FirstPaintReport.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstring>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(680, 441);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0)
        (new QLabel(QStringLiteral("First name"), &window))->move(8, 8);
    TFirstPaintReport report(&window);
    app.installEventFilter(&report);
    window.show();
    return app.exec();
}
