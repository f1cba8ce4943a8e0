/*
 * Passes the tests' callbacks straight on to Unattended, with no conversion of text, and puts the
 * calling thread into a single-threaded COM apartment.
 */
#include "FrontEnd.h"

#include "Controls.h"

#include <objbase.h>

void StartFrontEnd(int &, char **)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void AnswerBoxes(std::function<bool(const TText &)> answer, std::function<void(const TText &)> report)
{
    Unattended.answerQuestion = std::move(answer);
    Unattended.reportError = std::move(report);
}

void AnswerChoices(std::function<int(const TText &, const std::vector<TText> &)> answer)
{
    Unattended.answerChoice = std::move(answer);
}
