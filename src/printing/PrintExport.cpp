/*
 * Exports the selected bills through a file writer that serves as the page sink, and collects the
 * files, the counted ids and the failure lines. Separately exported bills fail one by one and the
 * rest go on; in a combined export one failure drops the whole file. Both modes walk the list from
 * its end.
 */
#include "printing/PrintExport.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/PrivateFiles.h"
#include "data/Connections.h"
#include "printing/BillPrintJob.h"

#include <QDate>
#include <QDir>

namespace
{

// "单据编号_报销日期_报销人" of a bill, read before it is prepared.
QString billBaseName(qint64 billId)
{
    DbConnection conn(DataConnectionDefName);
    MemTable row;
    conn.selectInto(row,
                    QStringLiteral("select billcode,billdate,ywy_name from ss_sale "
                                   "where saleid=?"),
                    {billId});
    // An empty name can only mean a missing bill, since a found one has at least the two
    // underscores.
    if (row.isEmpty())
        return {};
    const QVariant date = row.value(0, QStringLiteral("billdate"));
    // A value that is no valid date falls back to the first ten characters of its text.
    QString dateText = date.toDate().isValid()
                           ? date.toDate().toString(QStringLiteral("yyyy-MM-dd"))
                           : date.toString().left(10);
    return SafeFileNamePart(row.text(0, QStringLiteral("billcode"))) + "_" +
           SafeFileNamePart(dateText) + "_" +
           SafeFileNamePart(row.text(0, QStringLiteral("ywy_name")));
}

QString filePath(const PrintExportRequest &r, int rowNumber, const QString &baseName)
{
    // Page 2, row 5 gives a name starting "2_5_", so equal base names in different rows stay
    // apart.
    return QDir(r.folder).filePath(QString::number(r.pageNo) + "_" + QString::number(rowNumber) +
                                   "_" + baseName + "." + ReportFileExtension(r.kind));
}

QString failureLine(int rowNumber, const QString &text)
{
    return "序号" + QString::number(rowNumber) + "：" + text + "\r\n";
}

} // namespace

PrintExportOutcome RunPrintExport(const PrintExportRequest &request, const QDateTime &now)
{
    PrintExportOutcome outcome;
    // A folder that cannot be had fails each file's write with the reason.
    MakeOwnFolder(request.folder);
    if (request.combined) {
        QList<qint64> ids;
        for (int i = request.bills.size() - 1; i >= 0; --i)
            ids << request.bills[i].billId;
        if (ids.isEmpty())
            return outcome;
        // The combined file uses row number 1 and the time: page 2 at 14:07:09 on 2024-03-05 gives
        // "2_1_20240305140709".
        ReportFileWriter writer(
            request.kind, filePath(request, 1, now.toString(QStringLiteral("yyyyMMddHHmmss"))));
        const QString failure =
            PrepareBillsReport(request.styleId, ids, PrintLogKind::Export, writer);
        if (failure.isEmpty()) {
            outcome.files = writer.files();
            outcome.countedBills = ids;
        } else {
            // Reported under number 1 whichever bill failed, matching the number in the file name.
            outcome.failureText = failureLine(1, failure);
        }
        return outcome;
    }
    for (int i = request.bills.size() - 1; i >= 0; --i) {
        const PrintExportBill &bill = request.bills[i];
        QString failure;
        // Inside the loop, so an exception, for example from the name query, costs only this bill.
        try {
            const QString base = billBaseName(bill.billId);
            if (base.isEmpty()) {
                failure = BillMissingText;
            } else {
                ReportFileWriter writer(request.kind, filePath(request, bill.rowNumber, base));
                failure = PrepareBillWithStyle(request.styleId, bill.billId, PrintLogKind::Export,
                                               writer);
                // Files and ids are added together and only on success, so the caller raises
                // counts just for bills counted in the database.
                if (failure.isEmpty()) {
                    outcome.files << writer.files();
                    outcome.countedBills << bill.billId;
                }
            }
        } catch (const std::exception &e) {
            ErrorLogWriter(QStringLiteral("print_10000"), ExceptionLogText(e), 0, 0);
            failure = PrintFailedText;
        }
        if (!failure.isEmpty())
            outcome.failureText += failureLine(bill.rowNumber, failure);
    }
    return outcome;
}
