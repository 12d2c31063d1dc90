// The item list's search as the clerk waits for it, over 20,000 items in 300 categories: a text
// typed into the search box and Enter, until the first page of what it found is on screen,
// through the real window against a plain Qt window running the same statements (the count, then
// the page) on a worker in the same run (support/PlainQueryWindow.h: bare sqlite3, plain arrays,
// a plain QTreeView). Prints item-list-window-search-20k.
// QV_BENCH_ITEMS sets the number of items, QV_BENCH_ROUNDS the rounds of the measurement.

#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/GridModel.h"
#include "grids/ui/ListGrid.h"
#include "masterdata/ItemListQuery.h"
#include "masterdata/ui/ItemListWindow.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainQueryWindow.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

namespace
{

constexpr int TopCategories = 30;
constexpr int ChildrenPerCategory = 9;
const QString SearchText = QStringLiteral("项目12");

QByteArray levelCode(int n)
{
    return QByteArray::number(n).rightJustified(2, '0');
}

void fillItems(int itemCount)
{
    BareDb bare(ConnectionDefFile(DataConnectionDefName));
    bare.run("BEGIN");
    sqlite3_stmt *category = bare.prepare("insert into aa_goodstype(goodstypeid,parentid,name,"
                                          "namecode,tablecode,levelcode) values(?,?,?,?,?,?)");
    auto addCategory = [&](int id, int parent, const QByteArray &name, const QByteArray &code) {
        sqlite3_bind_int(category, 1, id);
        sqlite3_bind_int(category, 2, parent);
        sqlite3_bind_text(category, 3, name.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 4, "LB", -1, SQLITE_STATIC);
        sqlite3_bind_text(category, 5, code.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(category, 6, code.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(category) != SQLITE_DONE)
            qFatal("category insert failed: %s", sqlite3_errmsg(bare.db));
        sqlite3_reset(category);
    };
    int id = 0;
    for (int top = 1; top <= TopCategories; ++top) {
        const int parent = ++id;
        addCategory(parent, -1, QStringLiteral("类别%1").arg(top).toUtf8(), levelCode(top));
        for (int child = 1; child <= ChildrenPerCategory; ++child, ++id)
            addCategory(id + 1, parent, QStringLiteral("子类%1").arg(id + 1).toUtf8(),
                        levelCode(top) + levelCode(child));
    }
    sqlite3_finalize(category);
    sqlite3_stmt *item = bare.prepare(
        "insert into aa_goods(goodsid,tablecode,name,namecode,goodstypeid,unit_name,price,remark,"
        "useflag,startdate,updatetime,updateop) "
        "values(?,?,?,?,?,?,?,?,0,'2026-01-01','2026-01-01 08:00:00','管理员')");
    for (int i = 1; i <= itemCount; ++i) {
        const QByteArray texts[] = {QStringLiteral("XM%1").arg(i, 6, 10, QChar('0')).toUtf8(),
                                    QStringLiteral("费用项目%1").arg(i).toUtf8(),
                                    QStringLiteral("FYXM%1").arg(i).toUtf8()};
        sqlite3_bind_int(item, 1, i);
        for (int t = 0; t < 3; ++t)
            sqlite3_bind_text(item, t + 2, texts[t].constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(item, 5, 1 + i % id);
        sqlite3_bind_text(item, 6, i % 3 ? "次" : "天", -1, SQLITE_STATIC);
        sqlite3_bind_double(item, 7, i % 500 + 0.5);
        const QByteArray remark = QStringLiteral("备注%1").arg(i % 1000).toUtf8();
        sqlite3_bind_text(item, 8, remark.constData(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(item) != SQLITE_DONE)
            qFatal("item insert failed: %s", sqlite3_errmsg(bare.db));
        sqlite3_reset(item);
    }
    sqlite3_finalize(item);
    bare.run("COMMIT");
}

PlainQueryWindow::ListShape plainShape(const GridModel *model)
{
    PlainQueryWindow::ListShape shape;
    shape.captions << QStringLiteral("序号");
    shape.widths.push_back(40);
    for (const GridColumnDef &c : model->columns()) {
        shape.captions << c.caption;
        shape.widths.push_back(c.width);
    }
    return shape;
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder folder;
    OperatorName = QStringLiteral("管理员");
    OperatorStaffId = 1;
    OperatorRightsKind = QStringLiteral("管理员权限");
    PageSize = 30;
    const int items = EnvInt("QV_BENCH_ITEMS", 20000);
    fillItems(items);
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);

    ItemListWindow window;
    window.resize(1200, 700);
    window.show();
    WaitForBackgroundThreads(60000);
    QApplication::processEvents();
    window.modeBox->setCurrentIndex(int(ItemSearchMode::Fuzzy));
    window.searchBox->setText(SearchText);

    // The statements the search runs, from the condition the window builds.
    window.search();
    WaitForBackgroundThreads(60000);
    QApplication::processEvents();
    const QString where = window.fullCondition();
    const QByteArray from = (" from " + ItemQuerySource + " where " + where).toUtf8();
    const QByteArray count = "select count(1) as iCnt" + from;
    const QByteArray page =
        "select " + ItemQueryFields.toUtf8() + from + " order by goodsid asc limit 30 offset 0";
    // The plain model shows the kept columns from the first the grid shows.
    PlainQueryWindow::ListShape shape = plainShape(window.grid->model());
    shape.firstShownColumn =
        std::max(0, int(ItemQueryFields.split(',').size()) - int(shape.captions.size() - 1));
    PlainQueryWindow plain(dataFile, {shape});

    const RatioResult r = MeasureInterleavedRuns(
        [&] {
            const double seconds = PathSecondsOf([&] {
                emit window.searchBox->returnPressed();
                SpinUntil([&] { return !window.isBusy(); });
            });
            WaitForBackgroundThreads(60000);
            return seconds;
        },
        [&] {
            bool shown = false;
            const double seconds = PathSecondsOf([&] {
                plain.listWorker.post([&](BareDb &db) {
                    const qint64 total = PlainSelect(db, count).at(0, 0).integer;
                    PlainRows rows = PlainSelect(db, page);
                    PlainOnGuiThread([&, total, rows = std::move(rows)]() mutable {
                        plain.lists[0]->show(std::move(rows));
                        plain.countLabel->setText(QStringLiteral("总记录：%1").arg(total));
                        shown = true;
                    });
                });
                SpinUntil([&] { return shown; });
            });
            while (!plain.idle())
                QApplication::processEvents(QEventLoop::AllEvents, 5);
            return seconds;
        },
        EnvInt("QV_BENCH_ROUNDS", 7));
    if (window.grid->model()->recordCount() != plain.lists[0]->rows.rowCount() ||
        window.grid->pager().recordTotal == 0)
        qFatal("the search listed %d items, the plain window %d",
               window.grid->model()->recordCount(), plain.lists[0]->rows.rowCount());
    PrintDetail("item-list-window-search-20k", r);
    PrintRatio("item-list-window-search-20k", r.ratio(), 1.3);
    CloseThreadConnections();
    return 0;
}
