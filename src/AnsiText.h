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
