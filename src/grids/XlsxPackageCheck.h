#pragma once
// The check of a written xlsx file. libxlsxwriter assembles each part of the package in a
// temporary file of its own and does not check those writes: a disk that fills up while it
// works leaves a part cut short inside a package that it reports as written. Every XML part is
// therefore read back to its end (one part at a time, in small blocks) before the file counts as
// written.

#include <QString>

// Answers "" when every XML part of the package ends with the end of its root element, or the
// reason why the file is not whole.
QString CheckXlsxPackage(const QString &path);
