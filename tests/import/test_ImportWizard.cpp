#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "BoxRecorder.h"
#include "HostileWorkbooks.h"
#include "ImportFixture.h"
#include "WorkbookFiles.h"
#include "common/AnsiCodePage.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "import/ui/ImportWizard.h"

namespace
{

// Holds every read of the wizard's workbook on its worker (the listing of its sheets, the read of
// a sheet) until the test releases it (or 30 seconds have passed, so that a read made on the
// window's thread holds it no longer than that), then reads the workbook for real.
class HeldWorkbookReads
{
  public:
    HeldWorkbookReads()
    {
        ImportWizard::ReadSheet = [this](OpenedWorkbook &workbook, const QString &sheetName) {
            wait(reads_);
            return read_(workbook, sheetName);
        };
        ImportWizard::ListSheets = [this](const QString &path) {
            wait(lists_);
            return list_(path);
        };
    }
    ~HeldWorkbookReads()
    {
        release();
        WaitForBackgroundThreads(60000);
        ImportWizard::ReadSheet = read_;
        ImportWizard::ListSheets = list_;
    }
    void release()
    {
        std::lock_guard lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    // The sheet reads and the listings begun so far.
    int reads()
    {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    int lists()
    {
        std::lock_guard lock(mutex_);
        return lists_;
    }

  private:
    void wait(int &count)
    {
        std::unique_lock lock(mutex_);
        ++count;
        released_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
    }

    const decltype(ImportWizard::ReadSheet) read_ = ImportWizard::ReadSheet;
    const decltype(ImportWizard::ListSheets) list_ = ImportWizard::ListSheets;
    std::mutex mutex_;
    std::condition_variable released_;
    bool open_ = false;
    int reads_ = 0;
    int lists_ = 0;
};

// Answers every message box, recording its text and whether the busy state was on when it came.
struct MessagesAndBusyState {
    QStringList texts;
    QList<bool> busy;
    MessagesAndBusyState()
    {
        SetMessageBoxAnswerer(
            [this](const QString &, const QString &text, QMessageBox::StandardButtons) {
                texts << text;
                busy << IsBusy();
                return QMessageBox::Ok;
            });
    }
};

// Counts the paint events of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

class ImportWizardTest : public ImportTest
{
  protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ImportWizard::ChooseWorkbookFile = [this](QWidget *) { return chosen; };
    }
    void TearDown() override
    {
        ImportWizard::ChooseWorkbookFile = {};
        ImportTest::TearDown();
    }
    std::unique_ptr<ImportWizard> open(ImportKind kind)
    {
        auto wizard = std::make_unique<ImportWizard>(nullptr, kind, [this](const QString &target) {
            opened << target;
            return true;
        });
        wizard->show();
        return wizard;
    }
    // 选择文件, and the wait until the workbook's sheets are listed.
    void choose(ImportWizard &w)
    {
        w.chooseWorkbook();
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 60000));
    }
    // Whether the window handles its events and paints (within seconds, on a busy machine).
    static bool windowGoesOn(ImportWizard &w)
    {
        bool timerFired = false;
        QTimer::singleShot(10, [&timerFired] { timerFired = true; });
        PaintCounter painted;
        w.installEventFilter(&painted);
        w.update();
        const bool wentOn =
            QTest::qWaitFor([&] { return timerFired && painted.paints > 0; }, 20000);
        w.removeEventFilter(&painted);
        return wentOn;
    }
    // 下一步, and on step 1 the wait until the sheet is read.
    void pressNext(ImportWizard &w)
    {
        QTest::mouseClick(w.nextButton(), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 60000));
    }
    // The wizard on an xlsx of the sheet, with its run started (下一步 on both pages).
    std::unique_ptr<ImportWizard> startRun(ImportKind kind, const CellRows &sheet)
    {
        chosen = folder_.file("run.xlsx");
        WriteXlsx(chosen, "S", sheet);
        auto w = open(kind);
        choose(*w);
        pressNext(*w);
        pressNext(*w);
        return w;
    }

    // Holds the main thread (no event is handled) until every worker has ended; false when they
    // have not ended within a minute, far beyond the few hundred rows these runs import.
    static bool workersEndWhileTheWindowIsHeld()
    {
        QElapsedTimer clock;
        clock.start();
        while (RunningBackgroundThreads() > 0 && clock.elapsed() < 60000)
            QThread::msleep(5);
        return RunningBackgroundThreads() == 0;
    }

    QString chosen;
    QStringList opened;
    BoxRecorder boxes;
};

