/*
 * Runs the window tests on Qt without a display and turns the QString of each box into the TText
 * their callbacks take.
 */
#include "FrontEnd.h"

#include "Controls.h"

#include <QApplication>

void StartFrontEnd(int &argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, because the application object must outlive this call and every window.
    static QApplication app(argc, argv);
}

void AnswerBoxes(std::function<bool(const TText &)> answer, std::function<void(const TText &)> report)
{
    Unattended.answerQuestion = nullptr;
    Unattended.reportError = nullptr;
    // An empty `answer` must leave the hook null: a lambda around it would look set and throw when
    // called.
    if (answer)
        Unattended.answerQuestion = [answer](const QString &q) { return answer(q.toStdU16String()); };
    if (report)
        Unattended.reportError = [report](const QString &m) { report(m.toStdU16String()); };
}

void AnswerChoices(std::function<int(const TText &, const std::vector<TText> &)> answer)
{
    Unattended.answerChoice = nullptr;
    if (answer)
        Unattended.answerChoice = [answer](const QString &text, const std::vector<TText> &choices) {
            return answer(text.toStdU16String(), choices);
        };
}
