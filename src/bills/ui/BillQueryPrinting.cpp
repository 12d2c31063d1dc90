// The bill query's printing: 打印 drops down the print styles, and a style prints the ticked
// bills (one job per bill, or with PrintAsOneReport one combined report prepared on a worker);
// 导出打印图片 writes their print output to files. The ticked keys are read and the print
// counts raised in the list on the GUI thread; the workers see keys only.
#include "bills/ui/BillQueryWindow.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataAccess.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportRenderer.h"
#include "printing/ui/BillPrinting.h"
#include "printing/ui/PrintExportDialog.h"

#include <QMenu>
#include <QPushButton>

namespace
{

bool mayPrint(QWidget *window)
{
    if (HasRight(QStringLiteral("0100907")))
        return true;
    ShowHint(window, RightRefusalText(QStringLiteral("员工目录->员工资料->单据查询"),
                                      QStringLiteral("打印")));
    return false;
}

// The ticked bills' keys from the last ticked row to the first.
QList<qint64> lastFirst(const QVector<TickedBill> &bills)
{
    QList<qint64> ids;
    for (auto it = bills.rbegin(); it != bills.rend(); ++it)
        ids << it->saleId;
    return ids;
}

void raiseCounts(GridModel *model, const QList<qint64> &billIds)
{
    if (!model->table().hasField(QStringLiteral("printqty")))
        return;
    for (qint64 id : billIds) {
        const int row = model->table().locate(QStringLiteral("saleid"), int(id));
        if (row >= 0)
            model->setCellValue(row, QStringLiteral("printqty"),
                                model->table().intValue(row, QStringLiteral("printqty")) + 1);
    }
}

} // namespace

void BillQueryWindow::ShowPrintMenu()
{
    if (!mayPrint(this))
        return;
    if (!printMenu)
        printMenu = new QMenu(this);
    printMenu->clear();
    MemTable styles;
    // The default styles first (true is stored as -1), as in every list of styles.
    const ReadFailure failure = OpenQueryIntoTable(
        styles, QStringLiteral("pr_printcfg"), QStringLiteral("printcfgid,stylename"),
        QStringLiteral("defaultstyle,flag,curno asc"), QStringLiteral("printcfgid"), QString());
    if (failure.failed()) {
        ShowReadFailure(this, failure); // never a menu of no style
        return;
    }
    for (int r = 0; r < styles.rowCount(); ++r) {
        const int id = styles.intValue(r, QStringLiteral("printcfgid"));
        QAction *item = printMenu->addAction(styles.text(r, QStringLiteral("stylename")));
        item->setObjectName(QStringLiteral("DefaultName_") + QString::number(id));
        connect(item, &QAction::triggered, this, [this, id] { PrintTickedBills(id); });
    }
    printMenu->popup(printButton->mapToGlobal(QPoint(0, printButton->height())));
}

void BillQueryWindow::PrintTickedBills(int styleId)
{
    const QList<qint64> ids = lastFirst(tickedBills());
    if (PrintAsOneReport) {
        setBusy(true, QStringLiteral("正在加载打印报表，请稍候......"), 1);
        QPointer<BillQueryWindow> self(this);
        StartBackgroundThread([self, ids, styleId] {
            auto report = std::make_shared<PreparedReport>();
            const QString failure =
                ids.isEmpty() ? QString()
                              : PrepareBillsReport(styleId, ids, PrintLogKind::Print, *report);
            WindowStep3<QList<qint64>, std::shared_ptr<const PreparedReport>, QString>(
                self, &BillQueryWindow::FinishCombinedPrint, ids, report, failure)
                .Synchronize();
        });
        return;
    }
    for (qint64 id : ids) {
        const QString failure =
            PrintBillWithStyle(id, styleId, BillPrintOutput::OperatorChoice, nullptr, this);
        if (!failure.isEmpty()) {
            ShowHint(this, failure);
            continue;
        }
        raiseCounts(billGrid->model(), {id});
    }
}

void BillQueryWindow::FinishCombinedPrint(QList<qint64> billIds,
                                          std::shared_ptr<const PreparedReport> report,
                                          QString failure)
{
    setBusy(false, QString(), 1);
    if (!failure.isEmpty()) {
        ShowHint(this, failure);
        return;
    }
    raiseCounts(billGrid->model(), billIds);
    if (!billIds.isEmpty())
        OutputPreparedReport(std::move(report), BillPrintOutput::OperatorChoice, this);
}

void BillQueryWindow::ExportPrintImages()
{
    if (!mayPrint(this) || billGrid->model()->recordCount() == 0)
        return;
    PrintExportDialog dialog(this);
    ExecModal(&dialog);
    if (!dialog.confirmed())
        return;
    PrintExportRequest request;
    request.styleId = dialog.styleId();
    request.kind = dialog.fileKind();
    request.folder = dialog.folder();
    request.pageNo = billGrid->pager().currentPage;
    request.combined = PrintAsOneReport;
    for (const TickedBill &bill : tickedBills())
        request.bills << PrintExportBill{bill.rowNumber, bill.saleId};
    QPointer<BillQueryWindow> self(this);
    StartPrintImageExport(window(), request, [self](const PrintExportOutcome &outcome) {
        if (self)
            raiseCounts(self->billGrid->model(), outcome.countedBills);
    });
}
