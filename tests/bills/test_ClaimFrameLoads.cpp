// What the clerk types and clicks while the bill frame loads, before any wait box: keys reach the
// header and footer boxes and stay there, the lines grid takes nothing until its rows have come,
// the busy cursor shows at once and a quick load makes no box.

#include "ClaimFrameFixture.h"
#include "HoldGate.h"
#include "WaitBoxes.h"

#include <QCursor>
#include <QLabel>
#include <QWheelEvent>

#include <optional>

#include "common/WaitOverlay.h"
#include "common/ui/BusyState.h"
#include "common/ui/HeldInput.h"
#include "common/ui/MnemonicClicks.h"
#include "common/ui/WaitBox.h"
#include "data/ProvisionalBillNumber.h"
#include "grids/GridLayout.h"

using namespace claimtest;

namespace
{

// Holds one of the frame's loaders on its worker until released: the read of the lines' layout
// or that of the next bill number.
class HeldFrameLoad
{
  public:
    enum class Part { LinesLayout, BillNumber };
    explicit HeldFrameLoad(Part part)
    {
        if (part == Part::LinesLayout)
            ClaimBillFrame::ReadLinesLayout = [this](const QString &gridName) {
                gate_.pass(reads_);
                return LoadGridColumnConfig(gridName);
            };
        else
            ClaimBillFrame::ReadNextBillNumber = [this] {
                gate_.pass(reads_);
                return FetchNextBillNumber();
            };
    }
    ~HeldFrameLoad()
    {
        release();
        WaitForBackgroundThreads(30000);
        ClaimBillFrame::ReadLinesLayout = [](const QString &gridName) {
            return LoadGridColumnConfig(gridName);
        };
        ClaimBillFrame::ReadNextBillNumber = FetchNextBillNumber;
    }
    HeldFrameLoad(const HeldFrameLoad &) = delete;
    HeldFrameLoad &operator=(const HeldFrameLoad &) = delete;

    void release() { gate_.open(); }
    int reads() { return gate_.count(reads_); }

  private:
    HoldGate gate_;
    int reads_ = 0;
};

class InputKeptWhileBusyClaimFrame : public ClaimFrameTest
{
  protected:
    void SetUp() override
    {
        ClaimFrameTest::SetUp();
        // The box, once shown, takes the keys: it must not come while the test types.
        SetWaitBoxDelay(60000);
    }
    void TearDown() override
    {
        ClaimFrameTest::TearDown();
        SetWaitBoxDelay(WaitBoxDelayMs);
    }
    // Opens the new-bill window as the clerk does, without waiting for its loads.
    ClaimBillFrame *openActiveWindow()
    {
        window = new NewClaimWindow;
        window->show();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
        return window->BillFrame;
    }
    // The cursor over the window's own surface (its fields keep their text cursor).
    Qt::CursorShape windowCursor() const
    {
        return window->testAttribute(Qt::WA_SetCursor) ? window->cursor().shape() : Qt::ArrowCursor;
    }
    static void clickInto(QWidget *field)
    {
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(5, field->height() / 2));
    }
};

TEST_F(InputKeptWhileBusyClaimFrame, KeysTypedIntoTheHeaderWhileTheLinesLoadStayThere)
{
    HeldFrameLoad held(HeldFrameLoad::Part::LinesLayout);
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->billCodeEdit->text() == FirstNumber; }, 10000));
    EXPECT_TRUE(frame->isBusy());
    EXPECT_EQ(windowCursor(), Qt::BusyCursor);
    EXPECT_FALSE(frame->busyCover()) << "no cover before the delay";

    // The wheel over the lines, which take nothing yet, holds back nothing after it.
    QWidget *lines = frame->linesView->viewport();
    const QPointF inLines(lines->width() / 2.0, lines->height() / 2.0);
    QWheelEvent wheel(inLines, lines->mapToGlobal(inLines), {}, {0, -120}, Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(lines, &wheel);
    clickInto(frame->remarkBox->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), "taxi");
    EXPECT_EQ(frame->remarkBox->currentText(), "taxi");
    EXPECT_FALSE(IsInputHeld()) << "keys for the fields reach them";

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    settle();
    EXPECT_GT(frame->linesModel->columnCount(), 0);
    EXPECT_EQ(frame->remarkBox->currentText(), "taxi");
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus == frame->remarkBox || frame->remarkBox->isAncestorOf(focus))
        << "the clerk types on";
    EXPECT_EQ(windowCursor(), Qt::ArrowCursor);
    QTest::keyClicks(QApplication::focusWidget(), " fare");
    EXPECT_EQ(frame->remarkBox->currentText(), "taxi fare");
    EXPECT_TRUE(frame->HoldsUnsavedInput());

    QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
    EXPECT_EQ(frame->lines().rowCount(), 1) << "the grid takes edits once its rows are there";
}

