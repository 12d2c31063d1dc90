// The company information and the operator's preferences saved after another copy of the
// program removed their row.

#include "AdminFixtures.h"
#include "BoxRecorder.h"

#include "admin/Preferences.h"
#include "admin/ui/CompanyInfoDialog.h"
#include "admin/ui/PreferencesDialog.h"
#include "common/Closures.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

using namespace admintest;

// Each case opens a dialog on an existing row, types into it, removes the row behind its back and
// then saves. The dialog must report the missing row, stay open with the typed text, leave the
// session's values alone and log which row was missing.
TEST(SaveOfRemovedRowSettings, CompanyAndPreferencesSayTheRowIsGoneAndLogIt)
{
    struct Case {
        const char *what;
        const char *removal;
        // Opens the dialog and types into it; answers its save button and its typed box.
        std::function<QPushButton *(std::unique_ptr<QDialog> &, QLineEdit *&)> open;
        // Must equal the text the opener types, as it is compared with the box after the failed
        // save.
        const char *typed;
        // The table and key expected in the log line, put between its brackets.
        const char *logged;
    };
    const Case cases[] = {
        {"company information", "delete from xt_userinfo",
         [](std::unique_ptr<QDialog> &window, QLineEdit *&typedBox) {
             // The typed pointer reaches the dialog's own members, while window owns the dialog
             // from the next line on.
             auto *dialog = new CompanyInfoDialog;
             window.reset(dialog);
             dialog->show();
             // Background work begun by showing the dialog ends before the name is typed, so it
             // cannot interfere with the entry.
             EXPECT_TRUE(WaitForBackgroundThreads(10000));
             dialog->nameBox->setText("青木贸易");
             typedBox = dialog->nameBox;
             return dialog->saveButton;
         },
         "青木贸易", "xt_userinfo：userinfoid=1"},
        {"preferences", "delete from aa_staff where staffid=52",
         [](std::unique_ptr<QDialog> &window, QLineEdit *&typedBox) {
             auto *dialog = new PreferencesDialog;
             window.reset(dialog);
             dialog->show();
             dialog->minutesBox->setText("30");
             typedBox = dialog->minutesBox;
             return dialog->saveButton;
         },
         "30", "aa_staff：staffid=52"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case keeps one removal from affecting the next.
        ProgramFolder folder;
        folder.execData("insert into aa_staff(staffid,name,idlemin) values(52,'赵六',5)");
        OperatorStaffId = 52;
        OperatorIdleMinutes = 5;
        BoxRecorder boxes;
        std::unique_ptr<QDialog> window;
        QLineEdit *typedBox = nullptr;
        QPushButton *save = c.open(window, typedBox);
        // The row goes only after the dialog has opened on it; removed earlier, it would test
        // opening instead of saving.
        folder.execData(c.removal);
        QTest::mouseClick(save, Qt::LeftButton);
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！"});
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(typedBox->text(), c.typed);
        // The preferences case typed 30, so a 5 here shows that the failed save did not reach the
        // session.
        EXPECT_EQ(OperatorIdleMinutes, 5);
        EXPECT_TRUE(folder.errorLogText().contains(
            QString("[A_10002] [0_-1_0] 保存失败！该资料不存在！（%1）").arg(c.logged)))
            << folder.errorLogText().toStdString();
        window.reset();
    }
    // The operator id is a global, so it is cleared for the tests that follow.
    OperatorStaffId = 0;
}

} // namespace
