#include "Startup.h"

#include <fontconfig/fontconfig.h>

TFontWarmUp::TFontWarmUp() : thread_([] { FcInit(); }) {}

TFontWarmUp::~TFontWarmUp()
{
    Wait();
}

void TFontWarmUp::Wait()
{
    if (thread_.joinable())
        thread_.join();
}
