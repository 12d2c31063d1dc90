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
#include "support/BenchItems.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainListShape.h"
#include "support/PlainQueryWindow.h"
#include "support/RatioRounds.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

namespace
{

const QString SearchText = QStringLiteral("项目12");

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QApplication app(argc, argv);
    BenchProgramFolder folder;
    SignInAsBenchAdministrator();
    PageSize = 30;
    const int items = EnvInt("QV_BENCH_ITEMS", 20000);
    FillBenchItems(items);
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
    PlainQueryWindow::ListShape shape = PlainListShapeOf(window.grid->model());
    shape.firstShownColumn =
        std::max(0, int(ItemQueryFields.split(',').size()) - int(shape.captions.size() - 1));
    PlainQueryWindow plain(dataFile, {shape});
    plain.sizeListsAs({window.grid->view()});

    RunProcessors processors;
    const RatioResult r = MeasureInterleavedRuns(
        [&] {
            processors.beforeProjectRun();
            const double seconds = PathSecondsOf([&] {
                emit window.searchBox->returnPressed();
                SpinUntil([&] { return !window.isBusy(); });
            });
            WaitForBackgroundThreads(60000);
            return seconds;
        },
        [&] {
            processors.beforePlainRun();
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
    EndWorkersAsTheProgramDoes();
    return 0;
}
