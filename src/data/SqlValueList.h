#pragma once
// Reading the value list of an insert (as the change lists write it) back into values, so that
// the insert can be prepared once and run with its values bound.

#include <QVariantList>

#include <optional>

// The values of a comma-separated list of SQL literals: texts between apostrophes (doubled
// apostrophes inside), whole and decimal numbers with an optional sign and exponent, and NULL.
// Nothing when the list holds anything else (an expression, a name, a number too large for 64
// bits): the caller then runs the list as text.
std::optional<QVariantList> ParseSqlValueList(const QString &text);
