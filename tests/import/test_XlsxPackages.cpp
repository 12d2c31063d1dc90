// xlsx packages as other programs write them: parts under other names and folders, found
// through the package's relationships; part names in another case; the date system of a
// workbook from Excel for Mac, whose extension repeats the workbook properties; parts in UTF-16,
// and in encodings the format does not allow.
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

#include "HostileWorkbooks.h"
#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

using Parts = QVector<QPair<QString, QByteArray>>;

// A title row of a shared string and a date, and a data row of the same.
const QByteArray SheetOfStringsAndDates =
    "<worksheet><sheetData>"
    "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
    "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"B2\" s=\"1\"><v>46086</v></c></row>"
    "</sheetData></worksheet>";
const QByteArray SharedStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<si><t>名称</t></si><si><t>开单日期</t></si><si><t>办公用品</t></si></sst>";
const QByteArray DateStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
    "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs></styleSheet>";
const QVector<QStringList> StringsAndDatesRead = {{"名称", "开单日期"}, {"办公用品", "2026-03-05"}};

QByteArray Workbook(const QByteArray &properties = {}, const QByteArray &extensions = {})
{
    return "<workbook xmlns=\"" + QByteArray(MainNamespace) + "\" xmlns:r=\"" +
           RelationshipsNamespace + "\">" + properties +
           "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>" + extensions +
           "</workbook>";
}

QByteArray RelationshipsOf(const QByteArray &relationships)
{
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
           "relationships\">" +
           relationships + "</Relationships>";
}

// A package of the sheet above: the workbook at `workbook`, its sheet, shared strings and
// styles at the targets its relationships give, each part stored under the name given.
struct PackageLayout {
    QString workbook;
    QByteArray workbookTarget; // in the package's relationships
    QByteArray sheetTarget;
    QString sheet;
    QByteArray stringsTarget;
    QString strings;
    QByteArray stylesTarget;
    QString styles;
};

Parts Package(const PackageLayout &layout)
{
    const qsizetype slash = layout.workbook.lastIndexOf(u'/');
    const QString workbookRelationships = layout.workbook.left(slash + 1) +
                                          QStringLiteral("_rels/") +
                                          layout.workbook.mid(slash + 1) + QStringLiteral(".rels");
    return {
        {QStringLiteral("_rels/.rels"),
         RelationshipsOf(RelationshipTo("rId1", "officeDocument", layout.workbookTarget))},
        {layout.workbook, Workbook()},
        {workbookRelationships,
         RelationshipsOf(RelationshipTo("rId3", "styles", layout.stylesTarget) +
                         RelationshipTo("rId1", "worksheet", layout.sheetTarget) +
                         RelationshipTo("rId2", "sharedStrings", layout.stringsTarget))},
        {layout.sheet, SheetOfStringsAndDates},
        {layout.strings, SharedStrings},
        {layout.styles, DateStyles},
    };
}

SheetTable ReadParts(const Parts &parts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.xlsx"));
    WriteZip(path, parts);
    return ReadWorkbookSheet(path, QStringLiteral("S"));
}

QVector<QStringList> TitleAndRows(const SheetTable &table)
{
    return QVector<QStringList>{table.columns} + SheetRows(table);
}

TEST(XlsxPackages, PartsAreFoundThroughTheRelationships)
{
    const PackageLayout usual = {"xl/workbook.xml",
                                 "xl/workbook.xml",
                                 "worksheets/sheet1.xml",
                                 "xl/worksheets/sheet1.xml",
                                 "sharedStrings.xml",
                                 "xl/sharedStrings.xml",
                                 "styles.xml",
                                 "xl/styles.xml"};
    struct Case {
        const char *name;
        PackageLayout layout;
    };
    QVector<Case> cases = {{"the usual names", usual}};
    {
        PackageLayout named = usual;
        named.stringsTarget = "SharedStrings.xml";
        named.strings = "xl/SharedStrings.xml";
        named.stylesTarget = "theme/../Styles1.xml";
        named.styles = "xl/Styles1.xml";
        cases.push_back({"shared strings and styles under other names", named});
    }
    cases.push_back(
        {"a workbook in a folder of its own, parts named from the root",
         {"book/main.xml", "/book/main.xml", "/book/sheets/first.xml", "book/sheets/first.xml",
          "/texts.xml", "texts.xml", "./look.xml", "book/look.xml"}});
    {
        PackageLayout cased = usual;
        cased.workbookTarget = "XL/Workbook.xml";
        cased.sheetTarget = "Worksheets/Sheet1.XML";
        cased.stringsTarget = "sharedstrings.xml";
        cases.push_back({"part names in another case than their entries'", cased});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TitleAndRows(ReadParts(Package(c.layout))), StringsAndDatesRead);
    }

    // Without relationships of its own, a package's workbook is read from its usual name.
    Parts bare = Package(usual);
    bare.removeFirst();
    EXPECT_EQ(TitleAndRows(ReadParts(bare)), StringsAndDatesRead);
}

