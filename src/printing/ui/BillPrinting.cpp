/*
 * Turns a bill, or a style alone, into a prepared report and brings it to one of two ends, the
 * modal preview or a silent print. The entry points share the report's ownership with the output
 * step only when preparation gave no failure text, so neither a window nor a printer starts on a
 * failed report.
 */
#include "printing/ui/BillPrinting.h"

#include <QPrinter>

#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportRenderer.h"
#include "printing/ui/ReportPreview.h"

namespace
{

QString PrinterOutputFile;

bool PrintSilently(const PreparedReport &report)
{
    QPrinter printer(QPrinter::HighResolution);
    if (!PrinterOutputFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(PrinterOutputFile);
    }
    return PrintPreparedReport(report, printer);
}

} // namespace

void SetPrinterOutputFile(const QString &pdfPath)
{
    PrinterOutputFile = pdfPath;
}

QString OutputPreparedReport(std::shared_ptr<const PreparedReport> report, BillPrintOutput output,
                             QWidget *parent)
{
    const bool preview = output == BillPrintOutput::Preview ||
                         (output == BillPrintOutput::OperatorChoice && OperatorPrintPreview);
    if (preview) {
        ReportPreview dialog(std::move(report), parent);
        ExecModal(&dialog);
        return {};
    }
    return PrintSilently(*report) ? QString() : PrintFailedText;
}

QString PrintBillWithStyle(qint64 billId, int styleId, BillPrintOutput output, MemTable *gridRows,
                           QWidget *parent)
{
    // Id 0 is what PreviewPrintStyle passes to prepare a style without a bill, so it must not get
    // through here.
    if (billId < 1)
        return BillMissingText;
    auto report = std::make_shared<PreparedReport>();
    const QString failure = PrepareBillWithStyle(styleId, billId, PrintLogKind::Print, *report);
    if (!failure.isEmpty())
        return failure;
    // Reached only after a successful preparation and done before the output, so the caller's list
    // already shows the new count while the preview is open.
    if (gridRows)
        RaisePrintCounts(*gridRows, {billId});
    return OutputPreparedReport(std::move(report), output, parent);
}

QString PreviewPrintStyle(int styleId, QWidget *parent)
{
    auto report = std::make_shared<PreparedReport>();
    const QString failure = PrepareBillWithStyle(styleId, 0, PrintLogKind::Print, *report);
    if (!failure.isEmpty())
        return failure;
    return OutputPreparedReport(std::move(report), BillPrintOutput::Preview, parent);
}
