#pragma once
// Exporting the print output of selected bills to files: one file per bill, or with the
// setting printfixed one file of the combined report. Each file is written first; only then,
// in one transaction, are its bills logged ("【导出打印图片】") and their printqty raised. A bill
// whose file was not written is listed as failed and neither logged nor counted. Runs on a
// worker; the caller raises the counts in its own list on the GUI thread afterwards.

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include "printing/ReportExporter.h"

// The dialog's file types, in the order of ReportFileKind.
inline const QStringList PrintExportTypeNames = {"JPG", "PDF", "PNG", "BMP",
                                                 "GIF", "TIF", "XLS", "XLSX"};

struct PrintExportBill {
    int rowNumber = 0; // the bill's row in the list, from 1
    qint64 billId = 0;
};

struct PrintExportRequest {
    int styleId = 0;
    ReportFileKind kind = ReportFileKind::Pdf;
    QString folder;
    int pageNo = 1;
    bool combined = false;
    QList<PrintExportBill> bills; // in list order; exported from the last to the first
};

struct PrintExportOutcome {
    QStringList files;          // written, in the order written
    QList<qint64> countedBills; // logged and counted
    QString failureText;        // "序号n：..." lines of the bills not exported
};

PrintExportOutcome RunPrintExport(const PrintExportRequest &request, const QDateTime &now);
