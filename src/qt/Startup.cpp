// What the program does while it starts, before and beside its window.
#include "Startup.h"

#include "CommandLine.h"
#include "Controls.h"
#include "uForm.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A text that did not reach its reader (a closed pipe, a full disk) is a
// failure the caller's script should see.
int Printed(const char *text)
{
    std::fputs(text, stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

// Qt's words while it looks for a display are held back until it has found
// one. Finding none, it gives up with a fatal message that suggests
// reinstalling the program, which helps no one; the program says instead in
// one line what is missing and how to run it.
struct THeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};
std::vector<THeldMessage> heldMessages;
QtMessageHandler passMessagesOn = nullptr;

void HoldWhileConnecting(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fputs("dings: no display found to show the window on; run it in a desktop session, "
                   "under Xvfb (xvfb-run dings) or on VNC (QT_QPA_PLATFORM=vnc dings), "
                   "as man dings explains\n",
                   stderr);
        std::_Exit(1);
    }
    heldMessages.push_back({type, context.category ? context.category : "", text});
}

void PassOnHeldMessages()
{
    if (!passMessagesOn)
        return;
    qInstallMessageHandler(passMessagesOn);
    for (const THeldMessage &m : heldMessages) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
        passMessagesOn(m.type, context, m.text);
    }
    heldMessages.clear();
    passMessagesOn = nullptr;
}

} // namespace

int AnswerCommandLine(int argc, char *argv[], std::string &dataName)
{
    const TCommandLine line = ReadCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.verb) {
    case TCommandLine::Window:
        dataName = line.dataName;
        return -1;
    case TCommandLine::Version:
        return Printed("dings " DINGS_VERSION "\n");
    case TCommandLine::Help:
        return Printed("Usage: dings [FILE]\n"
                       "       dings --export OUT.csv [--excel] [--semicolon] [FILE]\n"
                       "       dings --import IN.csv [FILE]\n"
                       "       dings --help | --version\n"
                       "\n"
                       "Keeps a list of people - two names, an age and a gender - in one window.\n"
                       "The records live in FILE, by default the file dings.dat in the directory\n"
                       "dings is started from; it is created empty when missing. Every change is\n"
                       "written at once.\n"
                       "\n"
                       "  --export OUT.csv  write every record of FILE to OUT.csv as CSV (UTF-8, a\n"
                       "                    header line; - is standard output) and exit; a name a\n"
                       "                    spreadsheet would run or turn into a number gets an\n"
                       "                    apostrophe in front, which --import takes off again\n"
                       "  --excel           with --export: start with UTF-8's byte order mark, which\n"
                       "                    Excel needs to read the names right\n"
                       "  --semicolon       with --export: ';' between the fields, as a spreadsheet\n"
                       "                    set up for German (or another language that writes\n"
                       "                    a decimal comma) expects\n"
                       "  --import IN.csv   check every line of IN.csv, then append its records to\n"
                       "                    FILE all at once (creating FILE when missing) and exit;\n"
                       "                    ',', ';' or a tab between the fields, UTF-8 or\n"
                       "                    Windows-1252, as spreadsheets save them\n"
                       "  --help            show this text and exit\n"
                       "  --version         show the version and exit\n"
                       "  --                take every argument after it as a file name\n"
                       "\n"
                       "Neither --export nor --import needs a display. They exit with status 1 and\n"
                       "say why on standard error when they fail; a wrong argument exits with 2. An\n"
                       "import exits with 3 when its records were written but the clean-up of the\n"
                       "journal after them failed: they are in FILE, do not import them again.\n"
                       "\n"
                       "The manual: man dings\n");
    case TCommandLine::Wrong:
        std::fprintf(stderr, "dings: %s\n%s", line.wrong.c_str(), UsageText);
        return 2;
    case TCommandLine::Export:
    case TCommandLine::Import:
        break;
    }
    std::string message;
    const int status = RunVerb(line, message);
    // Standard output may be the CSV itself: everything said goes to
    // standard error, each line named for the program.
    for (size_t at = 0; at < message.size();) {
        const size_t end = message.find('\n', at);
        std::fprintf(stderr, "dings: %s\n", message.substr(at, end - at).c_str());
        at = end == std::string::npos ? message.size() : end + 1;
    }
    return status;
}

TStartup::TStartup()
{
    // First, while this is the only thread: it sets the environment.
    ReserveDescriptorsForErrorBoxes();
    fonts_ = std::thread([] { FcInit(); });
    passMessagesOn = qInstallMessageHandler(HoldWhileConnecting);
}

TStartup::~TStartup()
{
    PassOnHeldMessages();
    if (fonts_.joinable())
        fonts_.join();
}

void TStartup::ApplicationMade()
{
    PassOnHeldMessages();
    if (fonts_.joinable())
        fonts_.join();
    // The boxes speak in the window's face too, and only one face is loaded.
    QApplication::setFont(WindowFont(11));
    // Only Qt's texts: the program's own captions and messages are fixed.
    if (qtTexts_.load(QLocale(), QStringLiteral("qt"), QStringLiteral("_"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts_);
}
