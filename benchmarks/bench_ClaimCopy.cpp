// 复制单据 of a bill of 3,000 lines into the open 费用报销开单, as the clerk waits for it: from the
// menu item until the copied header and every line with its amount are on screen, through the
// real window against a plain Qt window doing the same work in the same run: two workers with
// bare sqlite3 connections run the window's statements (the next bill number, the print styles
// and the bill's header; the layout of the lines, the remark lists, the new bill's lines and the
// copied ones), the GUI thread works each line's amount and its digit places out, shows the
// header's fields in boxes as the window does, the lines in a plain table, their totals and the
// balance (support/PlainClaimEntry.h).
// Prints claim-copy-window-3000-lines.
// QV_BENCH_LINES sets the lines of the bill, QV_BENCH_ROUNDS the rounds of the measurement.

#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "bills/ui/ClaimWindows.h"
#include "common/AmountText.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "data/BillAmounts.h"
#include "data/Connections.h"
#include "grids/ui/PickerBox.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainClaimEntry.h"
#include "support/PlainNumbering.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{

constexpr int CopiedBill = 1;
// The header's fields the window shows, as the plain window shows them.
const char *const HeaderFields[] = {"billdate",  "op_name",  "zg_name",         "kj_name",
                                    "skr_name",  "ywy_name", "department_name", "spyj_name",
                                    "skfs_name", "m_remark"};

