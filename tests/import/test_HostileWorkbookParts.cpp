// Parts made to cost more than their bytes: one part named in several roles of the package (the
// workbook that is also its sheet, styles and shared strings; the package's relationships that
// name themselves as the workbook), names of megabytes that the XML parser keeps for the whole
// part, and tokens of megabytes that it scans again from their start as more of the part comes.
// A role or a name that no writer makes is refused naming the part; every such file is read or
// refused in a child process with each part parsed once and scanned in line with what it unpacks
// to, a name refused before the part is read much further, and 128 MB (WorkbookCost.h).
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "HostileWorkbooks.h"
#include "WorkbookCost.h"
#include "WorkbookFiles.h"
#include "import/WorkbookReader.h"

namespace
{

using Parts = QVector<QPair<QString, QByteArray>>;

constexpr qint64 KiB = 1024;
constexpr qint64 MiB = 1024 * KiB;
// Just below the bound of a token the parser may hold (4 MB).
constexpr qint64 LongToken = 3900 * KiB;

const QString Damaged = QStringLiteral("Excel文件已损坏或格式不受支持：");

QString Refusal(const char *detail)
{
    return Damaged + QString::fromUtf8(detail);
}

const QString SheetPart = QStringLiteral("xl/worksheets/sheet1.xml");
const QString TooLongName = Damaged + SheetPart + QStringLiteral("：名称过长");
const QByteArray TitleRow =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c></row>";
const QByteArray DataRow = "<row r=\"2\"><c r=\"A2\"><v>7</v></c></row>";
const QByteArray SheetHead = "<worksheet><sheetData>" + TitleRow;
const QByteArray SheetTail = DataRow + "</sheetData></worksheet>";
const QByteArray WorkbookHead =
    "<workbook xmlns=\"" + QByteArray(MainNamespace) + "\" xmlns:r=\"" + RelationshipsNamespace +
    "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";

QByteArray RelationshipsOf(const QByteArray &relationships)
{
    return "<Relationships>" + relationships + "</Relationships>";
}

// A workbook's relationships naming its sheet, styles and shared strings at these targets.
QByteArray WorkbookRelationships(const QByteArray &sheet, const QByteArray &styles,
                                 const QByteArray &strings)
{
    return RelationshipsOf(RelationshipTo("rId1", "worksheet", sheet) +
                           RelationshipTo("rId2", "styles", styles) +
                           RelationshipTo("rId3", "sharedStrings", strings));
}

// A package of one sheet "S" with styles and shared strings, each a part of its own.
Parts UsualPackage()
{
    return {{"_rels/.rels",
             RelationshipsOf(RelationshipTo("rId1", "officeDocument", "xl/workbook.xml"))},
            {"xl/workbook.xml", WorkbookHead + "</workbook>"},
            {"xl/_rels/workbook.xml.rels",
             WorkbookRelationships("worksheets/sheet1.xml", "styles.xml", "sharedStrings.xml")},
            {SheetPart, SheetHead + SheetTail},
            {"xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId=\"0\"/></cellXfs></styleSheet>"},
            {"xl/sharedStrings.xml", "<sst><si><t>a</t></si></sst>"}};
}

// Every sheet of the package listed and read (ReadAllSheets).
QString ReadAll(const Parts &parts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("parts.xlsx"));
    WriteZip(path, parts);
    return ReadAllSheets(path);
}

