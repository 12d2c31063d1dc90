// Hostile workbooks: each is read in a child process, so that a crash or a run on memory is
// reported rather than suffered; the reader must refuse it with a reason, within bounded memory.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "HostileWorkbooks.h"
#include "common/AppException.h"
#include "grids/XlsWriter.h"
#include "import/WorkbookReader.h"

namespace
{

// Builds workbook files of costly or malformed shapes and checks how WorkbookSheetNames and
// ReadWorkbookSheet answer them. Two tables, one of hostile shapes and one of sparse sheets, pair
// a writer with expectations; a parameterised test writes the file, runs the reader in a child and
// judges the text lines sent back together with the ChildOutcome. Results cross to the parent as
// those lines, so the lambda that makes them and the code that takes them apart must keep the same
// order. The last test reads many small shapes in the test's own process, in three encodings.
constexpr qint64 MiB = 1024 * 1024;

// Takes the second field of statm, the resident size in pages, and turns it into KB: with pages of
// 4,096 bytes, 2,500 pages give 2,500 * 4 = 10,000. If statm cannot be opened the answer is 0,
// which makes a growth measured from it larger, so a bound on growth gets stricter rather than
// looser.
qint64 ResidentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

// If the child sends no lines, growthMb is 0 and refused is false, which looks just like a cheap,
// successful read. The outcome therefore has to be checked before the other fields mean anything.
struct ReadInChild {
    ChildOutcome outcome;
    bool refused = false;
    QString message;     // the reader's refusal
    qint64 growthMb = 0; // the child's peak resident memory over what it held at its start
};

// Reads every sheet of the file in a child, which answers its memory growth and the refusal's
// text.
ReadInChild ReadAllInChild(const QString &path)
{
    ReadInChild result;
    const QStringList lines = LinesFromChild(
        [&] {
            malloc_trim(0); // memory the parent freed would otherwise be reused unseen
            // Taken after the trim and before the first call of the reader, so that what the test
            // program already holds is not charged to the file.
            const qint64 start = ResidentKb();
            QString message;
            try {
                // A refusal may come from listing the sheets as well as from reading one; the
                // first ends the loop, and the sheets after it are not read.
                for (const QString &sheet : WorkbookSheetNames(path))
                    ReadWorkbookSheet(path, sheet);
            } catch (const AppException &e) {
                // Only an AppException counts as a refusal; another kind of exception is not
                // turned into a message here.
                message = e.message();
            }
            rusage usage{};
            // ru_maxrss is the highest resident size so far, in KB on Linux, so memory the reader
            // took and gave back before this point still counts. Asking ResidentKb again would
            // miss it.
            getrusage(RUSAGE_SELF, &usage);
            // The growth goes first because it is one line, while the message may hold line
            // breaks. A start of 20,480 KB and a peak of 71,680 KB answer "50".
            return QStringList{QString::number((usage.ru_maxrss - start) / 1024), message};
        },
        result.outcome);
    result.growthMb = lines.value(0).toLongLong();
    // Whatever follows the first line is the message, so a text of several lines is put together
    // again.
    result.message = lines.mid(1).join(u'\n');
    // Refusal is known by the text alone: an AppException with an empty message would pass for a
    // read.
    result.refused = !result.message.isEmpty();
    return result;
}

// The id becomes part of the test's name, so it must be unique in the table and hold only letters,
// digits and underscores; the free wording goes into name, which is printed.
struct HostileCase {
    const char *id;
    const char *name;
    bool refused; // else read, within the same bounds
    std::function<void(const QString &path)> write;
};

// Adds the strings as a further part after the minimal ones. A caller that generates the part
// itself passes empty strings here and gives the real content to WriteGeneratedZip under the same
// name.
QVector<QPair<QString, QByteArray>> SheetWithSharedStrings(const QByteArray &sheetData,
                                                           const QByteArray &sharedStrings)
{
    auto parts = MinimalXlsxParts(sheetData);
    parts << qMakePair(QStringLiteral("xl/sharedStrings.xml"), sharedStrings);
    return parts;
}

const QVector<HostileCase> &HostileCases()
{
    // Built once, on first use. The large contents are made inside the lambdas, so a case costs
    // its memory and time only when its own test runs.
    static const QVector<HostileCase> cases = {
        {"XlsxValueNested", "xlsx value nested 100,000 deep", true,
         [](const QString &path) {
             WriteZip(path, MinimalXlsxParts("<row r=\"1\"><c r=\"A1\"><v>" + Nested("1", 100000) +
                                             "</v></c></row>"));
         }},
        {"XlsxSharedStringNested", "xlsx shared string nested 100,000 deep", true,
         [](const QString &path) {
             // The one cell points at index 0, the nested string, so the sheet really depends on
             // the text that has to be refused.
             WriteZip(path, SheetWithSharedStrings(
                                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                "<sst><si><t>" + Nested("a", 100000) + "</t></si></sst>"));
         }},
        // The parts of 500 MB are stored, not packed, so that the limits of a sheet and of a
        // token stop them rather than the packing ratio of their parts.
        {"XlsxSheetOf500MbInCells", "xlsx sheet part of 500 MB in cells", true,
         [](const QString &path) {
             // Neither rows nor cells carry a position, so their places follow from their order. A
             // row is 5 + 20 * 15 + 6 = 311 bytes, which fits 1,685,813 times into 500 MB: some
             // 33.7 million cells.
             const QByteArray row = "<row>" + QByteArray("<c><v>1</v></c>").repeated(20) + "</row>";
             WriteGeneratedZip(path, MinimalXlsxParts({}),
                               {{"xl/worksheets/sheet1.xml",
                                 {{"<worksheet><sheetData>"},
                                  {row, 500 * MiB / row.size()},
                                  {"</sheetData></worksheet>"}},
                                 ZIP_CM_STORE}});
         }},
        {"XlsxOneCellWrittenAgainFor500Mb", "xlsx of one cell written again for 500 MB", true,
         [](const QString &path) {
             // Out of order every time: each copy is kept until the cells are sorted.
             const QByteArray row =
                 "<row r=\"5\"><c r=\"B5\"><v>1</v></c><c r=\"A5\"><v>2</v></c></row>";
             // The 61 bytes of the row fit 8,594,885 times, yet the cells span only A5 and B5. A
             // limit on the range or on the row number would not notice; only counting what is
             // held while reading does.
             WriteGeneratedZip(path, MinimalXlsxParts({}),
                               {{"xl/worksheets/sheet1.xml",
                                 {{"<worksheet><sheetData>"},
                                  {row, 500 * MiB / row.size()},
                                  {"</sheetData></worksheet>"}},
                                 ZIP_CM_STORE}});
         }},
        {"XlsxRowsInReverseOrder", "xlsx of 200,000 rows in reverse order", false,
         [](const QString &path) {
             QByteArray rows;
             // Rows come last to first and B comes before A in each, so the 400,000 cells are out
             // of order both down and across. The file is still valid and must be read, not
             // refused.
             for (int r = 200000; r >= 1; --r) {
                 const QByteArray n = QByteArray::number(r);
                 rows += "<row r=\"" + n + "\"><c r=\"B" + n + "\"><v>" + n + "</v></c><c r=\"A" +
                         n + "\"><v>" + n + "</v></c></row>";
             }
             WriteZip(path, MinimalXlsxParts(rows));
         }},
        {"XlsxSheetOf500MbInOneText", "xlsx sheet part of 500 MB in one text", true,
         [](const QString &path) {
             // 1,024 bytes repeated 512,000 times make 500 MB of text without a tag in between.
             // The cell does not end until all of it has passed, so a check made only at the end
             // of a cell would come too late.
             WriteGeneratedZip(path, MinimalXlsxParts({}),
                               {{"xl/worksheets/sheet1.xml",
                                 {{"<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>"},
                                  {QByteArray(1024, 'a'), 500 * 1024},
                                  {"</t></is></c></row></sheetData></worksheet>"}},
                                 ZIP_CM_STORE}});
         }},
        {"Xlsx12MillionSharedStrings", "xlsx of 12 million shared strings", false,
         [](const QString &path) {
             // Each string item is 17 bytes, so the part unpacks to about 204 MB, while the sheet
             // uses only the string at index 5. The file must be read within the same growth bound
             // as the refused ones.
             WriteGeneratedZip(
                 path,
                 SheetWithSharedStrings("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", {}),
                 {{"xl/sharedStrings.xml",
                   {{"<sst>"}, {"<si><t>x</t></si>", 12 * 1000 * 1000}, {"</sst>"}}}});
         }},
        {"XlsxDeclaring200000Parts", "xlsx declaring 200,000 parts", true,
         [](const QString &path) {
             // A zip64 end record before the plain one declares the count, as for a file of
             // 200,000 parts whose directory libzip would read whole.
             WriteZip(path, MinimalXlsxParts("<row><c><v>1</v></c></row>"));
             QFile file(path);
             file.open(QIODevice::ReadOnly);
             QByteArray zip = file.readAll();
             file.close();
             // The plain end record is 22 bytes when no archive comment follows it, so this is its
             // offset, and also where the inserted zip64 record will start.
             const quint32 record = quint32(zip.size() - 22);
             BiffRecords zip64;
             // BiffRecords serves here only to put little-endian numbers together; a 64-bit field
             // is written as two u32, low half first. The size field of 44 leaves out the record's
             // first 12 bytes, its signature and the size itself.
             zip64.bytes("PK\x06\x06").u32(44).u32(0).u16(45).u16(45).u32(0).u32(0);
             // The count stands twice, for this disk and for the whole archive; the directory's
             // size and offset are left 0.
             zip64.u32(200000).u32(0).u32(200000).u32(0).u32(0).u32(0).u32(0).u32(0);
             // The locator must follow the zip64 record directly and give that record's offset,
             // which is why the offset is worked out before anything is inserted.
             zip64.bytes("PK\x06\x07").u32(0).u32(record).u32(0).u32(1);
             // end() puts a four-byte BIFF header, type and length, before the data; mid(4) drops
             // it, so that the zip signature comes first.
             zip.insert(record, zip64.end(0).data().mid(4));
             WriteBytes(path, zip);
         }},
        {"Xls4MillionSharedStrings", "xls of 4 million shared strings", false,
         [](const QString &path) {
             // The cell names index 3,999,999, the last of the 4,000,000 strings, so a reader that
             // stops early in the table cannot answer it.
             WriteBytes(path,
                        XlsFromRecords(BiffRecords().cellHead(0, 0).u32(3999999).end(0x00FD).data(),
                                       SstRecords(4 * 1000 * 1000, QStringLiteral("x"))));
         }},
        {"Xls65536RowsOf100Numbers", "xls of 65,536 rows of 100 numbers", true,
         [](const QString &path) { WriteBytes(path, XlsFromRecords(NumberRows(65536, 100))); }},
    };
    return cases;
}

// GoogleTest finds this overload by the argument's type and shows the name in its reports instead
// of the bytes of the struct.
void PrintTo(const HostileCase &c, std::ostream *out)
{
    *out << c.name;
}

class HostileWorkbook : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileWorkbook, IsReadWithinBoundedMemory)
{
    const HostileCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hostile"));
    QElapsedTimer clock;
    clock.start();
    c.write(path);
    // restart() answers the time so far and begins again at zero, so building a large file is not
    // counted as reading it.
    const qint64 writeMs = clock.restart();
    const ReadInChild read = ReadAllInChild(path);
    // The temporary byte arrays live until the whole call has ended, so their constData() pointers
    // are good for printf. The line is printed before the checks, so that a failing case shows its
    // figures too.
    std::printf("%s: %lld KB file (%lld ms), read in %lld ms: %s, growth %lld MB, %s\n", c.name,
                QFileInfo(path).size() / 1024, writeMs, clock.elapsed(),
                read.outcome.describe().toUtf8().constData(), read.growthMb,
                read.message.toUtf8().constData());
    // Fatal on purpose: after a child that did not exit normally, the refusal and growth below
    // would be defaults, not results.
    ASSERT_TRUE(read.outcome.exited) << read.outcome.describe().toStdString();
    EXPECT_EQ(read.refused, c.refused) << read.message.toStdString();
    // The table's limit counts the blocks really held: the peak stays near it.
    if (ResidentMemoryIsTheProgramsOwn)
        EXPECT_LT(read.growthMb, WorkbookLimits::MaxTableBytes / MiB + 32);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileWorkbook, ::testing::ValuesIn(HostileCases()),
                         [](const auto &info) { return std::string(info.param.id); });

