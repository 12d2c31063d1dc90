/*
 * Runs the import wizard from workbook to database and checks what the operator sees at the end. A
 * test writes a real workbook into the fixture's folder, sets chosen to its path, opens a wizard
 * and presses 下一步 from the file choice (step 1) through the column mapping (step 2) to the run
 * (step 3). The run works in the background, so a test waits for importRunning() to turn false
 * before it reads the lists or the tables. Messages are collected in boxes.texts and opened files
 * in opened, which lets the tests check both without a person at the screen.
 */
#include "ImportWizardFixture.h"

namespace
{

// A sheet to import with the lines and the progress its run must show.
struct HeldRunCase {
    // Serves both as the trace label and as the base of the workbook's file name, so it must be a
    // valid file name and differ between cases.
    const char *name;
    ImportKind kind;
    CellRows sheet; // the column names first
    // Expected texts in the order of the run; they are compared as whole lists, so order and row
    // numbers count too.
    QStringList successLines;
    QStringList failureLines;
    // Data rows without the header; the progress bar's maximum and its highest value must equal
    // it.
    int rowCount = 0;
};

// 300 item rows; every seventh repeats the number of the row before it.
HeldRunCase ItemsCase()
{
    HeldRunCase c{"items", ImportKind::Items, {{"项目编号", "项目名称", "单价"}}, {}, {}, 300};
    for (int r = 0; r < c.rowCount; ++r) {
        // With r = 6 the code is P5 again, already used by r = 5. The row before a repeated one is
        // never itself a repeat, so the first use succeeds and exactly one of the two fails. Over
        // 300 rows this gives 42 failures and 258 successes.
        const bool repeated = r % 7 == 6;
        const QString code = QStringLiteral("P%1").arg(repeated ? r - 1 : r);
        c.sheet.push_back({code, QStringLiteral("项目%1").arg(r), double(r % 50 + 1)});
        // Items are reported by sheet row: r counts from 0 and the header takes row 1, so r = 6 is
        // reported as row 8.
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
    // Claims count from 1 because the run reports a claim by its position, not by its sheet row.
    // Claim 5 follows four claims of two lines and so sits on sheet row 10, yet its line says
    // 行(5).
    for (int claim = 1; claim <= 120; ++claim) {
        const QString claimant = QStringLiteral("员工%1").arg(claim % 9);
        if (claim % 5 == 0) {
            // The line count is 1 and the four item cells are empty, which is what makes the run
            // refuse the claim.
            c.sheet.push_back(
                {1.0, QDate(2026, 3, 1), claimant, QVariant(), QVariant(), QVariant(), QVariant()});
            c.failureLines << QStringLiteral("导入失败！行(%1)项目明细为空！").arg(claim);
        } else {
            // The 2.0 says that the claim spans two rows; the second row leaves the claim's own
            // cells empty and carries only an item.
            c.sheet.push_back({2.0, QDate(2026, 3, 2), claimant, "X1", "交通费", 1.0, 20.0});
            c.sheet.push_back({QVariant(), QVariant(), QVariant(), "X2", "餐费", 2.0, 7.5});
            c.successLines << QStringLiteral("导入成功！行(%1)").arg(claim);
        }
    }
    // Progress counts sheet rows, not claims: 96 claims of two rows and 24 of one make 216 once
    // the header is taken off.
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
        // Both lists feed one counter. Adding the lines one at a time would emit rowsInserted once
        // per line, 300 times for the items, instead of once per list.
        int insertions = 0;
        for (QListWidget *list : {w->successList(), w->failureList()})
            QObject::connect(list->model(), &QAbstractItemModel::rowsInserted,
                             [&insertions] { ++insertions; });
        // Connected before the run starts, so that no value is missed, including the return to 0
        // at the end.
        QList<int> progress;
        QObject::connect(w->progressBar(), &QProgressBar::valueChanged,
                         [&progress](int value) { progress << value; });

        // This second 下一步 leaves the mapping and starts the run. The checks up to the wait below
        // look at the window before the run's results have reached it.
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
            // The grab covers the whole window, so the viewport's corner is mapped to window
            // coordinates first. A strip 40 pixels high is enough to catch a first line of text or
            // remains of the earlier page.
            const QRect area(list->viewport()->mapTo(w.get(), QPoint(0, 0)),
                             QSize(list->viewport()->width(), 40));
            const QRgb blank = shown.pixel(area.topLeft());
            int otherPixels = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    otherPixels += shown.pixel(x, y) != blank;
            EXPECT_EQ(otherPixels, 0);
        }

        // qWaitFor handles events while it polls, which lets the worker's results reach the
        // window; a plain sleep here would never see the run end.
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
        // The maximum is searched for because the last recorded value is the reset to 0, not the
        // row count.
        EXPECT_EQ(*std::max_element(progress.begin(), progress.end()), c.rowCount);
        // The final element is left out for the same reason: up to it the values may only rise.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end() - 1));
        EXPECT_EQ(progress.last(), 0);
        EXPECT_FALSE(w->progressBar()->isVisible());
        for (QListWidget *list : {w->successList(), w->failureList()}) {
            // Scrolling to the last line and finding it inside the viewport shows that lines
            // inserted in one go are also laid out and can be reached.
            QListWidgetItem *last = list->item(list->count() - 1);
            list->scrollToItem(last);
            EXPECT_TRUE(list->viewport()->rect().intersects(list->visualItemRect(last)));
        }
    }
}