TEST(XlsxPackages, APartThatARelationshipNamesAndThePackageLacksIsRefusedByName)
{
    const PackageLayout layout = {"wb/book.xml", "wb/book.xml",    "sheet.xml", "wb/sheet.xml",
                                  "strings.xml", "wb/strings.xml", "look.xml",  "wb/look.xml"};
    const Parts whole = Package(layout);
    for (const QString &missing : {layout.workbook, layout.sheet, layout.strings, layout.styles}) {
        SCOPED_TRACE(missing.toStdString());
        Parts parts = whole;
        parts.removeIf([&](const auto &part) { return part.first == missing; });
        try {
            ReadParts(parts);
            ADD_FAILURE() << "read without " << missing.toStdString();
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("缺少部件 ") + missing))
                << e.message().toStdString();
        }
    }
}

TEST(XlsxPackages, OnlyTheWorkbooksOwnPropertiesSetTheDateSystem)
{
    // As Excel for Mac writes it: the 1904 date system in the workbook's properties, and an
    // extension of its own properties under the same name after them.
    const QByteArray macExtension =
        "<extLst><ext uri=\"{7523E5D3-25F3-A5E0-1632-64F254C22452}\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\">"
        "<x14:workbookPr defaultImageDpi=\"220\"/></ext></extLst>";
    struct Case {
        const char *name;
        QByteArray workbook;
        QString date;
    };
    const QVector<Case> cases = {
        {"the 1900 date system", Workbook("<workbookPr/>"), "2026-03-05"},
        {"the 1904 date system of Excel for Mac",
         Workbook("<workbookPr date1904=\"1\" defaultThemeVersion=\"166925\"/>", macExtension),
         "2030-03-06"},
        {"the 1904 date system as true", Workbook("<workbookPr date1904=\"true\"/>"), "2030-03-06"},
        {"the 1900 date system with an extension naming another",
         Workbook("<workbookPr/>", "<extLst><ext uri=\"{0}\" xmlns:y=\"urn:y\"><y:workbookPr "
                                   "date1904=\"1\"/></ext></extLst>"),
         "2026-03-05"},
    };
    const Parts usual = Package({"xl/workbook.xml", "xl/workbook.xml", "worksheets/sheet1.xml",
                                 "xl/worksheets/sheet1.xml", "sharedStrings.xml",
                                 "xl/sharedStrings.xml", "styles.xml", "xl/styles.xml"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SheetTable table = ReadParts(WithPart(usual, "xl/workbook.xml", c.workbook));
        EXPECT_EQ(table.cell(0, 1), c.date);
    }
}

// Markup that holds what looks like tags, attributes and namespaces (comments, CDATA sections,
// processing instructions, attribute values) is passed over, and the namespaces of an element
// leave scope with it: none of it counts against the limits of a tag. The part spans several
// pieces of what is unpacked at a time, so the markup also lies across their bounds.
TEST(XlsxPackages, OnlyTheTagsCountAgainstTheLimitsOfATag)
{
    const QByteArray equals = QByteArray("=").repeated(WorkbookLimits::MaxAttributes + 1);
    QByteArray rows;
    for (int r = 2; r <= 3001; ++r) {
        const QByteArray n = QByteArray::number(r);
        rows += "<!-- <c r=\"Z" + n + "\" " + equals + "> --><row r=\"" + n +
                "\" x14ac:dyDescent=\"0.25\"><c r=\"A" + n + "\" t=\"inlineStr\" note=\"a" +
                equals + ">b\"><is><t><![CDATA[<" + n + " " + equals + ">]]></t></is></c><c r=\"B" +
                n + "\"><v>" + n +
                "</v></c><ext xmlns:x14=\"urn:x14\"><x14:id xmlns:xm=\"urn:xm\"/></ext></row>";
    }
    const QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
        QByteArray(MainNamespace) + "\" xmlns:r=\"" + RelationshipsNamespace +
        "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
        "mc:Ignorable=\"x14ac\" "
        "xmlns:x14ac=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac\">"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>摘要</t></is></c>"
        "<c r=\"B1\" t=\"inlineStr\"><is><t>金额</t></is></c></row>" +
        rows + "</sheetData><?note " + equals + " ?></worksheet>";
    const SheetTable table =
        ReadParts(WithPart(MinimalXlsxParts({}), "xl/worksheets/sheet1.xml", sheet));
    EXPECT_EQ(table.columns, (QStringList{"摘要", "金额"}));
    ASSERT_EQ(table.rowCount(), 3000);
    EXPECT_EQ(table.row(0), (QStringList{"<2 " + equals + ">", "2"}));
    EXPECT_EQ(table.row(2999), (QStringList{"<3001 " + equals + ">", "3001"}));
}

// Every entry of a zip, in its order.
Parts ZipEntries(const QString &path)
{
    Parts parts;
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    for (zip_int64_t i = 0; zip && i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, zip_uint64_t(i), 0, &stat);
        QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        zip_fread(file, bytes.data(), stat.size);
        zip_fclose(file);
        parts << qMakePair(QString::fromUtf8(stat.name), bytes);
    }
    zip_discard(zip);
    return parts;
}

