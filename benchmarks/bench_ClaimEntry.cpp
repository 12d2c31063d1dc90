// A 500-line expense claim: typed into the bill frame and saved through it, beside the save
// engine alone with the same bill, each against the bare reference of this run: the same
// insert statements on a bare sqlite3 connection in one transaction.

#include "bills/ClaimSave.h"
#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "bills/ui/ClaimWindows.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"

#include <QApplication>
#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr int LineCount = 500;
constexpr int Rounds = 5;

QString lineName(int l)
{
    return QStringLiteral("费用项目%1").arg(l % 50);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The statements a 500-line save writes, run on a bare connection.
double bareSqlite(const QString &dataFile, int round)
{
    sqlite3 *db = nullptr;
    sqlite3_open(dataFile.toUtf8().constData(), &db);
    QElapsedTimer timer;
    timer.start();
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    const int saleId = 900000 + round;
    QString sql =
        QStringLiteral("insert into ss_sale(billsource,billdate,op_name,billtype,ywy_name,"
                       "totalqty,totalamt,billcode,saleid)values(0,'2026-03-15','管理员',"
                       "0,'管理员',%1,%2,'REF%3',%3)")
            .arg(LineCount)
            .arg(LineCount * 12.5)
            .arg(saleId);
    sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    for (int l = 0; l < LineCount; ++l) {
        sql = QStringLiteral("insert into ss_saledetail(tablecode,name,qty,price,amt,f1,j1,y1,s1,"
                             "saleid,saledetailid)values('XM%1','%2',1,12.5,12.5,'0','5','2','1',"
                             "%3,%4)")
                  .arg(l % 50)
                  .arg(lineName(l))
                  .arg(saleId)
                  .arg(saleId * 1000 + l);
        sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = timer.nsecsElapsed() / 1e6;
    sqlite3_close(db);
    return ms;
}

ClaimSnapshot engineBill(const MemTable &structure)
{
    ClaimSnapshot bill;
    bill.header.billDate = QStringLiteral("2026-03-15");
    bill.header.claimant = QStringLiteral("管理员");
    bill.operatorName = QStringLiteral("管理员");
    bill.lines = structure;
    for (int l = 0; l < LineCount; ++l) {
        const int row = bill.lines.appendRow();
        bill.lines.setValue(row, "tablecode", QStringLiteral("XM%1").arg(l % 50));
        bill.lines.setValue(row, "name", lineName(l));
        bill.lines.setValue(row, "qty", 1.0);
        bill.lines.setValue(row, "price", 12.5);
        bill.lines.setValue(row, "amt", 12.5);
    }
    bill.totalQty = LineCount;
    bill.totalAmt = LineCount * 12.5;
    return bill;
}

void waitForWorkers()
{
    WaitForBackgroundThreads(60000);
    QApplication::processEvents();
}

struct FrameTimes {
    double entering = 0;
    double saving = 0;
};

// Types the lines as the grid does (each cell edit posts its line), then saves.
FrameTimes throughTheFrame(int lineCount)
{
    auto *window = new NewClaimWindow;
    window->show();
    waitForWorkers();
    ClaimBillFrame *frame = window->BillFrame;
    ClaimLinesModel *model = frame->linesModel;
    const int name = model->columnOfField("name");
    const int code = model->columnOfField("tablecode");
    const int price = model->columnOfField("price");
    QElapsedTimer timer;
    timer.start();
    for (int l = 0; l < lineCount; ++l) {
        frame->AddLine();
        frame->linesView->commitEdits();
        model->setData(model->index(l, code), QStringLiteral("XM%1").arg(l % 50));
        model->setData(model->index(l, name), lineName(l));
        model->setData(model->index(l, price), QStringLiteral("12.5"));
    }
    QApplication::processEvents();
    FrameTimes times;
    times.entering = timer.nsecsElapsed() / 1e6;
    timer.restart();
    frame->SaveBill();
    waitForWorkers();
    times.saving = timer.nsecsElapsed() / 1e6;
    if (frame->lines().rowCount() != 0)
        std::fprintf(stderr, "the frame did not save the bill\n");
    delete window;
    waitForWorkers();
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder program;
    OperatorName = QStringLiteral("管理员");
    OperatorStaffId = 1;
    OperatorRightsKind = QStringLiteral("管理员权限");
    NumberDisplaySettings = {2, 2, 2, 0, 1, 1};
    const MemTable structure = EmptyClaimLines();
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);

    std::vector<double> bare, engine, entering, saving, enteringHalf;
    for (int round = 0; round < Rounds; ++round) {
        bare.push_back(bareSqlite(dataFile, round));
        const ClaimSnapshot bill = engineBill(structure);
        QElapsedTimer timer;
        timer.start();
        const ClaimSaveResult result = SaveClaim(bill);
        engine.push_back(timer.nsecsElapsed() / 1e6);
        if (!result.message.isEmpty())
            std::fprintf(stderr, "the engine refused: %s\n", qPrintable(result.message));
        enteringHalf.push_back(throughTheFrame(LineCount / 2).entering);
        const FrameTimes frame = throughTheFrame(LineCount);
        entering.push_back(frame.entering);
        saving.push_back(frame.saving);
    }
    const double reference = median(bare);
    std::printf("A %d-line claim, median of %d rounds\n", LineCount, Rounds);
    std::printf("  bare sqlite3, the same inserts  %9.1f ms  (reference)\n", reference);
    std::printf("  save engine alone               %9.1f ms  %6.1f x\n", median(engine),
                median(engine) / reference);
    std::printf("  frame: typing the lines         %9.1f ms  %6.1f x\n", median(entering),
                median(entering) / reference);
    std::printf("  frame: typing half the lines    %9.1f ms  %6.1f x\n", median(enteringHalf),
                median(enteringHalf) / reference);
    std::printf("  frame: saving (snapshot, save)  %9.1f ms  %6.1f x\n", median(saving),
                median(saving) / reference);
    return 0;
}
