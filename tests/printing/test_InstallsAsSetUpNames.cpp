// Style names and style files with dots inside: 导出样式 proposes the style's name with ".fr3"
// kept as the extension, and a style stored under a file name such as "报销..fr3" is used like
// any other.
#include "FileContents.h"
#include "StyleWindowFixture.h"

#include "printing/PrintStyles.h"
#include "printing/ui/PrintStyleListWindow.h"

#include <QFileDialog>
#include <QFileInfo>

namespace
{

class InstallsAsSetUpNames : public StyleWindowTest
{
};

// The save dialog proposes the style's name and ".fr3"; 保存 with the proposal writes a style
// file that 导入样式's "*.fr3" filter shows. Only what no file name may hold is replaced.
TEST_F(InstallsAsSetUpNames, ExportProposesTheStyleNameWithItsExtension)
{
    const struct {
        const char *style;
        const char *proposed;
    } cases[] = {
        {"rep...", "rep....fr3"},
        {"报销..", "报销...fr3"},
        {"v1..2", "v1..2.fr3"},
        {"差旅/v1..2", "差旅_v1..2.fr3"},
    };
    int id = 1;
    for (const auto &c : cases) {
        ++id;
        addStyle(id, QString::fromUtf8(c.style), id, false);
    }
    const QString exported = path("导出");
    QDir().mkpath(exported);
    QString proposed, shownFolder;
    onModal = [&](QDialog *dialog) {
        auto *files = qobject_cast<QFileDialog *>(dialog);
        proposed = QFileInfo(files->selectedFiles().value(0)).fileName();
        files->selectFile(exported + "/" + proposed); // 保存 in the folder, the name as proposed
        return int(QDialog::Accepted);
    };
    auto list = openList();
    for (int row = 1; row <= int(std::size(cases)); ++row) {
        const auto &c = cases[row - 1];
        SCOPED_TRACE(c.style);
        boxes.texts.clear();
        focusRow(list->grid()->view(), row);
        click(list->exportButton);
        EXPECT_EQ(proposed, QString::fromUtf8(c.proposed));
        EXPECT_EQ(boxes.texts, QStringList{"导出成功！"});
        const QString written = exported + "/" + proposed;
        EXPECT_TRUE(IsStyleFile(written));
        EXPECT_EQ(QFileInfo(written).suffix(), "fr3");
        EXPECT_TRUE(QDir(exported).entryList({"*.fr3"}, QDir::Files).contains(proposed));
    }
}

// A style whose file is stored as "报销..fr3" is restored to the template and exported, where
// it was refused as an invalid name before.
TEST_F(InstallsAsSetUpNames, AStyleStoredUnderANameWithDotsIsUsed)
{
    addStyle(2, "乙", 2, false, "报销..fr3");
    const QString file = path("Print/报销..fr3");
    WriteFile(file, "changed");
    auto list = openList();
    focusRow(list->grid()->view(), 1);
    click(list->restoreButton);
    EXPECT_EQ(boxes.texts, QStringList({"是否确定恢复默认样式？", "恢复成功！"}));
    EXPECT_EQ(ReadAll(file), ReadAll(path("Print_bak/Sample_Expense_Y.fr3")));

    boxes.texts.clear();
    const QString target = path("乙.fr3");
    list->chooseExportFile = [&](QWidget *, const QString &) { return target; };
    click(list->exportButton);
    EXPECT_EQ(boxes.texts, QStringList{"导出成功！"});
    EXPECT_EQ(ReadAll(target), ReadAll(file));
}

} // namespace