// Sheets whose few cells lie far apart: memory follows the cells the file holds, not the range
// they span. Each is read in a child, whose whole peak (the test program included) must stay
// within 128 MB; the far cells come back at their places.
struct SparseCase {
    const char *id;
    std::function<void(const QString &path)> write;
    int rows;        // data rows, the title row not counted
    int columns;     // the width of the sheet
    QString farText; // the text of the last row's last cell
};

// Row and column count from 0. Letters have no zero digit, hence the c - 1 at each step: column
// 174 starts as c = 175, 174 % 26 = 18 gives S, then c = 6, 5 % 26 = 5 gives F, then c = 0 ends
// it: "FS". The value is put in as it stands, so it must need no XML escaping.
QByteArray XlsxCell(int row, int column, const QByteArray &value)
{
    QByteArray name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return "<c r=\"" + name + QByteArray::number(row + 1) + "\"><v>" + value + "</v></c>";
}

// The cells carry row numbers of their own from XlsxCell, so both calls must be given the same
// row.
QByteArray XlsxRow(int row, const QByteArray &cells)
{
    return "<row r=\"" + QByteArray::number(row + 1) + "\">" + cells + "</row>";
}

// The sheet has to be added before the callback writes cells, and its name must stay "S", by which
// the test reads it.
void WriteSparseXls(const QString &path, const std::function<void(XlsWriter &)> &cells)
{
    XlsWriter writer;
    writer.addSheet(QStringLiteral("S"));
    cells(writer);
    WriteBytes(path, writer.toBytes());
}

