// What the program does around making its application object; the program's
// entry point and the benchmark that times its first paint share it.
#pragma once

#include <QTranslator>

#include <thread>

// `--help` and `--version` are answered on standard output before anything
// else happens: no display, no window, no data file. Returns the exit status
// for those, or -1 when the program is to start; other arguments are ignored.
int AnswerCommandLine(int argc, char *argv[]);

class TStartup {
public:
    // Before the application object exists: keeps descriptors in reserve for
    // error boxes, then loads the font configuration on a thread of its own
    // while the application object connects to the display (parsing it is
    // most of what the first text on screen costs). Where no display can be
    // reached, the program ends there with one line on standard error and
    // exit status 1.
    TStartup();
    ~TStartup();
    TStartup(const TStartup &) = delete;
    TStartup &operator=(const TStartup &) = delete;
    // Once the application object exists, before the first widget: waits
    // for the fonts and makes the window's face the application's, and lets
    // Qt's own texts (a field's context menu) speak the user's language.
    void ApplicationMade();

private:
    std::thread fonts_;
    QTranslator qtTexts_;
};
