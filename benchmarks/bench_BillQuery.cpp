// The bill query window as the clerk waits for it, each path through the real window against a
// plain Qt window running the same statements on workers in the same run
// (support/PlainQueryWindow.h: bare sqlite3, plain arrays, plain QTreeViews):
// - bill-query-window-<node>-100k: a click on the date node 今日, 本周, 本月, 今年 or 全部 over
//   100,000 bills (forty a day), until its first page and the lines of its first bill are on
//   screen; the count of the whole list follows, untimed, on both sides;
// - bill-query-window-all-1m: 全部 over 1,000,000 bills, the same; with every core busy its time
//   stays within 100 ms (bill-query-window-all-1m-ms-over-100, the median time over 100 ms);
// - bill-query-window-void-30 and -delete-30: 作废 and 删除 of the 30 ticked bills of a page over
//   10,000 bills, until the list shows what they did (after 删除, the page read again full with
//   the lines of its first bill, as the counters say it holds).
// The filled data files of 100,000 and 1,000,000 bills are kept in QV_BENCH_CACHE (default:
// "bench-data" beside the program folder of the build) and made again only when the built data
// file changes. QV_BENCH_ROUNDS sets the rounds of each measurement.

#include "bills/BillOperations.h"
#include "bills/BillQuery.h"
#include "bills/ui/BillQueryWindow.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"
#include "grids/DateTreeFilter.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "support/BareSqlite.h"
#include "support/BenchBills.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainQueryWindow.h"
#include "support/RatioRounds.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <cstdio>
#include <memory>

namespace
{

const QDateTime BenchNow(BenchToday, QTime(10, 0));
constexpr int PageRows = 30;
constexpr int LinesPerBill = 5;
// The newest bills have lines: every node's first bill is one of them.
constexpr int BillsWithLines = 200;
constexpr int TickedBills = 30;
// Raised whenever the rows the generator writes change, so that kept files are made again.
constexpr int GeneratorVersion = 1;

// The bills of the last billCount / BillsPerDay days up to today, oldest first; the newest
// `withLines` of them with lines.
void fillBills(const QString &path, int billCount, int withLines = BillsWithLines)
{
    FillBenchBills(path, billCount, withLines, LinesPerBill);
}

// A program folder with the built files and billCount bills, kept between runs.
QString keptProgramFolder(int billCount)
{
    return KeptBenchProgramFolder(QStringLiteral("bill-windows-%1").arg(billCount),
                                  GeneratorVersion,
                                  [&](const QString &dataFile) { fillBills(dataFile, billCount); });
}

GridColumnSet listColumns(const QString &grid, const QString &keys, bool billState)
{
    GridBuildOptions options;
    options.keyFields = keys;
    options.ensureBillState = billState;
    options.calcAsNumber = true;
    options.comboAsText = true;
    options.imageComboItems = billState;
    return BuildGridColumns(LoadGridColumnConfig(grid, OperatorStaffId).rows, options);
}

// The plain view's shape of a list: the row number (after a tick box where the rows are ticked),
// then a column for every field after the keys, captioned as the grid captions them where it
// shows them.
PlainQueryWindow::ListShape plainShape(const GridColumnSet &set, int keyFields, bool ticks)
{
    PlainQueryWindow::ListShape shape;
    shape.ticks = ticks;
    shape.captions << QStringLiteral("序号");
    shape.widths.push_back(40);
    shape.firstShownColumn = keyFields;
    const QStringList fields = set.fieldList.split(',');
    for (int f = keyFields; f < fields.size(); ++f) {
        QString caption = fields[f];
        int width = 80;
        for (const GridColumnDef &c : set.columns)
            if (c.field == fields[f]) {
                caption = c.caption;
                width = c.width;
            }
        shape.captions << caption;
        shape.widths.push_back(width);
    }
    return shape;
}

struct BillStatements {
    QByteArray fields;     // of the bill list
    QByteArray lineFields; // of the lines
    QByteArray page(const QString &condition) const
    {
        return "select " + fields + " from ss_sale a where " + condition.toUtf8() +
               " order by saleid desc limit " + QByteArray::number(PageRows) + " offset 0";
    }
    QByteArray count(const QString &condition) const
    {
        return "select count(1) as iCnt from ss_sale a where " + condition.toUtf8();
    }
    QByteArray lines() const
    {
        return "select " + lineFields +
               " from ss_saledetail a where saleid=? order by "
               "saledetailid asc";
    }
};

// The two windows side by side over one data file.
struct WindowPair {
    WindowPair(const QString &dataFile)
        : bills(listColumns(BillListGridName, "saleid,billtype", true)),
          lines(listColumns(BillLinesGridName, "saleid,saledetailid", false)),
          plain(dataFile, {plainShape(bills, 2, true), plainShape(lines, 2, false)})
    {
        sql.fields = bills.fieldList.toUtf8();
        sql.lineFields = lines.fieldList.toUtf8();
        window = std::make_unique<BillQueryWindow>();
        window->resize(1200, 700);
        window->show();
        settleProject();
        plain.sizeListsAs({window->billGrid->view(), window->lineView});
        if (window->MasterFieldList != bills.fieldList)
            qFatal("the window lists other fields than the plain window");
    }
    ~WindowPair()
    {
        window.reset();
        settleProject();
    }

