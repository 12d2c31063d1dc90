// The grid export to a disk that fills up, many times in one process: a failed export gives back
// everything it opened (no descriptor stays open on a file of the library's, no file is left, the
// disk's room comes back at once), so that the next export finds the disk as it was.
#include "BoxRecorder.h"
#include "ProgramFolder.h"
#include "SheetReaders.h"
#include "SmallDisk.h"

#include "common/Clock.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QVBoxLayout>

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

class GridExportWholeOnFailure : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetFixedNow(QDateTime(QDate(2026, 1, 5), QTime(14, 30, 9)));
        window.setWindowTitle("单据查询");
        auto *layout = new QVBoxLayout(&window);
        grid = new GridView(&window);
        layout->addWidget(grid);
        QVector<GridColumnDef> columns;
        for (const auto &[field, caption] :
             {std::pair{"code", "编号"}, {"name", "名称"}, {"memo", "备注"}, {"amt", "金额"}}) {
            GridColumnDef column;
            column.field = field;
            column.caption = caption;
            columns << column;
        }
        columns.last().kind = GridColumnKind::Currency;
        columns.last().numberFormat = true;
        columns.last().displayFormat = "#,##0.00";
        grid->gridModel()->setColumns(columns);
        MemTable rows;
        rows.open({{"code", FieldType::Text},
                   {"name", FieldType::Text},
                   {"memo", FieldType::Text},
                   {"amt", FieldType::Float}});
        for (int i = 0; i < 3000; ++i)
            rows.appendLoadedRow({QStringLiteral("BX%1").arg(i, 6, 10, QChar('0')), "差旅费",
                                  QStringLiteral("出差报销 第%1笔").arg(i), i * 1.5});
        grid->gridModel()->setTable(rows);
        // 导出数据 as the operator chooses it: the xlsx type, the file on the small disk.
        SetModalDialogHandler([this](QDialog *d) {
            auto *dialog = qobject_cast<QFileDialog *>(d);
            EXPECT_NE(dialog, nullptr);
            dialog->selectNameFilter(dialog->nameFilters().value(0));
            dialog->selectFile(target);
            return int(QDialog::Accepted);
        });
    }
    void TearDown() override { SetModalDialogHandler({}); }

    // 导出数据 once; true when it said it failed, false when it said it wrote the file.
    bool exportFails()
    {
        boxes.texts.clear();
        GridExporter(grid, &window);
        EXPECT_EQ(boxes.texts.size(), 1);
        return boxes.texts.value(0) == "导出失败！";
    }

    ProgramFolder folder;
    BoxRecorder boxes;
    QWidget window;
    GridView *grid = nullptr;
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
    ASSERT_EQ(sheet.size(), 3001);
    EXPECT_EQ(sheet[3000][2].text, "出差报销 第2999笔");
    EXPECT_EQ(sheet[3000][3].number, 2999 * 1.5);
}

} // namespace
