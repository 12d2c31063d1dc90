#pragma once
// The functions that print styles call from their scripts and text objects: AmtToCN (an amount
// in Chinese capital numerals), NumToCN (one digit in capital numerals), AmtToNum (one digit of
// an amount by place) and DefineDataSort (the order of the bill's print data). Stored print
// styles depend on their names, declarations and results.

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <array>

class MemTable;

// A function as the report engine registers it: the declaration shown to scripts, and the
// category and description under which the designer lists it.
struct ReportFunctionDeclaration {
    const char *declaration;
    const char *category;
    const char *description;
};
// The four functions in the order of registration.
extern const std::array<ReportFunctionDeclaration, 4> ReportFunctionDeclarations;

// The amount in Chinese capital numerals, as AmountInChineseCapitals.
QString AmtToCN(double amount);
// The capital numeral of one digit character: "0".."9" give "零".."玖", "-" gives "负", and
// every other text (empty, several characters, a blank) gives "零".
QString NumToCN(const QString &digit);
// The character of the amount text at a place: 0 hundredths, 1 tenths, 2 ones ... 8 millions;
// place 9 gives everything from the ten millions upward (with the "-" of a negative amount).
// Empty where the amount does not reach the place and for any other place.
QString AmtToNum(int place, double amount);

// The two print tables of a bill: header rows and their lines.
struct ReportPrintTables {
    MemTable *headerRows = nullptr;
    MemTable *lineRows = nullptr;
};
// Sets the order of the header rows (flag 0) or of the lines (flag 1) to the field names
// "a;b" (print names; an empty text removes the order). Any other flag changes nothing.
void DefineDataSort(int flag, const QString &sortFields, const ReportPrintTables &tables);

// Evaluates a script's call of one of the four functions; the name is matched without regard
// to case and the arguments come in declaration order. An unknown name, and DefineDataSort,
// give an invalid (unassigned) value. An argument that cannot be converted to the declared
// type, or a missing one, throws AppException with a message for the report's error; a null
// argument counts as 0 or as the empty text.
QVariant CallReportFunction(const QString &name, const QVariantList &params,
                            const ReportPrintTables &tables);
