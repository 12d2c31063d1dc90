// The workbook readers where they met Excel and LibreOffice last: number formats whose sections
// are chosen by conditions ("[=0]?;[<4.17][hh]:mm:ss;[hh]:mm"), read by both readers.
#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Conditions in number formats.

TEST(ReadersLastFaultsFormatConditions, ConditionsChooseTheSectionWhoseKindReadsTheValue)
{
    const char *workingHours = "[=0]?;[<4.17][hh]:mm:ss;[hh]:mm";
    ExpectCodeCases({
        // Working hours: the number of a zero, elapsed times below and from 4.17 days.
        {workingHours, 0.0208333, "00:30:00", nullptr},
        {workingHours, 2, "48:00:00", nullptr},
        {workingHours, 5, "120:00", nullptr},
        {workingHours, 0, "0", nullptr}, // the number section reads the number
        {"[<1]h:mm;[h]:mm", 1.5, "36:00", nullptr},
        {"[<1]h:mm;[h]:mm", 0.5, "12:00", nullptr},
        // Conditions in order, then the third section for everything else.
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 2.5, "60h", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 1.25, "6:00", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 0.5, "720m", nullptr},
        // A date, a time of day and a number, each section by its kind.
        {"[>=1]yyyy-mm-dd;h:mm", 45292, "2024-01-01", "2028-01-02"},
        {"[>=1]yyyy-mm-dd;h:mm", 0.25, "06:00:00", nullptr},
        {"[<1]0.00;yyyy-mm-dd", 0.5, "0.5", nullptr},
        {"[<1]0.00;yyyy-mm-dd", 45292, "2024-01-01", "2028-01-02"},
        // A section the code leaves out reads as General.
        {"[<1]h:mm", 2, "2", nullptr},
        {"[<1]yyyy-mm-dd;[<2]h:mm", 2.5, "2.5", nullptr},
    });
}

// Negative values as LibreOffice shows them: a time in the first section keeps its minus unless
// that section stands for the negative numbers ("[<0]"); a later section writes its own sign,
// if any, whether the sign or a condition chose it.
TEST(ReadersLastFaultsFormatConditions, NegativeValuesKeepTheirMinusOnlyInTheFirstSection)
{
    ExpectCodeCases({
        {"[<1]h:mm;[h]:mm", -1.5, "-12:00", nullptr},
        {"[=0]?;[<4.17][hh]:mm:ss;[hh]:mm", -1, "24:00:00", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", -0.5, "720m", nullptr},
        {"[<0]\"-\"[h]:mm;[h]:mm", -1.5, "-36:00", nullptr},
        {"[<0]\"欠\"[h]:mm;[h]:mm", -1.5, "欠36:00", nullptr},
        {"[h]:mm;[h]:mm", -1.5, "36:00", nullptr},
        // A number keeps its sign whichever section reads it.
        {"[<0]0.00;[h]:mm", -2.5, "-2.5", nullptr},
    });
}

} // namespace