// The package format gives each role its own part, with a content type of its own: no writer
// names one part twice. A package that does is refused, naming the part and both roles, before
// that part is parsed once more; and so are the listing of its sheets and the read of its sheet.
TEST(HostileWorkbookPartsRoles, APartNamedInTwoRolesIsRefusedNamingItAndBoth)
{
    ASSERT_EQ(ReadAll(UsualPackage()).toStdString(), "7");
    const auto relationships = [](const QByteArray &sheet, const QByteArray &styles,
                                  const QByteArray &strings) {
        return WithPart(UsualPackage(), "xl/_rels/workbook.xml.rels",
                        WorkbookRelationships(sheet, styles, strings));
    };
    Parts twoSheets = WithPart(UsualPackage(), "xl/workbook.xml",
                               "<workbook xmlns:r=\"" + QByteArray(RelationshipsNamespace) +
                                   "\"><sheets><sheet name=\"A\" r:id=\"rId1\"/>"
                                   "<sheet name=\"B\" r:id=\"rId4\"/></sheets></workbook>");
    twoSheets = WithPart(twoSheets, "xl/_rels/workbook.xml.rels",
                         RelationshipsOf(RelationshipTo("rId1", "worksheet", "sheet.xml") +
                                         RelationshipTo("rId4", "worksheet", "./sheet.xml")));
    twoSheets = WithPart(twoSheets, "xl/sheet.xml", SheetHead + SheetTail);
    // The workbook under the usual name of the shared strings, its relationships naming none.
    Parts stringsByName = UsualPackage();
    stringsByName.removeIf([](const auto &part) { return part.first.startsWith("xl/"); });
    stringsByName =
        WithPart(stringsByName, "_rels/.rels",
                 RelationshipsOf(RelationshipTo("rId1", "officeDocument", "xl/sharedStrings.xml")));
    stringsByName << qMakePair(QStringLiteral("xl/sharedStrings.xml"), WorkbookHead + "</workbook>")
                  << qMakePair(QStringLiteral("xl/_rels/sharedStrings.xml.rels"),
                               RelationshipsOf(RelationshipTo("rId1", "worksheet", "s.xml")))
                  << qMakePair(QStringLiteral("xl/s.xml"), SheetHead + SheetTail);
    struct Case {
        const char *name;
        Parts parts;
        const char *refusal; // after the damaged workbook's text
    };
    const QVector<Case> cases = {
        {"the workbook as its sheet",
         relationships("workbook.xml", "styles.xml", "sharedStrings.xml"),
         "部件 xl/workbook.xml 同时用作工作簿和工作表“S”"},
        {"the workbook as its styles",
         relationships("worksheets/sheet1.xml", "../xl/workbook.xml", "sharedStrings.xml"),
         "部件 xl/workbook.xml 同时用作工作簿和样式"},
        {"the workbook as its shared strings, named in another case",
         relationships("worksheets/sheet1.xml", "styles.xml", "/XL/Workbook.XML"),
         "部件 XL/Workbook.XML 同时用作工作簿和共享字符串"},
        {"the styles as the shared strings",
         relationships("worksheets/sheet1.xml", "styles.xml", "styles.xml"),
         "部件 xl/styles.xml 同时用作样式和共享字符串"},
        {"a sheet as the shared strings",
         relationships("sharedStrings.xml", "styles.xml", "sharedStrings.xml"),
         "部件 xl/sharedStrings.xml 同时用作共享字符串和工作表“S”"},
        {"two sheets of one part", twoSheets, "部件 xl/sheet.xml 同时用作工作表“A”和工作表“B”"},
        {"the workbook's relationships as its sheet",
         relationships("_rels/workbook.xml.rels", "styles.xml", "sharedStrings.xml"),
         "部件 xl/_rels/workbook.xml.rels 同时用作工作簿关系和工作表“S”"},
        {"the package's relationships as a sheet",
         relationships("/_rels/.rels", "styles.xml", "sharedStrings.xml"),
         "部件 _rels/.rels 同时用作包关系和工作表“S”"},
        {"the package's relationships as the workbook",
         WithPart(UsualPackage(), "_rels/.rels",
                  RelationshipsOf(RelationshipTo("rId1", "officeDocument", "/_rels/.rels"))),
         "部件 _rels/.rels 同时用作包关系和工作簿"},
        {"the workbook under the usual name of the shared strings", stringsByName,
         "部件 xl/sharedStrings.xml 同时用作工作簿和共享字符串"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.parts).toStdString(), Refusal(c.refusal).toStdString());
    }
}

QByteArray Repeat(char c, qint64 times)
{
    return QByteArray(qsizetype(times), c);
}

