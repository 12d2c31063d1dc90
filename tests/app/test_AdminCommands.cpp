/*
 * Runs two admin commands in the main window while a modal dialog handler plays the operator, and
 * reads startupRuns after each to see whether it led to a new login.
 */
#include "MainWindowFixture.h"

#include "admin/ui/CompanyInfoDialog.h"
#include "admin/ui/SystemSettingsDialog.h"
#include "common/ui/MessageBoxes.h"

#include <QLineEdit>
#include <QPushButton>

namespace
{

// A saved company information or system settings makes the main window log in again; a window
// left without saving does not.
TEST_F(MainWindowTest, SavedSettingsOrCompanyInformationLogInAgain)
{
    SetModalDialogHandler([](QDialog *dialog) {
        dialog->show();
        if (auto *company = qobject_cast<CompanyInfoDialog *>(dialog)) {
            // The name is typed only once the background threads have ended, so no load is still
            // running behind the edit.
            EXPECT_TRUE(WaitForBackgroundThreads(10000));
            company->nameBox->setText("青木贸易");
            QTest::mouseClick(company->saveButton, Qt::LeftButton);
        } else if (auto *settings = qobject_cast<SystemSettingsDialog *>(dialog)) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return settings->loaded(); }, 10000));
            QTest::mouseClick(settings->saveButton, Qt::LeftButton);
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
        return dialog->result();
    });
    // Taken as the base because start-up may already have run: the first save must give before +
    // 1, the second before + 2, and the Escape must leave it there.
    const int before = startupRuns;
    main->RunCommand("companyInfo");
    EXPECT_EQ(boxes.texts.last(), "保存成功！");
    EXPECT_EQ(startupRuns, before + 1);
    main->RunCommand("systemSettings");
    EXPECT_EQ(startupRuns, before + 2);

    SetModalDialogHandler([](QDialog *dialog) {
        dialog->show();
        QTest::keyClick(dialog, Qt::Key_Escape);
        return dialog->result();
    });
    main->RunCommand("companyInfo");
    EXPECT_EQ(startupRuns, before + 2);
    SetModalDialogHandler({});
}

} // namespace
