// The xls reader on BIFF5 workbooks of Excel 5.0 and 95, written by hand: byte strings in the
// workbook's code page, LABEL and RSTRING cells, text results of formulas in BIFF5 STRING
// records, dates of both date systems, and damaged records.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "HostileWorkbooks.h"
#include "common/AnsiCodePage.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

// Cell styles of Biff5WorkbookStream: 15 General, 16 a built-in date, 17 the custom format.
constexpr int DateStyle = 16;
constexpr int CustomStyle = 17;

// Gives the bytes a BIFF5 record holds for the text. The encoding is whatever TextToAnsi uses, so
// tests that write names and cells through this rely on it agreeing with the code page the
// workbook is read in.
QByteArray Gbk(const QString &text)
{
    return TextToAnsi(text);
}

// Puts the bytes in a file of its own temporary directory and reads it back by path, as both
// reader functions take a path. `dir_` must stay declared before `path_`, whose initializer uses
// it; the directory goes when the object does.
class Biff5File
{
  public:
    explicit Biff5File(const QByteArray &bytes) : path_(dir_.filePath(QStringLiteral("t.xls")))
    {
        WriteBytes(path_, bytes);
    }
    QStringList sheetNames() const { return WorkbookSheetNames(path_); }
    SheetTable sheet(const QString &name) const { return ReadWorkbookSheet(path_, name); }

  private:
    QTemporaryDir dir_;
    QString path_;
};

// Row 0 of a sheet. The reader takes it as the column names, so a cell written to row 1 comes back
// in data row 0.
QByteArray HeaderRow(const QStringList &names)
{
    BiffRecords r;
    for (int c = 0; c < names.size(); ++c)
        r.label5(0, c, Gbk(names[c]));
    return r.data();
}

// A claim sheet as Chinese Excel 95 saves it: every kind of cell record of BIFF5.
QByteArray ClaimCells()
{
    BiffRecords cells;
    cells.records(HeaderRow(
        {"项目编号", "项目名称", "单价", "日期", "时间", "合计", "状态", "审核", "备注"}));
    cells.label5(1, 0, "A01");
    // RSTRING: the text, then its formatting runs.
    cells.cellHead(1, 1).bytes16(Gbk("打印纸")).u8(1).u8(0).u8(5).end(0x00D6);
    cells.cellHead(1, 2).f64(25.5).end(0x0203);
    // Day 45000 is 2023-03-15 in the 1900 date system. The number record is the same kind as the
    // price's before it; only the cell style makes it a date.
    cells.cellHead(1, 3, DateStyle).f64(45000).end(0x0203);
    // The fraction .75 of a day is 18:00, which the custom format, having a time part, brings out.
    cells.cellHead(1, 4, CustomStyle).f64(45000.75).end(0x0203);
    cells.formula(1, 5, BiffRecords::NumberResult(80 + 8.8));
    // This result holds no text itself, only the mark that a STRING record follows, so the next
    // record must come straight after it.
    cells.formula(1, 6, BiffRecords::SpecialResult(0));
    cells.bytes16(Gbk("已报销")).end(0x0207); // the BIFF5 STRING: no flags byte
    cells.formula(1, 7, BiffRecords::SpecialResult(1, 1));
    // The second byte tells an error (1) from a boolean (0). The error reads as an empty cell,
    // while the 0, 0 pair in the next row reads as FALSE.
    cells.cellHead(1, 8).u8(7).u8(1).end(0x0205); // #DIV/0!
    // An RK number: bit 1 marks an integer held in the upper 30 bits, bit 0 a division by 100.
    // Here 42 is stored whole; the 1234 below has both bits set and reads as 12.34.
    cells.cellHead(2, 0).u32((42 << 2) | 2).end(0x027E);
    // MULRK from column 1: 12.34, then a date.
    cells.u16(2).u16(1).u16(15).u32((1234 << 2) | 3);
    // The closing 2 is the last column of the MULRK, which therefore fills columns 1 and 2.
    // Columns 3 to 5 of this row get no record and must read as empty.
    cells.u16(DateStyle).u32((45000 << 2) | 2).u16(2).end(0x00BD);
    cells.formula(2, 6, BiffRecords::SpecialResult(0));
    cells.bytes16("").end(0x0207);
    cells.cellHead(2, 7).u8(0).u8(0).end(0x0205);
    cells.label5(2, 8, Gbk("差旅费（出差）"));
    return cells.data();
}

