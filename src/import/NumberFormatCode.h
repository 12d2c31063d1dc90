#pragma once
// Reading the code of a number format into the sections NumberFormats holds: its pieces as
// Excel and LibreOffice read them (quoted and escaped texts, brackets of elapsed units,
// conditions, colours and locales, runs of date and time letters, digit places, @), each
// section's kind, condition and what it writes.
#include <QStringView>

#include "import/NumberFormats.h"

// The numeric sections of a format code (NumberFormats::Sections).
NumberFormats::Sections SectionsOf(QStringView code);