// The package format lets a writer write its parts in UTF-16 (with a byte-order mark, and a
// declaration naming it): such a workbook reads as its UTF-8 twin.
TEST(XlsxPackages, WorkbooksInUtf16ReadAsInUtf8)
{
    const Parts usual = Package({"xl/workbook.xml", "xl/workbook.xml", "worksheets/sheet1.xml",
                                 "xl/worksheets/sheet1.xml", "sharedStrings.xml",
                                 "xl/sharedStrings.xml", "styles.xml", "xl/styles.xml"});
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("written.xlsx"));
    WriteXlsx(
        written, QStringLiteral("S"),
        {{QStringLiteral("名称"), QStringLiteral("金额"), QStringLiteral("日期")},
         {QStringLiteral("差旅费 Taxi"), 12.5, QDate(2026, 3, 5)},
         {QStringLiteral("O'Neil & <Co>"), -0.25, QDateTime(QDate(2026, 1, 2), QTime(8, 30))}});
    const Parts writtenParts = ZipEntries(written);
    ASSERT_TRUE(
        writtenParts.value(0).second.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\""));
    const QVector<QStringList> writtenRead = TitleAndRows(ReadParts(writtenParts));
    ASSERT_EQ(writtenRead.size(), 3);
    EXPECT_EQ(writtenRead.at(2), (QStringList{"O'Neil & <Co>", "-0.25", "2026-01-02 08:30:00"}));
    for (const PartEncoding encoding :
         {PartEncoding::Utf16LittleEndian, PartEncoding::Utf16BigEndian}) {
        SCOPED_TRACE(EncodingName(encoding));
        EXPECT_EQ(TitleAndRows(ReadParts(Encoded(usual, encoding))), StringsAndDatesRead);
        EXPECT_EQ(TitleAndRows(ReadParts(Encoded(writtenParts, encoding))), writtenRead);
    }
}

// A part in any other encoding is refused with its name and the encoding: as declared, or as
// its first bytes show it (EBCDIC, UTF-32).
TEST(XlsxPackages, PartsInOtherEncodingsAreRefusedByName)
{
    const Parts usual = Package({"xl/workbook.xml", "xl/workbook.xml", "worksheets/sheet1.xml",
                                 "xl/worksheets/sheet1.xml", "sharedStrings.xml",
                                 "xl/sharedStrings.xml", "styles.xml", "xl/styles.xml"});
    const auto declared = [](const char *encoding, const QByteArray &content) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>" + content;
    };
    const auto utf32 = [](const QByteArray &utf8) {
        QByteArray out("\xFF\xFE\x00\x00", 4);
        for (const char32_t c : QString::fromUtf8(utf8).toUcs4())
            for (int b = 0; b < 4; ++b)
                out.append(char((c >> (8 * b)) & 0xFF));
        return out;
    };
    struct Case {
        const char *part;
        QByteArray content;
        const char *encoding; // as the message names it
    };
    const QVector<Case> cases = {
        {"xl/worksheets/sheet1.xml",
         declared("ISO-8859-1", "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\">"
                                "<is><t>caf\xE9</t></is></c></row></sheetData></worksheet>"),
         "ISO-8859-1"},
        {"xl/workbook.xml", declared("US-ASCII", Workbook()), "US-ASCII"},
        {"xl/sharedStrings.xml", declared("windows-1252", SharedStrings), "windows-1252"},
        {"xl/styles.xml", declared("GB2312", DateStyles), "GB2312"},
        {"xl/_rels/workbook.xml.rels",
         declared("ISO-8859-1",
                  RelationshipsOf(RelationshipTo("rId1", "worksheet", "worksheets/sheet1.xml"))),
         "ISO-8859-1"},
        {"xl/worksheets/sheet1.xml", Encoded(SheetOfStringsAndDates, PartEncoding::Ebcdic),
         "EBCDIC"},
        {"xl/worksheets/sheet1.xml", utf32(SheetOfStringsAndDates), "UTF-32"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + c.encoding);
        try {
            ReadParts(WithPart(usual, QString::fromUtf8(c.part), c.content));
            ADD_FAILURE() << "read";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().endsWith(
                QStringLiteral("%1：编码 %2 不受支持")
                    .arg(QString::fromUtf8(c.part), QString::fromUtf8(c.encoding))))
                << e.message().toStdString();
        }
    }
}