// A sheet to import with the lines and the progress its run must show.
struct HeldRunCase {
    const char *name;
    ImportKind kind;
    CellRows sheet; // the column names first
    QStringList successLines;
    QStringList failureLines;
    int rowCount = 0;
};

// 300 item rows; every seventh repeats the number of the row before it.
HeldRunCase ItemsCase()
{
    HeldRunCase c{"items", ImportKind::Items, {{"项目编号", "项目名称", "单价"}}, {}, {}, 300};
    for (int r = 0; r < c.rowCount; ++r) {
        const bool repeated = r % 7 == 6;
        const QString code = QStringLiteral("P%1").arg(repeated ? r - 1 : r);
        c.sheet.push_back({code, QStringLiteral("项目%1").arg(r), double(r % 50 + 1)});
        if (repeated)
            c.failureLines << QStringLiteral("导入失败！行(%1)项目编号重复！").arg(r + 2);
        else
            c.successLines << QStringLiteral("导入成功！行(%1)").arg(r + 2);
    }
    return c;
}

// 120 claims of two lines; every fifth names no item and is refused.
HeldRunCase ClaimsCase()
{
    HeldRunCase c{"claims",
                  ImportKind::Claims,
                  {{"明细行数", "开单日期", "报销人", "项目编号", "项目名称", "数量", "单价"}},
                  {},
                  {},
                  0};
    for (int claim = 1; claim <= 120; ++claim) {
        const QString claimant = QStringLiteral("员工%1").arg(claim % 9);
        if (claim % 5 == 0) {
            c.sheet.push_back(
                {1.0, QDate(2026, 3, 1), claimant, QVariant(), QVariant(), QVariant(), QVariant()});
            c.failureLines << QStringLiteral("导入失败！行(%1)项目明细为空！").arg(claim);
        } else {
            c.sheet.push_back({2.0, QDate(2026, 3, 2), claimant, "X1", "交通费", 1.0, 20.0});
            c.sheet.push_back({QVariant(), QVariant(), QVariant(), "X2", "餐费", 2.0, 7.5});
            c.successLines << QStringLiteral("导入成功！行(%1)").arg(claim);
        }
    }
    c.rowCount = int(c.sheet.size()) - 1;
    return c;
}

// The import runs to its end while the window is held busy: the worker never waits for the
// window. Its lines then reach the lists, every one in the order of the run, in one insertion per
// list, and the progress bar reaches the number of rows before it hides.
TEST_F(ImportWizardTest, TheRunEndsWhileTheWindowIsHeldAndTheListsGetEveryLine)
{
    for (const HeldRunCase &c : {ItemsCase(), ClaimsCase()}) {
        SCOPED_TRACE(c.name);
        chosen = folder_.file(QStringLiteral("%1.xlsx").arg(c.name));
        WriteXlsx(chosen, "S", c.sheet);
        auto w = open(c.kind);
        choose(*w);
        pressNext(*w);
        ASSERT_EQ(w->step(), 2);
        int insertions = 0;
        for (QListWidget *list : {w->successList(), w->failureList()})
            QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
                             [&insertions] { ++insertions; });
        QList<int> progress;
        QObject::connect(w->progressBar(), &QProgressBar::valueChanged,
                         [&progress](int value) { progress << value; });

        pressNext(*w);
        EXPECT_TRUE(w->importRunning());
        EXPECT_TRUE(IsBusy());
        EXPECT_TRUE(w->progressBar()->isVisible());
        EXPECT_FALSE(w->close()); // not while the run goes on
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(workersEndWhileTheWindowIsHeld());
        // Meanwhile the lists are drawn empty (all in one colour), not left showing the mapping
        // page they replaced.
        const QImage shown = w->grab().toImage();
        for (QListWidget *list : {w->successList(), w->failureList()}) {
            const QRect area(list->viewport()->mapTo(w.get(), QPoint(0, 0)),
                             QSize(list->viewport()->width(), 40));
            const QRgb blank = shown.pixel(area.topLeft());
            int otherPixels = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    otherPixels += shown.pixel(x, y) != blank;
            EXPECT_EQ(otherPixels, 0);
        }

        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
        EXPECT_FALSE(IsBusy());
        EXPECT_EQ(boxes.texts, QStringList());
        QStringList successLines, failureLines;
        for (int i = 0; i < w->successList()->count(); ++i)
            successLines << w->successList()->item(i)->text();
        for (int i = 0; i < w->failureList()->count(); ++i)
            failureLines << w->failureList()->item(i)->text();
        EXPECT_EQ(successLines, c.successLines);
        EXPECT_EQ(failureLines, c.failureLines);
        EXPECT_EQ(insertions, 2);
        EXPECT_EQ(w->progressBar()->maximum(), c.rowCount);
        ASSERT_FALSE(progress.isEmpty());
        EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), c.rowCount);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
        EXPECT_EQ(progress.last(), 0);
        EXPECT_FALSE(w->progressBar()->isVisible());
        for (QListWidget *list : {w->successList(), w->failureList()}) {
            QListWidgetItem *last = list->item(list->count() - 1);
            list->scrollToItem(last);
            EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(last)));
        }
    }
}

