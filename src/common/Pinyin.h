#pragma once
// Mnemonic codes: the first letter of the pinyin of each Chinese character of a name.

#include <QString>

// The initial of each GB2312 Chinese character of the text; every other character is kept as
// it is (letters keep their case, full-width symbols stay full-width). A few rare characters
// give "[". Characters outside code page 936 become "?".
QString PinyinInitials(const QString &text);
