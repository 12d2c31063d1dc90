#pragma once
// The integer reading that stored settings and the database version use: leading blanks, an
// optional sign, then decimal digits, or hexadecimal digits behind "$", "x" or "0x". Anything
// else (an empty text, trailing blanks, other characters, a value out of 32-bit range) fails.

#include <QString>

bool TextToInt(const QString &text, int &value);