// What the clerk gives while the lines load that the frame cannot take yet (添加 clicked, its
// Alt+A typed in a header box, a line's keys) waits for the rows and then goes on in its order, as
// it would have had the rows come at once; keys typed into the header before it stay there.
TEST_F(InputKeptWhileBusyClaimFrame, CommandsGivenWhileTheLinesLoadWaitForTheirRows)
{
    ClickButtonsAtOnceOnMnemonics(); // as the program does at its start
    HeldFrameLoad held(HeldFrameLoad::Part::LinesLayout);
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->billCodeEdit->text() == FirstNumber; }, 10000));
    clickInto(frame->remarkBox->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), "taxi");
    QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(frame->lines().rowCount(), 0);
    EXPECT_TRUE(IsInputHeld());

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !IsInputHeld() && HeldInputCount() == 0; }, 10000));
    settle();
    EXPECT_EQ(frame->lines().rowCount(), 2);
    EXPECT_EQ(frame->remarkBox->currentText(), "taxi");
}

// The clerk saves and types the next bill at once: what he types while the save and the next
// bill's load run goes to the next bill once its rows have come.
TEST_F(InputKeptWhileBusyClaimFrame, KeysTypedAheadOfASaveGoToTheNextBill)
{
    ClickButtonsAtOnceOnMnemonics();
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    settle();
    typeLine(frame, "", "打车费", "2", "5");
    {
        HeldFrameLoad held(HeldFrameLoad::Part::LinesLayout); // the next bill's lines
        // To the widget that has the focus, else to the window, as the window system gives keys.
        const auto type = [this](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
            QWidget *focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : window.data(), key, modifiers);
        };
        type(Qt::Key_S, Qt::AltModifier);
        for (int line = 0; line < 2; ++line) {
            type(Qt::Key_A, Qt::AltModifier);
            type(Qt::Key_Escape);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
        EXPECT_TRUE(IsInputHeld());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return !IsInputHeld() && HeldInputCount() == 0; }, 10000));
    settle();
    EXPECT_EQ(scalar("select count(*) from ss_saledetail"), 1) << "the first bill was saved";
    EXPECT_EQ(frame->billCodeEdit->text(), "BX-20260315-0002");
    EXPECT_EQ(frame->lines().rowCount(), 2);
}

// The new bill's number and defaults may come after the clerk began: they fill what he has not
// changed and leave what he has.
TEST_F(InputKeptWhileBusyClaimFrame, TheHeaderLoadLeavesTheBoxesTheClerkChanged)
{
    HeldFrameLoad held(HeldFrameLoad::Part::BillNumber);
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000)); // the lines came

    clickInto(frame->remarkBox->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), "hotel");
    clickInto(frame->loanEdit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_End);
    for (int i = 0; i < 4; ++i) // "0.00"
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
    QTest::keyClicks(QApplication::focusWidget(), "500");

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->billCodeEdit->text() == FirstNumber; }, 10000));
    settle();
    EXPECT_EQ(frame->remarkBox->currentText(), "hotel");
    EXPECT_EQ(frame->loanEdit->text(), "500");
    EXPECT_EQ(frame->claimantBox->text(), "管理员"); // untouched: the default came
    EXPECT_EQ(frame->paymentBox->text(), "现金");
    EXPECT_EQ(frame->refundEdit->text(), "500.00"); // the balance follows the loan typed
    EXPECT_TRUE(frame->HoldsUnsavedInput());
}

// 新单 and 复制单据 given while the lines load are not lost: they ask first when the clerk has
// typed meanwhile, 否 keeps his text and the running load, 是 starts a load that replaces it.
TEST_F(InputKeptWhileBusyClaimFrame, NewBillAndCopyDuringALoadAskThenReplaceIt)
{
    folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                    "values(5,'BX-OLD','2026-03-01','李四')");
    HeldFrameLoad held(HeldFrameLoad::Part::LinesLayout);
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->billCodeEdit->text() == FirstNumber; }, 10000));
    EXPECT_FALSE(frame->HoldsUnsavedInput()) << "the defaults are no input";
    clickInto(frame->remarkBox->lineEdit());
    QTest::keyClicks(QApplication::focusWidget(), "taxi");
    EXPECT_TRUE(frame->HoldsUnsavedInput());

    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(frame->newBillButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{"是否重新开单？"});
    CopySourceBillId = CopySourceLinesBillId = 5;
    window->copyAction->trigger();
    EXPECT_EQ(boxes.texts, QStringList({"是否重新开单？", "是否重新开单？"}));
    EXPECT_EQ(CopySourceBillId, 0) << "a refused copy is dropped";
    EXPECT_EQ(frame->remarkBox->currentText(), "taxi");
    EXPECT_EQ(held.reads(), 1) << "the running load goes on";

    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(frame->newBillButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.size(), 3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 2; }, 10000)) << "a new load began";
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    settle();
    EXPECT_EQ(frame->remarkBox->currentText(), "");
    EXPECT_EQ(frame->claimantBox->text(), "管理员");
    EXPECT_GT(frame->linesModel->columnCount(), 0);
    EXPECT_FALSE(frame->HoldsUnsavedInput());
}

