#pragma once
// Printing a bill from a window: the bill is prepared with its style, logged and counted, and
// then shown in the print preview or sent to the default printer without a dialog. Runs on the
// GUI thread. Every routine answers an empty text on success or the failure text, which the
// caller shows in a box captioned "提示" ("样式文件不存在或丢失！", "单据不存在或已被删除！",
// "打印失败！").

#include <QString>

#include <memory>

class MemTable;
class PreparedReport;
class QWidget;

enum class BillPrintOutput {
    OperatorChoice, // the preview when the operator's print-preview flag is set, else the printer
    Preview,
    Printer,
};

// One saved bill with a style (printcfgid). gridRows, when given, is the caller's list whose
// row of the bill shows printqty one higher once the count is committed.
QString PrintBillWithStyle(qint64 billId, int styleId, BillPrintOutput output, MemTable *gridRows,
                           QWidget *parent);

// The style without a bill, in the preview; nothing is logged.
QString PreviewPrintStyle(int styleId, QWidget *parent);

// Pages prepared elsewhere (the combined report of selected bills, prepared on a worker with
// PrepareBillsReport) shown or printed.
QString OutputPreparedReport(std::shared_ptr<const PreparedReport> report, BillPrintOutput output,
                             QWidget *parent);

// Tests: silent printing goes into this PDF file instead of the default printer (empty: the
// printer again).
void SetPrinterOutputFile(const QString &pdfPath);
