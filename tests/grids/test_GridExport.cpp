/*
 * Exports a small grid in five formats, reads the files back and compares cells, types and totals
 * with the source. Data usually runs from a GridModel through CollectExportTable into an
 * ExportTable, which WriteExportFile writes; WriteGridXlsx goes from model to file directly and
 * must give the same sheet. Other tests build an ExportTable by hand to reach size limits of the
 * xls format. The failure tests expect an AppException and check what remains on disk.
 */
#include "FileModes.h"
#include "FullDisk.h"
#include "GridFixtures.h"
#include "QtPrinters.h"
#include "SheetReaders.h"

#include "common/AppException.h"
#include "grids/GridExport.h"
#include "grids/GridModel.h"
#include "grids/XlsWriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtEndian>

#include <cstdio>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{

// The order fixes the position of each value in the rows below, including the 3000-row table.
// billdate is stored as Text, yet its filled cells are exported as dates.
const QVector<MemField> fields = {{"code", FieldType::Text},     {"name", FieldType::Text},
                                  {"billdate", FieldType::Text}, {"qty", FieldType::Integer},
                                  {"amt", FieldType::Float},     {"memo", FieldType::Text}};

class GridExportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // With summaries on, the first column carries "合计" and the columns with code 5 are summed:
        // qty 2 + 1 + 3 = 6, amt 1234.5 + 20 - 5.25 = 1249.25. The rows hold awkward values on
        // purpose: a comma, markup characters, an apostrophe, an empty date and a negative amount.
        GridBuildOptions options;
        options.summaries = true;
        const GridColumnSet set = BuildGridColumns(LayoutTable({
                                                       {"code", "编号", 0, 70},
                                                       {"name", "名称", 0, 140},
                                                       {"billdate", "日期", 6, 90},
                                                       {"qty", "数量", 0, 60, "", 5},
                                                       {"amt", "金额", 4, 80, "0.00", 5},
                                                       {"memo", "备注"},
                                                   }),
                                                   options);
        model.setColumns(set.columns);
        model.setTable(DataTable(fields, {
                                             {"0001", "差旅费", "2026-01-05", 2, 1234.5, "a,b"},
                                             {"0002", "<办公>&用品", "2026-02-10", 1, 20.0, ""},
                                             {"0003", "Bob's", "", 3, -5.25, "x"},
                                         }));
    }
    QString path(const QString &name) const { return dir.filePath(name); }

    // Created afresh for each test and deleted with its contents when the fixture goes.
    QTemporaryDir dir;
    GridModel model;
};

TEST(ExportFileNames, ProposedAndFinalNames)
{
    // The stamp is year to second with leading zeros, so 5 January at 14:30:09 becomes
    // 20260105143009. An empty title still leaves the underscore.
    const QDateTime at(QDate(2026, 1, 5), QTime(14, 30, 9));
    EXPECT_EQ(ProposedExportName("单据查询", at), "单据查询_20260105143009");
    EXPECT_EQ(ProposedExportName("单据查询_明细", at), "单据查询_明细_20260105143009");
    EXPECT_EQ(ProposedExportName("", at), "_20260105143009");

    // Only an extension of the last path part is replaced: the dot in the folder a.b stays, and
    // the leading dot of .hidden starts a name, not an extension. Outer blanks are trimmed, and so
    // is the blank before a.txt in the last case.
    EXPECT_EQ(FinalExportFileName("/tmp/报表", ExportFormat::Txt), "/tmp/报表.txt");
    EXPECT_EQ(FinalExportFileName("/tmp/报表.xls", ExportFormat::Xlsx), "/tmp/报表.xlsx");
    EXPECT_EQ(FinalExportFileName("  /tmp/a.b/报表\t", ExportFormat::Xml), "/tmp/a.b/报表.xml");
    EXPECT_EQ(FinalExportFileName("/tmp/.hidden", ExportFormat::Html), "/tmp/.hidden.html");
    EXPECT_EQ(FinalExportFileName("/tmp/ a.txt ", ExportFormat::Xlsx), "/tmp/a.xlsx");

    const QStringList filters = ExportDialogFilters();
    ASSERT_EQ(filters.size(), 5);
    EXPECT_EQ(filters[0], "Excel2007 文件(*.xlsx)");
    // The chosen filter text is what selects the format, so each text offered has to map back to
    // its own format.
    EXPECT_EQ(ExportFormatOfFilter(filters[1]), ExportFormat::Xls);
    EXPECT_EQ(ExportFormatOfFilter(filters[4]), ExportFormat::Xml);
}

