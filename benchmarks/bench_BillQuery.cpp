// The bill query over 100,000 bills and 1,000,000 lines: the first and the last page of the
// list, a field query, the lines of one bill and voiding 1,000 ticked bills, each against the
// same SQL run on a bare sqlite3 connection in this run; then the window itself, with the
// longest time its GUI thread went without handling events while it listed every bill, voided
// 1,000 of them and loaded lines.
//
// QV_BENCH_BILLS sets another number of bills (ten lines each).

#include "bills/BillOperations.h"
#include "bills/BillQuery.h"
#include "bills/ui/BillQueryWindow.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/GridPager.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "support/BenchProgramFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

const int BillCount = qEnvironmentVariableIntValue("QV_BENCH_BILLS") > 0
                          ? qEnvironmentVariableIntValue("QV_BENCH_BILLS")
                          : 100000;
constexpr int LinesPerBill = 10;
constexpr int VoidCount = 1000;
constexpr int Rounds = 5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void execBare(sqlite3 *db, const QString &sql)
{
    char *error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "bare statement failed: %s\n", error);
        sqlite3_free(error);
    }
}

// Runs a select and copies every value out, as a memory table does; answers the rows.
int selectBare(sqlite3 *db, const QString &sql)
{
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bare prepare failed: %s\n", sqlite3_errmsg(db));
        return 0;
    }
    int rows = 0;
    std::vector<QVariant> values;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        const int columns = sqlite3_column_count(stmt);
        values.assign(columns, QVariant());
        for (int c = 0; c < columns; ++c) {
            switch (sqlite3_column_type(stmt, c)) {
            case SQLITE_INTEGER:
                values[c] = sqlite3_column_int64(stmt, c);
                break;
            case SQLITE_FLOAT:
                values[c] = sqlite3_column_double(stmt, c);
                break;
            case SQLITE_TEXT:
                values[c] =
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                                      sqlite3_column_bytes(stmt, c));
                break;
            default:
                break;
            }
        }
        ++rows;
    }
    sqlite3_finalize(stmt);
    return rows;
}

