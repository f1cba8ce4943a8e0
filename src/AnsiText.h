// Names are stored as Windows-1252 bytes, the code page of the Windows
// machines whose data files we must read and write byte for byte.
#pragma once

#include <QString>
#include <string>
#include <string_view>

QString FromAnsi(std::string_view bytes);
std::string ToAnsi(const QString &text);
// True when every character of `text` has a Windows-1252 byte.
bool IsAnsiText(const QString &text);
// True when the character `c` has a Windows-1252 byte.
bool IsAnsiChar(char32_t c);

// Control characters (0x00-0x1F and 0x7F) as the Unicode control pictures
// U+2400-U+241F and U+2421: names from other programs may hold them, and
// drawn as they are they break lines or vanish. Display only: the pictures
// have no Windows-1252 byte, so a name field can hold one only where the
// program put it, and WithoutControlPictures gives the stored bytes back.
QString WithControlPictures(const QString &text);
QString WithoutControlPictures(const QString &text);
bool HasControlPictures(const QString &text);
