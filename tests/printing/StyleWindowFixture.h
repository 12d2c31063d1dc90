/*
 * Gives a test a program folder where a style's row and its file are made together, and a window
 * that works on them. addStyle writes the row and copies the template file, openList shows the
 * list, focusRow picks a row by its place on screen, and rowOf reads the database directly, past
 * the window. RefusalOf builds the box text expected for a missing right.
 */
#pragma once
// Widget tests of the print-style windows: the shipped styles in a program folder, recorded
// boxes, and modal dialogs driven by the test instead of their own event loop.

#include "PrintFixture.h"
#include "WindowTestSteps.h"

#include "printing/ui/PrintStyleListWindow.h"

#include <memory>

class StyleWindowTest : public WindowTestSteps<PrintFixture>
{
  protected:
    void SetUp() override
    {
        WindowTestSteps::SetUp();
        setRights(QStringLiteral("0101202-0101203-0101204-0101205-0101206"));
    }
    // The print-style list, shown with its rows loaded.
    std::unique_ptr<PrintStyleListWindow> openList()
    {
        auto list = std::make_unique<PrintStyleListWindow>();
        list->show();
        settle();
        return list;
    }
    static void focusRow(GridView *grid, int viewRow)
    {
        GridModel *m = grid->gridModel();
        // viewRow counts from 0 in shown order and must lie below the number of rows; recordOrder
        // turns it into the source row.
        grid->setCurrentIndex(m->indexOfSourceRow(m->recordOrder()[viewRow]));
    }
    void addStyle(int id, const QString &name, int curNo, bool isDefault,
                  const QString &file = QString())
    {
        // Only a null file asks for the built name, such as ss_expense_y2.fr3 for curNo 2. An
        // empty, non-null one stays empty and gives a row without a file.
        const QString printFile =
            file.isNull() ? QStringLiteral("ss_expense_y%1.fr3").arg(curNo) : file;
        folder.execData(QStringLiteral("insert into pr_printcfg(printcfgid,stylename,DefaultName,"
                                       "MydefineName,remark,PrintFile,curno,flag,defaultstyle) "
                                       "values(%1,'%2','费用报销单','抬头%1','',%3,%4,0,%5)")
                            .arg(id)
                            .arg(name, "'" + printFile + "'")
                            .arg(curNo)
                            .arg(isDefault ? -1 : 0));
        // maxkey becomes this id even if it was higher, so add styles in ascending order of id.
        folder.execData(
            QStringLiteral("update xt_tablekey set maxkey=%1 where tablename='pr_printcfg'")
                .arg(id));
        // QFile::copy does not overwrite, so a file already under that name keeps its contents.
        if (!printFile.isEmpty())
            QFile::copy(path("Print_bak/Sample_Expense_Y.fr3"), path("Print/" + printFile));
    }
    QString rowOf(int id, const QString &fields)
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalar("select " + fields + " from pr_printcfg where printcfgid=?", {id})
            .value_or(QVariant())
            .toString();
    }
};

inline QString RefusalOf(const char *operation)
{
    return QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->"
                          "员工资料->打印配置中添加【") +
           QString::fromUtf8(operation) + QStringLiteral("】权限！");
}