// Writers name their elements and attributes in a few dozen bytes; the parser keeps every name
// of a part. A name of more than 1 KB (of the text as decoded, so in UTF-16 as in UTF-8) is
// refused naming its part; a name of 1 KB, and values and texts of any length within the
// limits, are read. So is a namespace's URI, which the part keeps while it is in scope.
TEST(HostileWorkbookPartsNames, NamesOfMoreThan1KbAreRefusedNamingThePart)
{
    const QByteArray cjk341 = QString(341, u'名').toUtf8(); // 1,023 bytes
    struct Case {
        const char *name;
        QByteArray element; // in the sheet, between its rows
        bool refused;
    };
    const QVector<Case> cases = {
        {"an element name of 1 KB", "<" + Repeat('n', 1024) + "/>", false},
        {"an element name of 1 KB and a byte", "<" + Repeat('n', 1025) + "/>", true},
        {"an element name of 1 KB in Chinese", "<" + cjk341 + "n/>", false},
        {"an element name of 1 KB and two bytes in Chinese", "<" + cjk341 + "名/>", true},
        {"a prefixed element name of 1 KB",
         "<p:" + Repeat('n', 1022) + " xmlns:p=\"urn:p\"></p:" + Repeat('n', 1022) + ">", false},
        {"a prefixed element name of 1 KB and a byte",
         "<p:" + Repeat('n', 1023) + " xmlns:p=\"urn:p\"/>", true},
        {"an attribute name of 1 KB", "<x " + Repeat('a', 1024) + "=\"1\"/>", false},
        {"an attribute name of 1 KB and a byte", "<x " + Repeat('a', 1025) + "=\"1\"/>", true},
        {"a namespace prefix of 1 KB and a byte", "<x xmlns:" + Repeat('p', 1019) + "=\"urn:p\"/>",
         true},
        {"a namespace URI of 1 KB", "<x xmlns:p=\"" + Repeat('u', 1024) + "\"/>", false},
        {"a namespace URI of 1 KB and a byte", "<x xmlns:p=\"" + Repeat('u', 1025) + "\"/>", true},
        {"a default namespace URI of 1 KB and a byte", "<x xmlns=\"" + Repeat('u', 1025) + "\"/>",
         true},
        {"an attribute value and a text of 1 MB",
         "<x a=\"" + Repeat('v', MiB) + "\">" + Repeat('t', MiB) + "</x>", false},
    };
    for (const PartEncoding encoding : {PartEncoding::Utf8, PartEncoding::Utf16LittleEndian}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + " in " + EncodingName(encoding));
            const Parts parts = WithPart(UsualPackage(), SheetPart,
                                         Encoded(SheetHead + c.element + SheetTail, encoding));
            EXPECT_EQ(ReadAll(parts).toStdString(), c.refused ? TooLongName.toStdString() : "7");
        }
    }
    // In any part: the workbook's is refused when its sheets are listed.
    EXPECT_EQ(ReadAll(WithPart(UsualPackage(), "xl/workbook.xml",
                               WorkbookHead + "<" + Repeat('n', 1025) + "/></workbook>"))
                  .toStdString(),
              Refusal("xl/workbook.xml：名称过长").toStdString());
}

// ---------------------------------------------------------------------------------------------
// Costly shapes, each read in a child process.

struct CostlyPartsCase {
    const char *id;
    std::function<void(const QString &path)> write;
    QString outcome;        // the refusal, or the data row read
    bool above64Kb = false; // else the file is under 64 KB, as its shape was made to be
    // The bytes unpacked from all its parts at most, for a file refused early; -1 for one read
    // through.
    qint64 unpackedAtMost = -1;
};

void PrintTo(const CostlyPartsCase &c, std::ostream *out)
{
    *out << c.id;
}

// A package whose generated parts replace those of the usual one.
void WriteAround(const QString &path, const QVector<GeneratedPart> &generated,
                 const Parts &replaced = {})
{
    Parts parts = UsualPackage();
    for (const auto &part : replaced)
        parts = WithPart(parts, part.first, part.second);
    WriteGeneratedZip(path, parts, generated);
}

