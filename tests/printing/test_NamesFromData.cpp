// Print styles whose stored file names are no plain file names (a data file restored from
// elsewhere holds whatever it likes): every command refuses them with the one message and leaves
// the file they aim at outside the program folder, and the style folder, as they were.
#include "StoredNameCases.h"
#include "StyleWindowFixture.h"

#include "common/FileNames.h"
#include "printing/PrintExport.h"
#include "printing/ui/PrintExportDialog.h"
#include "printing/ui/PrintStyleListWindow.h"
#include "printing/ui/ReportDesigner.h"

#include <QFileInfo>

namespace
{

class NamesFromDataPrintStyles : public StyleWindowTest
{
  protected:
    void SetUp() override
    {
        StyleWindowTest::SetUp();
        // A style file of its own, so that whatever reads it would take it for a style.
        QFile style(path("Print_bak/Sample_Expense_Y.fr3"));
        ASSERT_TRUE(style.open(QIODevice::ReadOnly));
        victim = std::make_unique<OutsideVictim>("victim.fr3", style.readAll());
    }
    // A style row (not the default) whose file is stored under the name.
    void addStyleNamed(int id, const QString &printFile)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("insert into pr_printcfg(printcfgid,stylename,DefaultName,MydefineName,remark,"
                  "PrintFile,curno,flag,defaultstyle) values(?,?,'费用报销单','抬头','',?,?,0,0)",
                  {id, QStringLiteral("样式%1").arg(id), printFile, id});
    }
    // Runs the steps once for every bad name, on a list opened on a style of that name that
    // stands in the focused row, and checks what must stay.
    void forEachBadName(const std::function<void(PrintStyleListWindow &, const QString &)> &steps)
    {
        const QStringList printFolder = FolderEntries(path("Print"));
        int id = 10;
        for (const QString &name : victim->badNamesFrom(path("Print"))) {
            SCOPED_TRACE(name.toStdString());
            folder.execData("delete from pr_printcfg where printcfgid>=10");
            addStyleNamed(++id, name);
            boxes.texts.clear();
            modalTitles.clear();
            failureTexts.clear();
            PrintStyleListWindow list;
            list.show();
            settle();
            focusRow(list.grid()->view(), 1);
            steps(list, name);
            EXPECT_TRUE(victim->unchanged());
            EXPECT_EQ(FolderEntries(path("Print")), printFolder);
        }
    }

    std::unique_ptr<OutsideVictim> victim;
};

TEST_F(NamesFromDataPrintStyles, RestoringTheDefaultWritesNothing)
{
    forEachBadName([&](PrintStyleListWindow &list, const QString &name) {
        click(list.restoreButton);
        EXPECT_EQ(boxes.texts, QStringList({"是否确定恢复默认样式？", InvalidFileNameText(name)}));
    });
}

TEST_F(NamesFromDataPrintStyles, TheDesignerNeitherOpensNorSavesThere)
{
    // Were the designer opened, its 保存 would write the style back where the name leads.
    onModal = [](QDialog *dialog) {
        if (auto *designer = qobject_cast<ReportDesigner *>(dialog))
            click(designer->saveButton);
        return 0;
    };
    forEachBadName([&](PrintStyleListWindow &list, const QString &name) {
        click(list.designButton);
        EXPECT_EQ(boxes.texts, QStringList{InvalidFileNameText(name)});
        EXPECT_TRUE(modalTitles.isEmpty());
    });
}

TEST_F(NamesFromDataPrintStyles, ExportAndPreviewReadNothing)
{
    const QString target = path("导出的样式.fr3");
    forEachBadName([&](PrintStyleListWindow &list, const QString &name) {
        bool asked = false;
        list.chooseExportFile = [&](QWidget *, const QString &) {
            asked = true;
            return target;
        };
        click(list.exportButton);
        EXPECT_FALSE(asked);
        EXPECT_FALSE(QFileInfo::exists(target));
        click(list.previewButton);
        EXPECT_TRUE(modalTitles.isEmpty());
        EXPECT_EQ(boxes.texts, QStringList({InvalidFileNameText(name), InvalidFileNameText(name)}));
    });
}

// The row goes, as asked; the file its name leads to stays.
TEST_F(NamesFromDataPrintStyles, DeletingTheStyleRemovesItsRowAndNoFile)
{
    forEachBadName([&](PrintStyleListWindow &list, const QString &) {
        GridModel *m = list.grid()->model();
        m->setChecked(m->recordOrder()[1], true);
        click(list.deleteButton);
        EXPECT_EQ(boxes.texts, QStringList{"是否确定删除？"});
        EXPECT_EQ(scalar("select count(*) from pr_printcfg where printcfgid>=10"), 0);
        EXPECT_TRUE(failureTexts.isEmpty());
    });
}

// Printed output made with such a style: the bill is listed with the message, no file is written
// and nothing is logged or counted.
TEST_F(NamesFromDataPrintStyles, PrintOutputWithTheStyleIsRefused)
{
    addBill(11, "B001", 2);
    QWidget main;
    main.show();
    forEachBadName([&](PrintStyleListWindow &, const QString &name) {
        PrintExportRequest request;
        request.styleId = scalar("select max(printcfgid) from pr_printcfg");
        request.kind = ReportFileKind::Pdf;
        request.folder = path("导出打印图片");
        request.pageNo = 1;
        request.bills = {{1, 11}};
        for (bool combined : {false, true}) {
            request.combined = combined;
            StartPrintImageExport(&main, request, {});
            settle();
        }
        EXPECT_EQ(failureTexts, QStringList({"序号1：" + InvalidFileNameText(name),
                                             "序号1：" + InvalidFileNameText(name)}));
        EXPECT_TRUE(FolderEntries(path("导出打印图片")).isEmpty());
        EXPECT_EQ(printCount(11), 0);
        EXPECT_TRUE(logTexts().isEmpty());
    });
}

} // namespace
