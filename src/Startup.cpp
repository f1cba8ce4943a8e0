#include "Startup.h"

#include "Controls.h"
#include "uForm.h"

#include <QApplication>
#include <fontconfig/fontconfig.h>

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
}