const QVector<SparseCase> &SparseCases()
{
    // Counted from 0, so the sheet is FS + 1 = 175 columns wide.
    constexpr int FS = 174; // the column FS
    static const QVector<SparseCase> cases = {
        {"XlsxA1AndFS63797",
         [](const QString &path) {
             // Index 63796 is row 63,797; less the title row, that leaves 63,796 data rows. The
             // range spans 63,797 * 175 = 11,164,475 places for two cells.
             WriteZip(path, MinimalXlsxParts(XlsxRow(0, XlsxCell(0, 0, "1")) +
                                             XlsxRow(63796, XlsxCell(63796, FS, "7"))));
         },
         63796, FS + 1, "7"},
        {"XlsA1AndFS63797",
         [](const QString &path) {
             WriteSparseXls(path, [](XlsWriter &w) {
                 w.writeNumber(0, 0, 1);
                 w.writeNumber(63796, FS, 7);
             });
         },
         63796, FS + 1, "7"},
        {"XlsxA1AndTheFarCorner",
         [](const QString &path) {
             // The last cell a sheet can have, XFD1048576. The range spans 1,048,576 * 16,384
             // places, over 17 thousand million, so storage by range cannot fit at all.
             WriteZip(path, MinimalXlsxParts(XlsxRow(0, XlsxCell(0, 0, "1")) +
                                             XlsxRow(1048575, XlsxCell(1048575, 16383, "7"))));
         },
         1048575, 16384, "7"},
        {"XlsxLastColumnOf5000Rows",
         [](const QString &path) {
             // Here each row holds a cell, so skipping empty rows does not help: the cost must
             // also not follow the 16,383 empty places before each cell. The title row is the one
             // that holds 0, which leaves 4,999 data rows.
             QByteArray rows;
             for (int r = 0; r < 5000; ++r)
                 rows += XlsxRow(r, XlsxCell(r, 16383, QByteArray::number(r)));
             WriteZip(path, MinimalXlsxParts(rows));
         },
         4999, 16384, "4999"},
        {"XlsLastColumnOfEveryRow",
         [](const QString &path) {
             // Each row's value is its own index, so the last one, "65535", shows that the final
             // row came back and not another.
             WriteSparseXls(path, [](XlsWriter &w) {
                 for (int r = 0; r < XlsWriter::MaxRows; ++r)
                     w.writeNumber(r, XlsWriter::MaxColumns - 1, r);
             });
         },
         XlsWriter::MaxRows - 1, XlsWriter::MaxColumns, "65535"},
    };
    return cases;
}

