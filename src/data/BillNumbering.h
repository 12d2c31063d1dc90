#pragma once
// Codes from the numbering rules of xt_billconfig (rule 1 items, 3 employees, 4 expense claims).

#include <QString>

class DbConnection;

// The next code of a numbering rule, read on the caller's connection (inside its transaction,
// when it has one, so it sees the rows written there): the department mark of the operator
// when the rule asks for it, the rule's mark, separator and date layout, then a serial one above
// the greatest numeric serial of the stored codes, written with at least the rule's digit count
// (a serial that outgrows it is written in full: 100 after 99). Stored codes whose serial part
// ends in no digits are passed over. Counted over the whole table, a code's serial is its last
// digit-count characters; the characters before them count only once the serial filled that
// width (10000 after 9999), never the longer date of an older layout. A serial that cannot be
// continued (its successor would have more than 18 digits, which no numbering reads back) is
// passed over, and so is one whose successor is stored: the code answered is never a stored
// one. The codes are read through the serial indexes of the table (CodeSerials.h), so a number
// costs the same however many codes are stored. Writes and reserves nothing.
// Answers an empty text when the code cannot be made (no rule row, no digit count, a database
// error); the caller's `current` code is never handed back, so empty always means failure.
QString BillNumberGenerator(DbConnection &conn, int ruleId, const QString &current);

// The value of the decimal digits at the end of the last `count` characters of the text; 0 when
// the text is shorter than the count. Throws AppException when those characters end in no digit
// or their value exceeds 2147483647.
int TrailingNumberOf(int count, const QString &text);

// The template with its end overwritten by the number's decimal digits; the number alone when it
// is at least as long as the template.
QString ReplaceTrailingNumber(const QString &templateText, qint64 number);
