// The window's text: UTF-16, as both front ends' widgets hold it.
#pragma once

#include <cstdint>
#include <string>

using TText = std::u16string;

// `n` in decimal.
TText Number(int64_t n);

// Reads a whole decimal number that fits an int32_t: optional white space
// around it, an optional sign, at least one digit. False for anything else,
// with `n` left alone.
bool ParseNumber(const TText &text, int32_t &n);

// The text an error box shows: a full stop is added when the message's last
// character sorts after '.', so "...gefunden" gets one and "(EOF)" does not.
TText WithFullStop(const TText &message);

// The spin field's reading of its text: an optional sign, then digits
// only, within an int. False for anything else, with `value` left alone.
bool ParseInteger(const TText &text, int &value);

// UTF-8 (the program's own messages) to TText and back.
TText FromUtf8(const std::string &utf8);
std::string ToUtf8(const TText &text);
