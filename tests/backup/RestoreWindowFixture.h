#pragma once
// 数据恢复 under test: the clock fixed, restarts counted instead of made, boxes recorded, and
// the window's list read as the operator sees it.

#include "BoxRecorder.h"
#include "DialogFixture.h"

#include "backup/RestoreEngine.h"
#include "backup/ui/RestoreDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"

#include <QTreeWidget>

class RestoreWindowTest : public BackupDialogTest
{
  protected:
    void SetUp() override
    {
        BackupDialogTest::SetUp();
        SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(9, 30, 15)));
        RestartProgramHook = [this] { ++restarts; };
    }
    void TearDown() override
    {
        BackupDialogTest::TearDown();
        RestartProgramHook = {};
    }
    // The rows of the window as "name|kind|tick", sorted.
    static QStringList listed(const RestoreDialog &dialog)
    {
        QStringList rows;
        for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = dialog.list()->topLevelItem(i);
            rows << item->text(0) + "|" + item->text(1) + "|" +
                        (item->checkState(0) == Qt::Checked ? "v" : " ");
        }
        rows.sort();
        return rows;
    }
    void verify(RestoreDialog &dialog, const QString &file)
    {
        dialog.verifyBackup(file);
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
    }

    BoxRecorder boxes;
    int restarts = 0;
};
