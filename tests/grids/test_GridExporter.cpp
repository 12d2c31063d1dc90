// The export command: the save dialog, the extension rule, the overwrite question, the
// messages and each file type read back.
#include "BoxRecorder.h"
#include "ChildProcess.h"
#include "ProgramFolder.h"
#include "QtPrinters.h"
#include "SheetReaders.h"

#include "common/Clock.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"

#include <QApplication>
#include <QFileDialog>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace
{

class GridExporterTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetFixedNow(QDateTime(QDate(2026, 1, 5), QTime(14, 30, 9)));
        window.setWindowTitle("单据查询");
        auto *layout = new QVBoxLayout(&window);
        grid = new GridView(&window);
        layout->addWidget(grid);
        GridColumnDef code;
        code.field = "code";
        code.caption = "编号";
        GridColumnDef amt;
        amt.field = "amt";
        amt.caption = "金额";
        amt.kind = GridColumnKind::Currency;
        amt.numberFormat = true;
        amt.displayFormat = "#,##0.00";
        grid->gridModel()->setColumns({code, amt});
        MemTable t;
        t.open({{"code", FieldType::Text}, {"amt", FieldType::Float}});
        t.appendLoadedRow({"A,1", 1234.5});
        t.appendLoadedRow({"B", 2.0});
        t.appendLoadedRow({"C", -3.25});
        grid->gridModel()->setTable(t);
    }
    void TearDown() override { SetModalDialogHandler({}); }

    // Answers the save dialog with a name and a type, recording what it proposed.
    void chooseFile(const QString &name, int filterIndex)
    {
        SetModalDialogHandler([=](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            EXPECT_NE(dialog, nullptr);
            proposed = dialog->selectedFiles().value(0);
            filters = dialog->nameFilters();
            dialog->selectNameFilter(dialog->nameFilters().value(filterIndex));
            dialog->selectFile(name);
            return int(QDialog::Accepted);
        });
    }
    QString path(const QString &name) const { return folder.file(name); }

    ProgramFolder folder;
    BoxRecorder boxes;
    QWidget window;
    GridView *grid;
    QString proposed;
    QStringList filters;
};

TEST_F(GridExporterTest, EmptyGridIsRefusedBeforeTheDialog)
{
    grid->gridModel()->setTable(MemTable());
    bool dialogShown = false;
    SetModalDialogHandler([&](QDialog *) {
        dialogShown = true;
        return int(QDialog::Rejected);
    });
    GridExporter(grid, &window);
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(boxes.texts, QStringList{"当前无数据！"});
    EXPECT_EQ(boxes.captions, QStringList{"提示"});
}

TEST_F(GridExporterTest, ProposedNameAndCancel)
{
    SetModalDialogHandler([&](QDialog *d) {
        proposed = qobject_cast<QFileDialog *>(d)->selectedFiles().value(0);
        filters = qobject_cast<QFileDialog *>(d)->nameFilters();
        return int(QDialog::Rejected);
    });
    GridExporter(grid, &window);
    EXPECT_TRUE(proposed.endsWith("/单据查询_20260105143009")) << proposed.toStdString();
    ASSERT_EQ(filters.size(), 5);
    EXPECT_EQ(filters[0], "Excel2007 文件(*.xlsx)");
    EXPECT_TRUE(boxes.texts.isEmpty()) << "cancelling shows nothing";

    GridExporter(grid, nullptr);
    EXPECT_TRUE(proposed.endsWith("/_20260105143009"));
}

TEST_F(GridExporterTest, TabPageCaptionJoinsTheName)
{
    QTabWidget tabs;
    tabs.setWindowTitle("单据查询");
    auto *page = new QWidget;
    tabs.addTab(page, "明细");
    grid->setParent(page);
    SetModalDialogHandler([&](QDialog *d) {
        proposed = qobject_cast<QFileDialog *>(d)->selectedFiles().value(0);
        return int(QDialog::Rejected);
    });
    GridExporter(grid, &tabs);
    EXPECT_TRUE(proposed.endsWith("/单据查询_明细_20260105143009")) << proposed.toStdString();
    grid->setParent(&window);
}