    static void settleProject()
    {
        WaitForBackgroundThreads(600000);
        SettleEvents();
    }
    void settlePlain()
    {
        while (!plain.idle())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        SettleEvents();
    }

    // A click on a date node until its first page and the lines of its first bill show.
    double clickNode(int absoluteIndex)
    {
        window->dateTree->selectAbsoluteIndex(absoluteIndex);
        QTreeWidgetItem *node = window->dateTree->currentItem();
        const double seconds = PathSecondsOf([&] {
            emit window->dateTree->itemClicked(node, 0);
            SpinUntil([&] { return !IsBusy() && !window->linesLoading(); });
        });
        settleProject(); // the count of the whole list
        return seconds;
    }
    // The same statements in the plain window: the page, then the lines of its first bill on
    // the other worker while the first counts the list where the page was full.
    double plainNode(const QString &condition)
    {
        bool listShown = false, linesShown = false;
        const double seconds = PathSecondsOf([&] {
            plain.listWorker.post(
                [&, page = sql.page(condition), count = sql.count(condition)](BareDb &db) {
                    PlainRows rows = PlainSelect(db, page);
                    const bool full = rows.rowCount() == PageRows;
                    PlainOnGuiThread([&, rows = std::move(rows)]() mutable {
                        const qint64 first = rows.rowCount() > 0 ? rows.at(0, 0).integer : 0;
                        plain.lists[0]->show(std::move(rows));
                        listShown = true;
                        if (first == 0) {
                            linesShown = true;
                            return;
                        }
                        plain.followWorker.post([&, first](BareDb &db) {
                            PlainRows lines = PlainSelect(db, sql.lines(), {first});
                            PlainOnGuiThread([&, lines = std::move(lines)]() mutable {
                                plain.lists[1]->show(std::move(lines));
                                linesShown = true;
                            });
                        });
                    });
                    if (!full)
                        return;
                    const qint64 total = PlainSelect(db, count).at(0, 0).integer;
                    PlainOnGuiThread([&, total] {
                        plain.countLabel->setText(QStringLiteral("总记录：%1").arg(total));
                    });
                });
            SpinUntil([&] { return listShown && linesShown; });
        });
        settlePlain();
        return seconds;
    }

