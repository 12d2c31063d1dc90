/*
 * Renders bills into a page sink and records them as printed only once the sink has completed.
 * PrepareBills is the shared path: it loads the style, reads and renders each bill inside one
 * savepoint, completes the sink, then logs and counts. An empty failure text means success
 * throughout, and each stage is skipped once the text is set. The connection, style and renderer
 * belong to the call.
 */
#include "printing/BillPrintJob.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Connections.h"
#include "data/OperationLog.h"
#include "printing/PrintStyles.h"
#include "printing/ReportDocument.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportTitles.h"

#include <QFileInfo>

namespace
{

const QString PrintErrorTag = QStringLiteral("print_10000");
const QString PrintReadSavepoint = QStringLiteral("print_read");

struct LoadedStyle {
    QString styleName;
    ReportDocument report;
};

// Kept for each rendered bill until the logging, because the header table is refilled by the next
// bill.
struct PreparedBill {
    qint64 billId = 0;
    QString billCode;
};

// Reads the style row and loads its file, titled for printing. Answers StyleMissingText when
// either is missing, or the loader's message for a file of another kind.
QString LoadStyle(DbConnection &conn, int styleId, LoadedStyle &style)
{
    MemTable row;
    conn.selectInto(
        row,
        QStringLiteral("select printcfgid,PrintFile,MydefineName,stylename from "
                       "pr_printcfg where printcfgid=? order by defaultstyle,curno asc"),
        {styleId});
    if (row.isEmpty())
        return StyleMissingText;
    const QString printFile = row.text(0, QStringLiteral("PrintFile"));
    if (printFile.isEmpty())
        return StyleMissingText;
    const QString path = StyleFilePath(printFile);
    if (path.isEmpty())
        return InvalidFileNameText(printFile);
    if (!QFileInfo(path).isFile())
        return StyleMissingText;
    const QString failure = style.report.load(path);
    if (!failure.isEmpty())
        return failure;
    // The report is titled only after its file has loaded, since the titles are applied to the
    // loaded document.
    style.styleName = row.text(0, QStringLiteral("stylename"));
    const QString company = CompanyNameCopy();
    const QString header = row.text(0, QStringLiteral("MydefineName"));
    ApplyMainTitle(style.report, company, header);
    ApplyReportTitles(style.report, company, header);
    return {};
}

// Reads bills' headers and lines under their print names; the statements are made once for a
// job and kept prepared by the connection.
class BillReader
{
  public:
    // False when the bill has no header row.
    bool read(DbConnection &conn, qint64 billId, MemTable &header, MemTable &lines) const
    {
        conn.selectInto(header, headerSql_, {billId});
        // The lines are read even when the header is missing, so neither table still holds the
        // bill before; the preview renders both in that state.
        conn.selectInto(lines, linesSql_, {billId});
        return !header.isEmpty();
    }

