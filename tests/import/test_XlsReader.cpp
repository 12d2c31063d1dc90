// The xls reader on record streams written by hand: formula cells with their stored values,
// every cell record, string tables continued over records, compound files laid out in every
// way, and damaged files.
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

#include "HostileWorkbooks.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

// Cell styles of WorkbookStream: 15 General, 16 a built-in date, 17 a custom date-time, 18 "0.00".
constexpr int DateStyle = 16;
constexpr int DateTimeStyle = 17;
constexpr int TwoDecimalsStyle = 18;

QByteArray HeaderRow(const QStringList &names)
{
    BiffRecords r;
    for (int c = 0; c < names.size(); ++c)
        r.cellHead(0, c).string16(names[c]).end(0x0204);
    return r.data();
}

SheetTable ReadBytes(const QByteArray &file)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.xls"));
    WriteBytes(path, file);
    return ReadWorkbookSheet(path, QStringLiteral("S"));
}

TEST(XlsReader, FormulaCellsReadTheValuesStoredWithThem)
{
    BiffRecords cells;
    cells.records(HeaderRow({"单价", "文本", "真假", "错误", "空", "日期", "金额"}));
    cells.formula(1, 0, BiffRecords::NumberResult(14.5));
    cells.formula(1, 1, BiffRecords::SpecialResult(0));
    cells.string16(QStringLiteral("报销")).end(0x0207); // the text result follows as STRING
    cells.formula(1, 2, BiffRecords::SpecialResult(1, 1));
    cells.formula(1, 3, BiffRecords::SpecialResult(2, 0x07));
    cells.formula(1, 4, BiffRecords::SpecialResult(3));
    cells.formula(1, 5, BiffRecords::NumberResult(45000), DateStyle);
    cells.formula(1, 6, BiffRecords::NumberResult(80 + 8.8));
    // A STRING record whose characters run on into a CONTINUE record, 8-bit there.
    cells.formula(2, 1, BiffRecords::SpecialResult(0));
    cells.u16(6).u8(1).chars(QStringLiteral("中文"), true).end(0x0207);
    cells.u8(0).chars(QStringLiteral("abcd"), false).end(0x003C);
    cells.formula(2, 2, BiffRecords::SpecialResult(1, 0));

    const SheetTable t = ReadBytes(XlsFromRecords(cells.data()));
    ASSERT_EQ(SheetRows(t).size(), 2);
    EXPECT_EQ(SheetRows(t)[0], (QStringList{"14.5", "报销", "TRUE", "", "", "2023-03-15", "88.8"}));
    EXPECT_EQ(SheetRows(t)[1], (QStringList{"", "中文abcd", "FALSE", "", "", "", ""}));
}

// A string table whose entries run over a CONTINUE record (changing from 16-bit to 8-bit
// characters there), with formatting runs and phonetic data to pass over, and an entry no cell
// uses.
QByteArray StringTable()
{
    BiffRecords sst;
    sst.u32(6).u32(6);
    sst.string16(QStringLiteral("编号"));
    sst.u16(6).u8(1).chars(QStringLiteral("abc"), true).end(0x00FC);
    sst.u8(0).chars(QStringLiteral("def"), false);
    sst.u16(2).u8(0x09).u16(2).chars(QStringLiteral("粗体"), true).bytes(QByteArray(8, 'r'));
    sst.u16(2).u8(0x05).u32(6).chars(QStringLiteral("注音"), true).bytes(QByteArray(6, 'p'));
    sst.string16(QStringLiteral("未用"));
    sst.string16(QStringLiteral("末尾")).end(0x003C);
    return sst.data();
}