TEST_F(ImportWizardTest, ClaimsRunFromWorkbookToExportedLists)
{
    chosen = folder_.file("claims.xls");
    WriteXls(chosen, "报销单",
             {
                 {"明细行数", "开单日期", "报销人", "项目编号", "项目名称", "数量", "单价"},
                 {2.0, QDate(2026, 3, 1), "李四", "X1", "交通费", 1.0, 20.0},
                 {QVariant(), QVariant(), QVariant(), "X2", "餐费", 2.0, 7.5},
                 {1.0, QDate(2026, 3, 2), "王五", QVariant(), QVariant(), QVariant(), QVariant()},
             });
    auto w = open(ImportKind::Claims);
    EXPECT_EQ(w->windowTitle(), "导入报销单资料");
    ASSERT_EQ(w->kindBox()->count(), 1);
    EXPECT_EQ(w->kindBox()->itemText(0), "报销单资料");
    EXPECT_FALSE(w->backButton()->isEnabled());

    pressNext(*w);
    EXPECT_EQ(boxes.texts, QStringList{"请选择您要导入的文件！"});

    choose(*w);
    EXPECT_EQ(w->fileEdit()->text(), chosen);
    EXPECT_EQ(w->sheetBox()->currentText(), "报销单");
    pressNext(*w);
    ASSERT_EQ(w->step(), 2);
    ASSERT_EQ(w->mappingGrid()->rowCount(), 26);
    EXPECT_EQ(w->mapping()[0].column, "明细行数");
    EXPECT_EQ(w->mapping()[12].column, "项目名称");

    // Delete empties a required line, which stops the start.
    w->mappingGrid()->setCurrentCell(0, 0);
    QTest::keyClick(w->mappingGrid(), Qt::Key_Delete);
    EXPECT_EQ(w->mapping()[0].column, QString());
    pressNext(*w);
    EXPECT_EQ(boxes.texts.last(), "带*号的为必选字段，请重新选择！");
    EXPECT_EQ(w->step(), 2);

    w->setMappingColumn(0, "明细行数");
    pressNext(*w);
    EXPECT_EQ(w->step(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    EXPECT_FALSE(w->progressBar()->isVisible());
    ASSERT_EQ(w->successList()->count(), 1);
    EXPECT_EQ(w->successList()->item(0)->text(), "导入成功！行(1)");
    ASSERT_EQ(w->failureList()->count(), 1);
    EXPECT_EQ(w->failureList()->item(0)->text(), "导入失败！行(2)项目明细为空！");
    EXPECT_EQ(rows("select ywy_name,billdate,totalamt from ss_sale"),
              (QVector<QStringList>{{"李四", "2026-03-01", "35"}}));

    w->exportFailureList();
    const QString errorFile = AppFolder + "/InErrorInfo.txt";
    QFile file(errorFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), TextToAnsi("导入失败！行(2)项目明细为空！\r\r\n"));
    EXPECT_EQ(opened, QStringList{errorFile});

    // Back to the mapping and again: the lists start empty.
    QTest::mouseClick(w->backButton(), Qt::LeftButton);
    EXPECT_EQ(w->step(), 2);
    pressNext(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    EXPECT_EQ(w->successList()->count(), 1);
    EXPECT_EQ(w->failureList()->count(), 1);
}

// The wizard may go while its run goes on (its owner ends): the run still imports every row, and
// what it reports afterwards goes nowhere.
TEST_F(ImportWizardTest, AWizardDeletedDuringItsRunLetsTheRunEnd)
{
    const HeldRunCase c = ItemsCase();
    auto w = startRun(ImportKind::Items, c.sheet);
    ASSERT_TRUE(w->importRunning());
    w.reset();
    ASSERT_TRUE(WaitForBackgroundThreads(60000));
    EXPECT_EQ(count("select count(*) from aa_goods"), c.successLines.size());
}

// The wait box's X gives the window back while the run goes on: 上一步 and 下一步 then lead back
// to the run's results and start no second run into the same lists.
TEST_F(ImportWizardTest, NoSecondRunStartsWhileOneGoesOn)
{
    const HeldRunCase c = ItemsCase();
    auto w = startRun(ImportKind::Items, c.sheet);
    ASSERT_TRUE(w->importRunning());
    HideBusyOverlays();
    w->backButton()->click();
    EXPECT_EQ(w->step(), 2);
    w->nextButton()->click();
    EXPECT_EQ(w->step(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    ASSERT_TRUE(WaitForBackgroundThreads(60000));
    EXPECT_EQ(w->successList()->count(), c.successLines.size());
    EXPECT_EQ(w->failureList()->count(), c.failureLines.size());
    EXPECT_EQ(count("select count(*) from aa_goods"), c.successLines.size());
}

TEST_F(ImportWizardTest, ItemsImportAndAnUnwritableExportIsReported)
{
    chosen = folder_.file("items.xlsx");
    WriteXlsx(chosen, "项目",
              {{"项目编号", "项目名称", "单价"}, {"A1", "打印纸", 25.0}, {"A1", "重复", 1.0}});
    auto w = open(ImportKind::Items);
    EXPECT_EQ(w->kindBox()->itemText(0), "项目资料");
    choose(*w);
    pressNext(*w);
    ASSERT_EQ(w->mappingGrid()->rowCount(), 12);
    pressNext(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    EXPECT_EQ(w->successList()->item(0)->text(), "导入成功！行(2)");
    EXPECT_EQ(w->failureList()->item(0)->text(), "导入失败！行(3)项目编号重复！");
    EXPECT_EQ(rows("select tablecode,name,price from aa_goods"),
              (QVector<QStringList>{{"A1", "打印纸", "25"}}));

    QDir().mkpath(AppFolder + "/InSuccessInfo.txt"); // a folder in the file's place
    w->exportSuccessList();
    ASSERT_FALSE(boxes.texts.isEmpty());
    EXPECT_TRUE(boxes.texts.last().startsWith("无法写入文件")) << boxes.texts.last().toStdString();
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(ImportWizardTest, BadFilesAndMissingTemplatesGiveClearMessages)
{
    chosen = folder_.file("not-a-workbook.xlsx");
    QFile f(chosen);
    f.open(QIODevice::WriteOnly);
    f.write("项目编号");
    f.close();
    auto w = open(ImportKind::Items);
    choose(*w);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("您要导入的文件错误，请重新选择！详细信息："))
        << boxes.texts[0].toStdString();

    chosen = folder_.file("gone.xls");
    choose(*w);
    EXPECT_EQ(boxes.texts.last(), "您要导入的文件不存在，请重新选择！");

    QFile::remove(ImportWizard::TemplatePath(ImportKind::Items));
    QTest::mouseClick(w->templateLink(), Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "导入模板不存在！");
    QDir().mkpath(AppFolder + "/Template");
    WriteXls(ImportWizard::TemplatePath(ImportKind::Items), "Sheet1", {{"*项目编号"}});
    QTest::mouseClick(w->templateLink(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{ImportWizard::TemplatePath(ImportKind::Items)});
}

TEST_F(ImportWizardTest, DamagedXlsIsAnsweredAndFormulaPricesImportTheirStoredValues)
{
    chosen = folder_.file("damaged.xls");
    WriteBytes(chosen, XlsBytes("项目", {{"项目编号"}, {"A1"}}).left(1500));
    auto w = open(ImportKind::Items);
    choose(*w);
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith(
        "您要导入的文件错误，请重新选择！详细信息：Excel文件已损坏或格式不受支持："))
        << boxes.texts[0].toStdString();
    EXPECT_EQ(w->sheetBox()->count(), 0);

    // Prices and a name that are formulas, as a spreadsheet saves them: with their values.
    BiffRecords cells;
    for (int c = 0; c < 3; ++c)
        cells.cellHead(0, c).string16(QStringList{"项目编号", "项目名称", "单价"}[c]).end(0x0204);
    cells.cellHead(1, 0).string16("A1").end(0x0204).cellHead(1, 1).string16("打印纸").end(0x0204);
    cells.formula(1, 2, BiffRecords::NumberResult(14.5));
    cells.cellHead(2, 0).string16("B2").end(0x0204);
    cells.formula(2, 1, BiffRecords::SpecialResult(0)).string16("墨盒").end(0x0207);
    cells.formula(2, 2, BiffRecords::NumberResult(80 + 8.8));
    chosen = folder_.file("formulas.xls");
    WriteBytes(chosen, XlsFromRecords(cells.data()));
    choose(*w);
    EXPECT_EQ(w->sheetBox()->currentText(), "S");
    pressNext(*w);
    ASSERT_EQ(w->step(), 2);
    pressNext(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    EXPECT_EQ(w->failureList()->count(), 0);
    EXPECT_EQ(rows("select tablecode,name,price from aa_goods order by tablecode"),
              (QVector<QStringList>{{"A1", "打印纸", "14.5"}, {"B2", "墨盒", "88.8"}}));
}

TEST_F(ImportWizardTest, ItemsImportFromAnExcel95Workbook)
{
    // As Chinese Excel 95 saves it: sheet names and texts in code page 936, a name and a price
    // that are formulas, a price as an RK number.
    BiffRecords cells;
    const QStringList header{"项目编号", "项目名称", "单位", "单价"};
    for (int c = 0; c < header.size(); ++c)
        cells.label5(0, c, TextToAnsi(header[c]));
    cells.label5(1, 0, "A1").label5(1, 1, TextToAnsi("打印纸")).label5(1, 2, TextToAnsi("包"));
    cells.formula(1, 3, BiffRecords::NumberResult(14.5));
    cells.label5(2, 0, "B2");
    cells.formula(2, 1, BiffRecords::SpecialResult(0)).bytes16(TextToAnsi("墨盒")).end(0x0207);
    cells.cellHead(2, 3).u32((885 << 2) | 3).end(0x027E);
    chosen = folder_.file("项目95.xls");
    WriteBytes(chosen, Biff5Xls({{"Sheet1", {}}, {TextToAnsi("项目资料"), cells.data()}}));

    auto w = open(ImportKind::Items);
    choose(*w);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    ASSERT_EQ(w->sheetBox()->count(), 2);
    EXPECT_EQ(w->sheetBox()->itemText(1), "项目资料");
    QTest::keyClick(w->sheetBox(), Qt::Key_Down); // the sheet box has the focus
    EXPECT_EQ(w->sheetBox()->currentText(), "项目资料");
    pressNext(*w);
    ASSERT_EQ(w->step(), 2);
    EXPECT_EQ(w->mapping()[1].column, "项目名称");
    pressNext(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    EXPECT_EQ(w->failureList()->count(), 0);
    EXPECT_EQ(w->successList()->count(), 2);
    EXPECT_EQ(rows("select tablecode,name,unit_name,price from aa_goods order by tablecode"),
              (QVector<QStringList>{{"A1", "打印纸", "包", "14.5"}, {"B2", "墨盒", "", "8.85"}}));
}

// 下一步 on step 1 reads the sheet on a worker: meanwhile the busy state lies over the window,
// which goes on painting and handling its events; a second 下一步 (the wait box's X gives the
// window back) starts no second read. Then step 2 offers the sheet's columns.
TEST_F(ImportWizardTest, SheetReadBusyKeepsTheWindowPaintingUntilStep2ShowsTheColumns)
{
    chosen = folder_.file("items.xlsx");
    WriteXlsx(chosen, "S", {{"项目编号", "名称(项目名称)", "单价", "备用"}, {"A1", "纸", 2.0}});
    auto w = open(ImportKind::Items);
    choose(*w);
    HeldWorkbookReads held;
    w->nextButton()->click();
    EXPECT_TRUE(w->readingWorkbook());
    EXPECT_EQ(w->step(), 1);
    EXPECT_TRUE(IsBusy());
    ASSERT_TRUE(WaitMessageBox);
    EXPECT_TRUE(WaitMessageBox->isVisible());
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextLoading);

    EXPECT_TRUE(windowGoesOn(*w));

    HideBusyOverlays();
    w->nextButton()->click();
    w->backButton()->click();
    EXPECT_EQ(w->step(), 1);
    EXPECT_TRUE(w->readingWorkbook());
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 20000));

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->step() == 2; }, 20000));
    EXPECT_FALSE(w->readingWorkbook());
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(held.reads(), 1);
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    const auto *choice = qobject_cast<QComboBox *>(w->mappingGrid()->cellWidget(1, 1));
    ASSERT_TRUE(choice);
    QStringList offered;
    for (int i = 0; i < choice->count(); ++i)
        offered << choice->itemText(i);
    EXPECT_EQ(offered, (QStringList{"", "项目编号", "名称(项目名称)", "单价", "备用"}));
    EXPECT_EQ(w->mapping()[1].column, "名称(项目名称)");
    EXPECT_EQ(w->mapping()[4].column, "单价");
}

// After the wait box's X, 下一步 while the sheet is still read shows the wait box again (no
// second read starts), and the wizard goes on by itself once the read has ended: to step 2 with
// the sheet read, or, when another workbook was chosen meanwhile, to the read of that one.
TEST_F(ImportWizardTest, NextAfterTheWaitBoxsXShowsItAgainAndGoesOnWhenTheReadEnds)
{
    const QString first = folder_.file("first.xlsx");
    const QString second = folder_.file("second.xlsx");
    WriteXlsx(first, "S", {{"项目编号", "项目名称"}});
    WriteXlsx(second, "S", {{"编号", "名称", "单价"}});
    for (const bool chosenAway : {false, true}) {
        SCOPED_TRACE(chosenAway ? "another workbook chosen meanwhile" : "the same workbook");
        chosen = first;
        auto w = open(ImportKind::Items);
        choose(*w);
        HeldWorkbookReads held;
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        ASSERT_TRUE(w->readingWorkbook());
        HideBusyOverlays();
        ASSERT_FALSE(WaitMessageBox->isVisible());
        if (chosenAway) {
            chosen = second;
            w->chooseWorkbook();
        }
        QTest::mouseClick(w->nextButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitMessageBox);
        EXPECT_TRUE(WaitMessageBox->isVisible());
        EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextLoading);
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
        EXPECT_TRUE(w->readingWorkbook());
        EXPECT_EQ(w->step(), 1);

        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->step() == 2; }, 20000));
        EXPECT_FALSE(w->readingWorkbook());
        EXPECT_FALSE(IsBusy());
        EXPECT_EQ(held.reads(), chosenAway ? 2 : 1);
        const auto *choice = qobject_cast<QComboBox *>(w->mappingGrid()->cellWidget(0, 1));
        ASSERT_TRUE(choice);
        EXPECT_EQ(choice->count(), chosenAway ? 4 : 3);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    }
}