    GridColumnSet bills, lines;
    BillStatements sql;
    PlainQueryWindow plain;
    std::unique_ptr<BillQueryWindow> window;
};

// The processors of each run, the same for the k-th run of either side.
RunProcessors processors;

void report(const char *path, const RatioResult &r, double goal)
{
    PrintDetail(path, r);
    PrintRatio(path, r.ratio(), goal);
}

// Opens the kept folder of billCount bills on the bench's day.
void useKeptFolder(int billCount)
{
    SetStartupValues(keptProgramFolder(billCount));
    PageSize = PageRows;
    SetFixedNow(BenchNow);
}

void closeAllConnections()
{
    ExclusiveDatabaseAccess closeAll; // no kept connection outlives its folder
    closeAll.acquire();
}

void benchNodes(int rounds)
{
    useKeptFolder(100000);
    auto dataModule = std::make_unique<DataModule>();
    {
        WindowPair pair(ConnectionDefFile(DataConnectionDefName));
        const QStringList labels = DateTreeLabels(true);
        const struct {
            const char *path;
            const char *label;
        } nodes[] = {{"bill-query-window-today-100k", "今日"},
                     {"bill-query-window-week-100k", "本周"},
                     {"bill-query-window-month-100k", "本月"},
                     {"bill-query-window-year-100k", "今年"},
                     {"bill-query-window-all-100k", "全部"}};
        for (const auto &node : nodes) {
            const QString label = QString::fromUtf8(node.label);
            const int index = label == DateTreeRootLabel ? 0 : int(labels.indexOf(label)) + 1;
            const QString condition =
                DateTreeCondition(true, index, label, "billdate", QStringLiteral("1=1"));
            // The program's date() is its clock's day; the plain program writes that day.
            const QString plainCondition =
                QString(condition).replace("date()", "'" + BenchToday.toString("yyyy-MM-dd") + "'");
            const RatioResult r = MeasureInterleavedRuns(
                [&] {
                    processors.beforeProjectRun();
                    return pair.clickNode(index);
                },
                [&] {
                    processors.beforePlainRun();
                    return pair.plainNode(plainCondition);
                },
                rounds);
            if (pair.window->QueryCondition != condition ||
                pair.window->billGrid->model()->recordCount() !=
                    pair.plain.lists[0]->rows.rowCount())
                qFatal("%s: the windows listed different bills (%s, %d rows; %s, %d rows)",
                       node.label, qPrintable(pair.window->QueryCondition),
                       pair.window->billGrid->model()->recordCount(), qPrintable(plainCondition),
                       pair.plain.lists[0]->rows.rowCount());
            report(node.path, r, 1.3);
        }
    }
    dataModule.reset();
    closeAllConnections();
}

void benchAllOfAMillion(int rounds)
{
    useKeptFolder(1000000);
    auto dataModule = std::make_unique<DataModule>();
    {
        WindowPair pair(ConnectionDefFile(DataConnectionDefName));
        const RatioResult r = MeasureInterleavedRuns(
            [&] {
                processors.beforeProjectRun();
                return pair.clickNode(0);
            },
            [&] {
                processors.beforePlainRun();
                return pair.plainNode("1=1");
            },
            rounds);
        if (pair.window->billGrid->pager().recordTotal != 1000000)
            qFatal("全部 counted %d bills", pair.window->billGrid->pager().recordTotal);
        report("bill-query-window-all-1m", r, 1.3);
        PrintRatio("bill-query-window-all-1m-ms-over-100", r.project * 1000 / 100, 1);
    }
    dataModule.reset();
    closeAllConnections();
}

// --- voiding and deleting the ticked bills of a page ---

// The statements a void or delete of one bill runs, then the read of the voided bills' rows.
class PlainStateBatch
{
  public:
    PlainStateBatch(BareDb &db, bool remove) : db_(db), remove_(remove)
    {
        code_ = db.prepare("select billcode from ss_sale where saleid=?");
        guard_ = db.prepare("select count(*) as iCnt from ss_sale where billstate=? and saleid=?");
        change_ = db.prepare(remove ? "delete from ss_sale where saleid=?"
                                    : "update ss_sale set billstate=2,zf_name=?,zfdate=? where "
                                      "saleid=?");
        lines_ = db.prepare("delete from ss_saledetail where saleid=?");
        key_ =
            db.prepare("update xt_tablekey set maxkey=maxkey+? where tablename=? returning maxkey");
        log_ = db.prepare("insert into xt_log(op_name,opdate,opcontent,billcode,billid,logflag,"
                          "logid)values(?,?,?,?,?,?,?)");
    }
    ~PlainStateBatch()
    {
        for (sqlite3_stmt *st : {code_, guard_, change_, lines_, key_, log_})
            sqlite3_finalize(st);
    }
    void run(qint64 saleId)
    {
        static const QByteArray op = QStringLiteral("管理员").toUtf8();
        const QByteArray now = Now().toString("yyyy-MM-dd HH:mm:ss").toUtf8();
        const QByteArray event = QByteArray(remove_ ? "【删除】单据" : "【作废】单据");
        db_.run("BEGIN IMMEDIATE");
        sqlite3_bind_int64(code_, 1, saleId);
        std::string code;
        if (sqlite3_step(code_) == SQLITE_ROW)
            code = reinterpret_cast<const char *>(sqlite3_column_text(code_, 0));
        sqlite3_reset(code_);
        sqlite3_bind_int(guard_, 1, 0);
        sqlite3_bind_int64(guard_, 2, saleId);
        const bool matching = sqlite3_step(guard_) == SQLITE_ROW && sqlite3_column_int(guard_, 0);
        sqlite3_reset(guard_);
        if (!matching)
            qFatal("plain program: bill %lld cannot change", saleId);
        if (remove_) {
            step(lines_, {saleId});
            step(change_, {saleId});
        } else {
            sqlite3_bind_text(change_, 1, op.constData(), int(op.size()), SQLITE_STATIC);
            sqlite3_bind_text(change_, 2, now.constData(), int(now.size()), SQLITE_STATIC);
            sqlite3_bind_int64(change_, 3, saleId);
            stepDone(change_);
        }
        sqlite3_bind_int(key_, 1, 1);
        sqlite3_bind_text(key_, 2, "xt_log", -1, SQLITE_STATIC);
        sqlite3_step(key_);
        const qint64 logId = sqlite3_column_int64(key_, 0);
        sqlite3_reset(key_);
        sqlite3_bind_text(log_, 1, op.constData(), int(op.size()), SQLITE_STATIC);
        sqlite3_bind_text(log_, 2, now.constData(), int(now.size()), SQLITE_STATIC);
        sqlite3_bind_text(log_, 3, event.constData(), int(event.size()), SQLITE_STATIC);
        sqlite3_bind_text(log_, 4, code.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int64(log_, 5, saleId);
        sqlite3_bind_int(log_, 6, 0);
        sqlite3_bind_int64(log_, 7, logId);
        stepDone(log_);
        db_.run("COMMIT");
    }

  private:
    static void stepDone(sqlite3_stmt *st)
    {
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("plain program: a change failed");
        sqlite3_reset(st);
    }
    static void step(sqlite3_stmt *st, std::initializer_list<qint64> binds)
    {
        int i = 0;
        for (qint64 v : binds)
            sqlite3_bind_int64(st, ++i, v);
        stepDone(st);
    }
    BareDb &db_;
    bool remove_;
    sqlite3_stmt *code_, *guard_, *change_, *lines_, *key_, *log_;
};

QByteArray idList(const std::vector<qint64> &ids)
{
    QByteArray list;
    for (qint64 id : ids)
        list += (list.isEmpty() ? "" : ",") + QByteArray::number(id);
    return list;
}

void benchStateBatches(int rounds)
{
    BenchProgramFolder program;
    PageSize = PageRows;
    SetFixedNow(BenchNow);
    constexpr int Bills = 10000;
    fillBills(ConnectionDefFile(DataConnectionDefName), Bills, Bills);
    SetMessageBoxAnswerer([](const QString &, const QString &, QMessageBox::StandardButtons) {
        return QMessageBox::Yes;
    });
    WindowPair pair(ConnectionDefFile(DataConnectionDefName));
    BillQueryWindow *w = pair.window.get();
    BareDb reset(ConnectionDefFile(DataConnectionDefName));
    // The project works on the newest bills (the first page of 全部), the plain program on the
    // oldest, so that neither meets a bill the other changed.
    qint64 nextPlainBill = 1;
    // The page shown and ticked, and its ticks painted, before the command.
    auto tickPage = [&] {
        pair.clickNode(0);
        w->billGrid->model()->setAllChecked(true);
        WindowPair::settleProject();
    };
    auto projectBatch = [&](QAction *action, QPushButton *button) {
        processors.beforeProjectRun();
        tickPage();
        return PathSecondsOf([&] {
            if (action)
                action->trigger();
            else
                button->click();
            // A deletion that emptied the page reads it again, full.
            SpinUntil([&] {
                return !IsBusy() && !w->linesLoading() &&
                       (action || w->billGrid->model()->recordCount() == PageRows);
            });
        });
    };
    // The plain window shows its bills first, as the project's shows its page, with the lines
    // of the first: untimed on both sides.
    auto plainShowBills = [&](const std::vector<qint64> &ids) {
        bool shown = false;
        pair.plain.listWorker.post([&, ids](BareDb &db) {
            PlainRows rows =
                PlainSelect(db, "select " + pair.sql.fields + " from ss_sale a where saleid in (" +
                                    idList(ids) + ") order by saleid desc");
            PlainRows lines = PlainSelect(db, pair.sql.lines(), {ids.back()});
            PlainOnGuiThread([&, rows = std::move(rows), lines = std::move(lines)]() mutable {
                pair.plain.lists[0]->show(std::move(rows));
                pair.plain.lists[1]->show(std::move(lines));
                shown = true;
            });
        });
        SpinUntil([&] { return shown; });
        pair.settlePlain();
    };
    auto plainBatch = [&](bool remove) {
        processors.beforePlainRun();
        std::vector<qint64> ids;
        for (int i = 0; i < TickedBills; ++i)
            ids.push_back(nextPlainBill++);
        plainShowBills(ids);
        bool shown = false;
        const double seconds = PathSecondsOf([&] {
            pair.plain.listWorker.post([&, ids, remove](BareDb &db) {
                {
                    PlainStateBatch batch(db, remove);
                    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
                        batch.run(*id);
                }
                if (remove) { // the page read again, then the lines of its first bill
                    PlainRows page = PlainSelect(db, pair.sql.page("1=1"));
                    PlainOnGuiThread([&, page = std::move(page)]() mutable {
                        const qint64 first = page.at(0, 0).integer;
                        pair.plain.lists[0]->show(std::move(page));
                        pair.plain.followWorker.post([&, first](BareDb &db) {
                            PlainRows lines = PlainSelect(db, pair.sql.lines(), {first});
                            PlainOnGuiThread([&, lines = std::move(lines)]() mutable {
                                pair.plain.lists[1]->show(std::move(lines));
                                shown = true;
                            });
                        });
                    });
                    const qint64 total = PlainSelect(db, pair.sql.count("1=1")).at(0, 0).integer;
                    PlainOnGuiThread([&, total] {
                        pair.plain.countLabel->setText(QStringLiteral("总记录：%1").arg(total));
                    });
                    return;
                }
                PlainRows fresh = PlainSelect(db, "select " + pair.sql.fields +
                                                      " from ss_sale a where saleid in (" +
                                                      idList(ids) + ") order by saleid desc");
                PlainOnGuiThread([&, fresh = std::move(fresh)]() mutable {
                    pair.plain.lists[0]->show(std::move(fresh));
                    shown = true;
                });
            });
            SpinUntil([&] { return shown; });
        });
        pair.settlePlain();
        return seconds;
    };
    // Each run uses up a page of bills on each side: at most this many runs a round.
    const int maxRuns = Bills / 2 / TickedBills / (std::max(rounds, MinimumRatioRounds) + 2);

    const RatioResult voided = MeasureInterleavedRuns(
        [&] {
            const double s = projectBatch(w->voidAction, nullptr);
            reset.run("update ss_sale set billstate=0,zf_name='',zfdate=null where billstate=2");
            return s;
        },
        [&] {
            const double s = plainBatch(false);
            reset.run("update ss_sale set billstate=0,zf_name='',zfdate=null where billstate=2");
            return s;
        },
        rounds, maxRuns);
    report("bill-query-window-void-30", voided, 1.3);
    nextPlainBill = 1;
    const RatioResult deleted =
        MeasureInterleavedRuns([&] { return projectBatch(nullptr, w->deleteButton); },
                               [&] { return plainBatch(true); }, rounds, maxRuns);
    report("bill-query-window-delete-30", deleted, 1.3);
    SetMessageBoxAnswerer({});
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    SignInAsBenchAdministrator();
    SetStartupValues(QStringLiteral(QV_PROGRAM_DIR)); // names the data files
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 7);
    benchNodes(rounds);
    benchAllOfAMillion(rounds);
    benchStateBatches(rounds);
    EndWorkersAsTheProgramDoes();
    return 0;
}