// The sheet with `count` elements after its title row, each of a name of its own `bytes` long,
// each within the last; the part ends there.
GeneratedPart NestedNames(int count, qint64 bytes)
{
    GeneratedPart part{SheetPart, {{SheetHead}}};
    for (int i = 0; i < count; ++i)
        part.runs << Repeated{"<n" + QByteArray::number(i) + "_"} << Repeated{"a", bytes - 3}
                  << Repeated{">"};
    return part;
}

// The sheet with `element` over and over (some 62 MB) between its rows.
GeneratedPart SheetAround(const QByteArray &element, qint64 times)
{
    return {SheetPart, {{SheetHead}, {element, times}, {SheetTail}}};
}

// A part of `head`, then `filler` to some 63 MB, then `tail`.
GeneratedPart Filled(const QString &name, const QByteArray &head, const QByteArray &filler,
                     const QByteArray &tail, qint64 bytes = 63 * MiB)
{
    return {name, {{head}, {filler, bytes / filler.size()}, {tail}}};
}

const QByteArray EmptyElement = "<x/>";

const QByteArray TagOfALongValue = "<x a=\"" + Repeat('v', LongToken) + "\"/>";

// The package's relationships, naming themselves as the workbook, whose relationships name them
// as its sheet, styles and shared strings: one part in five roles.
void WritePackageRelationshipsInFiveRoles(const QString &path, const QByteArray &filler,
                                          qint64 bytes)
{
    const QByteArray head = "<Relationships xmlns:r=\"" + QByteArray(RelationshipsNamespace) +
                            "\">" + RelationshipTo("rId1", "officeDocument", "/_rels/.rels") +
                            "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    WriteAround(path, {Filled("_rels/.rels", head, filler, "</Relationships>", bytes)},
                {{"_rels/_rels/.rels.rels",
                  WorkbookRelationships("/_rels/.rels", "/_rels/.rels", "/_rels/.rels")}});
}

