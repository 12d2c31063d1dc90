#pragma once
// A copy of a live data file and the check of a data file before it replaces the live one.

#include <QByteArray>
#include <QString>

// Copies a database file through SQLite's online backup, so that a file in use by other
// connections is copied as one consistent state. An existing target is replaced. The copy is a
// work copy: it has no journal and is not flushed to the disk (the archive made of it is).
// Answers an empty text, or the reason of the failure.
QString CopyDatabaseFile(const QString &source, const QString &target);

// Why a file that begins with these bytes is no data file ("不是有效的数据文件！"), or "" when
// they begin as a SQLite database does.
QString DataFileHeadRefusal(const QByteArray &head);

// Checks that a file is a whole data file of this program: the SQLite header, a passing
// integrity check and the program's tables. Answers an empty text or the reason.
QString CheckDataFile(const QString &path);
