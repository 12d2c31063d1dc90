// The export command: the save dialog, the extension rule, the overwrite question, the
// messages, each file type read back, and failures on a full disk.
#include "BoxRecorder.h"
#include "ChildProcess.h"
#include "ProgramFolder.h"
#include "QtPrinters.h"
#include "SheetReaders.h"
#include "SmallDisk.h"

#include "common/Clock.h"
#include "common/FailureReasons.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"

#include <QApplication>
#include <QFileDialog>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cerrno>

#include <unistd.h>

#include <ostream>

#include <gtest/gtest.h>

namespace
{

// What a write may have left on the small disk.
struct DiskState {
    QStringList descriptors; // this process's descriptors open on a file of the disk
    int descriptorCount = 0; // all of this process's descriptors
    QStringList files;       // the disk's entries, the filler left out
    qint64 freeBytes = -1;

    bool operator==(const DiskState &) const = default;
};

void PrintTo(const DiskState &s, std::ostream *out)
{
    *out << QStringLiteral("descriptors on the disk: [%1], %2 descriptors in all, files: [%3], "
                           "%4 bytes free")
                .arg(s.descriptors.join(", "))
                .arg(s.descriptorCount)
                .arg(s.files.join(", "))
                .arg(s.freeBytes)
                .toStdString();
}

// What a descriptor of this process is open on, as the system names it (a file whose name was
// removed reads "<path> (deleted)"); empty once it is closed.
QString descriptorTarget(const QString &fd)
{
    char target[4096];
    const QByteArray link = "/proc/self/fd/" + fd.toLatin1();
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    return n > 0 ? QFile::decodeName(QByteArray(target, int(n))) : QString();
}

DiskState stateOf(const SmallDisk &disk)
{
    DiskState state;
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    for (const QString &fd :
         descriptors.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = descriptorTarget(fd);
        if (target.isEmpty())
            continue; // the listing's own descriptor, gone by now
        ++state.descriptorCount;
        if (target.startsWith(disk.path() + "/"))
            state.descriptors << fd + " -> " + target;
    }
    state.files =
        QDir(disk.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    state.files.removeAll(SmallDisk::fillerName());
    state.freeBytes = disk.freeBytes();
    return state;
}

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
        // The system's own text follows where the failure carries its error (a file limit here).
        const QString line =
            "[gridtofile_10000] [0_0_0] 无法写入文件：" + file + "（磁盘空间不足）";
        EXPECT_TRUE(logged.last().endsWith(line) ||
                    logged.last().endsWith(line + "：" + SystemErrorText(EFBIG)))
            << logged.last().toStdString();
    }
}

// 导出数据 to a disk that fills up, many times in one process: a failed export gives back
// everything it opened (no descriptor stays open on a file of the library's, no file is left, the
// disk's room comes back at once), so that the next export finds the disk as it was.
class GridExportWholeOnFailure : public GridExporterTest
{
  protected:
    void SetUp() override
    {
        GridExporterTest::SetUp();
        MemTable rows;
        rows.open({{"code", FieldType::Text}, {"amt", FieldType::Float}});
        for (int i = 0; i < 6000; ++i)
            rows.appendLoadedRow({QStringLiteral("出差报销 第%1笔").arg(i), i * 1.5});
        grid->gridModel()->setTable(rows);
        chooseFile(target, 0); // the xlsx type
    }

    // 导出数据 once; true when it said it failed, false when it said it wrote the file.
    bool exportFails()
    {
        boxes.texts.clear();
        GridExporter(grid, &window);
        EXPECT_EQ(boxes.texts.size(), 1);
        return boxes.texts.value(0) == "导出失败！";
    }

    SmallDisk disk{8 * 1024 * 1024};
    QString target = disk.file("报表.xlsx");
};

// With ever more room, from a disk that fills at the library's row file to one that takes the
// whole file, each export fails with the reason logged and leaves the disk as it found it, until
// one writes the file; then twenty more fail on the smallest room, as a clerk who tries again.
TEST_F(GridExportWholeOnFailure, FailedExportsLeaveNoDescriptorNoFileAndTheRoomBack)
{
    if (!disk.mounted())
        GTEST_SKIP() << "a disk of its own can be mounted by root only";
    const auto failsAndLeavesNothing = [&](qint64 room) {
        const DiskState before = stateOf(disk);
        if (!exportFails())
            return false;
        EXPECT_EQ(stateOf(disk), before) << room << " bytes of room";
        const QString logged = folder.errorLogText().split("\r\n", Qt::SkipEmptyParts).last();
        EXPECT_TRUE(logged.endsWith("无法写入文件：" + target + "（磁盘空间不足）"))
            << logged.toStdString();
        return true;
    };
    int failed = 0;
    bool written = false;
    for (qint64 room = 16 * 1024; !written && room <= 4 * 1024 * 1024; room *= 2) {
        ASSERT_TRUE(disk.leaveRoom(room)) << room;
        written = !failsAndLeavesNothing(room);
        failed += written ? 0 : 1;
    }
    ASSERT_TRUE(written);
    EXPECT_GE(failed, 3);
    disk.lift();
    EXPECT_TRUE(QFile::remove(target));

    ASSERT_TRUE(disk.leaveRoom(16 * 1024));
    const DiskState first = stateOf(disk);
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(failsAndLeavesNothing(16 * 1024));
    EXPECT_EQ(stateOf(disk), first);

    // The disk is as it was: with the room given back, the export writes the whole file.
    disk.lift();
    EXPECT_FALSE(exportFails());
    const ReadSheet sheet = ReadXlsx(target);
    ASSERT_EQ(sheet.size(), 6001);
    EXPECT_EQ(sheet[6000][0].text, "出差报销 第5999笔");
    EXPECT_EQ(sheet[6000][1].number, 5999 * 1.5);
}

} // namespace
