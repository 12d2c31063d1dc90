#pragma once
// The two formats behind WorkbookReader.h.
#include "import/WorkbookReader.h"

QStringList XlsxSheetNames(const QString &path);
SheetTable ReadXlsxSheet(const QString &path, const QString &sheetName);
QStringList XlsSheetNames(const QString &path);
SheetTable ReadXlsSheet(const QString &path, const QString &sheetName);
// Fills the column names from the first grid row and the data rows from the rest; trailing
// wholly empty rows are dropped.
SheetTable TableFromGrid(QVector<QStringList> grid);
