#include "Startup.h"

#include "Controls.h"
#include "uForm.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>

namespace {

// A text that did not reach its reader (a closed pipe, a full disk) is a
// failure the caller's script should see.
int Printed(const char *text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

int AnswerCommandLine(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0)
            return Printed("dings " DINGS_VERSION "\n");
        if (std::strcmp(argv[i], "--help") == 0)
            return Printed("Usage: dings [--help | --version]\n"
                           "\n"
                           "Keeps a list of people - two names, an age and a gender - in one window.\n"
                           "The records live in the file dings.dat in the directory dings is started\n"
                           "from; it is created empty when missing. Every change is written at once.\n"
                           "\n"
                           "  --help     show this text and exit\n"
                           "  --version  show the version and exit\n"
                           "\n"
                           "The manual: man dings\n");
    }
    return -1;
}

TStartup::TStartup()
{
    // First, while this is the only thread: it sets the environment.
    ReserveDescriptorsForErrorBoxes();
    fonts_ = std::thread([] { FcInit(); });
}

TStartup::~TStartup()
{
    if (fonts_.joinable())
        fonts_.join();
}

void TStartup::ApplicationMade()
{
    if (fonts_.joinable())
        fonts_.join();
    // The boxes speak in the window's face too, and only one face is loaded.
    QApplication::setFont(WindowFont(11));
    // Only Qt's texts: the program's own captions and messages are fixed.
    if (qtTexts_.load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts_);
}
