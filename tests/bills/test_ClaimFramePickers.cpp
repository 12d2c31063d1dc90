// The frame's boxes and line cells filled through the shared pickers, and the item batch picker.

#include "ClaimFrameFixture.h"

#include "common/ui/MessageBoxes.h"
#include "common/ui/MnemonicClicks.h"
#include "grids/GridModel.h"
#include "grids/ui/ItemBatchPicker.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/TwoColumnPicker.h"

using namespace claimtest;

namespace
{

class ClaimFramePickerTest : public ClaimFrameTest
{
  protected:
    void SetUp() override
    {
        ClaimFrameTest::SetUp();
        folder.execData("insert into aa_staff(staffid,tablecode,name,namecode,useflag,ywy_flag,"
                        "zg_flag) values(2,'YG0002','李四','ls',0,1,0),(3,'YG0003','王五','ww',0,"
                        "0,1),(4,'YG0004','O''Hara','oh',0,1,0)");
        folder.execData("insert into aa_goods(goodsid,tablecode,name,namecode,unit_name,price,"
                        "useflag) values(1,'XM0001','打车费','dcf','次',12.5,0),(2,'XM0002',"
                        "'住宿费','zsf','晚',300,0)");
        folder.execData(
            "insert into aa_unit(unitid,name,namecode,useflag) values(1,'公里','gl',0)");
    }
    ~ClaimFramePickerTest() override { SetModalDialogHandler({}); }