void PrintTo(const SparseCase &c, std::ostream *out)
{
    *out << c.id;
}

class SparseWorkbook : public ::testing::TestWithParam<SparseCase>
{
};

TEST_P(SparseWorkbook, IsReadWithinMemoryThatFollowsItsCells)
{
    const SparseCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sparse"));
    c.write(path);
    QElapsedTimer clock;
    clock.start();
    ChildOutcome outcome;
    const QStringList facts = LinesFromChild(
        [&] {
            malloc_trim(0);
            try {
                const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("S"));
                // Five facts, in the order checked below: data rows, columns, the last row's last
                // cell, its first cell, and the second title.
                return QStringList{QString::number(t.rowCount()), QString::number(t.columns.size()),
                                   t.cell(t.rowCount() - 1, int(t.columns.size()) - 1),
                                   t.cell(t.rowCount() - 1, 0), t.columns.value(1)};
            } catch (const AppException &e) {
                // A refusal answers one line instead of five, so the check on the size fails and
                // prints the reason.
                return QStringList{e.message()};
            }
        },
        outcome);
    const qint64 ms = clock.elapsed();
    std::printf("%s: %lld KB file, read in %lld ms, peak %lld MB\n", c.id,
                QFileInfo(path).size() / 1024, ms, outcome.peakRssKb / 1024);
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    ASSERT_EQ(facts.size(), 5) << facts.join(u' ').toStdString();
    EXPECT_EQ(facts[0].toInt(), c.rows);
    EXPECT_EQ(facts[1].toInt(), c.columns);
    EXPECT_EQ(facts[2], c.farText);
    // Holds because each case leaves the last row's first cell empty, as the next check relies on
    // an empty B1. A new case must keep both empty and be at least two columns wide.
    EXPECT_EQ(facts[3], QString()) << "a row reads empty where the file holds nothing";
    EXPECT_EQ(facts[4], "F2") << "an empty title cell names its column";
    if (ResidentMemoryIsTheProgramsOwn)
        EXPECT_LT(outcome.peakRssKb, 128 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Cases, SparseWorkbook, ::testing::ValuesIn(SparseCases()),
                         [](const auto &info) { return std::string(info.param.id); });