// A copy's lines may come before its header: the balance they give is the loader's, not the
// clerk's, so the copied bill left as it came holds no input (a further copy asks nothing).
TEST_F(InputKeptWhileBusyClaimFrame, ACopyWhoseLinesComeFirstHoldsNoInput)
{
    folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                    "values(5,'BX-OLD','2026-03-01','李四')");
    folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt)"
                    " values(11,5,'XM0001','打车费',2,5,10)");
    CopySourceBillId = CopySourceLinesBillId = 5;
    HeldFrameLoad held(HeldFrameLoad::Part::BillNumber);
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000)); // the lines came
    EXPECT_EQ(frame->extraPayEdit->text(), "10.00");

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->billCodeEdit->text() == FirstNumber; }, 10000));
    settle();
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    EXPECT_EQ(frame->lines().rowCount(), 1);
    EXPECT_EQ(frame->extraPayEdit->text(), "10.00");
    EXPECT_FALSE(frame->HoldsUnsavedInput());
}

// 复制单据 of a long bill is a load of the lines like any other: the clerk types on in the header
// meanwhile, and what he typed stays when the copied lines come.
TEST_F(InputKeptWhileBusyClaimFrame, TypingWhileALongBillIsCopiedStaysInTheBoxTyped)
{
    folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name,m_remark) "
                    "values(5,'BX-OLD','2026-03-01','李四','旧备注')");
    folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt) "
                    "with recursive n(i) as (select 1 union all select i+1 from n where i<300) "
                    "select 100+i,5,'XM'||i,'项目'||i,1,i,i from n");
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    settle();

    HeldFrameLoad held(HeldFrameLoad::Part::LinesLayout);
    CopySourceBillId = CopySourceLinesBillId = 5;
    window->copyAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.reads() == 1; }, 10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return frame->remarkBox->currentText() == "旧备注"; }, 10000));
    EXPECT_TRUE(frame->isBusy());
    clickInto(frame->remarkBox->lineEdit());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "abc");
    EXPECT_EQ(frame->remarkBox->currentText(), "abc");

    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    settle();
    EXPECT_EQ(frame->lines().rowCount(), 300);
    EXPECT_EQ(frame->remarkBox->currentText(), "abc");
    EXPECT_EQ(frame->claimantBox->text(), "李四");
    EXPECT_TRUE(frame->HoldsUnsavedInput());
}

// No flash: a load shows the busy cursor at once and no box before the delay; one that outlasts
// the delay covers the window, which then takes nothing, until its rows come.
TEST_F(InputKeptWhileBusyClaimFrame, AQuickLoadShowsNoBoxAndALongOneCoversTheWindow)
{
    {
        WaitBoxWatch boxes;
        // Held until looked at: on a busy or single core the load may end before the window is
        // active.
        std::optional<HeldFrameLoad> held(std::in_place, HeldFrameLoad::Part::LinesLayout);
        ClaimBillFrame *frame = openActiveWindow();
        ASSERT_TRUE(frame);
        EXPECT_TRUE(frame->isBusy());
        EXPECT_EQ(windowCursor(), Qt::BusyCursor);
        held.reset();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
        EXPECT_EQ(boxes.shown, 0);
        EXPECT_EQ(QApplication::focusWidget(), frame->claimantBox);
        delete window.data();
    }
    SetWaitBoxDelay(20);
    HeldFrameLoad held(HeldFrameLoad::Part::LinesLayout);
    ClaimBillFrame *frame = openActiveWindow();
    ASSERT_TRUE(frame);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return frame->busyCover() && frame->busyCover()->isVisible(); }, 10000));
    ASSERT_TRUE(frame->busyMessageBox());
    EXPECT_EQ(frame->busyMessageBox()->messageLabel->text(), WaitTextGridConfig);
    EXPECT_EQ(QApplication::focusWidget(), frame->busyCover());
    EXPECT_EQ(windowCursor(), Qt::WaitCursor);
    held.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !frame->isBusy(); }, 10000));
    EXPECT_FALSE(frame->busyCover());
    EXPECT_EQ(QApplication::focusWidget(), frame->claimantBox);
    EXPECT_EQ(windowCursor(), Qt::ArrowCursor);
}

} // namespace
