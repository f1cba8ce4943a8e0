// What the program does while it starts, before its window exists.
#pragma once

#include <thread>

// Loads the font configuration on a thread of its own while the application
// object connects to the display; parsing it is most of what the first text
// on screen costs. Wait() before the first widget is made.
class TFontWarmUp {
public:
    TFontWarmUp();
    ~TFontWarmUp();
    TFontWarmUp(const TFontWarmUp &) = delete;
    TFontWarmUp &operator=(const TFontWarmUp &) = delete;
    void Wait();

private:
    std::thread thread_;
};