TEST(ExportFileNames, PercentStaysAPlainCharacterInSheets)
{
    // In a spreadsheet format a bare percent sign multiplies the shown value by 100, so 12.5 under
    // "0.00%" would read 1250.00%. A backslash makes it a literal character; a sign already quoted
    // or escaped must not be escaped again.
    const struct {
        const char *display, *sheet;
    } cases[] = {{"0.00%", "0.00\\%"},
                 {"#,##0.00", "#,##0.00"},
                 {"0.0\"%\"", "0.0\"%\""},
                 {"0\\%", "0\\%"},
                 {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(SpreadsheetNumberFormat(c.display), QString(c.sheet)) << c.display;
}

TEST_F(GridExportTest, TableHasTypedCellsAndTheFooter)
{
    const ExportTable t = CollectExportTable(model);
    EXPECT_EQ(t.headers, QStringList({"编号", "名称", "日期", "数量", "金额", "备注"}));
    // Three data rows plus the footer, which is an ordinary last row of the table.
    ASSERT_EQ(t.rows.size(), 4);
    EXPECT_EQ(t.rows[0][0].type, ExportCell::Type::Text) << "codes stay texts";
    EXPECT_EQ(t.rows[0][2].type, ExportCell::Type::Date);
    EXPECT_EQ(t.rows[0][3].type, ExportCell::Type::Number);
    EXPECT_EQ(t.rows[0][4].format, "0.00");
    // The third row has no date, which must become an empty cell rather than a date of some
    // default value.
    EXPECT_EQ(t.rows[2][2].type, ExportCell::Type::Empty);
    EXPECT_EQ(t.rows[3][0].text, "合计");
    EXPECT_DOUBLE_EQ(t.rows[3][3].number, 6);
    EXPECT_DOUBLE_EQ(t.rows[3][4].number, 1249.25);
}

TEST_F(GridExportTest, TextFileIsUtf16WithCommasUnquoted)
{
    const QString file = path("out.txt");
    WriteExportFile(CollectExportTable(model), ExportFormat::Txt, file);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // FF FE is the byte order mark of little-endian UTF-16. It is skipped below, and the remaining
    // bytes are halved to count 16-bit units, which fromUtf16 then reads in the byte order of the
    // host.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n");
    ASSERT_EQ(lines.size(), 6); // header, 3 rows, footer, and the empty rest after the last CR LF
    EXPECT_EQ(lines[0], "编号,名称,日期,数量,金额,备注");
    EXPECT_TRUE(lines[1].startsWith("0001,差旅费,2026-01-05,2,"));
    // The memo "a,b" therefore gives the line seven comma-separated pieces under six headers,
    // which is why only its start and end are compared.
    EXPECT_TRUE(lines[1].endsWith(",a,b")) << "a comma inside a value is written unchanged";
    EXPECT_TRUE(lines[4].startsWith("合计,"));
    EXPECT_EQ(lines[5], "");
}

// Texts (and one attribute) of the elements of a name, in document order; fails on XML errors.
struct Element {
    QString text;
    // Empty when the element has no such attribute.
    QString value;
    // Index of the enclosing row or tr, counted from 0 with header rows included; -1 before the
    // first one.
    int row = -1;
};
// Makes one pass over the document and reports through wellFormed whether it ended without a parse
// error. Callers must check that flag, since the list may hold just the elements found before an
// error.
QVector<Element> ElementsOf(const QByteArray &bytes, const QString &name, bool *wellFormed)
{
    QVector<Element> out;
    QXmlStreamReader xml(bytes);
    int row = -1;
    // atEnd is also true after a parse error, so malformed input ends the loop.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row" || xml.name() == u"tr")
            ++row;
        if (xml.name() == name) {
            Element e;
            e.value = xml.attributes().value("value").toString();
            e.row = row;
            // Moves the reader to the matching end tag, so an element of the same name nested
            // inside is not listed separately. Including child elements keeps markup inside a cell
            // from raising an error.
            e.text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            out << e;
        }
    }
    *wellFormed = !xml.hasError();
    return out;
}

// A file that cannot be opened gives empty bytes, which the XML reader then reports as an error.
QByteArray FileBytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(GridExportTest, HtmlAndXmlParseBack)
{
    WriteExportFile(CollectExportTable(model), ExportFormat::Html, path("out.html"));
    WriteExportFile(CollectExportTable(model), ExportFormat::Xml, path("out.xml"));

    QByteArray page = FileBytes(path("out.html"));
    page.replace("<!DOCTYPE html>", "");
    // HTML allows a meta tag without an end, XML does not, so the tag is closed before the XML
    // reader sees the page.
    page.replace("<meta charset=\"utf-8\">", "<meta charset=\"utf-8\"/>");
    bool ok = false;
    const auto cells = ElementsOf(page, "td", &ok);
    ASSERT_TRUE(ok) << "the page is well formed";
    // The header uses th, so only the three data rows and the footer count, with six cells each. A
    // cell is found at row * 6 + column: 6 + 1 is the name in the second row.
    ASSERT_EQ(cells.size(), 4 * 6);
    EXPECT_EQ(cells[6 + 1].text, "<办公>&用品");
    EXPECT_EQ(cells[0].text, "0001");
    EXPECT_EQ(ElementsOf(page, "th", &ok).value(4).text, "金额");

    const auto xmlCells = ElementsOf(FileBytes(path("out.xml")), "cell", &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(xmlCells.size(), 4 * 6);
    EXPECT_EQ(xmlCells[1].text, "差旅费");
    // The value attribute holds the typed value beside the text: a number that parses back
    // exactly, and a date in ISO form.
    EXPECT_EQ(xmlCells[4].value.toDouble(), 1234.5);
    EXPECT_EQ(xmlCells[2].value, "2026-01-05");
    EXPECT_EQ(xmlCells[2 * 6 + 1].text, "Bob's");
    EXPECT_EQ(xmlCells[3 * 6].text, "合计");
}

TEST_F(GridExportTest, XlsxHasTypedCells)
{
    const QString file = path("out.xlsx");
    WriteExportFile(CollectExportTable(model), ExportFormat::Xlsx, file);
    const ReadSheet sheet = ReadXlsx(file);
    // The header takes row 0, so data row n is found at n + 1 and the footer at index 4.
    ASSERT_EQ(sheet.size(), 5);
    EXPECT_EQ(sheet[0][1].text, "名称");
    EXPECT_EQ(sheet[1][0].text, "0001");
    EXPECT_EQ(sheet[1][2].type, ReadCell::Number) << "dates are day numbers";
    EXPECT_DOUBLE_EQ(sheet[1][2].number, XlsWriter::DateSerial(QDate(2026, 1, 5)));
    EXPECT_EQ(sheet[1][4].type, ReadCell::Number);
    EXPECT_DOUBLE_EQ(sheet[1][4].number, 1234.5);
    EXPECT_EQ(sheet[2][1].text, "<办公>&用品");
    EXPECT_EQ(sheet[4][0].text, "合计");
    EXPECT_DOUBLE_EQ(sheet[4][4].number, 1249.25);
    EXPECT_TRUE(ReadZipMember(file, "xl/styles.xml").contains("0.00"));
    // Hidden entries are listed too, so a temporary file with a leading dot would show up in the
    // count.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).contains("out.xlsx"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).size(), 1)
        << "no temporary file is left";
}

TEST_F(GridExportTest, XlsxWrittenStraightFromTheGridEqualsTheCollectedOne)
{
    // Leaves out the middle row, to check that both ways of writing respect a selection; a null
    // pointer exports the whole grid.
    const QVector<int> someRows = {0, 2};
    const struct {
        QStringList groups;
        const QVector<int> *rows;
    } cases[] = {{{}, nullptr}, {{"memo"}, nullptr}, {{"name"}, &someRows}};
    for (const auto &c : cases) {
        // Both writers read the grouping from the model, so it is set once before the pair of
        // files is written.
        model.setGroupFields(c.groups);
        WriteExportFile(CollectExportTable(model, c.rows), ExportFormat::Xlsx, path("a.xlsx"));
        WriteGridXlsx(model, c.rows, path("b.xlsx"));
        const ReadSheet collected = ReadXlsx(path("a.xlsx"));
        const ReadSheet streamed = ReadXlsx(path("b.xlsx"));
        ASSERT_EQ(streamed.size(), collected.size()) << c.groups.join(',').toStdString();
        // Keeps the comparison from passing on two sheets that are equally empty.
        ASSERT_GT(streamed.size(), 2);
        for (int r = 0; r < collected.size(); ++r) {
            ASSERT_EQ(streamed[r].size(), collected[r].size()) << r;
            for (int col = 0; col < collected[r].size(); ++col) {
                EXPECT_EQ(streamed[r][col].type, collected[r][col].type) << r << "," << col;
                EXPECT_EQ(streamed[r][col].text, collected[r][col].text) << r << "," << col;
                // Compared exactly, not within a tolerance, because both files should hold the
                // same double.
                EXPECT_EQ(streamed[r][col].number, collected[r][col].number) << r << "," << col;
            }
        }
        // Cell comparison does not cover number formats, so the style sheets are compared as well.
        EXPECT_EQ(ReadZipMember(path("b.xlsx"), "xl/styles.xml"),
                  ReadZipMember(path("a.xlsx"), "xl/styles.xml"));
    }
    EXPECT_THROW(WriteGridXlsx(model, nullptr, "/nonexistent-folder/x.xlsx"), AppException);
}

TEST_F(GridExportTest, XlsReadsBackThroughFreexl)
{
    const QString file = path("out.xls");
    WriteExportFile(CollectExportTable(model), ExportFormat::Xls, file);
    int error = 0;
    const auto sheets = ReadXls(file, &error);
    ASSERT_EQ(error, FREEXL_OK);
    ASSERT_EQ(sheets.size(), 1);
    const ReadSheet &s = sheets[0];
    ASSERT_EQ(s.size(), 5);
    ASSERT_EQ(s[0].size(), 6);
    EXPECT_EQ(s[0][4].text, "金额");
    EXPECT_EQ(s[1][0].type, ReadCell::Text);
    EXPECT_EQ(s[1][0].text, "0001");
    // ReadXls reports dates as a type of their own with a text, whereas ReadXlsx returned the day
    // number for the same cell.
    EXPECT_EQ(s[1][2].type, ReadCell::Date);
    EXPECT_EQ(s[1][2].text, "2026-01-05");
    EXPECT_EQ(s[1][3].type, ReadCell::Number);
    EXPECT_DOUBLE_EQ(s[1][3].number, 2);
    EXPECT_DOUBLE_EQ(s[1][4].number, 1234.5);
    EXPECT_DOUBLE_EQ(s[3][4].number, -5.25);
    EXPECT_EQ(s[2][1].text, "<办公>&用品");
    EXPECT_EQ(s[3][1].text, "Bob's");
    EXPECT_EQ(s[3][2].type, ReadCell::Empty);
    EXPECT_EQ(s[4][0].text, "合计");
}

TEST(XlsWriterTest, LongStringTablesAndManyRowsReadBack)
{
    // Enough distinct texts, some longer than a record, to run the string table over many
    // CONTINUE records, and
    // enough rows to need a second sheet and several FAT sectors. (freexl itself misreads
    // texts that span three or more records, so the long texts here span two.)
    ExportTable t;
    t.headers = {"文本", "数值"};
    t.widths = {100, 60};
    const int rows = 70000;
    t.rows.resize(rows);
    for (int r = 0; r < rows; ++r) {
        ExportCell text;
        text.type = ExportCell::Type::Text;
        // Every thousandth row gets 5000 extra characters. At two bytes each that is 10,000 bytes,
        // more than the 8,224 a BIFF8 record can hold, so the text has to continue in the next
        // record.
        text.text = QString("第%1行").arg(r) + (r % 1000 == 0 ? QString(5000, QChar(0x4E2D)) : "");
        ExportCell number;
        number.type = ExportCell::Type::Number;
        number.number = r * 0.5;
        t.rows[r] = {text, number};
    }
    QTemporaryDir dir;
    const QString file = dir.filePath("big.xls");
    WriteExportFile(t, ExportFormat::Xls, file);
    int error = 0;
    const auto sheets = ReadXls(file, &error);
    ASSERT_EQ(error, FREEXL_OK);
    // An xls sheet has 65,536 rows, one of them the header, so the first takes data rows 0 to
    // 65534. The second gets the other 4,465 plus its own header, which puts row 69999 at index
    // 4465.
    ASSERT_EQ(sheets.size(), 2);
    ASSERT_EQ(sheets[0].size(), 65536);
    EXPECT_EQ(sheets[0][0][0].text, "文本");
    EXPECT_EQ(sheets[0][1][0].text, QString("第0行") + QString(5000, QChar(0x4E2D)));
    EXPECT_EQ(sheets[0][65535][0].text, "第65534行");
    EXPECT_DOUBLE_EQ(sheets[0][65535][1].number, 65534 * 0.5);
    ASSERT_EQ(sheets[1].size(), rows - 65535 + 1);
    EXPECT_EQ(sheets[1][0][1].text, "数值") << "every sheet repeats the header";
    EXPECT_EQ(sheets[1][1][0].text, "第65535行");
    EXPECT_EQ(sheets[1][4465][0].text, "第69999行");
}

TEST(XlsWriterTest, CompoundFileNeedsDifatSectorsForLargeStreams)
{
    // 8 MB of stream needs more FAT sectors than the header can list.
    QByteArray stream(8 * 1024 * 1024, 'x');
    const QByteArray file = CompoundFileWithStream("Workbook", stream);
    // The compound file header keeps the number of FAT sectors at 0x2C and of DIFAT sectors at
    // 0x48, both little-endian.
    const quint32 fatSectors = qFromLittleEndian<quint32>(file.constData() + 0x2C);
    const quint32 difatSectors = qFromLittleEndian<quint32>(file.constData() + 0x48);
    EXPECT_GT(fatSectors, 109u);
    EXPECT_GE(difatSectors, 1u);
    // Past the 512-byte header the file must consist of whole sectors.
    EXPECT_EQ((file.size() - 512) % 512, 0);
}

TEST(XlsWriterTest, DateSerialsFollowThe1900System)
{
    EXPECT_EQ(XlsWriter::DateSerial(QDate(1900, 1, 1)), 1);
    // The 1900 system counts a 29 February 1900 that never existed. It takes number 60, so the
    // serial jumps from 59 to 61 between these two days.
    EXPECT_EQ(XlsWriter::DateSerial(QDate(1900, 2, 28)), 59);
    EXPECT_EQ(XlsWriter::DateSerial(QDate(1900, 3, 1)), 61);
    EXPECT_EQ(XlsWriter::DateSerial(QDate(2026, 1, 5)), 46027);
}

TEST(ExportFailure, UnwritableFolderRaisesAndLeavesNothing)
{
    // One header and no rows are enough, since the missing folder must stop the export whatever
    // the content.
    ExportTable t;
    t.headers = {"a"};
    t.widths = {50};
    for (ExportFormat f : {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Txt}) {
        EXPECT_THROW(WriteExportFile(t, f, "/nonexistent-folder/x." + ExportExtension(f)),
                     AppException);
    }
}

// Every format fails alike: whatever the writer (ours or libxlsxwriter's) and wherever the disk
// filled up, the reason the command logs reads "磁盘空间不足".
TEST_F(GridExportTest, AFullDiskFailsEveryFormatWithOneTextAndLeavesNoPartialFile)
{
    // As the export command writes them: xlsx straight from the grid, the others from a table.
    const auto write = [this](ExportFormat format, const QString &file) {
        if (format == ExportFormat::Xlsx)
            WriteGridXlsx(model, nullptr, file);
        else
            WriteExportFile(CollectExportTable(model), format, file);
    };
    // Writes the file once with enough room to learn its full size, from which FullDiskRooms
    // derives the amounts of room to try. The same write is then repeated for each amount and must
    // fail every time.
    const auto failsOnAFullDisk = [&](ExportFormat format, const std::string &what) {
        const QString file = path("out." + ExportExtension(format));
        write(format, file);
        for (const long long room : FullDiskRooms(QFileInfo(file).size())) {
            // The callback returns true only for an AppException with exactly the expected text; a
            // write that succeeds or gives another reason returns false. An empty fault means the
            // attempt went as required.
            const QString fault = FullDiskFault(file, room, [&] {
                try {
                    write(format, file);
                } catch (const AppException &e) {
                    const QString expected = "无法写入文件：" + file + "（磁盘空间不足）";
                    if (e.message() == expected)
                        return true;
                    // The callback can return no more than a bool, so an unexpected message is
                    // printed here or it would be lost.
                    std::fprintf(stderr, "%s\n", e.message().toUtf8().constData());
                }
                return false;
            });
            EXPECT_EQ(fault, "") << file.toStdString() << what << room;
        }
        // Lets the later run of the same format, with the longer table, start without an old file.
        QFile::remove(file);
    };
    const ExportFormat formats[] = {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Txt,
                                    ExportFormat::Html, ExportFormat::Xml};
    // The fixture's three rows make files smaller than a write buffer, which fail only at the
    // final flush; a long table fails at a write.
    for (ExportFormat format : formats)
        failsOnAFullDisk(format, " of 3 rows in ");
    // Reuses the fixture's field list, so the model's columns still fit and only the rows are
    // replaced.
    MemTable many;
    many.open(fields);
    for (int i = 0; i < 3000; ++i)
        many.appendLoadedRow({QString::number(i), "差旅费", "2026-01-05", i, i * 1.5, "备注"});
    model.setTable(many);
    for (ExportFormat format : formats)
        failsOnAFullDisk(format, " of 3000 rows in ");
}

TEST(ExportFailure, ExistingFileSurvivesAFailedWrite)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("keep.xls");
    {
        // The inner scope closes the file, so "old" is on disk before the export starts.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ExportTable t;
    t.headers = QStringList(300, "c"); // more columns than an xls sheet has
    t.widths = QVector<int>(300, 50);
    EXPECT_THROW(WriteExportFile(t, ExportFormat::Xls, file), AppException);
    // Opened again by name, so this reads whatever file stands there after the failure.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "old");
}

// An export kept elsewhere through a link (a sheet the office shares): every format is written
// where the link leads, keeps the real file's mode (0660 under a umask of 022) and leaves the link
// a link. A pipe behind the link is never replaced: the export fails with the reason.
class LinkTargetsNotRegularGridExport : public GridExportTest
{
};

TEST_F(LinkTargetsNotRegularGridExport, EveryFormatThroughALinkKeepsTheModeAndSparesAPipe)
{
    // Under this umask a newly created file gets at most 0666 & ~022 = 0644. A final mode of 0660
    // can therefore only come from carrying over the mode of the real file.
    const ScopedUmask umask(022);
    // A folder apart from the one holding the links, so a writer that works beside the link
    // instead of its target would be noticed.
    QTemporaryDir office;
    const auto write = [this](ExportFormat format, const QString &file) {
        if (format == ExportFormat::Xlsx)
            WriteGridXlsx(model, nullptr, file);
        else
            WriteExportFile(CollectExportTable(model), format, file);
    };
    for (ExportFormat format : {ExportFormat::Xlsx, ExportFormat::Xls, ExportFormat::Txt,
                                ExportFormat::Html, ExportFormat::Xml}) {
        const QString extension = ExportExtension(format);
        SCOPED_TRACE(extension.toStdString());
        const QString real = office.filePath("shared." + extension);
        const QString link = path("out." + extension);
        {
            QFile old(real);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        // Set explicitly after creation, because the umask has already removed group write
        // permission from the new file.
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0660), 0);
        ASSERT_TRUE(QFile::link(real, link));
        write(format, link);
        // "old" is 3 bytes long, so a larger size shows that the export reached the real file.
        EXPECT_GT(QFileInfo(real).size(), 3);
        EXPECT_EQ(ModeOf(real), 0660);
        EXPECT_TRUE(QFileInfo(link).isSymLink());

        const QString pipe = office.filePath("pipe." + extension);
        const QString toPipe = path("pipe." + extension);
        // Nothing reads this pipe, so an ordinary open for writing would block. The export has to
        // look at the file type before it opens the target.
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(pipe, toPipe));
        try {
            write(format, toPipe);
            ADD_FAILURE() << "written";
        } catch (const AppException &e) {
            // The message names the path the caller gave, the link, and not the pipe it leads to.
            EXPECT_EQ(e.message().toStdString(),
                      ("无法写入文件：" + toPipe + "（不是普通文件）").toStdString());
        }
        struct stat node {
        };
        // Examines the pipe's own path without following links, so a regular file or a link put in
        // its place would be noticed.
        ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &node), 0);
        EXPECT_TRUE(S_ISFIFO(node.st_mode));
    }
    // Looks in the folder of the real files for leftovers of a partial write. The System flag
    // makes the listing include special files such as pipes.
    EXPECT_EQ(QDir(office.path()).entryList({"*.part-*"}, QDir::AllEntries | QDir::System),
              QStringList());
}

} // namespace
