// The frame's boxes and line cells filled through the shared pickers, and the item batch picker.

#include "ClaimFrameFixture.h"
#include "HeldListLoad.h"
#include "TypedText.h"

#include <QAction>
#include <QMenu>

#include "common/ui/HeldInput.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/MnemonicClicks.h"
#include "data/DataAccess.h"
#include "grids/GridModel.h"
#include "grids/PickerQuery.h"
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

// A key as the clerk presses it: to the widget that has the focus, the pop-up's while one is open.
void press(int key, Qt::KeyboardModifiers modifiers = {})
{
    QWidget *popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup->focusWidget() : QApplication::focusWidget(), Qt::Key(key),
                    modifiers);
}

struct TypedLine {
    QString code, name, unit, qty, price, remark;
};

// A bill typed key by key at a machine's speed while every search of the item picker is held:
// each Enter in the picker waits for its search, and the keys and clicks after it (the next
// cells, the next line's 添加 or Ctrl+A, 保存) wait behind it and then go where they were meant
// to. Every line stored is the line typed, including one whose code the picker does not find
// (the Enter there chooses nothing and moves on, and the clerk types the name himself).
TEST_F(ClaimFramePickerTest, ABillTypedAtFullSpeedAgainstAHeldItemSearchStoresEveryLineAsTyped)
{
    folder.execData("insert into aa_goods(goodsid,tablecode,name,namecode,unit_name,price,useflag)"
                    " with recursive n(i) as (select 1 union all select i+1 from n where i<30)"
                    " select 100+i,printf('TX%04d',i),'项目'||i,'xm'||i,'次',i,0 from n");
    QVector<TypedLine> typed;
    for (int i = 1; i <= 20; ++i) {
        const int item = (i * 7) % 30 + 1;
        typed.push_back({QStringLiteral("TX%1").arg(item, 4, 10, QChar('0')),
                         QStringLiteral("项目%1").arg(item), QStringLiteral("次"),
                         QString::number(i % 4 + 2), QStringLiteral("%1.5").arg(i),
                         QStringLiteral("第%1行r").arg(i)});
    }
    typed[6] = {"ZZ99", QStringLiteral("自填费用"), "", "3", "8", "nothing found"};

    ClaimBillFrame *frame = openNewBill();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    HeldListLoad<const GridPageQuery &> held(PickerQueryRunner::ReadPage);
    for (int i = 0; i < typed.size(); ++i) {
        const TypedLine &line = typed[i];
        if (i % 2 == 0)
            QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
        else
            press(Qt::Key_A, Qt::ControlModifier); // 新增一行
        press(Qt::Key_Down);                       // the item picker opens on the code cell
        TypeIntoFocus(line.code);
        press(Qt::Key_Return); // the item
        if (line.code == "ZZ99")
            TypeIntoFocus(line.name);
        press(Qt::Key_Return); // 项目名称
        press(Qt::Key_Return); // 单位
        TypeIntoFocus(line.qty);
        press(Qt::Key_Return);
        TypeIntoFocus(line.price);
        press(Qt::Key_Return);
        press(Qt::Key_Return); // 金额, which takes no input
        TypeIntoFocus(line.remark);
        press(Qt::Key_Return);
    }
    QTest::mouseClick(frame->saveButton, Qt::LeftButton);
    EXPECT_TRUE(IsInputHeld()) << "the first line's Enter waits for its search";
    EXPECT_EQ(frame->lines().rowCount(), 1);

    held.release();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !IsInputHeld() && HeldInputCount() == 0 &&
                   !frame->twoColumnPicker->isLoading() && scalar("select count(*) from ss_sale");
        },
        20000));
    settle();
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    MemTable stored;
    OpenQueryIntoTable(stored, "ss_saledetail a", "tablecode,name,unit_name,qty,price,amt,d_remark",
                       "saledetailid asc", QString(), "1=1");
    ASSERT_EQ(stored.rowCount(), typed.size());
    for (int r = 0; r < typed.size(); ++r) {
        const TypedLine &line = typed[r];
        SCOPED_TRACE(r + 1);
        EXPECT_EQ(stored.text(r, "tablecode"), line.code == "ZZ99" ? "" : line.code);
        EXPECT_EQ(stored.text(r, "name"), line.name);
        EXPECT_EQ(stored.text(r, "unit_name"), line.unit);
        EXPECT_DOUBLE_EQ(stored.floatValue(r, "qty"), line.qty.toDouble());
        EXPECT_DOUBLE_EQ(stored.floatValue(r, "price"), line.price.toDouble());
        EXPECT_DOUBLE_EQ(stored.floatValue(r, "amt"), line.qty.toDouble() * line.price.toDouble());
        EXPECT_EQ(stored.text(r, "d_remark"), line.remark);
    }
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
