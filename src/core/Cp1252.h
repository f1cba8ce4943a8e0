// Names are stored as Windows-1252 bytes, the code page of the Windows
// machines whose data files we must read and write byte for byte.
#pragma once

#include "Text.h"

#include <string>
#include <string_view>

TText FromAnsi(std::string_view bytes);
// A character Windows-1252 cannot hold becomes 0x1A (SUB), one per
// character, as the common converters write it.
std::string ToAnsi(const TText &text);
// True when the character `c` has a Windows-1252 byte.
bool IsAnsiChar(char32_t c);
// True when every character of `text` has a Windows-1252 byte.
bool IsAnsiText(const TText &text);

// Control characters (0x00-0x1F and 0x7F) as the Unicode control pictures
// U+2400-U+241F and U+2421, and the five bytes Windows-1252 leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) as the squares U+25A1-U+25A5: names from
// other programs may hold them, and drawn as they are they break lines or
// vanish. Display only: the pictures
// have no Windows-1252 byte, so a name field can hold one only where the
// program put it, and WithoutControlPictures gives the stored bytes back.
TText WithControlPictures(TText text);
TText WithoutControlPictures(TText text);
bool HasControlPictures(const TText &text);

// What of outside text a single-line name field can store: the text up to
// its first line break, without the characters Windows-1252 cannot hold.
// `droppedAny` tells whether such a character was left out.
// At most `maxLength` characters are taken.
TText StorableLine(const TText &text, int maxLength, bool *droppedAny = nullptr);