void fillBills(const QString &dataFile)
{
    sqlite3 *db = nullptr;
    sqlite3_open(dataFile.toUtf8().constData(), &db);
    execBare(db, "BEGIN");
    sqlite3_stmt *bill = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ss_sale(saleid,billcode,billdate,op_name,zg_name,ywy_name,"
                       "department_name,skfs_name,m_remark,totalqty,totalamt,billstate) "
                       "values(?,?,?,'管理员','主管',?,?,'现金',?,10,125,0)",
                       -1, &bill, nullptr);
    sqlite3_stmt *line = nullptr;
    sqlite3_prepare_v2(db,
                       "insert into ss_saledetail(saledetailid,saleid,tablecode,name,unit_name,"
                       "qty,price,amt) values(?,?,?,?,'次',1,12.5,12.5)",
                       -1, &line, nullptr);
    const QDate first(2020, 1, 1);
    int lineId = 0;
    for (int id = 1; id <= BillCount; ++id) {
        const QByteArray code = QStringLiteral("BX-%1").arg(id, 7, 10, QChar('0')).toUtf8();
        const QByteArray date = first.addDays(id % 2500).toString("yyyy-MM-dd").toUtf8();
        const QByteArray claimant = QStringLiteral("员工%1").arg(id % 50).toUtf8();
        const QByteArray department = QStringLiteral("部门%1").arg(id % 8).toUtf8();
        const QByteArray remark = QStringLiteral("备注%1").arg(id).toUtf8();
        sqlite3_bind_int(bill, 1, id);
        sqlite3_bind_text(bill, 2, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 3, date.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 4, claimant.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 5, department.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(bill, 6, remark.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(bill);
        sqlite3_reset(bill);
        for (int l = 0; l < LinesPerBill; ++l) {
            const QByteArray item = QStringLiteral("XM%1").arg(l, 4, 10, QChar('0')).toUtf8();
            const QByteArray name = QStringLiteral("费用项目%1").arg(l).toUtf8();
            sqlite3_bind_int(line, 1, ++lineId);
            sqlite3_bind_int(line, 2, id);
            sqlite3_bind_text(line, 3, item.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(line, 4, name.constData(), -1, SQLITE_TRANSIENT);
            sqlite3_step(line);
            sqlite3_reset(line);
        }
    }
    sqlite3_finalize(bill);
    sqlite3_finalize(line);
    execBare(db, QStringLiteral("insert into xt_tablekey(tablename,maxkey) values('ss_sale',%1),"
                                "('ss_saledetail',%2),('xt_log',0)")
                     .arg(BillCount)
                     .arg(lineId));
    execBare(db, "COMMIT");
    sqlite3_close(db);
}

double timed(const std::function<void()> &work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e6;
}

struct Step {
    const char *name;
    std::function<void()> ours;
    std::function<void()> bare;
    std::function<void()> reset; // untimed, after both
};

// The statements the void of one bill runs, then the read of the changed headers.
void voidBare(sqlite3 *db, int firstId, const QString &fields)
{
    QStringList ids;
    for (int id = firstId; id < firstId + VoidCount; ++id) {
        execBare(db, "BEGIN IMMEDIATE");
        selectBare(db, QStringLiteral("select billcode from ss_sale where saleid=%1").arg(id));
        selectBare(db, QStringLiteral("select count(*) as iCnt from ss_sale where billstate=0 "
                                      "and saleid=%1")
                           .arg(id));
        execBare(db, QStringLiteral("update ss_sale set billstate=2,zf_name='管理员',"
                                    "zfdate='2026-03-18 09:30:00' where saleid=%1")
                         .arg(id));
        selectBare(db, "select maxkey from xt_tablekey where tablename='xt_log'");
        execBare(db, "update xt_tablekey set maxkey=maxkey+1 where tablename='xt_log'");
        execBare(db, QStringLiteral("insert into xt_log(op_name,opdate,opcontent,billcode,billid,"
                                    "logflag,logid)values('管理员','2026-03-18 09:30:00',"
                                    "'【作废】单据','BX',%1,0,(select maxkey from xt_tablekey "
                                    "where tablename='xt_log'))")
                         .arg(id));
        execBare(db, "COMMIT");
        ids << QString::number(id);
    }
    for (int first = 0; first < ids.size(); first += 500)
        selectBare(db, "select " + fields + " from ss_sale a where saleid in (" +
                           ids.mid(first, 500).join(',') + ") order by saleid desc");
}

void runDataSteps(sqlite3 *db, const QString &billFields, const QString &lineFields)
{
    const int lastPage = (BillCount + 29) / 30;
    auto page = [&](int number, const QString &condition) {
        LoadGridPage({"ss_sale a", billFields, "saleid desc", "saleid", condition, number});
    };
    auto barePage = [&](int number, const QString &condition) {
        selectBare(db, "select count(1) as iCnt from ss_sale a where " + condition);
        selectBare(db, "select " + billFields + " from ss_sale a where " + condition +
                           " order by saleid desc limit 30 offset " +
                           QString::number((number - 1) * 30));
    };
    const QString field = *BillFieldQueryCondition(7, QStringLiteral("员工7"));
    const QString oneBill = QStringLiteral("saleid=%1").arg(BillCount / 2);
    QVector<TickedBill> ticked;
    for (int id = 1; id <= VoidCount; ++id)
        ticked.push_back({id, id});
    const std::vector<Step> steps = {
        {"first page", [&] { page(1, "1=1"); }, [&] { barePage(1, "1=1"); }, {}},
        {"last page", [&] { page(lastPage, "1=1"); }, [&] { barePage(lastPage, "1=1"); }, {}},
        {"field query (claimant)", [&] { page(1, field); }, [&] { barePage(1, field); }, {}},
        {"lines of one bill",
         [&] {
             MemTable lines;
             OpenQueryIntoTable(lines, "ss_saledetail a", lineFields, "saledetailid asc", "",
                                oneBill);
         },
         [&] {
             selectBare(db, "select " + lineFields + " from ss_saledetail a where " + oneBill +
                                " order by saledetailid asc");
         },
         {}},
        {"void 1,000 ticked bills",
         [&] {
             QVector<int> changed;
             ChangeTickedBillsState(ticked, VoidBill, [&](int id) { changed << id; });
             MemTable fresh;
             ReadBillHeaders(changed, billFields, fresh);
             if (changed.size() != VoidCount)
                 std::fprintf(stderr, "voided %d bills only\n", int(changed.size()));
         },
         [&] { voidBare(db, VoidCount + 1, billFields); },
         [&] {
             execBare(db, QStringLiteral("update ss_sale set billstate=0,zf_name='',zfdate=null "
                                         "where saleid<=%1")
                              .arg(2 * VoidCount));
         }},
    };
    std::printf("Bill query over %d bills and %d lines, median of %d rounds\n", BillCount,
                BillCount * LinesPerBill, Rounds);
    std::printf("  %-26s %10s %10s %7s\n", "step", "bare ms", "query ms", "ratio");
    for (const Step &s : steps) {
        std::vector<double> ours, bare;
        for (int round = 0; round < Rounds; ++round) {
            bare.push_back(timed(s.bare));
            ours.push_back(timed(s.ours));
            if (s.reset)
                s.reset();
        }
        std::printf("  %-26s %10.2f %10.2f %6.2fx\n", s.name, median(bare), median(ours),
                    median(ours) / median(bare));
    }
}

// The longest gap between two turns of the GUI thread's event loop while work runs.
class StallMeter
{
  public:
    StallMeter()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start(1);
        clock_.start();
    }
    double longestMs() const { return longest_ / 1e6; }

  private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

void settle()
{
    WaitForBackgroundThreads(600000);
    QApplication::processEvents();
}

void runWindow(sqlite3 *db, const QString &billFields)
{
    SetMessageBoxAnswerer([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::Yes;
    });
    SetModalDialogHandler([](QDialog *) { return int(QDialog::Rejected); });
    std::printf("The window (longest GUI-thread stall while the step runs)\n");
    auto *window = new BillQueryWindow;
    window->resize(1200, 700);
    auto measure = [](const char *name, const std::function<void()> &work) {
        StallMeter meter;
        const double ms = timed([&] {
            work();
            settle();
        });
        std::printf("  %-34s %9.1f ms total, stall %6.1f ms\n", name, ms, meter.longestMs());
        return ms;
    };
    measure("open (today's bills)", [&] { window->show(); });
    measure("tree node 全部 (first page)", [&] {
        window->dateTree->selectAbsoluteIndex(0);
        emit window->dateTree->itemClicked(window->dateTree->currentItem(), 0);
    });
    measure("全部 (every bill)", [&] { window->billGrid->pagingBar()->allButton()->click(); });
    GridModel *model = window->billGrid->model();
    for (int p = 0; p < qMin(VoidCount, int(model->recordOrder().size())); ++p)
        model->setChecked(model->recordOrder().at(p), true);
    // The disk's pace varies with the machine's load: the bare void runs right before and
    // right after the window's, and the window's ratio is taken against their mean.
    const double bareBefore = timed([&] { voidBare(db, 2 * VoidCount + 1, billFields); });
    const double ours = measure("void 1,000 ticked bills", [&] { window->voidAction->trigger(); });
    const double bareAfter = timed([&] { voidBare(db, 3 * VoidCount + 1, billFields); });
    std::printf("  %-34s %9.1f ms bare (mean of before and after), ratio %.2fx\n", "",
                (bareBefore + bareAfter) / 2, ours / ((bareBefore + bareAfter) / 2));
    model->setAllChecked(false);
    for (int p = VoidCount; p < qMin(2 * VoidCount, int(model->recordOrder().size())); ++p)
        model->setChecked(model->recordOrder().at(p), true);
    measure("delete 1,000 ticked bills", [&] { window->deleteButton->click(); });
    measure("lines of another bill", [&] {
        window->billGrid->view()->setCurrentIndex(
            model->indexOfSourceRow(model->recordOrder().at(5)));
    });
    measure("tree node 全部 after 全部",
            [&] { emit window->dateTree->itemClicked(window->dateTree->currentItem(), 0); });
    delete window;
    settle();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    BenchProgramFolder program;
    OperatorName = QStringLiteral("管理员");
    OperatorStaffId = 1;
    OperatorRightsKind = QStringLiteral("管理员权限");
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    fillBills(dataFile);

    GridBuildOptions billOptions;
    billOptions.keyFields = "saleid,billtype";
    billOptions.ensureBillState = true;
    const QString billFields =
        BuildGridColumns(LoadGridColumnConfig(BillListGridName).rows, billOptions).fieldList;
    GridBuildOptions lineOptions;
    lineOptions.keyFields = "saleid,saledetailid";
    const QString lineFields =
        BuildGridColumns(LoadGridColumnConfig(BillLinesGridName).rows, lineOptions).fieldList;

    sqlite3 *db = nullptr;
    sqlite3_open(dataFile.toUtf8().constData(), &db);
    execBare(db, "PRAGMA journal_mode=WAL");
    runDataSteps(db, billFields, lineFields);
    runWindow(db, billFields);
    sqlite3_close(db);
    return 0;
}
