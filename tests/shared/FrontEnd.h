// What the window tests shared by both front ends need of the front end
// they run on: each front end's glue file implements these.
#pragma once

#include "Text.h"

#include <functional>
#include <vector>

// Once, before the first window: the application object, if any.
void StartFrontEnd(int &argc, char **argv);

// Questions are answered by `answer` and error messages handed to `report`
// instead of showing a box; empty functions show the boxes again.
void AnswerBoxes(std::function<bool(const TText &question)> answer,
                 std::function<void(const TText &message)> report);

// The choice after a refused change is answered by `answer` (the index of
// the choice taken); empty hands its text to the error report and takes
// the first.
void AnswerChoices(std::function<int(const TText &text, const std::vector<TText> &choices)> answer);