    // Types into the picker's search box and waits for the newest rows.
    static void search(PopupPicker *picker, const QString &text)
    {
        picker->searchBox()->setText(text);
        QApplication::processEvents();
        settle();
    }
};

TEST_F(ClaimFramePickerTest, AStaffBoxTakesTheNameAndKeyOfItsRole)
{
    ClaimBillFrame *frame = openNewBill();
    emit frame->claimantBox->popupRequested();
    settle();
    EXPECT_EQ(frame->twoColumnPicker->source().condition, "ywy_flag=1");
    search(frame->twoColumnPicker, "O'H"); // an apostrophe finds its row
    ASSERT_EQ(frame->twoColumnPicker->currentListRow(), 0);
    frame->twoColumnPicker->choose();
    EXPECT_EQ(frame->claimantBox->text(), "O'Hara");
    EXPECT_EQ(frame->claimantBox->tag(), 4);

    emit frame->supervisorBox->popupRequested(); // the same picker, aimed anew
    settle();
    EXPECT_EQ(frame->twoColumnPicker->source().condition, "zg_flag=1");
    frame->twoColumnPicker->choose();
    EXPECT_EQ(frame->supervisorBox->text(), "王五");
    EXPECT_EQ(frame->claimantBox->text(), "O'Hara");
}

TEST_F(ClaimFramePickerTest, ItemAndUnitCellsWriteIntoTheCurrentLineAndPostIt)
{
    ClaimBillFrame *frame = openNewBill();
    frame->AddLine();
    const int codeColumn = frame->linesModel->columnOfField("tablecode");
    frame->OpenCellPicker(frame->linesModel->index(0, codeColumn));
    settle();
    EXPECT_TRUE(frame->twoColumnPicker->isVisible());
    search(frame->twoColumnPicker, "zsf");
    frame->twoColumnPicker->choose();
    const MemTable &lines = frame->lines();
    ASSERT_EQ(lines.rowCount(), 1);
    EXPECT_EQ(lines.text(0, "tablecode"), "XM0002");
    EXPECT_EQ(lines.text(0, "name"), "住宿费");
    EXPECT_DOUBLE_EQ(lines.floatValue(0, "amt"), 300); // posted: the amount follows
    EXPECT_EQ(lines.text(0, "b1"), "3");
    EXPECT_EQ(frame->extraPayEdit->text(), "300.00");

    const int unitColumn = frame->linesModel->columnOfField("unit_name");
    frame->OpenCellPicker(frame->linesModel->index(0, unitColumn));
    settle();
    EXPECT_EQ(frame->oneColumnPicker->source().table, "aa_unit");
    search(frame->oneColumnPicker, "gl");
    frame->oneColumnPicker->choose();
    EXPECT_EQ(lines.text(0, "unit_name"), "公里");
    EXPECT_EQ(lines.rowCount(), 1);
}

TEST_F(ClaimFramePickerTest, APopupColumnWithoutContentOpensNoPicker)
{
    DbConnection(GridConfigConnectionDefName)
        .exec("update xt_gridcfg set d_popupcontrolflag=2 where gridname='单据查询明细1' and "
              "s_truecolname='tablecode'");
    ClaimBillFrame *frame = openNewBill();
    frame->AddLine();
    frame->OpenCellPicker(
        frame->linesModel->index(0, frame->linesModel->columnOfField("tablecode")));
    settle();
    EXPECT_FALSE(frame->twoColumnPicker->isVisible());
}

TEST_F(ClaimFramePickerTest, TheBatchPickerAddsTickedItemsAsPostedLines)
{
    ClaimBillFrame *frame = openNewBill();
    typeLine(frame, "XM0001", "打车费", "2", "12.5");
    SetModalDialogHandler([](QDialog *dialog) {
        auto *picker = qobject_cast<ItemBatchPicker *>(dialog);
        EXPECT_TRUE(picker);
        if (!picker)
            return 0;
        picker->show();
        settle();
        GridModel *items = picker->itemGrid()->model();
        EXPECT_EQ(items->recordCount(), 2);
        for (int row = 0; row < items->recordCount(); ++row)
            items->setChecked(row, true);
        picker->chooseTicked();
        return int(QDialog::Accepted);
    });
    frame->batchPickAction->trigger();
    const MemTable &lines = frame->lines();
    ASSERT_EQ(lines.rowCount(), 2);
    double total = 0;
    for (int r = 0; r < lines.rowCount(); ++r) {
        if (lines.text(r, "tablecode") == "XM0001") // already there: its quantity rises
            EXPECT_DOUBLE_EQ(lines.floatValue(r, "qty"), 3);
        total += lines.floatValue(r, "amt");
    }
    EXPECT_DOUBLE_EQ(total, 337.5);
    EXPECT_EQ(frame->extraPayEdit->text(), "337.50");
}

// The clerk adds each line with 添加's mnemonic and types straight on, every key to the widget
// that has the focus as it comes: the Down and the item's code go into the picker of the new
// line's code cell with no wait after Alt+A. Once the picker has its rows, Enter takes the item,
// Enter walks 项目名称 and 单位, and the quantity and the price follow.
TEST_F(ClaimFramePickerTest, LinesAddedByAltAAndTypedStraightOnHoldEveryKey)
{
    ClickButtonsAtOnceOnMnemonics(); // as the program does at its start
    ClaimBillFrame *frame = openNewBill();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    const auto focused = [] {
        QWidget *popup = QApplication::activePopupWidget();
        return popup ? popup->focusWidget() : QApplication::focusWidget();
    };
    const auto key = [&](Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focused(), k, modifiers);
    };
    const auto type = [&](const char *text) {
        for (const char *c = text; *c; ++c) // each key to the widget the one before left focused
            QTest::keyClick(focused(), *c);
    };
    const auto typeLineByKeys = [&](const char *code, const char *qty, const char *price) {
        key(Qt::Key_A, Qt::AltModifier);
        key(Qt::Key_Down);
        type(code);
        ASSERT_TRUE(frame->twoColumnPicker->isVisible());
        EXPECT_EQ(frame->twoColumnPicker->searchBox()->text(), code);
        settle();
        for (int enter = 0; enter < 3; ++enter) // the item, then 项目名称 and 单位
            key(Qt::Key_Return);
        type(qty);
        key(Qt::Key_Return);
        type(price);
        key(Qt::Key_Return);
    };
    typeLineByKeys("XM0002", "2", "35.5");
    typeLineByKeys("XM0001", "3", "12.5");

    const MemTable &lines = frame->lines();
    ASSERT_EQ(lines.rowCount(), 2);
    const struct {
        const char *code, *name;
        double qty, price;
    } expected[] = {{"XM0002", "住宿费", 2, 35.5}, {"XM0001", "打车费", 3, 12.5}};
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(lines.text(row, "tablecode"), expected[row].code);
        EXPECT_EQ(lines.text(row, "name"), QString::fromUtf8(expected[row].name));
        EXPECT_DOUBLE_EQ(lines.floatValue(row, "qty"), expected[row].qty);
        EXPECT_DOUBLE_EQ(lines.floatValue(row, "price"), expected[row].price);
    }
}

} // namespace