TEST_F(GridExporterTest, ExtensionOfTheChosenTypeAndTheOverwriteQuestion)
{
    // A name typed as 报表.xls with the first type writes 报表.xlsx.
    chooseFile(path("报表.xls"), 0);
    GridExporter(grid, &window);
    ASSERT_TRUE(QFile::exists(path("报表.xlsx")));
    EXPECT_FALSE(QFile::exists(path("报表.xls")));
    EXPECT_EQ(boxes.texts, QStringList{"导出成功！已保存到本机电脑上：" + path("报表.xlsx")});
    const ReadSheet sheet = ReadXlsx(path("报表.xlsx"));
    ASSERT_EQ(sheet.size(), 4);
    EXPECT_EQ(sheet[1][0].text, "A,1");
    EXPECT_DOUBLE_EQ(sheet[1][1].number, 1234.5);

    // The question is about the final name; No leaves the file and shows nothing more.
    const qint64 size = QFileInfo(path("报表.xlsx")).size();
    boxes.texts.clear();
    boxes.answerWith(QMessageBox::No);
    GridExporter(grid, &window);
    EXPECT_EQ(boxes.texts, QStringList{"文件名已存在，是否覆盖？"});
    EXPECT_EQ(QFileInfo(path("报表.xlsx")).size(), size);

    boxes.texts.clear();
    boxes.answerWith(QMessageBox::Yes);
    GridExporter(grid, &window);
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith("导出成功！"));
}

TEST_F(GridExporterTest, EachTypeIsWritten)
{
    chooseFile(path("报表"), 2);
    GridExporter(grid, &window);
    QFile txt(path("报表.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QByteArray bytes = txt.readAll();
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(text, "编号,金额\r\nA,1,1,234.50\r\nB,2.00\r\nC,-3.25\r\n");

    chooseFile(path("报表"), 1);
    GridExporter(grid, &window);
    const auto sheets = ReadXls(path("报表.xls"));
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0][3][0].text, "C");
    EXPECT_DOUBLE_EQ(sheets[0][3][1].number, -3.25);

    chooseFile(path("报表"), 3);
    GridExporter(grid, &window);
    EXPECT_TRUE(QFile::exists(path("报表.html")));
    chooseFile(path("报表"), 4);
    GridExporter(grid, &window);
    EXPECT_TRUE(QFile::exists(path("报表.xml")));
    EXPECT_EQ(boxes.texts.size(), 4);
}

TEST_F(GridExporterTest, TickedRowsOnlyWhenTicksAreShown)
{
    grid->gridModel()->setRowChecksVisible(true);
    grid->gridModel()->setChecked(0, true);
    grid->gridModel()->setChecked(2, true);
    chooseFile(path("选中"), 2);
    GridExporter(grid, &window);
    QFile txt(path("选中.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    EXPECT_EQ(txt.readAll().size(),
              2 + 2 * QString("编号,金额\r\nA,1,1,234.50\r\nC,-3.25\r\n").size());

    // No row ticked: every row.
    grid->gridModel()->setAllChecked(false);
    chooseFile(path("全部"), 2);
    GridExporter(grid, &window);
    EXPECT_EQ(QFileInfo(path("全部.txt")).size(),
              2 + 2 * QString("编号,金额\r\nA,1,1,234.50\r\nB,2.00\r\nC,-3.25\r\n").size());
}

TEST_F(GridExporterTest, FailureIsLoggedAndReported)
{
    chooseFile("/nonexistent-folder/报表", 1);
    GridExporter(grid, &window);
    EXPECT_EQ(boxes.texts, QStringList{"导出失败！"});
    EXPECT_TRUE(folder.errorLogText().contains("[gridtofile_10000] [0_0_0] "))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A full disk reads the same in the error log whatever the type: the export runs in a child
// whose files may grow to half the size the file has on a disk with room.
TEST_F(GridExporterTest, AFullDiskIsLoggedAsSuchForEveryType)
{
    // Rows enough that every file is far larger than the error log.
    MemTable rows;
    rows.open({{"code", FieldType::Text}, {"amt", FieldType::Float}});
    for (int i = 0; i < 3000; ++i)
        rows.appendLoadedRow({QString::number(i), i * 1.5});
    grid->gridModel()->setTable(rows);
    const QStringList extensions = {"xlsx", "xls", "txt", "html", "xml"};
    for (int type = 0; type < extensions.size(); ++type) {
        SCOPED_TRACE(extensions[type].toStdString());
        const QString file = path("报表." + extensions[type]);
        chooseFile(path("报表"), type);
        GridExporter(grid, &window);
        const qint64 size = QFileInfo(file).size();
        ASSERT_GT(size, 0);
        ASSERT_TRUE(QFile::remove(file));
        boxes.texts.clear();
        const ChildOutcome outcome = RunInChild(
            [&] {
                GridExporter(grid, &window);
                return boxes.texts == QStringList{"导出失败！"} ? 0 : 1;
            },
            {.fileSizeBytes = size / 2});
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_FALSE(QFileInfo::exists(file));
        const QStringList logged = folder.errorLogText().split("\r\n", Qt::SkipEmptyParts);
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_TRUE(logged.last().endsWith("[gridtofile_10000] [0_0_0] 无法写入文件：" + file +
                                           "（磁盘空间不足）"))
            << logged.last().toStdString();
    }
}

} // namespace
