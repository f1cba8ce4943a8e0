// The Windows-1252 text rules for Qt's strings.
#pragma once

#include "Cp1252.h"

#include <QString>

// Copies UTF-16 units unchanged between QString and TText, so that the functions below can hand
// Qt's strings to the Windows-1252 rules of Cp1252.h.
inline QString ToQString(const TText &text) { return QString::fromStdU16String(text); }
inline TText ToText(const QString &text) { return text.toStdU16String(); }

inline QString FromAnsiQ(std::string_view bytes) { return ToQString(FromAnsi(bytes)); }
// ToText here also picks the TText overload; passing the QString itself on would make this
// function call itself without end.
inline std::string ToAnsi(const QString &text) { return ToAnsi(ToText(text)); }
inline bool IsAnsiText(const QString &text) { return IsAnsiText(ToText(text)); }
inline QString WithControlPictures(const QString &text) { return ToQString(WithControlPictures(ToText(text))); }
inline QString WithoutControlPictures(const QString &text) { return ToQString(WithoutControlPictures(ToText(text))); }
inline bool HasControlPictures(const QString &text) { return HasControlPictures(ToText(text)); }
