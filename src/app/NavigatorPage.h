#pragma once
// The navigation page: today's and this month's claim figures, the amount texts, the page
// filled from its template and written to Navigator/index.html in the program folder.

#include <QString>

// The figures of normal bills (billstate 0) for today and for this calendar month.
struct NavigatorFigures {
    bool valid = false; // false when a figure query failed (it wrote its own "A_10000" entry)
    double todayAmount = 0;
    double monthAmount = 0;
    int todayCount = 0;
    int monthCount = 0;
};

// Runs the two figure queries on the calling thread (a worker's own connections). The
// database's date() (the program's clock) decides today and this month.
NavigatorFigures CountTodayAndMonthBills();

// An amount in the page's pattern from the settings point_amt and comma_amt (read at each
// call). part -1: the whole text, 0: the text before the first ".", 1: from the "." on
// (empty when there is none).
QString FormatNavigatorAmount(int part, double value);

// The page template, lines joined by CR LF.
QString NavigatorPageTemplate();

// Replaces the six figure placeholders of a page text; unknown figures show as "--".
QString FillNavigatorFigures(QString page, const NavigatorFigures &figures);

// Fills the template (version notice and figures). A failure answers an empty text and writes
// one "Welcome_10000" entry.
QString FillNavigatorPage(int versionResult, const NavigatorFigures &figures);

// AppFolder/Navigator/index.html.
QString NavigatorPagePath();

// Writes the page text (UTF-8 without byte-order mark, every line ended by CR LF, an empty text
// as one CR LF), replacing the file; creates the folder when missing. False when it failed.
bool WriteNavigatorPage(const QString &pageText);
