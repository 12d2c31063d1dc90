#pragma once
// Small shared routines for data read from outside and for the save requests: dates of
// imported workbooks and the text pairs of JSON requests.

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// Reads a date and time from outside: "yyyy-mm-dd" with an optional time "hh:mm[:ss[.zzz]]"
// (also with "/" or "." between the date's parts, or written "yyyy年m月d日"), a bare time of
// day (dated 1899-12-30), or a number of days counted from 1899-12-30 with "." as decimal
// separator, as spreadsheets store dates (45292.5 is 2024-01-01 12:00). A value before
// 1899-12-31 keeps only its time of day and is dated 1899-12-30; milliseconds are dropped.
std::optional<QDateTime> ReadDateTimeText(const QString &text);

// The date text of a value read from outside, by kind: "yyyy-mm-dd" for the kinds 0, 2 and 3,
// "yyyy-mm-dd hh:mm:ss" for every other kind. An empty text gives the empty text; a text that
// cannot be read gives today's date for kind 2 and the empty text for every other kind.
QString NormalizeDateText(const QString &text, int kind);

// Adds the pair name : value to the object, the value (a code page 936 text) as a JSON string,
// and returns the object so that calls can be chained. A name that is already present keeps
// its first value.
QJsonObject &AddJsonPair(QJsonObject &object, const QString &name, const QByteArray &value);