TEST(Biff5Reader, ChineseWorkbookReadsItsSheetsTextsNumbersDatesAndFormulas)
{
    Biff5Globals globals;
    globals.dateFormat = Gbk("yyyy\"年\"m\"月\"d\"日\" h:mm");
    BiffRecords second;
    second.records(HeaderRow({"名称"})).label5(1, 0, Gbk("项目"));
    const Biff5File file(
        Biff5Xls({{Gbk("报销单"), ClaimCells()}, {Gbk("项目资料"), second.data()}}, globals));

    EXPECT_EQ(file.sheetNames(), (QStringList{"报销单", "项目资料"}));
    const SheetTable claims = file.sheet(QStringLiteral("报销单"));
    EXPECT_EQ(claims.columns, (QStringList{"项目编号", "项目名称", "单价", "日期", "时间", "合计",
                                           "状态", "审核", "备注"}));
    ASSERT_EQ(SheetRows(claims).size(), 2);
    EXPECT_EQ(SheetRows(claims)[0],
              (QStringList{"A01", "打印纸", "25.5", "2023-03-15", "2023-03-15 18:00:00", "88.8",
                           "已报销", "TRUE", ""}));
    EXPECT_EQ(SheetRows(claims)[1], (QStringList{"42", "12.34", "2023-03-15", "", "", "", "",
                                                 "FALSE", "差旅费（出差）"}));
    const SheetTable items = file.sheet(QStringLiteral("项目资料"));
    EXPECT_EQ(SheetRows(items), (QVector<QStringList>{{"项目"}}));

    // The 1904 date system counts from 1904-01-01.
    globals.date1904 = true;
    // The same cells under the other epoch land 1462 days later: 45000 turns from 2023-03-15 into
    // 2027-03-16, and the time of day stays.
    const Biff5File mac(Biff5Xls({{"S", ClaimCells()}}, globals));
    const SheetTable macClaims = mac.sheet(QStringLiteral("S"));
    EXPECT_EQ(SheetRows(macClaims)[0][3], "2027-03-16");
    EXPECT_EQ(SheetRows(macClaims)[0][4], "2027-03-16 18:00:00");
    EXPECT_EQ(SheetRows(macClaims)[1][2], "2027-03-16");
}

TEST(Biff5Reader, ByteStringsAreReadInTheWorkbookCodePage)
{
    struct Case {
        const char *name;
        int codePage; // -1: the workbook has no CODEPAGE record
        QByteArray bytes;
        QString text;
    };
    // In the last case b1a8 is 报, ff starts no character, 41 is a plain A, and the final b1 is a
    // lead byte with nothing after it. Each broken piece gives one U+FFFD and the A between them
    // survives.
    const QVector<Case> cases = {
        {"Simplified Chinese", 936, QByteArray::fromHex("b1a8cffa"), "报销"},
        {"no code page: the program's own", -1, QByteArray::fromHex("b1a8cffa"), "报销"},
        // The second byte of 銷 is an ASCII letter, which a byte-wise reading would split off.
        {"Traditional Chinese", 950, QByteArray::fromHex("b3f8be50"), "報銷"},
        {"Western", 1252, "Caf\xe9 \x80", "Café €"},
        {"Mac Roman", 32768, "Caf\x8e", "Café"},
        {"unknown code page: Latin-1", 12345, "Caf\xe9", "Café"},
        {"UTF-16 is no byte string: Latin-1", 1200, "Caf\xe9", "Café"},
        {"broken and cut sequences", 936, QByteArray::fromHex("b1a8ff41b1"), "报\uFFFDA\uFFFD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Biff5Globals globals;
        globals.codePage = c.codePage;
        BiffRecords cells;
        cells.label5(0, 0, "n").label5(1, 0, c.bytes);
        // The same bytes serve as sheet name and cell text, so both the sheet list and the label
        // records are checked for the code page.
        const Biff5File file(Biff5Xls({{c.bytes, cells.data()}}, globals));
        // Asserted, since the next line looks the sheet up by this very text.
        ASSERT_EQ(file.sheetNames(), QStringList{c.text});
        EXPECT_EQ(SheetRows(file.sheet(c.text)).value(0), QStringList{c.text});
    }
}

// Which version a workbook stream holds is told by its BOF record, whatever the stream's name.
TEST(Biff5Reader, VersionComesFromTheRecordsNotTheStreamName)
{
    BiffRecords cells;
    cells.records(HeaderRow({"名称"})).label5(1, 0, Gbk("餐费"));
    const QByteArray biff5 = Biff5WorkbookStream({{"S", cells.data()}});
    BiffRecords cells8;
    cells8.cellHead(0, 0).string16(QStringLiteral("名称")).end(0x0204);
    cells8.cellHead(1, 0).string16(QStringLiteral("餐费")).end(0x0204);
    const QByteArray biff8 = WorkbookStream(cells8.data());
    // Excel names the stream "Book" for BIFF5 and "Workbook" for BIFF8; the pairs cross the two,
    // and one name is in capitals.
    for (const auto &[stream, name] :
         {std::pair{biff5, "Workbook"}, std::pair{biff5, "BOOK"}, std::pair{biff8, "Book"}}) {
        SCOPED_TRACE(name);
        const Biff5File file(CompoundFileWithStream(QString::fromLatin1(name), stream));
        EXPECT_EQ(SheetRows(file.sheet(QStringLiteral("S"))), (QVector<QStringList>{{"餐费"}}));
    }
}

// Lists the sheets and reads each one, because damage in a cell record may show only when its
// sheet is read. The reason need only be part of the message; an exception of another type is not
// caught here and fails the test.
void ExpectRefused(const QByteArray &bytes, const char *reason)
{
    try {
        const Biff5File file(bytes);
        for (const QString &name : file.sheetNames())
            file.sheet(name);
        ADD_FAILURE() << "read";
    } catch (const AppException &e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(reason))) << e.message().toStdString();
    }
}

