#pragma once
// One run of the Excel import over a sheet that was read before: items row by row, or claims
// group by group, with progress and one result line per item row or claim. Runs on the import
// thread; the reporter's calls are the only way out, and the caller decides on which thread
// they run.
#include <QString>
#include <QStringList>
#include <functional>

#include "import/ImportMapping.h"
#include "import/ItemImport.h"
#include "import/WorkbookReader.h"

struct ImportReporter {
    std::function<void(int rowCount)> started;
    std::function<void()> stepped; // after every sheet row
    std::function<void(bool failed, int number, const QString &text)> result;
    std::function<void()> finished;
};

struct ImportRunOutcome {
    int succeeded = 0;
    QStringList failureLines;
    QString unexpectedError; // set when an error ended the run early
};

// "导入成功！行(n)" or "导入失败！行(n)" + text.
QString ImportResultLine(bool failed, int number, const QString &text);

// Never throws: an unexpected error ends the run with a failure line for the row or claim being
// read and is handed back. Every failure line is written to the error log under "C_10000".
ImportRunOutcome RunImport(ImportKind kind, const FieldMapping &mapping, const SheetTable &sheet,
                           const ImportContext &context, const ImportReporter &reporter);
