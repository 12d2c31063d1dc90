// The save of a print style when the data file refuses it: the answer is a failure, never an
// empty (saved) answer, and no style file is left behind.
#include "PrintFixture.h"

#include "printing/PrintStyles.h"

#include <QFileInfo>

namespace
{

class PrintStyleSaveTest : public PrintFixture
{
  protected:
    PrintStyleSaveRequest newStyle() const
    {
        PrintStyleSaveRequest r;
        r.nextCurNo = 2;
        r.templateFile = path("Print_bak/Sample_Expense_Y.fr3");
        r.styleName = "新样式";
        r.typeName = ExpenseStyleTypeName;
        r.printFile = "ss_expense_y2.fr3";
        return r;
    }
    // One statement as it stands (triggers hold their own semicolons).
    void execStatement(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(sql);
    }
};

TEST_F(PrintStyleSaveTest, AFailingWriteAnswersSaveFailedAndLeavesNoFile)
{
    const struct {
        const char *name;
        const char *sql;
    } cases[] = {
        {"insert refused", "create trigger no_insert before insert on pr_printcfg "
                           "begin select raise(abort, 'refused'); end"},
        {"table gone", "drop table pr_printcfg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        execStatement(c.sql);
        const PrintStyleSaveResult result = SavePrintStyle(newStyle());
        EXPECT_EQ(result.answer, "保存失败！");
        EXPECT_TRUE(result.savedRow.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path("Print/ss_expense_y2.fr3")));
    }
}

TEST_F(PrintStyleSaveTest, AChangeOnAFailingTableAnswersSaveFailed)
{
    PrintStyleSaveRequest r = newStyle();
    r.editMode = 1;
    r.printCfgId = 1;
    r.loadedRow = LoadStyleRow(1);
    r.styleName = "改名";
    execStatement("create trigger no_update before update on pr_printcfg "
                  "begin select raise(abort, 'refused'); end");
    EXPECT_EQ(SavePrintStyle(r).answer, "保存失败！");
}

TEST_F(PrintStyleSaveTest, ATemplateThatIsNoStyleFileIsNotCopied)
{
    PrintStyleSaveRequest r = newStyle();
    r.templateFile = path("other.fr3");
    QFile f(r.templateFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a style");
    f.close();
    EXPECT_EQ(SavePrintStyle(r).answer, "保存失败！");
    EXPECT_FALSE(QFileInfo::exists(path("Print/ss_expense_y2.fr3")));
    EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
}

} // namespace