// The bill to copy: its header and `lineCount` lines with every column a stored line fills.
void storeBill(const QString &dataFile, int lineCount)
{
    BareDb db(dataFile);
    db.run("begin");
    db.run("insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,zg_name,kj_name,"
           "skr_name,department_name,skfs_name,spyj_name,m_remark) values(1,'BX-20260301-0001',"
           "'2026-03-01','管理员','员工1','主管1','会计1','出纳1','部门1','现金','同意',"
           "'出差报销')");
    sqlite3_stmt *line = db.prepare(
        "insert into ss_saledetail(saledetailid,saleid,tablecode,name,goodstype_name,unit_name,"
        "qty,price,amt,d_remark,orderdate,suserdef1,suserdef2,suserdef3,f1,j1,y1,s1) "
        "values(?,1,?,?,'交通','次',?,?,?,?,'2026-03-01','自定义1','自定义2','自定义3','0','5',"
        "'2','1')");
    for (int i = 1; i <= lineCount; ++i) {
        const QByteArray code = QStringLiteral("XM%1").arg(i, 5, 10, QChar('0')).toUtf8();
        const QByteArray name = QStringLiteral("项目%1").arg(i).toUtf8();
        const QByteArray remark = QStringLiteral("第%1行备注").arg(i).toUtf8();
        const double qty = i % 5 + 1, price = 10.5 + i % 100;
        sqlite3_bind_int(line, 1, i);
        sqlite3_bind_text(line, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(line, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(line, 4, qty);
        sqlite3_bind_double(line, 5, price);
        sqlite3_bind_double(line, 6, qty * price);
        sqlite3_bind_text(line, 7, remark.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(line) != SQLITE_DONE)
            qFatal("storing the bill failed: %s", sqlite3_errmsg(db.db));
        sqlite3_reset(line);
    }
    sqlite3_finalize(line);
    db.run("commit");
}

// The plain window: the header's fields, the lines with their totals and the balance, and the
// two workers.
class PlainCopyWindow : public QWidget
{
  public:
    PlainCopyWindow(const QString &dataFile, QString layoutFile)
        : headerWorker(dataFile), linesWorker(dataFile), layoutFile_(std::move(layoutFile))
    {
        auto *column = new QVBoxLayout(this);
        auto *header = new QGridLayout;
        for (int i = 0; i < int(std::size(HeaderFields)) + 1; ++i) {
            auto *box = new QLineEdit(this);
            header->addWidget(new QLabel(QStringLiteral("字段："), this), i / 4, i % 4 * 2);
            header->addWidget(box, i / 4, i % 4 * 2 + 1);
            headerBoxes_ << box;
        }
        column->addLayout(header);
        view.setModel(&model);
        column->addWidget(&view, 1);
        column->addWidget(totals_ = new QLabel(this));
        auto *amounts = new QHBoxLayout;
        for (QLineEdit **box : {&loan_, &refund_, &extraPay_})
            amounts->addWidget(*box = new QLineEdit(this));
        amounts->addWidget(capitals_ = new QLabel(this));
        column->addLayout(amounts);
        model.changed = [this] { showTotals(); };
        resize(1200, 700);
        show();
    }

    // Asks both workers for the copy, as the window's two loaders do.
    void copy(bool &headerShown, bool &linesShown)
    {
        headerWorker.post([this, &headerShown](BareDb &db) {
            if (!numbering_)
                numbering_ = std::make_unique<PlainNumbering>(db, "ss_sale", "billcode");
            char code[64];
            numbering_->nextCode(4, code, sizeof code);
            PlainSelect(db, "select printcfgid,stylename from pr_printcfg a where flag=0 order by "
                            "defaultstyle,curno asc");
            PlainRows header = PlainSelect(db, "select * from ss_sale a where saleid=1 order by "
                                               "saleid asc");
            PlainOnGuiThread(
                [this, &headerShown, number = QString::fromUtf8(code), header = std::move(header)] {
                    headerBoxes_.last()->setText(number);
                    showHeader(header);
                    headerShown = true;
                });
        });
        linesWorker.post([this, &linesShown](BareDb &db) {
            // The operator's own layout, which he has none of, then the default one.
            PlainSelect(db, "select * from aa_stafflvcfg a where staffid=1 and gridname='"
                            "单据查询明细1' and m_showflag=1 order by m_colno asc");
            if (!layoutDb_)
                layoutDb_ = std::make_unique<BareDb>(layoutFile_);
            PlainSelect(*layoutDb_, "select * from xt_gridcfg where gridname='单据查询明细1' and "
                                    "m_showflag=1 order by m_colno asc");
            for (const char *type : {"0", "1"})
                PlainSelect(db, QByteArray("select name from aa_remark a where useflag=0 and "
                                           "typeflag=") +
                                    type + " order by defaultflag asc,name asc");
            PlainSelect(db, "select * from ss_saledetail a where saleid=0 order by saledetailid "
                            "asc");
            PlainRows rows = PlainSelect(db, "select * from ss_saledetail a where saleid=1 order "
                                             "by saledetailid asc");
            PlainOnGuiThread([this, &linesShown, rows = std::move(rows)] {
                showLines(rows);
                linesShown = true;
            });
        });
    }
    bool idle() { return headerWorker.idle() && linesWorker.idle(); }

    PlainWorker headerWorker, linesWorker;
    PlainLinesModel model;
    PlainLinesView view;

  private:
    // The amount's text at two decimals, from which its digit places are read (the places a
    // bill's line stores beside its amount).
    struct AmountPlaces {
        char text[32];
    };
    void showHeader(const PlainRows &header)
    {
        for (int i = 0; i < headerColumns.size(); ++i)
            headerBoxes_[i]->setText(header.qtext(0, headerColumns[i]));
    }
    void showLines(const PlainRows &rows)
    {
        std::vector<PlainClaimLine> lines(size_t(rows.rowCount()));
        for (int r = 0; r < rows.rowCount(); ++r) {
            PlainClaimLine &l = lines[size_t(r)];
            l.code = rows.qtext(r, codeColumn);
            l.name = rows.qtext(r, nameColumn);
            l.unit = rows.qtext(r, unitColumn);
            l.remark = rows.qtext(r, remarkColumn);
            l.qty = rows.at(r, qtyColumn).real;
            l.price = rows.at(r, priceColumn).real;
        }
        model.assign(std::move(lines));
        places_.resize(model.lines.size());
        for (size_t r = 0; r < model.lines.size(); ++r)
            std::snprintf(places_[r].text, sizeof places_[r].text, "%.2f",
                          std::round(model.lines[r].amt * 100) / 100);
    }
    void showTotals()
    {
        const PlainTotals t = PlainTotalsOf(model.lines);
        totals_->setText(QStringLiteral("数量：%1  金额：%2")
                             .arg(QString::number(t.qty, 'f', 2), QString::number(t.amt, 'f', 2)));
        loan_->setText(QStringLiteral("0.00"));
        refund_->setText(QStringLiteral("0.00"));
        extraPay_->setText(QString::number(t.amt, 'f', 2));
        capitals_->setText(QStringLiteral("大写金额：") + AmountInChineseCapitals(t.amt));
    }

  public:
    // Where the values shown lie in the rows of ss_sale and of ss_saledetail.
    QVector<int> headerColumns; // of HeaderFields
    int codeColumn = -1, nameColumn = -1, unitColumn = -1, remarkColumn = -1, qtyColumn = -1,
        priceColumn = -1;

  private:
    QString layoutFile_;
    std::unique_ptr<BareDb> layoutDb_;          // the lines worker's
    std::unique_ptr<PlainNumbering> numbering_; // the header worker's
    std::vector<AmountPlaces> places_;
    QList<QLineEdit *> headerBoxes_; // the header's fields, then the number
    QLineEdit *loan_ = nullptr, *refund_ = nullptr, *extraPay_ = nullptr;
    QLabel *totals_ = nullptr, *capitals_ = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder folder;
    SignInAsBenchAdministrator();
    NumberDisplaySettings = {2, 2, 2, 0, 1, 1}; // amounts to the fen, as the settings ship
    const int lineCount = EnvInt("QV_BENCH_LINES", 3000);
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    storeBill(dataFile, lineCount);
    SetMessageBoxAnswerer([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::Yes;
    });

    auto *window = new NewClaimWindow;
    window->resize(1200, 700);
    window->show();
    WaitForBackgroundThreads(60000);
    SettleEvents();
    ClaimBillFrame *frame = window->BillFrame;

    PlainCopyWindow plain(dataFile, ConnectionDefFile(GridConfigConnectionDefName));
    // Where the values shown lie in the rows the plain window reads.
    const auto column = [&dataFile](const char *table, const char *name) {
        return BareColumnNamed(dataFile, QByteArray("select * from ") + table + " a where 1=0",
                               name);
    };
    for (const char *field : HeaderFields)
        plain.headerColumns << column("ss_sale", field);
    plain.codeColumn = column("ss_saledetail", "tablecode");
    plain.nameColumn = column("ss_saledetail", "name");
    plain.unitColumn = column("ss_saledetail", "unit_name");
    plain.remarkColumn = column("ss_saledetail", "d_remark");
    plain.qtyColumn = column("ss_saledetail", "qty");
    plain.priceColumn = column("ss_saledetail", "price");
    plain.view.setFixedSize(frame->linesView->size());
    SettleEvents();

    RunProcessors processors;
    const RatioResult r = MeasureInterleavedRuns(
        [&] {
            processors.beforeProjectRun();
            CopySourceBillId = CopySourceLinesBillId = CopiedBill;
            const double seconds = PathSecondsOf([&] {
                window->copyAction->trigger();
                SpinUntil([&] {
                    return !frame->isBusy() && frame->headerIndicator->isHidden() &&
                           frame->lines().rowCount() == lineCount;
                });
            });
            WaitForBackgroundThreads(60000);
            SettleEvents();
            return seconds;
        },
        [&] {
            processors.beforePlainRun();
            bool headerShown = false, linesShown = false;
            const double seconds = PathSecondsOf([&] {
                plain.copy(headerShown, linesShown);
                SpinUntil([&] { return headerShown && linesShown; });
            });
            while (!plain.idle())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            SettleEvents();
            return seconds;
        },
        EnvInt("QV_BENCH_ROUNDS", 7));

    // Both show the same lines and the same total.
    const double total = SumBillTotals(frame->lines()).amt;
    const double plainTotal = PlainTotalsOf(plain.model.lines).amt;
    if (int(plain.model.lines.size()) != lineCount || std::abs(total - plainTotal) > 0.005 ||
        frame->claimantBox->text() != QStringLiteral("员工1"))
        qFatal("the windows copied %d lines of %.2f and %d lines of %.2f",
               frame->lines().rowCount(), total, int(plain.model.lines.size()), plainTotal);
    PrintDetail("claim-copy-window-3000-lines", r);
    PrintRatio("claim-copy-window-3000-lines", r.ratio(), 1.3);
    delete window;
    EndWorkersAsTheProgramDoes();
    SetMessageBoxAnswerer({});
    return 0;
}
