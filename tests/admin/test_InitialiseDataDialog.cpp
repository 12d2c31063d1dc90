/*
 * Works the initialisation window through its boxes and button and checks the tables afterwards. A
 * click with something ticked first asks for confirmation, then empties the ticked kinds on a
 * background thread and, if all went well, renews the table keys and closes the window.
 * BoxRecorder gives the answer to the question, Yes or No, and keeps the texts shown. After a Yes
 * the tests wait for the background threads before they look at boxes or rows.
 */
#include "AdminFixtures.h"
#include "BoxRecorder.h"

#include "admin/ui/InitialiseDataDialog.h"
#include "common/Closures.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

void seed(ProgramFolder &folder)
{
    // The counter of 500 does not fit the unit key 901, so a renewal always shows: it moves to the
    // largest key left, and 500 remains only if no renewal ran.
    folder.execData("insert into aa_unit(unitid,name) values(901,'箱');"
                    "insert into ss_sale(saleid,billcode) values(901,'BX-9');"
                    "insert or replace into xt_tablekey(tablename,maxkey) values('aa_unit',500)");
}

struct Choice {
    bool basic, business;
    int unitsLeft, billsLeft;
};

// Each choice runs its own modes, renews the keys and reports success, closing the window.
TEST(InitialiseDataDialog, TickedKindsAreEmptiedThenKeysRenewed)
{
    const Choice runs[] = {{true, false, 0, 1}, {false, true, 1, 0}, {true, true, 0, 0}};
    for (const Choice &run : runs) {
        ProgramFolder folder;
        seed(folder);
        BoxRecorder boxes(QMessageBox::Yes);
        InitialiseDataDialog dialog;
        dialog.show();
        dialog.basicBox->setChecked(run.basic);
        dialog.businessBox->setChecked(run.business);
        QTest::mouseClick(dialog.initialiseButton, Qt::LeftButton);
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
        EXPECT_EQ(boxes.texts.last(), "初始化成功！");
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(rows("aa_unit", "unitid=901"), run.unitsLeft);
        EXPECT_EQ(rows("ss_sale", "saleid=901"), run.billsLeft);
        // The largest key of an emptied table is null, which coalesce turns into the 0 that the
        // renewal writes.
        EXPECT_EQ(scalar("select maxkey from xt_tablekey where tablename='aa_unit'").toInt(),
                  scalar("select coalesce(max(unitid),0) from aa_unit").toInt());
    }
}

TEST(InitialiseDataDialog, NothingTickedOrNoAnswerChangesNothing)
{
    ProgramFolder folder;
    seed(folder);
    BoxRecorder boxes(QMessageBox::No);
    InitialiseDataDialog dialog;
    dialog.show();
    // With nothing ticked the click ends in a hint and asks no question.
    QTest::mouseClick(dialog.initialiseButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{"请勾选初始化数据类型！"});
    dialog.businessBox->setChecked(true);
    QTest::mouseClick(dialog.initialiseButton, Qt::LeftButton);
    // The hint and the question make two boxes. After the No no work starts, so the row can be
    // checked without a wait.
    EXPECT_EQ(boxes.captions.size(), 2);
    EXPECT_TRUE(boxes.texts.last().startsWith("是否确定初始化数据？"));
    EXPECT_EQ(rows("ss_sale", "saleid=901"), 1);
    EXPECT_TRUE(dialog.isVisible());
}

// A failing basic initialisation does not stop the business one; its text is shown, the keys
// are left and the window stays open with its ticks.
TEST(InitialiseDataDialog, FailureIsShownAndTheWindowStays)
{
    ProgramFolder folder;
    seed(folder);
    // The basic mode blanks department_name, so renaming that column makes it fail.
    folder.execData("alter table aa_staff rename column department_name to dept");
    BoxRecorder boxes(QMessageBox::Yes);
    InitialiseDataDialog dialog;
    dialog.show();
    dialog.basicBox->setChecked(true);
    dialog.businessBox->setChecked(true);
    QTest::mouseClick(dialog.initialiseButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_TRUE(boxes.texts.last().startsWith("初始化基础失败！详情："));
    EXPECT_TRUE(boxes.texts.last().endsWith("\r\n！")) << boxes.texts.last().toStdString();
    // The failed basic part is rolled back and the unit stays, while the business part is
    // committed by itself and the bill is gone.
    EXPECT_EQ(rows("aa_unit", "unitid=901"), 1);
    EXPECT_EQ(rows("ss_sale", "saleid=901"), 0);
    EXPECT_EQ(scalar("select maxkey from xt_tablekey where tablename='aa_unit'").toInt(), 500);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.basicBox->isChecked());
}

TEST(InitialiseDataDialog, EscapeCloses)
{
    ProgramFolder folder;
    InitialiseDataDialog dialog;
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