TEST(XlsReader, EveryCellRecordReadsAsText)
{
    BiffRecords cells;
    for (int c = 0; c < 5; ++c)
        cells.cellHead(0, c).u32(quint32(c < 4 ? c : 5)).end(0x00FD);
    cells.cellHead(1, 0).u32((42 << 2) | 2).end(0x027E);   // RK whole number
    cells.cellHead(1, 1).u32((1234 << 2) | 3).end(0x027E); // RK hundredths
    cells.cellHead(1, 2).u32(0x40040000).end(0x027E);      // RK high bits of 2.5
    cells.u16(1)
        .u16(3)
        .u16(15)
        .u32((7 << 2) | 2)
        .u16(15)
        .u32(quint32(-8 << 2) | 2)
        .u16(4)
        .end(0x00BD); // MULRK
    cells.cellHead(1, 5).string16(QStringLiteral("plain"), false).end(0x0204);
    cells.cellHead(1, 6).u8(1).u8(0).end(0x0205); // BOOLERR true
    cells.cellHead(1, 7).u8(7).u8(1).end(0x0205); // BOOLERR #DIV/0!
    cells.cellHead(2, 0, DateTimeStyle).f64(45000.5).end(0x0203);
    cells.cellHead(2, 1, TwoDecimalsStyle).f64(3.5).end(0x0203);
    cells.cellHead(2, 2, DateStyle).f64(45000).end(0x0203);
    // An embedded chart's substream inside the sheet holds no cells of the sheet.
    cells.bof(0x0020).cellHead(2, 3).f64(99).end(0x0203).eof();
    cells.cellHead(2, 4).string16(QStringLiteral("宽字符")).end(0x00D6); // RSTRING

    const SheetTable t = ReadBytes(XlsFromRecords(cells.data(), StringTable()));
    // The error cell in the eighth column is empty, so the table ends before it.
    EXPECT_EQ(t.columns, (QStringList{"编号", "abcdef", "粗体", "注音", "末尾", "F6", "F7"}));
    ASSERT_EQ(SheetRows(t).size(), 2);
    EXPECT_EQ(SheetRows(t)[0], (QStringList{"42", "12.34", "2.5", "7", "-8", "plain", "TRUE"}));
    EXPECT_EQ(SheetRows(t)[1],
              (QStringList{"2023-03-15 12:00:00", "3.5", "2023-03-15", "", "宽字符", "", ""}));

    BiffRecords mac;
    mac.records(HeaderRow({"d"})).cellHead(1, 0, DateStyle).f64(0).end(0x0203);
    EXPECT_EQ(SheetRows(ReadBytes(XlsFromRecords(mac.data(), {}, true))).value(0),
              QStringList{"1904-01-01"});
}

double Value(int row, int column)
{
    return row + column * 0.25;
}

QStringList RowTexts(int row, int columns)
{
    QStringList texts;
    for (int c = 0; c < columns; ++c)
        texts << NumberCellText(Value(row, c));
    return texts;
}

// The stream of a sheet with a header row and `rows` rows of numbers.
QByteArray NumberStream(int rows, int columns = 2)
{
    BiffRecords cells;
    for (int c = 0; c < columns; ++c)
        cells.cellHead(0, c).string16(QStringLiteral("n%1").arg(c)).end(0x0204);
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < columns; ++c)
            cells.cellHead(r, c).f64(Value(r, c)).end(0x0203);
    return WorkbookStream(cells.data());
}

TEST(XlsReader, StreamsAreReadWhereverTheirChainsLead)
{
    struct Layout {
        const char *name;
        int rows;
        int columns;
        std::function<QByteArray(const QByteArray &)> container;
    };
    const auto backwards = [](int shift) {
        return [shift](const QByteArray &stream) {
            return CompoundFileLaidBackwards(QStringLiteral("Workbook"), stream, shift);
        };
    };
    const QVector<Layout> layouts = {
        {"mini sectors", 20, 2, backwards(9)},
        {"mini sectors, 4096-byte sectors", 20, 2, backwards(12)},
        {"512-byte sectors", 1000, 2, backwards(9)},
        {"4096-byte sectors", 1000, 2, backwards(12)},
        // More FAT sectors than the header lists: the rest are found through the DIFAT chain.
        {"DIFAT chain", 65535, 8,
         [](const QByteArray &s) { return CompoundFileWithStream(QStringLiteral("Workbook"), s); }},
    };
    for (const Layout &layout : layouts) {
        SCOPED_TRACE(layout.name);
        const QByteArray stream = NumberStream(layout.rows, layout.columns);
        ASSERT_EQ(stream.size() < 4096, layout.rows == 20);
        const SheetTable t = ReadBytes(layout.container(stream));
        ASSERT_EQ(SheetRows(t).size(), layout.rows);
        EXPECT_EQ(SheetRows(t).first(), RowTexts(1, layout.columns));
        EXPECT_EQ(SheetRows(t).last(), RowTexts(layout.rows, layout.columns));
    }
}

// The stream is read ahead in pieces: a record longer than a piece, and a formula's text
// continued into the next record, read whole wherever the pieces end among them.
TEST(XlsReader, RecordsReadWholeWhereverTheStreamsPiecesEnd)
{
    const QString label = QString(20000, u'L'); // a record longer than a piece of the stream
    QString formulaText;
    for (int i = 0; i < 3000; ++i)
        formulaText += QChar(u'a' + i % 26);
    for (const int padding : {0, 1, 600, 900, 1500}) {
        SCOPED_TRACE(padding);
        BiffRecords cells;
        cells.records(HeaderRow({"a", "b"}));
        for (int r = 0; r < padding; ++r) // 18 bytes each: the rest starts anywhere in a piece
            cells.cellHead(r + 1, 0).f64(r).end(0x0203);
        const int row = padding + 1;
        cells.cellHead(row, 0).string16(label, false).end(0x0204);
        cells.formula(row, 1, BiffRecords::SpecialResult(0));
        cells.u16(int(formulaText.size())).u8(0).chars(formulaText.left(1000), false).end(0x0207);
        cells.u8(1).chars(formulaText.mid(1000), true).end(0x003C);
        cells.cellHead(row + 1, 1).f64(7.5).end(0x0203);
        const QVector<QStringList> rows = SheetRows(ReadBytes(XlsFromRecords(cells.data())));
        ASSERT_EQ(rows.size(), padding + 2);
        if (padding > 0)
            EXPECT_EQ(rows.at(padding - 1), (QStringList{NumberCellText(padding - 1), ""}));
        EXPECT_EQ(rows.at(padding), (QStringList{label, formulaText}));
        EXPECT_EQ(rows.at(padding + 1), (QStringList{"", "7.5"}));
    }
}