// Shapes refused at once, read in this process: the refusal names what is wrong.
TEST(HostileWorkbooks, ShapesBeyondWhatACellOrSheetHoldsAreRefused)
{
    QTemporaryDir dir;
    const QByteArray a1 = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    const auto minimal = MinimalXlsxParts(a1);
    QByteArray manySheets;
    for (int i = 0; i < 10001; ++i)
        manySheets += "<sheet name=\"s" + QByteArray::number(i) + "\" sheetId=\"1\"/>";
    QByteArray manyStyles;
    for (int i = 0; i < 65537; ++i)
        manyStyles += "<xf numFmtId=\"" + QByteArray::number(i) + "\"/>";
    // Nested deeper than any part's structure needs, though far from what a cell text may nest.
    const auto nested = [](const QByteArray &inner) { return Nested(inner, 1000); };
    // The start tag is left open for the case to close. With r, it carries MaxAttributes + 1
    // attributes, one too many.
    QByteArray manyAttributes = "<row r=\"1\"";
    for (int i = 0; i < WorkbookLimits::MaxAttributes; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "=\"\"";
    // Two elements of half the namespaces each, and one more around a cell.
    QByteArray namespaces[3];
    // MaxNamespacesInScope + 1 prefixes are shared out by 2 * i / limit. With a limit of 100, i =
    // 0 to 49 would go to the first, 50 to 99 to the second and 100 to the third. No element is
    // over the limit alone, so only a count across the open elements finds the excess.
    for (int i = 0; i <= WorkbookLimits::MaxNamespacesInScope; ++i)
        namespaces[std::min(2, 2 * i / WorkbookLimits::MaxNamespacesInScope)] +=
            " xmlns:p" + QByteArray::number(i) + "=\"urn:p\"";
    struct Case {
        const char *name;
        QVector<QPair<QString, QByteArray>> parts;
        const char *reason;
    };
    // Some shapes are just past an edge: XFE follows XFD, the last column, and the unnumbered row
    // after row 1,048,576 would be the next one. The nested cases put the same depth into
    // different parts and places, so each place that reads structure has to keep the limit.
    const QVector<Case> cases = {
        {"a text longer than a cell holds",
         MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                          QByteArray(40000, 'a') + "</t></is></c></row>"),
         "单元格文字过长"},
        {"a cell beyond the last column", MinimalXlsxParts("<row><c r=\"XFE1\"><v>1</v></c></row>"),
         "单元格位置无效"},
        {"a row after the last", MinimalXlsxParts(a1 + "<row r=\"1048576\"/><row/>"), "行数过多"},
        {"ten thousand and one sheets",
         WithPart(minimal, "xl/workbook.xml",
                  "<workbook><sheets>" + manySheets + "</sheets></workbook>"),
         "工作表过多"},
        {"65,537 cell styles",
         MinimalXlsxParts(a1, "<styleSheet><cellXfs>" + manyStyles + "</cellXfs></styleSheet>"),
         "单元格样式过多"},
        {"the package's relationships nested",
         WithPart(minimal, "_rels/.rels", "<Relationships>" + nested({}) + "</Relationships>"),
         "_rels/.rels：元素嵌套过深"},
        {"the workbook's relationships nested",
         WithPart(minimal, "xl/_rels/workbook.xml.rels",
                  "<Relationships>" + nested({}) + "</Relationships>"),
         "xl/_rels/workbook.xml.rels：元素嵌套过深"},
        {"the sheet list nested",
         WithPart(minimal, "xl/workbook.xml",
                  "<workbook><sheets>" + nested("<sheet name=\"S\" sheetId=\"1\"/>") +
                      "</sheets></workbook>"),
         "xl/workbook.xml：元素嵌套过深"},
        {"the cell styles nested",
         MinimalXlsxParts(a1,
                          "<styleSheet><cellXfs>" + nested("<xf/>") + "</cellXfs></styleSheet>"),
         "xl/styles.xml：元素嵌套过深"},
        {"the rows nested", MinimalXlsxParts(nested(a1)), "xl/worksheets/sheet1.xml：元素嵌套过深"},
        {"a cell's content nested around its value",
         MinimalXlsxParts("<row r=\"1\"><c r=\"A1\">" + nested("<v>1</v>") + "</c></row>"),
         "xl/worksheets/sheet1.xml：元素嵌套过深"},
        {"a shared string nested around its text",
         WithPart(MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"),
                  "xl/sharedStrings.xml", "<sst><si>" + nested("<t>a</t>") + "</si></sst>"),
         "xl/sharedStrings.xml：元素嵌套过深"},
        {"an element of more attributes than any of the format",
         MinimalXlsxParts(manyAttributes + "><c r=\"A1\"><v>1</v></c></row>"),
         "xl/worksheets/sheet1.xml：元素属性过多"},
        {"namespaces declared around a cell, more than the format needs",
         MinimalXlsxParts("<e" + namespaces[0] + "><e" + namespaces[1] + ">" + a1 + "<c" +
                          namespaces[2] + "/></e></e>"),
         "xl/worksheets/sheet1.xml：命名空间过多"},
        {"a document type definition",
         WithPart(minimal, "xl/workbook.xml",
                  "<!DOCTYPE workbook [<!ATTLIST sheet name CDATA \"S\">]><workbook><sheets>"
                  "<sheet sheetId=\"1\"/></sheets></workbook>"),
         "xl/workbook.xml：含有文档类型定义"},
        {"a prefix declared nowhere",
         MinimalXlsxParts("<row r=\"1\" x14ac:dyDescent=\"0.25\"><c r=\"A1\"><v>1</v></c></row>"),
         "xl/worksheets/sheet1.xml：命名空间前缀 x14ac 未声明"},
        {"a prefix used past the element that declares it",
         MinimalXlsxParts("<e xmlns:p=\"urn:p\"/><p:row r=\"1\"><c r=\"A1\"><v>1</v></c></p:row>"),
         "xl/worksheets/sheet1.xml：命名空间前缀 p 未声明"},
    };
    // In UTF-16 the shapes are refused as in UTF-8.
    for (const PartEncoding encoding :
         {PartEncoding::Utf8, PartEncoding::Utf16LittleEndian, PartEncoding::Utf16BigEndian}) {
        SCOPED_TRACE(EncodingName(encoding));
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            const QString path = dir.filePath(QStringLiteral("shape.xlsx"));
            WriteZip(path, Encoded(c.parts, encoding));
            try {
                // Shapes in the workbook or its relationships may be refused by the listing, those
                // in a sheet only by the read, so both calls stay inside the try.
                for (const QString &sheet : WorkbookSheetNames(path))
                    ReadWorkbookSheet(path, sheet);
                // Reached only when nothing was thrown. The failure is not fatal, so the remaining
                // shapes are still tried.
                ADD_FAILURE() << "read";
            } catch (const AppException &e) {
                // Only a part of the message is compared, since the reason stands within a longer
                // text.
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                    << e.message().toStdString();
            }
        }

        // The limit leaves a cell text room for the nesting it may have.
        const QString path = dir.filePath(QStringLiteral("rich.xlsx"));
        WriteZip(path, Encoded(MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                                                Nested("文本", WorkbookLimits::MaxNesting - 1) +
                                                "</t></is></c></row>"),
                               encoding));
        // The only row is the title row, so the text comes back as a column name, whole and
        // without its nesting.
        EXPECT_EQ(ReadWorkbookSheet(path, QStringLiteral("S")).columns, QStringList{"文本"});
    }
}

} // namespace
