// What the program does around making its application object; the program's
// entry point and the benchmark that times its first paint share it.
#pragma once

#include <QTranslator>

#include <string>
#include <thread>

// The command line is answered before anything else happens: `--help` and
// `--version` on standard output, a wrong argument with the usage on
// standard error (status 2), `--export` and `--import` run to their end
// (status 0 or 1, what failed on standard error); none of them needs a
// display, opens a window or makes a file the window would make. Returns
// the exit status for those, or -1 when the window is to start, with
// `dataName` the list file it is to open.
int AnswerCommandLine(int argc, char *argv[], std::string &dataName);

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
