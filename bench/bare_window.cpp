// A bare Qt window of the program's size that reports when its first frame
// is painted, and quits: the yardstick for the time from starting the
// program to its first painted window.
#include "FirstPaintReport.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(680, 441);
    TFirstPaintReport report(&window);
    app.installEventFilter(&report);
    window.show();
    return app.exec();
}
