#pragma once
// The check of a written xlsx file. libxlsxwriter assembles each part of the package in a
// temporary file of its own and does not check those writes: a disk that fills up while it
// works leaves a part cut short inside a package that it reports as written. Every XML part is
// therefore read back to its end (one part at a time, in small blocks) before the file counts as
// written.

#include <QString>

#include <cstdio>

struct lxw_workbook;

// Closes a workbook that libxlsxwriter writes into path and checks the file; rows is the row file
// of a worksheet written in constant-memory mode, or null. The files the library assembles the
// parts in are closed whatever the outcome (the row file is its maker's: XlsxTemporaryFiles).
// Answers "" when the file is whole, or the reason: a write that failed for want of room reads
// "磁盘空间不足" (FileErrorText), as it does for every other file the program writes, whichever
// of the library's files it hit.
QString CloseXlsxWorkbook(lxw_workbook *workbook, std::FILE *rows, const QString &path);
