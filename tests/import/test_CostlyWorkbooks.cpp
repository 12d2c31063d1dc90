// Workbooks made to cost: parts whose elements nest without end, parts that unpack to hundreds
// of times their packed size, markup repeated over tens of megabytes, shapes the XML parser pays
// more for than their bytes (in UTF-8 and in the other encodings), record chains that make
// every record a read of its own, and number formats defined again by the million. Each is written
// here and read in a child process, whose work and peak memory are asserted (WorkbookCost.h): every
// part parsed once and scanned in line with what it unpacks to, the file read about once, a file
// refused early refused before it is read through, and 128 MB.
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <ostream>
#include <utility>

#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"
#include "HostileWorkbooks.h"
#include "WorkbookCost.h"
#include "import/WorkbookReader.h"

namespace
{

constexpr qint64 MiB = 1024 * 1024;

struct CostlyCase {
    const char *id;
    std::function<void(const QString &path)> write;
    // The refusal's reason, or for a workbook that is read, its last sheet's first data row with
    // "|" between the cells.
    QString outcome;
    // The bytes unpacked from all its parts at most, for a file refused early; -1 for one read
    // through.
    qint64 unpackedAtMost = -1;
};

void PrintTo(const CostlyCase &c, std::ostream *out)
{
    *out << c.id;
}

const QByteArray WorkbookHead =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
const QByteArray SheetEntry = "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/>";
const QString SheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
const QString SharedStringsPart = QStringLiteral("xl/sharedStrings.xml");
const QByteArray SheetHead = "<worksheet><sheetData>";
const QByteArray SheetTail = "</sheetData></worksheet>";
const QByteArray TitleRow =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c></row>";

// The parts of a workbook of one sheet "S" around the generated one.
void WriteAround(const QString &path, const GeneratedPart &part)
{
    auto parts = MinimalXlsxParts(TitleRow);
    parts << qMakePair(SharedStringsPart, QByteArray("<sst><si><t>a</t></si></sst>"));
    WriteGeneratedZip(path, parts, {part});
}

QString Nesting(const QString &part)
{
    return part + QStringLiteral("：元素嵌套过深");
}

// An xls whose formula text runs on over a chain of empty CONTINUE records.
QByteArray XlsWithContinueChain(int emptyRecords)
{
    BiffRecords cells;
    cells.cellHead(0, 0).string16(QStringLiteral("摘要")).end(0x0204);
    cells.formula(1, 0, BiffRecords::SpecialResult(0));
    cells.u16(2).u8(1).chars(QStringLiteral("报"), true).end(0x0207);
    for (int i = 0; i < emptyRecords; ++i)
        cells.end(0x003C);
    cells.u8(1).chars(QStringLiteral("销"), true).end(0x003C);
    return XlsFromRecords(cells.data());
}

// An element of `count` attributes, each of another name.
QByteArray ElementOfAttributes(const QByteArray &name, int count, const QByteArray &prefix = {})
{
    QByteArray element = "<" + name;
    for (int i = 0; i < count; ++i)
        element += " " + prefix + "a" + QByteArray::number(i) + "=\"\"";
    return element + "/>";
}

// `depth` elements each within the last, each declaring `perElement` namespaces, around
// `elements` elements of `attributes` attributes of the outermost namespace.
GeneratedPart NamespacesAround(int depth, int perElement, qint64 elements, int attributes)
{
    QByteArray open;
    for (int d = 0; d < depth; ++d) {
        open += "<e";
        for (int k = 0; k < perElement; ++k)
            open += " xmlns:p" + QByteArray::number(d * perElement + k) + "=\"urn:p\"";
        open += ">";
    }
    return {SheetPart,
            {{SheetHead + open},
             {ElementOfAttributes("p0:x", attributes, "p0:"), elements},
             {"</e>", depth},
             {SheetTail}},
            ZIP_CM_STORE};
}

// An element of `count` namespace declarations.
QByteArray ElementOfDeclarations(int count)
{
    QByteArray element = "<x";
    for (int i = 0; i < count; ++i)
        element += " xmlns:p" + QByteArray::number(i) + "=\"urn:p\"";
    return element + "/>";
}

// A sheet of the title row, a data row of "7", and `middle` over and over to some 64 MB after
// them, as a workbook of 64 KB packs it. The part is stored, so that its cost is what the
// parser and the reader make of it, whatever rules the unpacking has.
GeneratedPart SheetAroundRepeated(const QByteArray &middle)
{
    return {SheetPart,
            {{SheetHead + TitleRow + "<row r=\"2\"><c r=\"A2\"><v>7</v></c></row>"},
             {middle, 64 * MiB / middle.size()},
             {SheetTail}},
            ZIP_CM_STORE};
}

// 20,000 number formats of elapsed time, each of the longest code Excel keeps (255
// characters), and a cell in each; the sheet's first data row is "1.5" in the first format and
// in the last.
void WriteElapsedFormatsByTheThousand(const QString &path)
{
    constexpr int Formats = 20000;
    const QByteArray minutes = QByteArray(":mm").repeated(81);
    QByteArray numFmts;
    QByteArray xfs = "<xf numFmtId=\"0\"/>";
    QByteArray rows = TitleRow + "<row><c s=\"1\"><v>1.5</v></c><c s=\"" +
                      QByteArray::number(Formats) + "\"><v>1.5</v></c></row>";
    for (int i = 0; i < Formats; ++i) {
        const QByteArray id = QByteArray::number(164 + i);
        numFmts += "<numFmt numFmtId=\"" + id + "\" formatCode=\"[h]" + minutes + "&quot;" +
                   QByteArray::number(10000 + i) + "&quot;\"/>";
        xfs += "<xf numFmtId=\"" + id + "\"/>";
        rows += "<row><c s=\"" + QByteArray::number(i + 1) + "\"><v>1.5</v></c></row>";
    }
    WriteZip(path,
             MinimalXlsxParts(rows, "<styleSheet><numFmts>" + numFmts + "</numFmts><cellXfs>" +
                                        xfs + "</cellXfs></styleSheet>"));
}

// One number format whose code of several megabytes is the pattern repeated (sections without
// end, units by the hundred thousand), and a cell in it of 1.5.
void WriteHugeFormatCode(const QString &path, const QByteArray &pattern)
{
    const QByteArray code = pattern.repeated(3000000 / pattern.size());
    WriteZip(path,
             MinimalXlsxParts(TitleRow + "<row><c s=\"1\"><v>1.5</v></c></row>",
                              "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"" + code +
                                  "\"/></numFmts><cellXfs><xf numFmtId=\"0\"/>"
                                  "<xf numFmtId=\"164\"/></cellXfs></styleSheet>"));
}

// 40,000 formats of elapsed time, each of a code of its own about as long as Excel keeps: more
// than a workbook may hold of them; a cell in the first.
QVector<NumberFormat> FormatsPastWhatAWorkbookHolds()
{
    QVector<NumberFormat> formats;
    for (int i = 0; i < 40000; ++i)
        formats.push_back(
            {164 + i, "[h]:mm\"" + QString::number(i).rightJustified(246, u'0') + u'"'});
    return formats;
}

// 2.7 million definitions of number formats, each a code of four characters of its own
// ("y;" and two Chinese characters: a date, and the text shown for negative numbers), all under
// the ids 164 to 1163 in turn, so that each redefines an id used before; together they hold
// less than the bound of what a workbook's formats hold. The row's cells, in the styles of 164
// and 1163, read as the last definition of each shows them; the same as FORMAT records of an xls.
constexpr int FormatRedefinitions = 2700000;
constexpr int RedefinedIds = 1000;

// The two characters after "y;" in the code of a definition.
QString RedefinedText(int definition)
{
    return QString(QChar(char16_t(0x4E00 + definition / 1700))) +
           QChar(char16_t(0x4E00 + definition % 1700));
}

QString RedefinedFormatsRow()
{
    return QStringLiteral("2023-03-15|") + RedefinedText(FormatRedefinitions - RedefinedIds) +
           u'|' + RedefinedText(FormatRedefinitions - 1);
}

void WriteXlsxOfRedefinedFormats(const QString &path)
{
    // Stored: packing 120 MB as tightly as deflate can would take the test longer than reading.
    GeneratedPart styles{
        QStringLiteral("xl/styles.xml"), {{"<styleSheet><numFmts>"}}, ZIP_CM_STORE};
    // Each element is made of pieces made once: millions are written.
    QVector<QByteArray> heads, characters;
    for (int i = 0; i < RedefinedIds; ++i)
        heads << "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\"y;";
    for (int i = 0; i < 1700; ++i)
        characters << QString(QChar(char16_t(0x4E00 + i))).toUtf8();
    QByteArray numFmts;
    for (int k = 0; k < FormatRedefinitions; ++k) {
        numFmts.append(heads[k % RedefinedIds])
            .append(characters[k / 1700])
            .append(characters[k % 1700])
            .append("\"/>");
        if (numFmts.size() > 64 * 1024)
            styles.runs << Repeated{std::exchange(numFmts, {})};
    }
    styles.runs << Repeated{numFmts}
                << Repeated{"</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>"
                            "<xf numFmtId=\"1163\"/></cellXfs></styleSheet>"};
    const QByteArray rows =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>日期</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>负</t></is></c>"
        "<c r=\"C1\" t=\"inlineStr\"><is><t>末</t></is></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45000</v></c><c r=\"B2\" s=\"1\"><v>-1</v></c>"
        "<c r=\"C2\" s=\"2\"><v>-1</v></c></row>";
    WriteGeneratedZip(path, MinimalXlsxParts(rows, "<styleSheet/>"), {styles});
}

void WriteXlsOfRedefinedFormats(const QString &path)
{
    BiffRecords formats;
    for (int k = 0; k < FormatRedefinitions; ++k)
        formats.u16(164 + k % RedefinedIds)
            .string16(QStringLiteral("y;") + RedefinedText(k))
            .end(0x041E);
    BiffRecords cells;
    const QStringList titles = {QStringLiteral("日期"), QStringLiteral("负"), QStringLiteral("末")};
    for (int c = 0; c < titles.size(); ++c)
        cells.cellHead(0, c).string16(titles[c]).end(0x0204);
    cells.cellHead(1, 0, 15).f64(45000).end(0x0203);
    cells.cellHead(1, 1, 15).f64(-1).end(0x0203);
    cells.cellHead(1, 2, 16).f64(-1).end(0x0203);
    WriteBytes(path,
               CompoundFileWithStream(QStringLiteral("Workbook"),
                                      Biff8Stream(formats.data() + XlsStyleRecords({}, {164, 1163}),
                                                  {{QStringLiteral("S"), cells.data()}})));
}

const QVector<CostlyCase> &CostlyCases()
{
    static const QVector<CostlyCase> cases = {
        {"NestedInTheSheetList",
         [](const QString &path) {
             WriteAround(path, NestedPart(QStringLiteral("xl/workbook.xml"), WorkbookHead, {},
                                          2000000, SheetEntry + "</sheets></workbook>"));
         },
         Nesting(QStringLiteral("xl/workbook.xml")), UnpackedInTheFirstPiece},
        {"NestedInTheSheetData",
         [](const QString &path) {
             WriteAround(path, NestedPart(SheetPart, SheetHead, {}, 20000000, SheetTail));
         },
         Nesting(SheetPart), UnpackedInTheFirstPiece},
        {"NestedInACellAroundItsValue",
         [](const QString &path) {
             WriteAround(path, NestedPart(SheetPart, SheetHead + "<row r=\"2\"><c r=\"A2\">",
                                          "<v>1</v>", 20000000, "</c></row>" + SheetTail));
         },
         Nesting(SheetPart), UnpackedInTheFirstPiece},
        {"NestedInASharedStringAroundItsText",
         [](const QString &path) {
             auto parts =
                 MinimalXlsxParts(TitleRow + "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c></row>");
             WriteGeneratedZip(
                 path, parts,
                 {NestedPart(SharedStringsPart, "<sst><si>", "<t>a</t>", 20000000, "</si></sst>")});
         },
         Nesting(SharedStringsPart), UnpackedInTheFirstPiece},
        {"NestedInABzip2Part",
         [](const QString &path) {
             WriteAround(path,
                         NestedPart(SheetPart, SheetHead, {}, 1000000, SheetTail, ZIP_CM_BZIP2));
         },
         QStringLiteral("部件 %1 的压缩方式不受支持").arg(SheetPart), UnpackedBeforeThePart},
        {"FourMillionCellsInABzip2Part",
         [](const QString &path) {
             const QByteArray row = "<row>" + QByteArray("<c><v>1</v></c>").repeated(20) + "</row>";
             WriteAround(
                 path,
                 {SheetPart, {{SheetHead + TitleRow}, {row, 200000}, {SheetTail}}, ZIP_CM_BZIP2});
         },
         QStringLiteral("部件 %1 的压缩方式不受支持").arg(SheetPart), UnpackedBeforeThePart},
        // Refused for the size its entry states, before it is unpacked: unpacking never goes
        // past that size.
        {"EmptyElementsOf600Mb",
         [](const QString &path) {
             WriteAround(path, {SheetPart, {{SheetHead}, {"<x/>", 150 * MiB}, {SheetTail}}});
         },
         QStringLiteral("部件过大 %1").arg(SheetPart), UnpackedBeforeThePart},
        // The XML reader compares each attribute of an element with all the others, and looks
        // a prefix up through every namespace declared around it.
        {"AttributesByTheHundredThousandOnOneElement",
         [](const QString &path) {
             WriteZip(path, WithPart(MinimalXlsxParts({}), SheetPart,
                                     SheetHead + ElementOfAttributes("row", 150000) + SheetTail));
         },
         SheetPart + QStringLiteral("：元素属性过多")},
        {"NamespacesDeclaredAroundEveryElement",
         [](const QString &path) { WriteAround(path, NamespacesAround(70, 60, 50000, 30)); },
         SheetPart + QStringLiteral("：命名空间过多"), UnpackedInTheFirstPiece},
        // The same shapes in UTF-16 are held to the same limits; EBCDIC is no encoding of the
        // format.
        {"AttributesByTheHundredThousandOnOneElementInUtf16",
         [](const QString &path) {
             WriteZip(path,
                      WithPart(MinimalXlsxParts({}), SheetPart,
                               Encoded(SheetHead + ElementOfAttributes("row", 150000) + SheetTail,
                                       PartEncoding::Utf16LittleEndian)));
         },
         SheetPart + QStringLiteral("：元素属性过多")},
        {"AttributesByTheHundredThousandOnOneElementInEbcdic",
         [](const QString &path) {
             WriteZip(path,
                      WithPart(MinimalXlsxParts({}), SheetPart,
                               Encoded(SheetHead + ElementOfAttributes("row", 150000) + SheetTail,
                                       PartEncoding::Ebcdic)));
         },
         SheetPart + QStringLiteral("：编码 EBCDIC 不受支持"), UnpackedInTheFirstPiece},
        {"NamespacesDeclaredAroundEveryElementInUtf16",
         [](const QString &path) {
             WriteAround(
                 path, Encoded(NamespacesAround(70, 60, 50000, 30), PartEncoding::Utf16BigEndian));
         },
         SheetPart + QStringLiteral("：命名空间过多"), UnpackedInTheFirstPiece},
        {"NamespacesDeclaredAroundEveryElementInEbcdic",
         [](const QString &path) {
             WriteAround(path, Encoded(NamespacesAround(70, 60, 50000, 30), PartEncoding::Ebcdic));
         },
         SheetPart + QStringLiteral("：编码 EBCDIC 不受支持"), UnpackedInTheFirstPiece},
        // Markup within the limits, over and over: read with work and memory that follow the
        // bytes, and cells of one text hold it once.
        {"OneInlineTextInOneAndAHalfMillionCells",
         [](const QString &path) {
             WriteAround(
                 path,
                 SheetAroundRepeated(
                     "<row>" +
                     QByteArray("<c t=\"inlineStr\"><is><t>差旅费</t></is></c>").repeated(30) +
                     "</row>"));
         },
         QStringLiteral("7") + QString(29, u'|')},
        {"EmptyCellsByTheMillion",
         [](const QString &path) {
             WriteAround(
                 path, SheetAroundRepeated("<row>" + QByteArray("<c/>").repeated(1000) + "</row>"));
         },
         QStringLiteral("7")},
        {"SixtyFourAttributesOnEveryElement",
         [](const QString &path) {
             WriteAround(path, SheetAroundRepeated(
                                   ElementOfAttributes("x", WorkbookLimits::MaxAttributes)));
         },
         QStringLiteral("7")},
        {"SixtyFourNamespacesDeclaredOnEveryElement",
         [](const QString &path) {
             WriteAround(path, SheetAroundRepeated(
                                   ElementOfDeclarations(WorkbookLimits::MaxNamespacesInScope)));
         },
         QStringLiteral("7")},
        {"CharacterReferencesBetweenTheRows",
         [](const QString &path) { WriteAround(path, SheetAroundRepeated("&#x41;")); },
         QStringLiteral("7")},
        {"CommentsBetweenTheRows",
         [](const QString &path) { WriteAround(path, SheetAroundRepeated("<!-- 注释 -->")); },
         QStringLiteral("7")},
        {"OneLongTextAtSixteenThousandSharedStrings",
         [](const QString &path) {
             QByteArray rows;
             for (int r = 2; r <= 16001; ++r)
                 rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" +
                         QByteArray::number(r) + "\" t=\"s\"><v>" + QByteArray::number(r - 2) +
                         "</v></c></row>";
             WriteGeneratedZip(
                 path, MinimalXlsxParts(TitleRow + rows),
                 {{SharedStringsPart,
                   {{"<sst>"},
                    {"<si><t>" + QByteArray("报").repeated(1365) + "</t></si>", 16000},
                    {"</sst>"}},
                   ZIP_CM_STORE}});
         },
         QString(1365, QChar(u'报'))},
        {"ACommentWithoutEnd",
         [](const QString &path) {
             WriteAround(path, {SheetPart, {{SheetHead + "<!--"}, {"a", 16 * MiB}}, ZIP_CM_STORE});
         },
         SheetPart + QStringLiteral("：内容过长"), UnpackedToATokensBound},
        // The attribute defaults of a document type are added to every element of the name.
        {"AttributeDefaultsOfADocumentType",
         [](const QString &path) {
             QByteArray defaults;
             for (int i = 0; i < 1000; ++i)
                 defaults += "<!ATTLIST x a" + QByteArray::number(i) + " CDATA \"v\">";
             WriteAround(path, {SheetPart,
                                {{"<!DOCTYPE worksheet [" + defaults + "]>" + SheetHead},
                                 {"<x/>", 200000},
                                 {SheetTail}}});
         },
         SheetPart + QStringLiteral("：含有文档类型定义"), UnpackedInTheFirstPiece},
        {"ElapsedFormatsByTheThousandOfTheLongestCode", WriteElapsedFormatsByTheThousand,
         QStringLiteral("36") + QStringLiteral(":00").repeated(81) + QStringLiteral("10000|36") +
             QStringLiteral(":00").repeated(81) + QStringLiteral("29999")},
        {"AFormatCodeOfMillionsOfSections",
         [](const QString &path) { WriteHugeFormatCode(path, ";"); }, QStringLiteral("1.5")},
        // Written out, the code would show the cell as "36:00" half a million times.
        {"AFormatCodeOfMillionsOfElapsedUnits",
         [](const QString &path) { WriteHugeFormatCode(path, "[h]:s0"); },
         QStringLiteral("数字格式写出的单元格文字过长")},
        {"XlsxFormatsPastWhatAWorkbookHolds",
         [](const QString &path) {
             WriteFormattedXlsx(path, FormatsPastWhatAWorkbookHolds(), {{164, 1.5}}, false);
         },
         QStringLiteral("styles.xml：数字格式过多")},
        {"XlsFormatsPastWhatAWorkbookHolds",
         [](const QString &path) {
             WriteFormattedXls(path, FormatsPastWhatAWorkbookHolds(), {{164, 1.5}}, false);
         },
         QStringLiteral("：数字格式过多")},
        // Memory follows the formats the styles can reach: an id's earlier code goes when the
        // id is defined again.
        {"XlsxFormatsRedefinedByTheMillion", WriteXlsxOfRedefinedFormats, RedefinedFormatsRow()},
        {"XlsFormatsRedefinedByTheMillion", WriteXlsOfRedefinedFormats, RedefinedFormatsRow()},
        {"XlsFormulaTextOverHalfAMillionContinueRecords",
         [](const QString &path) { WriteBytes(path, XlsWithContinueChain(500000)); },
         QStringLiteral("报销")},
    };
    return cases;
}

class CostlyWorkbook : public ::testing::TestWithParam<CostlyCase>
{
};

TEST_P(CostlyWorkbook, IsReadOrRefusedWithinBoundedWorkAndMemory)
{
    const CostlyCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("costly"));
    c.write(path);
    const ReadCost cost = CostInChild(
        [&](WorkbookReadWork &work) { return QStringList{ListThenReadLastSheet(path, work)}; });
    const QString result = cost.lines.join(u'\n');
    ASSERT_NO_FATAL_FAILURE(ExpectBoundedWork(c.id, path, cost, c.unpackedAtMost, result));
    EXPECT_TRUE(result.endsWith(c.outcome)) << result.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases, CostlyWorkbook, ::testing::ValuesIn(CostlyCases()),
                         [](const auto &info) { return std::string(info.param.id); });

} // namespace
