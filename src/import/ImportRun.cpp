/*
 * Drives an import over the sheet's rows and gathers its outcome. Items are imported and reported
 * here row by row, while ClaimImporter gets each row through importRow and then one finishSheet;
 * it is given the same lambda, which updates the outcome before it calls the reporter. An
 * exception stops the loop and becomes a last failure line before the failures are logged.
 */
#include "import/ImportRun.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "import/ClaimImport.h"

QString ImportResultLine(bool failed, int number, const QString &text)
{
    // Written piece by piece: a line for every row of a sheet.
    QString line = failed ? QStringLiteral("导入失败！行(") : QStringLiteral("导入成功！行(");
    line += QString::number(number) + u')';
    if (failed)
        line += text;
    return line;
}

namespace
{

QString MessageOf(const std::exception &e)
{
    if (const auto *app = dynamic_cast<const AppException *>(&e))
        return app->message();
    return QString::fromLocal8Bit(e.what());
}

void Call(const std::function<void()> &f)
{
    if (f)
        f();
}

} // namespace

ImportRunOutcome RunImport(ImportKind kind, const FieldMapping &mapping, const SheetTable &sheet,
                           const ImportContext &context, const ImportReporter &reporter)
{
    ImportRunOutcome outcome;
    auto report = [&](bool failed, int number, const QString &text) {
        if (failed)
            outcome.failureLines << ImportResultLine(true, number, text);
        else
            ++outcome.succeeded;
        if (reporter.result)
            reporter.result(failed, number, text);
    };
    ClaimImporter claims(mapping, sheet, context, report);
    // Declared outside the try so that the handling below still knows the row that failed.
    int row = 0;
    try {
        if (reporter.started)
            reporter.started(sheet.rowCount());
        for (; row < sheet.rowCount(); ++row) {
            if (kind == ImportKind::Items) {
                // A text answered here fails this row alone and the loop goes on; an exception, as
                // for a mapped column absent from the sheet, ends the run.
                const QString answer = ImportItemSheetRow(mapping, sheet, row, context);
                report(!answer.isEmpty(), row + 2, answer);
            } else {
                claims.importRow(row);
            }
            Call(reporter.stepped);
        }
        if (kind == ImportKind::Claims)
            claims.finishSheet();
    } catch (const std::exception &e) {
        outcome.unexpectedError = MessageOf(e);
    } catch (...) {
        outcome.unexpectedError = QStringLiteral("未知错误");
    }
    // An item error at row 4 is reported as 6, like any result of that row; a claim number below 1
    // is raised to 1.
    if (!outcome.unexpectedError.isEmpty()) {
        // The row or claim being read gets the reason; nothing after it is read.
        const int number =
            kind == ImportKind::Items ? row + 2 : std::max(1, claims.currentOrdinal());
        try {
            report(true, number, QStringLiteral("导入中断：") + outcome.unexpectedError);
        } catch (...) {
            outcome.failureLines << ImportResultLine(true, number, outcome.unexpectedError);
        }
    }
    for (const QString &line : outcome.failureLines)
        ErrorLogWriter(QStringLiteral("C_10000"), line, -1, -1);
    // The outcome is complete by now, so an error from this callback is dropped and the caller
    // still gets the result.
    try {
        Call(reporter.finished);
    } catch (...) {
    }
    return outcome;
}
