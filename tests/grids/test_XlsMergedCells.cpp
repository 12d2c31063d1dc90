#include "SheetReaders.h"

#include "grids/XlsWriter.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The MERGEDCELLS record of the sheet: id 0x00E5, the count, then first row, last row, first
// column, last column of each range.
QByteArray MergedCellsRecord(const QVector<QVector<quint16>> &ranges)
{
    QByteArray record("\xE5\x00", 2);
    const quint16 length = quint16(2 + 8 * ranges.size());
    record.append(char(length & 0xFF)).append(char(length >> 8));
    record.append(char(ranges.size())).append('\0');
    for (const auto &range : ranges)
        for (quint16 v : range)
            record.append(char(v & 0xFF)).append(char(v >> 8));
    return record;
}

TEST(XlsMergedCells, RangesAreWrittenAndTheFileStillReads)
{
    XlsWriter xls;
    xls.addSheet("Sheet1");
    xls.writeText(0, 0, "合并标题");
    xls.mergeCells(0, 0, 1, 3);
    xls.writeNumber(4, 2, 12.5);
    xls.mergeCells(4, 2, 4, 5);
    const QByteArray bytes = xls.toBytes();
    EXPECT_TRUE(bytes.contains(MergedCellsRecord({{0, 1, 0, 3}, {4, 4, 2, 5}})));

    QTemporaryDir dir;
    QFile file(dir.filePath("m.xls"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QVector<ReadSheet> sheets = ReadXls(file.fileName());
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0][0][0].text, "合并标题");
    EXPECT_DOUBLE_EQ(sheets[0][4][2].number, 12.5);
    EXPECT_EQ(sheets[0][0].size(), 6); // the merged ranges count in the sheet's dimensions
}

} // namespace