void PutU32(QByteArray &file, qint64 at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        file[at + i] = char((value >> (8 * i)) & 0xFF);
}

TEST(XlsReader, DamagedFilesAreRefusedWithAReason)
{
    // The valid file: 512-byte sectors, directory in sector 0 (offset 512), FAT in sector 1
    // (offset 1024), the stream's sectors from the end of the file backwards.
    const QByteArray stream = NumberStream(1000);
    const QByteArray valid = CompoundFileLaidBackwards(QStringLiteral("Workbook"), stream);
    const qint64 fat = 1024;
    const int sectors = int(valid.size() / 512) - 1;
    const quint32 firstData = quint32(sectors - 1); // the stream starts in the last sector
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *reason;
    };
    const QVector<Case> cases = {
        {"cut short", [](QByteArray &f) { f.truncate(f.size() / 2); }, "损坏"},
        {"chain loops back",
         [&](QByteArray &f) { PutU32(f, fat + 4 * (firstData - 1), firstData); }, "扇区链无效"},
        {"chain leaves the file",
         [&](QByteArray &f) { PutU32(f, fat + 4 * firstData, 0x00FFFFFF); }, "扇区链无效"},
        {"chain ends early", [&](QByteArray &f) { PutU32(f, fat + 4 * firstData, 0xFFFFFFFE); },
         "扇区链无效"},
        {"directory outside the file", [](QByteArray &f) { PutU32(f, 48, 5000); }, "扇区链无效"},
        {"FAT outside the file", [](QByteArray &f) { PutU32(f, 76, 0x7FFFFFF0); }, "扇区表无效"},
        {"no root entry", [](QByteArray &f) { f[512 + 66] = 1; }, "目录无效"},
        {"sector size", [](QByteArray &f) { f[30] = 13; }, "扇区大小无效"},
        {"stream larger than the file", [](QByteArray &f) { PutU32(f, 512 + 128 + 120, 1u << 30); },
         "数据流过大"},
        {"no workbook stream", [](QByteArray &f) { f[512 + 128] = 'X'; }, "缺少工作簿数据流"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray file = valid;
        c.damage(file);
        try {
            ReadBytes(file);
            ADD_FAILURE() << "read";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().startsWith("Excel文件已损坏或格式不受支持："))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << e.message().toStdString();
        }
    }
}

TEST(XlsReader, DamagedRecordsAreRefusedWithAReason)
{
    struct Case {
        const char *name;
        QByteArray stream;
        const char *reason;
    };
    BiffRecords encrypted;
    encrypted.bof(0x0005).u16(0).end(0x002F).eof();
    const QByteArray shortCell = BiffRecords().u16(1).u16(0).end(0x0203).data();
    const QByteArray sstTooShort =
        BiffRecords().u32(1).u32(1).u16(1000).u8(0).bytes("abc").end(0x00FC).data();
    QByteArray pastTheEnd = WorkbookStream({});
    pastTheEnd.chop(4); // the sheet's EOF record, then a record longer than what is left
    pastTheEnd += BiffRecords().u16(0).u16(0).u16(15).end(0x0203).data().left(4);
    pastTheEnd[pastTheEnd.size() - 1] = char(0x40);
    const QVector<Case> cases = {
        {"encrypted", encrypted.data(), "加密"},
        {"cell record too short", WorkbookStream(shortCell), "记录 0x0203 无效"},
        {"string table shorter than its entries",
         WorkbookStream(BiffRecords().cellHead(0, 0).u32(0).end(0x00FD).data(), sstTooShort),
         "记录 0x00fc 无效"},
        {"record past the end of the stream", pastTheEnd, "超出数据流末尾"},
        {"sheet without BOF", WorkbookStream({}).left(WorkbookStream({}).size() - 24), "BOF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ReadBytes(CompoundFileWithStream(QStringLiteral("Workbook"), c.stream));
            ADD_FAILURE() << "read";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << e.message().toStdString();
        }
    }
}

} // namespace