// A workbook that became unreadable after its sheet was chosen: the read ends, the busy state
// goes, and only then the message says why; the wizard stays on step 1.
TEST_F(ImportWizardTest, SheetReadBusyEndsBeforeARefusedWorkbooksMessage)
{
    chosen = folder_.file("items.xls");
    WriteXls(chosen, "项目", {{"项目编号"}, {"A1"}});
    auto w = open(ImportKind::Items);
    choose(*w);
    WriteBytes(chosen, "项目编号,项目名称"); // replaced by a text file
    MessagesAndBusyState messages;
    HeldWorkbookReads held;
    w->nextButton()->click();
    EXPECT_TRUE(IsBusy());
    EXPECT_TRUE(messages.texts.isEmpty());
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.texts.isEmpty(); }, 20000));
    EXPECT_TRUE(
        messages.texts[0].startsWith("无法读取工作表，请重新选择！详细信息：文件不是Excel工作簿"))
        << messages.texts[0].toStdString();
    EXPECT_EQ(messages.busy, QList<bool>{false});
    EXPECT_FALSE(w->readingWorkbook());
    EXPECT_EQ(w->step(), 1);
    EXPECT_EQ(messages.texts.size(), 1);
}

// While the sheet is read the operator may choose another workbook: the sheet read for the
// first is dropped, and the next 下一步 shows the second one's columns. A window deleted during
// the read is left alone by it.
TEST_F(ImportWizardTest, SheetReadBusyDropsASheetChosenAwayAndAWindowGone)
{
    const QString first = folder_.file("first.xlsx");
    const QString second = folder_.file("second.xlsx");
    WriteXlsx(first, "S", {{"项目编号", "项目名称"}});
    WriteXlsx(second, "S", {{"编号", "名称", "单价"}});
    chosen = first;
    auto w = open(ImportKind::Items);
    choose(*w);
    {
        HeldWorkbookReads held;
        w->nextButton()->click();
        HideBusyOverlays();
        chosen = second;
        w->chooseWorkbook();
        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->readingWorkbook(); }, 20000));
        EXPECT_FALSE(IsBusy());
        EXPECT_EQ(w->step(), 1);
        EXPECT_EQ(held.reads(), 1);
    }
    pressNext(*w);
    ASSERT_EQ(w->step(), 2);
    EXPECT_EQ(w->mapping()[0].column, QString());
    const auto *choice = qobject_cast<QComboBox *>(w->mappingGrid()->cellWidget(0, 1));
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->count(), 4);
    EXPECT_EQ(choice->itemText(3), "单价");

    w->backButton()->click();
    HeldWorkbookReads held;
    w->nextButton()->click();
    ASSERT_TRUE(w->readingWorkbook());
    w.reset();
    held.release();
    ASSERT_TRUE(WaitForBackgroundThreads(60000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

// A workbook's parts may cost time to parse: its sheets are listed on a worker under the wait
// box, as its sheet is read.
class HostileWorkbookPartsInTheWizard : public ImportWizardTest
{
};

// 选择文件 gives the window back at once: the busy state lies over it while the sheets are
// listed and the window goes on painting. Then the sheet box offers the sheets, with
// the focus; or, when 下一步 was pressed meanwhile (the wait box's X gives the window back), the
// wizard goes on to the first sheet's columns.
TEST_F(HostileWorkbookPartsInTheWizard, SheetsAreListedOnAWorkerUnderTheWaitBox)
{
    chosen = folder_.file("items.xlsx");
    WriteXlsx(chosen, "项目", {{"项目编号", "项目名称"}, {"A1", "纸"}});
    for (const bool nextPressed : {false, true}) {
        SCOPED_TRACE(nextPressed ? "下一步 pressed meanwhile" : "the sheets listed");
        auto w = open(ImportKind::Items);
        HeldWorkbookReads held;
        w->chooseWorkbook();
        EXPECT_TRUE(w->readingWorkbook());
        EXPECT_EQ(w->fileEdit()->text(), chosen);
        EXPECT_EQ(w->sheetBox()->count(), 0);
        EXPECT_TRUE(IsBusy());
        ASSERT_TRUE(WaitMessageBox);
        EXPECT_TRUE(WaitMessageBox->isVisible());
        EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextLoading);
        EXPECT_TRUE(QTest::qWaitFor([&] { return held.lists() == 1; }, 10000));
        EXPECT_TRUE(windowGoesOn(*w));
        HideBusyOverlays();
        if (nextPressed) {
            w->nextButton()->click();
            EXPECT_TRUE(WaitMessageBox->isVisible());
        }

        held.release();
        if (nextPressed) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return w->step() == 2; }, 20000));
            EXPECT_EQ(w->mapping()[0].column, "项目编号");
            EXPECT_EQ(held.reads(), 1);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !w->readingWorkbook(); }, 20000));
            EXPECT_EQ(w->step(), 1);
            EXPECT_EQ(w->sheetBox()->currentText(), "项目");
            EXPECT_TRUE(w->sheetBox()->hasFocus());
            EXPECT_EQ(held.reads(), 0);
        }
        EXPECT_EQ(held.lists(), 1);
        EXPECT_FALSE(IsBusy());
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    }
}

