// The Windows program's command line: a list file (one dropped on dings.exe
// arrives as the argument), or --export and --import run without a window.
// A windowed program has no console to write to, so what failed is shown
// in the error box.
#include "CommandLine.h"
#include "ControlsInternal.h"

#include <shellapi.h>

#include <stdexcept>

namespace {

// Measures first, then converts. The length -1 makes both calls count the terminating null, so
// "ab" measures 3 and the string is cut back to 2 at the end.
std::string Utf8(const wchar_t *wide)
{
    const int len = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    // 0 means the conversion failed and 1 that there was only the terminator; both give an empty
    // string.
    if (len <= 1)
        return {};
    std::string out(size_t(len), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), len, nullptr, nullptr);
    out.resize(size_t(len - 1));
    return out;
}

void Show(const std::string &message)
{
    // ShowErrorBox takes an exception, so the text is wrapped in one; it goes to
    // Unattended.reportError instead of a box when that is set.
    ShowErrorBox(nullptr, std::runtime_error(message));
}

} // namespace

int AnswerCommandLine(const wchar_t *commandLine, std::string &dataName)
{
    int argc = 0;
    wchar_t **argv = ::CommandLineToArgvW(commandLine, &argc);
    std::vector<std::string> args;
    for (int i = 1; argv && i < argc; ++i)
        args.push_back(Utf8(argv[i]));
    if (argv)
        ::LocalFree(argv);
    const TCommandLine line = ReadCommandLine(args);
    switch (line.verb) {
    case TCommandLine::Window:
        dataName = line.dataName;
        return -1;
    case TCommandLine::Help:
    case TCommandLine::Version:
        ::MessageBoxW(nullptr,
                      Wide(FromUtf8(line.verb == TCommandLine::Version
                                        ? "dings " DINGS_VERSION
                                        : std::string(UsageText) +
                                              "\nFILE is the list, by default dings.dat in the folder dings is "
                                              "started in. --export writes every record to OUT.csv as CSV "
                                              "(--excel: with the byte order mark Excel needs; --semicolon: "
                                              "';' between the fields, as a German Excel expects); "
                                              "--import checks every line of IN.csv (',', ';' or a tab between "
                                              "the fields, UTF-8 or Windows-1252), then appends its records "
                                              "to FILE all at once.")),
                      Wide(ApplicationTitleText()), MB_OK | MB_ICONINFORMATION);
        return 0;
    case TCommandLine::Wrong:
        Show(std::string(UsageText) + "\n" + line.wrong);
        return 2;
    case TCommandLine::Export:
    case TCommandLine::Import:
        break;
    }
    std::string message;
    const int status = RunVerb(line, message);
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    if (!message.empty())
        Show(message);
    return status;
}