TEST(Biff5Reader, DamagedRecordsAndOlderFilesAreRefusedWithAReason)
{
    auto withCells = [](const QByteArray &cells) { return Biff5Xls({{"S", cells}}); };
    auto withGlobals = [](const QByteArray &records) {
        Biff5Globals globals;
        globals.extraRecords = records;
        return Biff5Xls({{"S", {}}}, globals);
    };
    // A stream of nothing but a BOF and an EOF. Kind 0x0005 stands for workbook globals, 0x0010
    // for a worksheet.
    auto withBof = [](int version, int kind = 0x0005) {
        return CompoundFileWithStream(
            QStringLiteral("Book"),
            BiffRecords().u16(version).u16(kind).u32(0).end(0x0809).eof().data());
    };
    QByteArray sheetOutside = Biff5WorkbookStream({{"S", {}}});
    // Finds the sheet's BOUNDSHEET record by its type 0x0085, low byte first. Past the 4 bytes of
    // type and length comes the 32-bit offset, whose highest byte is the fourth, hence 4 + 3.
    const qsizetype entry = sheetOutside.indexOf(QByteArray("\x85\x00", 2));
    sheetOutside[entry + 4 + 3] = char(0x7F); // the sheet's offset, far past the stream
    // An Excel 4.0 worksheet: its records stand alone in the file.
    const QByteArray excel4 = BiffRecords().u16(0x0400).u16(0x0010).u16(0).end(0x0409).eof().data();
    const QByteArray excel2 = BiffRecords().u16(0x0002).u16(0x0010).end(0x0009).eof().data();
    struct Case {
        const char *name;
        QByteArray file;
        const char *reason;
    };
    // The length cases claim more than the record has: 50 bytes against 3, 9 against 2, 40 against
    // 2; the rich text ends inside its two-byte length. The refusal must name the type of the
    // damaged record.
    const QVector<Case> cases = {
        {"label longer than its record",
         withCells(BiffRecords().cellHead(0, 0).u16(50).bytes("abc").end(0x0204).data()),
         "记录 0x0204 无效"},
        {"rich text without its text",
         withCells(BiffRecords().cellHead(0, 0).u8(9).end(0x00D6).data()), "记录 0x00d6 无效"},
        {"formula text longer than its record",
         withCells(BiffRecords()
                       .formula(0, 0, BiffRecords::SpecialResult(0))
                       .u16(9)
                       .bytes("ab")
                       .end(0x0207)
                       .data()),
         "记录 0x0207 无效"},
        {"sheet name longer than its record",
         withGlobals(BiffRecords().u32(0).u8(0).u8(0).u8(40).bytes("ab").end(0x0085).data()),
         "记录 0x0085 无效"},
        {"encrypted", withGlobals(BiffRecords().u16(0).end(0x002F).data()), "加密"},
        {"sheet outside the stream", CompoundFileWithStream("Book", sheetOutside), "BOF"},
        {"Excel 4.0 records in a compound file", withBof(0x0400),
         "Excel文件已损坏或格式不受支持：不支持Excel 4.0及更早版本的文件"},
        {"unknown version", withBof(0x0700), "工作簿版本 0x0700 无效"},
        {"sheet records in the globals' place", withBof(0x0500, 0x0010), "缺少工作簿全局记录"},
        {"Excel 4.0 worksheet", excel4, "不支持Excel 4.0及更早版本的文件"},
        {"Excel 2.1 worksheet", excel2, "不支持Excel 4.0及更早版本的文件"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ExpectRefused(c.file, c.reason);
    }
}

} // namespace