// A workbook chosen while another's sheets are listed is listed once that listing ends, and
// only its sheets are offered.
TEST_F(HostileWorkbookPartsInTheWizard, AWorkbookChosenWhileAnotherIsListedIsListedNext)
{
    const QString first = folder_.file("first.xlsx");
    const QString second = folder_.file("second.xlsx");
    WriteXlsx(first, "一", {{"项目编号"}});
    WriteXlsx(second, "二", {{"编号"}});
    auto w = open(ImportKind::Items);
    HeldWorkbookReads held;
    chosen = first;
    w->chooseWorkbook();
    HideBusyOverlays();
    chosen = second;
    w->chooseWorkbook();
    EXPECT_EQ(w->fileEdit()->text(), second);
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.lists() == 1; }, 10000));
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.lists() == 2 && !w->readingWorkbook(); }, 20000));
    EXPECT_EQ(w->sheetBox()->count(), 1);
    EXPECT_EQ(w->sheetBox()->currentText(), "二");
    EXPECT_FALSE(IsBusy());
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

// A workbook that names one part in two roles is refused when its sheets are listed: the wait
// box is gone when the message says why, and a 下一步 pressed meanwhile adds no second message.
TEST_F(HostileWorkbookPartsInTheWizard, AWorkbookRefusedWhileListedIsAnsweredAfterTheWaitBox)
{
    chosen = folder_.file("roles.xlsx");
    WriteZip(chosen,
             WithPart(MinimalXlsxParts({}), "xl/_rels/workbook.xml.rels",
                      "<Relationships>" + RelationshipTo("rId1", "worksheet", "workbook.xml") +
                          "</Relationships>"));
    MessagesAndBusyState messages;
    auto w = open(ImportKind::Items);
    HeldWorkbookReads held;
    w->chooseWorkbook();
    HideBusyOverlays();
    w->nextButton()->click();
    held.release();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !messages.texts.isEmpty() && !w->readingWorkbook(); }, 20000));
    EXPECT_EQ(messages.texts,
              QStringList{"您要导入的文件错误，请重新选择！详细信息：Excel文件已损坏或格式不受"
                          "支持：部件 xl/workbook.xml 同时用作工作簿和工作表“S”"});
    EXPECT_EQ(messages.busy, QList<bool>{false});
    EXPECT_EQ(w->sheetBox()->count(), 0);
    EXPECT_EQ(w->step(), 1);
    EXPECT_EQ(held.reads(), 0);
}

