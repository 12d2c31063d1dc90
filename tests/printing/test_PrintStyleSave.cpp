// The save of a print style when the data file refuses it: the answer is a failure, never an
// empty (saved) answer, and no style file is left behind.
#include "ChildProcess.h"
#include "PrintFixture.h"

#include "common/WholeFile.h"
#include "data/DataAccess.h"
#include "printing/PrintStyles.h"
#include "printing/ReportDocument.h"

#include <QFileInfo>

#include <cerrno>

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

// A style file is a few kilobytes, less than a file's write buffer: on a full disk its writes
// fail only at the final flush, and every writer of style files still answers a failure and
// leaves the old file (or none).
TEST_F(PrintStyleSaveTest, StyleFilesOnAFullDiskAreWrittenWholeOrNotAtAll)
{
    const QString templateFile = path("Print_bak/Sample_Expense_Y.fr3");
    const QString styleFile = path("Print/ss_expense_y1.fr3");
    ReportDocument document;
    ASSERT_EQ(document.load(templateFile), "");
    QFile old(styleFile);
    ASSERT_TRUE(old.open(QIODevice::Append));
    old.write("<!-- mine -->");
    old.close();
    const auto bytes = [](const QString &file) {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
    };
    const QByteArray before = bytes(styleFile);
    // Room for less than any of the files written below.
    const qint64 room =
        std::min(QFileInfo(templateFile).size(), qint64(document.toBytes().size())) - 1;
    const struct {
        const char *name;
        std::function<bool()> write; // true when it answered a failure
        QString file;                // the file that must not change
        QByteArray content;          // before the write
    } cases[] = {
        // Whichever finds no room first, the style file or the data file, says so.
        {"新增样式",
         [&] {
             const QString answer = SavePrintStyle(newStyle()).answer;
             return answer == DataFileFullText() ||
                    answer == "保存失败！\n" + WriteFailureText(path("Print/ss_expense_y2.fr3"),
                                                                FileErrorText(EFBIG));
         },
         path("Print/ss_expense_y2.fr3"), "<none>"},
        {"导出样式", [&] { return !ExportStyleFile("ss_expense_y1.fr3", path("out.fr3")); },
         path("out.fr3"), "<none>"},
        {"恢复默认",
         [&] {
             return RestoreDefaultStyle(0, "ss_expense_y1.fr3") ==
                    "恢复失败！\n" + WriteFailureText(styleFile, FileErrorText(EFBIG));
         },
         styleFile, before},
        {"设计器保存", [&] { return !document.save(styleFile); }, styleFile, before},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ChildOutcome outcome =
            RunInChild([&] { return c.write() ? 0 : 1; }, {.fileSizeBytes = room});
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(bytes(c.file), c.content);
        EXPECT_EQ(QDir(path("Print")).entryList({"*.part-*"}), QStringList{});
    }
    EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
}

} // namespace
