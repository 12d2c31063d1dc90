#pragma once
// The title lines of a loaded print style: the text objects "Title" and "Title1" to "Title4"
// carry the company name, and a style without any of them gets an automatic title on every page.
// Only the report in memory changes, never the style file.

#include <QString>

class ReportDocument;

// The object "Title" (a text object) shows the company name followed by the style's custom
// header, and is made visible. Nothing happens when the style has no such text object.
void ApplyMainTitle(ReportDocument &report, const QString &companyName, const QString &header);

// "Title1" to "Title4": an empty text becomes the company name followed by the custom header,
// any other text gets the company name in front; each is made visible. A style that has no
// object named Title, Title1 to Title4 or Memo9999, and not exactly one master-data band that is
// visible and at least 1 mm high, gets a bold 16-point title centred on every page: in the
// first visible report title, page header, master data or page footer band of non-zero height,
// or on the page itself. Call it once per loaded style.
void ApplyReportTitles(ReportDocument &report, const QString &companyName, const QString &header);