// Where the zip records of a part lie in the package's bytes: its local header and its entry in
// the central directory.
struct EntryPlaces {
    qsizetype local = -1;
    qsizetype central = -1;
};

EntryPlaces PlacesOf(const QByteArray &zip, const QByteArray &name)
{
    EntryPlaces places;
    places.local = zip.indexOf("PK\x03\x04");
    while (places.local >= 0 && zip.mid(places.local + 30, name.size()) != name)
        places.local = zip.indexOf("PK\x03\x04", places.local + 4);
    places.central = zip.indexOf("PK\x01\x02");
    while (places.central >= 0 && zip.mid(places.central + 46, name.size()) != name)
        places.central = zip.indexOf("PK\x01\x02", places.central + 4);
    return places;
}

void PutU32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int b = 0; b < 4; ++b)
        bytes[at + b] = char((value >> (8 * b)) & 0xFF);
}

// Packages damaged as a broken copy, a failing disk or a hostile writer leaves them: each is
// refused with the damaged workbook's message, and the part it concerns is named where there is
// one. Sizes and checksums are written in both the local header and the central directory, as a
// consistent writer would, so that only the unpacking finds them false.
TEST(XlsxPackages, DamagedPackagesAreRefusedWithAMessage)
{
    QByteArray rows;
    for (int r = 1; r <= 400; ++r)
        rows += "<row r=\"" + QByteArray::number(r) + "\"><c r=\"A" + QByteArray::number(r) +
                "\" t=\"inlineStr\"><is><t>费用" + QByteArray::number(r * 7919) +
                "</t></is></c></row>";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("damaged.xlsx"));
    WriteZip(path, MinimalXlsxParts(rows));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    const QByteArray sheet = "xl/worksheets/sheet1.xml";
    const EntryPlaces at = PlacesOf(whole, sheet);
    ASSERT_GE(at.local, 0);
    ASSERT_GE(at.central, 0);
    const qsizetype dataStart = at.local + 30 + sheet.size() +
                                qFromLittleEndian<quint16>(whole.constData() + at.local + 28);
    const quint32 packed = qFromLittleEndian<quint32>(whole.constData() + at.central + 20);
    // A field of the part's entry, written in both of its records.
    const auto setField = [&](QByteArray &bytes, int localOffset, int centralOffset, quint32 v) {
        PutU32(bytes, at.local + localOffset, v);
        PutU32(bytes, at.central + centralOffset, v);
    };
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> damage;
        const char *detail; // in the message besides the damaged workbook's text
    };
    const QVector<Case> cases = {
        {"cut short at half", [](QByteArray &b) { b.truncate(b.size() / 2); }, "压缩包"},
        {"cut short in its last byte", [](QByteArray &b) { b.chop(1); }, "压缩包"},
        {"a byte of the packed sheet changed",
         [&](QByteArray &b) { b[dataStart + packed / 2] = char(b[dataStart + packed / 2] ^ 0x55); },
         "sheet1.xml"},
        {"a checksum that does not match",
         [&](QByteArray &b) {
             setField(b, 14, 16, qFromLittleEndian<quint32>(b.constData() + at.central + 16) ^ 1);
         },
         "无法解压部件 xl/worksheets/sheet1.xml"},
        {"an unpacked size stated larger", [&](QByteArray &b) { setField(b, 22, 24, 0xFFFFFFF0); },
         "无法解压部件 xl/worksheets/sheet1.xml"},
        {"an unpacked size stated smaller", [&](QByteArray &b) { setField(b, 22, 24, 10); },
         "无法解压部件 xl/worksheets/sheet1.xml"},
        {"its packed data stated to end half-way",
         [&](QByteArray &b) { setField(b, 18, 20, packed / 2); },
         "无法解压部件 xl/worksheets/sheet1.xml"},
        // Its data would then hold the entries after it, as in a zip bomb whose entries overlap.
        {"its packed data stated to run far past the file",
         [&](QByteArray &b) { setField(b, 18, 20, 0x7FFFFFF0); },
         "压缩包条目的数据相互重叠：xl/worksheets/sheet1.xml"},
        {"marked as encrypted",
         [&](QByteArray &b) {
             b[at.local + 6] = char(b[at.local + 6] | 1);
             b[at.central + 8] = char(b[at.central + 8] | 1);
         },
         "sheet1.xml"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = whole;
        c.damage(damaged);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(damaged);
        out.close();
        try {
            for (const QString &name : WorkbookSheetNames(path))
                ReadWorkbookSheet(path, name);
            ADD_FAILURE() << "read";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("Excel文件已损坏或格式不受支持：")))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.detail)))
                << e.message().toStdString();
        }
    }
}

} // namespace