const QVector<CostlyPartsCase> &CostlyPartsCases()
{
    static const QVector<CostlyPartsCase> cases = {
        {"WorkbookAlsoItsSheetStylesAndSharedStrings",
         [](const QString &path) {
             WriteAround(path,
                         {Filled("xl/workbook.xml", WorkbookHead, EmptyElement, "</workbook>")},
                         {{"xl/_rels/workbook.xml.rels",
                           WorkbookRelationships("workbook.xml", "workbook.xml", "workbook.xml")}});
         },
         Refusal("部件 xl/workbook.xml 同时用作工作簿和样式"), false, UnpackedBeforeThePart},
        {"PackageRelationshipsInFiveRoles",
         [](const QString &path) {
             WritePackageRelationshipsInFiveRoles(path, EmptyElement, 62 * MiB);
         },
         Refusal("部件 _rels/.rels 同时用作包关系和工作簿")},
        {"PackageRelationshipsInFiveRolesOfFifteenLongTokens",
         [](const QString &path) {
             WritePackageRelationshipsInFiveRoles(path, TagOfALongValue,
                                                  15 * TagOfALongValue.size());
         },
         Refusal("部件 _rels/.rels 同时用作包关系和工作簿")},
        // The parser keeps each name, and each open element's: refused at the first long one.
        {"ThirtyNestedNamesOf2Mb",
         [](const QString &path) { WriteAround(path, {NestedNames(30, 2100 * KiB)}); }, TooLongName,
         false, UnpackedToATokensBound},
        {"SixteenNestedNamesOf4Mb",
         [](const QString &path) { WriteAround(path, {NestedNames(16, LongToken)}); }, TooLongName,
         false, UnpackedToATokensBound},
        {"OneNameOf4MbOpenSixteenTimes",
         [](const QString &path) {
             const QByteArray open = "<" + Repeat('n', LongToken) + ">";
             WriteAround(path, {{SheetPart, {{SheetHead}, {open, 16}}}});
         },
         TooLongName, false, UnpackedToATokensBound},
        {"AttributeNamesOf4Mb",
         [](const QString &path) {
             GeneratedPart sheet{SheetPart, {{SheetHead}}};
             for (int i = 0; i < 16; ++i)
                 sheet.runs << Repeated{"<x a" + QByteArray::number(i) + "_"}
                            << Repeated{"a", LongToken} << Repeated{"=\"1\"/>"};
             sheet.runs << Repeated{SheetTail};
             WriteAround(path, {sheet});
         },
         TooLongName, false, UnpackedToATokensBound},
        {"NamespaceUrisOf4MbInScope",
         [](const QString &path) {
             GeneratedPart sheet{SheetPart, {{SheetHead}}};
             for (int i = 0; i < 16; ++i)
                 sheet.runs << Repeated{"<e xmlns:p" + QByteArray::number(i) + "=\""}
                            << Repeated{"u", LongToken} << Repeated{"\">"};
             WriteAround(path, {sheet});
         },
         TooLongName, false, UnpackedToATokensBound},
        // Names of 1 KB, each of its own: the parser keeps them all, some 200 times the bytes
        // of the file, which memory follows above 64 KB.
        {"DistinctNamesOf1KbByTheThousand",
         [](const QString &path) {
             GeneratedPart sheet{SheetPart, {{SheetHead}}};
             for (int i = 0; i < 6800; ++i) {
                 const QByteArray n = QByteArray::number(i);
                 sheet.runs << Repeated{"<n" + n + "_" + Repeat('a', 1000) + " a" + n + "_" +
                                        Repeat('a', 1000) + "=\"\"/>"};
             }
             sheet.runs << Repeated{SheetTail};
             WriteAround(path, {sheet});
         },
         QStringLiteral("7")},
        // Above 64 KB: 289 KB, refused as soon.
        {"SeventySixNestedNamesOf4Mb",
         [](const QString &path) { WriteAround(path, {NestedNames(76, LongToken)}); }, TooLongName,
         true, UnpackedToATokensBound},
        // Tokens of 4 MB are scanned in line with their size, in the workbook (listed
        // and read) as in a sheet.
        {"TagsOf4MbInTheWorkbook",
         [](const QString &path) {
             WriteAround(path, {Filled("xl/workbook.xml", WorkbookHead, TagOfALongValue,
                                       "</workbook>", 16 * TagOfALongValue.size())});
         },
         QStringLiteral("7")},
        {"CommentsOf4MbInTheWorkbook",
         [](const QString &path) {
             const QByteArray comment = "<!--" + Repeat('c', LongToken) + "-->";
             WriteAround(path, {Filled("xl/workbook.xml", WorkbookHead, comment, "</workbook>",
                                       16 * comment.size())});
         },
         QStringLiteral("7")},
        {"TagsOf4MbInTheSheet",
         [](const QString &path) { WriteAround(path, {SheetAround(TagOfALongValue, 16)}); },
         QStringLiteral("7")},
    };
    return cases;
}

class HostileWorkbookPartsCost : public ::testing::TestWithParam<CostlyPartsCase>
{
};

TEST_P(HostileWorkbookPartsCost, IsReadOrRefusedWithinBoundedWorkAnd128Mb)
{
    const CostlyPartsCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("costly.xlsx"));
    c.write(path);
    const ReadCost cost = CostInChild(
        [&](WorkbookReadWork &work) { return QStringList{ListThenReadLastSheet(path, work)}; });
    const QString result = cost.lines.join(u'\n');
    ASSERT_NO_FATAL_FAILURE(ExpectBoundedWork(c.id, path, cost, c.unpackedAtMost, result));
    EXPECT_EQ(result.toStdString(), c.outcome.toStdString());
    EXPECT_EQ(QFileInfo(path).size() >= 64 * KiB, c.above64Kb) << QFileInfo(path).size();
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileWorkbookPartsCost, ::testing::ValuesIn(CostlyPartsCases()),
                         [](const auto &info) { return std::string(info.param.id); });

} // namespace
