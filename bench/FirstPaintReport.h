// Reports the steady clock's count, in ns, on standard output once the first
// frame of a window is painted and handed to the display, then quits: the
// first paint event posts the report, which runs when the whole frame has
// been painted and flushed. The benchmark times its children up to it.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

class TFirstPaintReport : public QObject {
public:
    explicit TFirstPaintReport(QWidget *window) : window_(window) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (!posted_ && e->type() == QEvent::Paint && o->isWidgetType() &&
            static_cast<QWidget *>(o)->window() == window_) {
            posted_ = true;
            QTimer::singleShot(0, qApp, [] {
                const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
                std::printf("%lld\n", static_cast<long long>(now));
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    QWidget *window_;
    bool posted_ = false;
};