  private:
    // Put together when the reader is constructed, so a later change to the global lists does not
    // reach an existing reader.
    const QString headerSql_ = QStringLiteral("select ") + BillHeaderPrintFields +
                               QStringLiteral(" from ss_sale where saleid=? order by saleid asc");
    const QString linesSql_ =
        QStringLiteral("select ") + BillLinePrintFields +
        QStringLiteral(" from ss_saledetail where saleid=? order by saledetailid asc");
};

// Works per occurrence: a bill listed twice gets two log entries and its printqty goes up by 2.
void LogAndCount(DbConnection &conn, const QString &styleName, PrintLogKind kind,
                 const QList<PreparedBill> &bills)
{
    const QString text = (kind == PrintLogKind::Export ? QStringLiteral("【导出打印图片】单据【")
                                                       : QStringLiteral("【打印】单据【")) +
                         styleName + QStringLiteral("】");
    Transaction transaction(conn);
    for (const PreparedBill &bill : bills) {
        WriteOperationLog(conn, text, bill.billCode, bill.billId, 0);
        conn.run(QStringLiteral("update ss_sale set printqty=printqty+1 where saleid=?"),
                 {bill.billId});
    }
    // Reached only after the last bill, so an exception midway skips the commit for all of them.
    transaction.commit();
}

// The common path of both routines; a bill id below 1 stands for the style preview.
QString PrepareBills(int styleId, const QList<qint64> &billIds, PrintLogKind kind, PageSink &sink)
{
    QString failure;
    try {
        DbConnection conn(DataConnectionDefName);
        LoadedStyle style;
        failure = LoadStyle(conn, styleId, style);
        // Constructed even when the style failed to load; the loop then stops before its first
        // bill and the renderer is never used.
        ReportRenderer renderer(style.report);
        const BillReader reader;
        QList<PreparedBill> prepared;
        MemTable header, lines;
        {
            // One read transaction for all the bills: they are read as they stood at one
            // moment, without a lock taken and let go for each select. It ends on every path.
            Savepoint read(conn, PrintReadSavepoint);
            for (qint64 billId : billIds) {
                if (!failure.isEmpty())
                    break;
                const bool preview = billId < 1;
                // The preview reads saleid 0 and goes on without a header row, while a real bill
                // without one ends the job.
                if (!reader.read(conn, preview ? 0 : billId, header, lines) && !preview) {
                    failure = BillMissingText;
                    break;
                }
                renderer.prepare({&header, &lines}, sink);
                if (!preview)
                    prepared.push_back({billId, header.text(0, QStringLiteral("单据编号"))});
            }
            // The reads end before the sink completes, so finishing the output does not hold the
            // read transaction open.
            read.release();
        }
        if (failure.isEmpty())
            failure = sink.complete();
        // A preview leaves the list empty, so no transaction is opened for it.
        if (failure.isEmpty() && !prepared.isEmpty())
            LogAndCount(conn, style.styleName, kind, prepared);
    } catch (const PageSinkFailure &e) {
        // The sink's own text reaches the caller here; any other exception is logged and replaced
        // by the general text.
        failure = e.message(); // logged by the sink
    } catch (const std::exception &e) {
        ErrorLogWriter(PrintErrorTag, ExceptionLogText(e), 0, 0);
        failure = PrintFailedText;
    }
    // This can follow a successful complete(), when the logging throws afterwards, so a sink must
    // accept abandon() in that state too.
    if (!failure.isEmpty())
        sink.abandon();
    return failure;
}

} // namespace

QString PrepareBillWithStyle(int styleId, qint64 billId, PrintLogKind kind, PageSink &sink)
{
    return PrepareBills(styleId, {billId < 1 ? 0 : billId}, kind, sink);
}

QString PrepareBillsReport(int styleId, const QList<qint64> &billIds, PrintLogKind kind,
                           PageSink &sink)
{
    // Ids below 1 are dropped, as PrepareBills would render each as a preview page. If none
    // remain, no bill is rendered but the sink is still completed.
    QList<qint64> bills;
    for (qint64 id : billIds)
        if (id >= 1)
            bills << id;
    return PrepareBills(styleId, bills, kind, sink);
}

void RaisePrintCounts(MemTable &rows, const QList<qint64> &billIds)
{
    if (!rows.hasField(QStringLiteral("printqty")))
        return;
    // Each pass reads the current value again, so a bill listed twice goes from 3 to 5. Bills not
    // in the table are skipped.
    for (qint64 billId : billIds) {
        const int row = rows.locate(QStringLiteral("saleid"), billId);
        if (row >= 0)
            rows.setValue(row, QStringLiteral("printqty"),
                          rows.intValue(row, QStringLiteral("printqty")) + 1);
    }
}

bool ReadBillPrintData(qint64 billId, MemTable &header, MemTable &lines)
{
    DbConnection conn(DataConnectionDefName);
    return BillReader().read(conn, billId, header, lines);
}

QStringList PrintFieldNames(const QString &fieldList)
{
    QStringList names;
    for (const QString &item : fieldList.split(QLatin1Char(','))) {
        // The last " as " counts, so "cast(a as int) as b" gives b. In "billcode as 单据编号" it is
        // found at 8 and the name starts at 12. An item without it is taken whole.
        const int as = item.lastIndexOf(QLatin1String(" as "), -1, Qt::CaseInsensitive);
        const QString name = (as >= 0 ? item.mid(as + 4) : item).trimmed();
        if (!name.isEmpty())
            names << name;
    }
    return names;
}
