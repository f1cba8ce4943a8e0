// A bare Qt window of the program's size that quits after its first paint:
// the yardstick for the time from starting the program to its first painted
// window.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace {

class TQuitAfterFirstPaint : public QObject {
public:
    explicit TQuitAfterFirstPaint(QWidget *window) : window_(window) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget *>(o)->window() == window_)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }

private:
    QWidget *window_;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(680, 441);
    TQuitAfterFirstPaint quit(&window);
    app.installEventFilter(&quit);
    window.show();
    return app.exec();
}
