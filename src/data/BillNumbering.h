#pragma once
// Codes from the numbering rules of xt_billconfig (rule 1 items, 3 employees, 4 expense claims).

#include <QString>

class DbConnection;

// The next code of a numbering rule, read on the caller's connection (inside its transaction,
// when it has one): the rule's prefix (mark, separator, date layout) followed by a serial one
// above the greatest stored serial, with at least the rule's digit count. Writes nothing;
// answers `current` unchanged when the code cannot be made.
QString BillNumberGenerator(DbConnection &conn, int ruleId, const QString &current);