// The window closed while its workbook is read (the title bar's close box, or 退出 once the wait
// box's X has given the window back) waits for the read and then closes by itself, with nothing
// more to say: not the sheets listed, nor the columns read, nor why the workbook was refused.
class WindowsLastFaultsImportWizard : public ImportWizardTest
{
  protected:
    static QPushButton *exitButton(ImportWizard &w)
    {
        for (QPushButton *button : w.findChildren<QPushButton *>())
            if (button->text() == QStringLiteral("退出(&C)"))
                return button;
        return nullptr;
    }
};

struct CloseDuringReadCase {
    const char *name;
    bool sheetRead;       // else while the sheets are listed
    bool exitAfterTheX;   // else the title bar's close box
    bool damaged = false; // a workbook whose listing is refused
};

TEST_F(WindowsLastFaultsImportWizard, AWindowClosedDuringTheReadClosesWhenTheReadEnds)
{
    const QString good = folder_.file("items.xlsx");
    const QString damaged = folder_.file("damaged.xlsx");
    WriteXlsx(good, "项目", {{"项目编号", "项目名称"}, {"A1", "纸"}});
    WriteBytes(damaged, "项目编号,项目名称");
    const CloseDuringReadCase cases[] = {
        {"close box while listing", false, false},
        {"退出 after the X while listing", false, true},
        {"close box while reading the sheet", true, false},
        {"退出 after the X while reading the sheet", true, true},
        {"close box while listing a refused workbook", false, false, true},
    };
    for (const CloseDuringReadCase &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        chosen = c.damaged ? damaged : good;
        auto w = open(ImportKind::Items);
        if (c.sheetRead)
            choose(*w);
        HeldWorkbookReads held;
        if (c.sheetRead)
            w->nextButton()->click();
        else
            w->chooseWorkbook();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (c.sheetRead ? held.reads() : held.lists()) == 1; }, 20000));
        ASSERT_TRUE(w->readingWorkbook());

        if (c.exitAfterTheX) {
            ASSERT_TRUE(WaitMessageBox);
            QTest::mouseClick(WaitMessageBox->cancelButton, Qt::LeftButton);
            ASSERT_FALSE(WaitMessageBox->isVisible());
            QPushButton *exit = exitButton(*w);
            ASSERT_TRUE(exit);
            QTest::mouseClick(exit, Qt::LeftButton);
            // The wait box comes back, as it does for 下一步: the window waits for the read.
            ASSERT_TRUE(WaitMessageBox);
            EXPECT_TRUE(WaitMessageBox->isVisible());
        } else {
            // As the window system delivers the close box: a close event through the window.
            EXPECT_FALSE(w->windowHandle()->close());
        }
        EXPECT_TRUE(w->isVisible());

        held.release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 20000));
        EXPECT_FALSE(w->readingWorkbook());
        EXPECT_FALSE(IsBusy());
        EXPECT_EQ(w->result(), int(QDialog::Rejected));
        EXPECT_EQ(w->step(), 1);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    }
}

} // namespace