// Takes a two-line claim and a refused one through all three steps, including the refusals on the
// way: no file chosen, and a required column left empty. It then exports the failures and runs the
// same import again.
TEST_F(ImportWizardTest, ClaimsRunFromWorkbookToExportedLists)
{
    chosen = folder_.file("claims.xls");
    // The first claim spans two rows and the second has one row without an item. The refused claim
    // is on sheet row 4 but is reported as 行(2), being the second claim.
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
    // Nothing has been picked by hand yet: the wizard has matched these columns by their header
    // texts.
    EXPECT_EQ(w->mapping()[0].column, "明细行数");
    EXPECT_EQ(w->mapping()[12].column, "项目名称");

    // Delete empties a required line, which stops the start.
    w->mappingGrid()->setCurrentCell(0, 0);
    QTest::keyClick(w->mappingGrid(), Qt::Key_Delete);
    EXPECT_EQ(w->mapping()[0].column, QString());
    pressNext(*w);
    EXPECT_EQ(boxes.texts.last(), "带*号的为必选字段，请重新选择！");
    EXPECT_EQ(w->step(), 2);

    // Restoring the column makes the mapping complete again, so the next press starts the run.
    w->setMappingColumn(0, "明细行数");
    pressNext(*w);
    EXPECT_EQ(w->step(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    EXPECT_FALSE(w->progressBar()->isVisible());
    ASSERT_EQ(w->successList()->count(), 1);
    EXPECT_EQ(w->successList()->item(0)->text(), "导入成功！行(1)");
    ASSERT_EQ(w->failureList()->count(), 1);
    EXPECT_EQ(w->failureList()->item(0)->text(), "导入失败！行(2)项目明细为空！");
    // Only the accepted claim is stored, and its total adds up both lines: 1 × 20 + 2 × 7.5 = 35.
    EXPECT_EQ(rows("select ywy_name,billdate,totalamt from ss_sale"),
              (QVector<QStringList>{{"李四", "2026-03-01", "35"}}));

    w->exportFailureList();
    const QString errorFile = AppFolder + "/InErrorInfo.txt";
    QFile file(errorFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without QIODevice::Text, so the bytes are compared as stored: the text in
    // the ANSI code page and a line end of two carriage returns and a line feed.
    EXPECT_EQ(file.readAll(), TextToAnsi("导入失败！行(2)项目明细为空！\r\r\n"));
    EXPECT_EQ(opened, QStringList{errorFile});

    // Back to the mapping and again: the lists start empty.
    QTest::mouseClick(w->backButton(), Qt::LeftButton);
    EXPECT_EQ(w->step(), 2);
    pressNext(*w);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    // Counts of 1 rather than 2 show that the lists were cleared. They also show that the same
    // claim is accepted a second time, unlike a repeated item number.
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
    // Deletes the wizard while its worker still runs. The test then has to wait for the threads
    // themselves, since there is no importRunning() left to ask.
    w.reset();
    ASSERT_TRUE(WaitForBackgroundThreads(60000));
    // The 258 stored items are those with a number not used before; a run cut short would leave
    // fewer.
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
    // click() triggers the button directly, without a mouse position, and does nothing on a
    // disabled button, so these steps also need both buttons to be enabled during the run.
    w->backButton()->click();
    EXPECT_EQ(w->step(), 2);
    w->nextButton()->click();
    EXPECT_EQ(w->step(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->importRunning(); }, 60000));
    ASSERT_TRUE(WaitForBackgroundThreads(60000));
    // A second run would add its own lines here, and its items would fail as repeats of those
    // already stored.
    EXPECT_EQ(w->successList()->count(), c.successLines.size());
    EXPECT_EQ(w->failureList()->count(), c.failureLines.size());
    EXPECT_EQ(count("select count(*) from aa_goods"), c.successLines.size());
}

// Checks that the first of two rows with the same number wins, and that an export which cannot be
// written gives a message and opens nothing.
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

// Goes through the wizard's refusals in one window: a text file named as a workbook, a path that
// does not exist and a missing template. Once the template is there, the same link opens it.
TEST_F(ImportWizardTest, BadFilesAndMissingTemplatesGiveClearMessages)
{
    chosen = folder_.file("not-a-workbook.xlsx");
    QFile f(chosen);
    f.open(QIODevice::WriteOnly);
    // Plain text under an .xlsx name: the content decides, not the extension. The file is closed
    // before it is chosen so that the bytes are on disk.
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

    // Removed first so that the result does not depend on a template already being in place.
    QFile::remove(ImportWizard::TemplatePath(ImportKind::Items));
    QTest::mouseClick(w->templateLink(), Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "导入模板不存在！");
    QDir().mkpath(AppFolder + "/Template");
    WriteXls(ImportWizard::TemplatePath(ImportKind::Items), "Sheet1", {{"*项目编号"}});
    QTest::mouseClick(w->templateLink(), Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{ImportWizard::TemplatePath(ImportKind::Items)});
}

// A refused workbook must leave the wizard usable: the same window then imports a second one,
// whose formula cells supply their stored results.
TEST_F(ImportWizardTest, DamagedXlsIsAnsweredAndFormulaPricesImportTheirStoredValues)
{
    chosen = folder_.file("damaged.xls");
    // Starts from a valid workbook and keeps only its first 1500 bytes, so the file begins
    // correctly and breaks off inside.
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
    // A formula with a text result does not hold the text itself; it follows in a record of its
    // own, so the two must stay together in this order.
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

// Follows an older workbook from its sheet list to the stored items. The data is on the second
// sheet, so the test also has to change the sheet before going on.
TEST_F(ImportWizardTest, ItemsImportFromAnExcel95Workbook)
{
    // As Chinese Excel 95 saves it: sheet names and texts in code page 936, a name and a price
    // that are formulas, a price as an RK number.
    BiffRecords cells;
    const QStringList header{"项目编号", "项目名称", "单位", "单价"};
    for (int c = 0; c < header.size(); ++c)
        cells.label5(0, c, TextToAnsi(header[c]));
    // Row 2 below gets no cell in the unit column, which is why B2 is expected with an empty unit.
    cells.label5(1, 0, "A1").label5(1, 1, TextToAnsi("打印纸")).label5(1, 2, TextToAnsi("包"));
    cells.formula(1, 3, BiffRecords::NumberResult(14.5));
    cells.label5(2, 0, "B2");
    cells.formula(2, 1, BiffRecords::SpecialResult(0)).bytes16(TextToAnsi("墨盒")).end(0x0207);
    // An RK number keeps its value above two flag bits. Both are set here, meaning an integer to
    // be divided by 100, so 885 is read as 8.85.
    cells.cellHead(2, 3).u32((885 << 2) | 3).end(0x027E);
    chosen = folder_.file("项目95.xls");
    // The empty first sheet is the one offered at first; importing it by mistake would find none
    // of the columns.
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

} // namespace
