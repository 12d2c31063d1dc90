#pragma once
// The texts the sections of a number format write of a number: a date or a time of day as the
// import writes them, an elapsed time as its section writes it (hours, minutes, seconds, their
// fractions, AM/PM), a section of text alone as its text, else the number.
#include <QString>

#include "import/NumberFormats.h"

// The text of a number shown as a number, a date or a time of day (NumberFormats::General, Date,
// TimeOfDay); the date system (1904 or 1900) counts for dates only.
QString PlainText(double value, NumberFormats::Show show, bool date1904);

// The text of a value in the section chosen for it, the first of its format or another. A
// section that stands for negative numbers by the sign (`dropsSign`) shows a negative value
// without its minus; a number reads as itself, its sign kept. Throws AppException for a text
// longer than a cell holds (WorkbookLimits::MaxCellChars), which its writing stops at.
QString SectionText(double value, const NumberFormats::Section &section, bool dropsSign,
                    bool firstSection, bool date1904);
