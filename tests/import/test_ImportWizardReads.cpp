// The import wizard reads its workbook on a worker under the wait box: the window goes on,
// and what is pressed meanwhile is remembered.
#include "ImportWizardFixture.h"
#include "WaitBoxes.h"

namespace
{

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
    ASSERT_TRUE(WaitBoxShows());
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
        ASSERT_TRUE(WaitBoxShows());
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
        ASSERT_TRUE(WaitBoxShows());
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
            ASSERT_TRUE(WaitBoxShows());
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
