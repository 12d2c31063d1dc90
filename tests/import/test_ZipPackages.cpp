// The zip container of an xlsx package: the layouts that writers use (data descriptors, zip64
// records and fields, stored parts, comments) are read; the shapes that no writer makes
// (entries that share their data, data past the directory, two entries of one name) are refused
// with what was found, and shapes made to cost (end records by the thousand in the comment,
// parts on one local entry, a part packed as tightly as deflate packs) are read or refused in
// bounded time and memory.
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include "WorkbookCost.h"
#include "WorkbookFiles.h"
#include "ZipBytes.h"
#include "import/WorkbookReader.h"

namespace
{

using Parts = QVector<QPair<QString, QByteArray>>;

const QByteArray TitleRow = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c>"
                            "<c r=\"B1\" t=\"inlineStr\"><is><t>金额</t></is></c></row>";
const QByteArray DataRow = "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>报销</t></is></c>"
                           "<c r=\"B2\"><v>12.5</v></c></row>";
const QString DataRead = QStringLiteral("报销|12.5");

// The package of the parts, each entry written with the options.
QByteArray Zipped(const Parts &parts, const ZipBytes::Options &options = {},
                  const QByteArray &comment = {}, bool zip64End = false)
{
    ZipBytes zip;
    for (const auto &part : parts)
        zip.add(part.first.toUtf8(), part.second, options);
    return zip.finish(comment, zip64End);
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

TEST(ZipPackages, LayoutsThatWritersUseAreRead)
{
    const Parts parts = MinimalXlsxParts(TitleRow + DataRow);
    ZipBytes::Options descriptors;
    descriptors.dataDescriptor = true;
    ZipBytes::Options stored;
    stored.method = ZipBytes::Stored;
    ZipBytes::Options zip64;
    zip64.zip64Sizes = true;
    // What looks like end records, in the comment after the real one.
    const QByteArray lookAlikes = QByteArray("PK\x05\x06", 4) + QByteArray(18, 'z') +
                                  QByteArray("PK\x05\x06\x01\x00", 6) + QByteArray(16, '\xFF');
    struct Case {
        const char *name;
        QByteArray file;
    };
    const QVector<Case> cases = {
        {"deflated behind data descriptors, as LibreOffice and streaming writers write",
         Zipped(parts, descriptors)},
        {"stored parts", Zipped(parts, stored)},
        {"zip64 sizes in the central directory and a zip64 end record",
         Zipped(parts, zip64, {}, true)},
        {"an archive comment", Zipped(parts, {}, "由费用报销系统生成")},
        {"end records' look-alikes in the comment", Zipped(parts, {}, lookAlikes)},
        {"bytes after the archive", Zipped(parts) + QByteArray(300, '\0')},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("layout.xlsx"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.file);
        EXPECT_EQ(ReadAllSheets(path), DataRead);
    }
}

// Writes the quoted entry inside the data of the one before it, as a zip bomb whose entries
// overlap does: the first entry's deflate stream begins with a stored block that holds the
// second's local header, and goes on into the second's own packed data.
QByteArray EntryInsideAnothersData()
{
    const QByteArray strings = "<sst><si><t>共享</t></si></sst>";
    const QByteArray stringsPacked = Deflated(strings);
    const QByteArray quoted = ZipBytes::LocalHeader("xl/sharedStrings.xml", strings, stringsPacked);
    const QByteArray storedBlock = QByteArray(1, '\0') + char(quoted.size() & 0xFF) +
                                   char(quoted.size() >> 8) + char(~quoted.size() & 0xFF) +
                                   char((~quoted.size() >> 8) & 0xFF);
    ZipBytes zip;
    for (const auto &part : MinimalXlsxParts(TitleRow + DataRow))
        if (part.first != QLatin1String("_rels/.rels"))
            zip.add(part.first.toUtf8(), part.second);
    const QByteArray name = "_rels/.rels";
    const QByteArray outer = quoted + strings;
    const QByteArray outerPacked = storedBlock + quoted + stringsPacked;
    const qsizetype outerAt = zip.size();
    zip.addBytes(ZipBytes::LocalHeader(name, outer, outerPacked));
    const qsizetype quotedAt = zip.size() + storedBlock.size();
    zip.addBytes(outerPacked);
    zip.addCentral(name, zip.declareLocal(outerAt, outer, outerPacked));
    zip.addCentral("xl/sharedStrings.xml", zip.declareLocal(quotedAt, strings, stringsPacked));
    return zip.finish();
}

void PutU32(QByteArray &bytes, qsizetype at, quint32 value)
{
    for (int b = 0; b < 4; ++b)
        bytes[at + b] = char((value >> (8 * b)) & 0xFF);
}

TEST(ZipPackages, ShapesNoWriterMakesAreRefusedWithWhatWasFound)
{
    const Parts parts = MinimalXlsxParts(TitleRow + DataRow);
    ZipBytes shared;
    for (const auto &part : parts)
        if (part.first != QLatin1String("xl/worksheets/sheet1.xml"))
            shared.add(part.first.toUtf8(), part.second);
    const int sheet = shared.addLocal("xl/worksheets/sheet1.xml", TitleRow + DataRow);
    shared.addCentral("xl/worksheets/sheet1.xml", sheet);
    shared.addCentral("xl/sharedStrings.xml", sheet);
    const QByteArray whole = Zipped(parts);
    // The first central entry's packed size (after its signature and 16 bytes of fields).
    const qsizetype firstCentral = whole.indexOf("PK\x01\x02");
    const qsizetype lastCentral = whole.lastIndexOf("PK\x01\x02");
    QByteArray intoDirectory = whole;
    PutU32(intoDirectory, lastCentral + 20, 1000);
    QByteArray twice = Zipped(WithPart(parts, "xl/styles.xml", "<styleSheet/>") +
                              Parts{{"xl/styles.xml", "<styleSheet/>"}});
    QByteArray misplaced = whole;
    PutU32(misplaced, firstCentral + 42, 7);
    QByteArray beyond = whole;
    PutU32(beyond, beyond.size() - 6, quint32(beyond.size()));
    struct Case {
        const char *name;
        QByteArray file;
        QString detail;
    };
    const QVector<Case> cases = {
        {"two central entries on one local entry", shared.finish(),
         QStringLiteral("压缩包条目的数据相互重叠：xl/worksheets/sheet1.xml 与 "
                        "xl/sharedStrings.xml")},
        {"a local entry inside another's data", EntryInsideAnothersData(),
         QStringLiteral("压缩包条目的数据相互重叠：_rels/.rels 与 xl/sharedStrings.xml")},
        {"data running into the central directory", intoDirectory,
         QStringLiteral("压缩包条目 _rels/.rels 的数据超出范围")},
        {"two entries of one name", twice, QStringLiteral("压缩包含有同名条目 xl/styles.xml")},
        {"a local header not where the directory says", misplaced,
         QStringLiteral("无法解压部件 xl/workbook.xml")},
        {"a directory said to lie past its end record", beyond, QStringLiteral("无法读取压缩包")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shape.xlsx"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.file);
        EXPECT_EQ(ReadAllSheets(path),
                  QStringLiteral("Excel文件已损坏或格式不受支持：") + c.detail);
    }
}

// ---------------------------------------------------------------------------------------------

// 370 small entries, and a comment of 1,450 copies of the end record: 64,007 bytes.
QByteArray EndRecordsInTheComment()
{
    constexpr qsizetype FileSize = 64007;
    constexpr int Copies = 1450;
    const auto build = [](qsizetype padding) {
        ZipBytes zip;
        const Parts parts = MinimalXlsxParts(TitleRow + DataRow);
        for (const auto &part : parts)
            zip.add(part.first.toUtf8(), part.second);
        ZipBytes::Options stored;
        stored.method = ZipBytes::Stored;
        for (int i = int(parts.size()); i < 370; ++i)
            zip.add(QByteArray::number(i), i == 369 ? QByteArray(padding, 'x') : QByteArray(),
                    stored);
        // Copies of the end record as it stands without a comment.
        const QByteArray record = ZipBytes(zip).finish().right(22);
        return zip.finish(record.repeated(Copies));
    };
    const QByteArray first = build(0);
    return build(FileSize - first.size());
}

// Six parts of a workbook as six central entries on one local entry, whose data serves as each
// of them: the relationships, the sheet list, the sheet and its styles and shared strings. Its
// elements carry 60 attributes each, eight of them of values that vary enough that the data
// packs some 85 times: 61 KB.
QByteArray PartsOnOneLocalEntry()
{
    QByteArray filler;
    quint32 state = 1;
    while (filler.size() < 4.9 * 1024 * 1024) {
        filler += "<x";
        for (int a = 0; a < 60; ++a) {
            if (a < 8)
                state = state * 1103515245u + 12345u;
            filler += " a" + QByteArray::number(a) + "=\"" +
                      QByteArray::number(a < 8 ? (state >> 16) % 3 : 0) + "\"";
        }
        filler += "/>";
    }
    const QByteArray data =
        "<Relationships xmlns:r=\"" + QByteArray(RelationshipsNamespace) + "\">" +
        RelationshipTo("rId1", "officeDocument", "xl/workbook.xml") +
        RelationshipTo("rId2", "worksheet", "worksheets/sheet1.xml") +
        RelationshipTo("rId3", "sharedStrings", "sharedStrings.xml") +
        RelationshipTo("rId4", "styles", "styles.xml") +
        "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId2\"/></sheets><sheetData>" + TitleRow +
        filler + DataRow + "</sheetData></Relationships>";
    ZipBytes zip;
    ZipBytes::Options level;
    level.level = 9;
    const int local = zip.addLocal("xl/workbook.xml", data, level);
    for (const char *name : {"_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                             "xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml"})
        zip.addCentral(name, local);
    return zip.finish();
}

// A sheet of 60 MB of text before its data row, packed as tightly as deflate packs: under 64 KB.
// Without a limit on how well a part packs, it is unpacked whole, once.
QByteArray TextPackedAThousandTimes()
{
    ZipBytes zip;
    ZipBytes::Options level;
    level.level = 9;
    const QByteArray sheet = "<worksheet><sheetData>" + TitleRow +
                             ("<x>" + QByteArray(1024 * 1024, 'a') + "</x>").repeated(60) +
                             DataRow + "</sheetData></worksheet>";
    for (const auto &part : MinimalXlsxParts({}))
        zip.add(part.first.toUtf8(),
                part.first == QLatin1String("xl/worksheets/sheet1.xml") ? sheet : part.second,
                level);
    return zip.finish();
}

struct CostlyPackage {
    const char *id;
    std::function<QByteArray()> bytes;
    QString outcome; // the refusal, or the first data row read
    // The bytes unpacked from all its parts at most, for a file refused early; -1 for one read
    // through.
    qint64 unpackedAtMost = -1;
};

void PrintTo(const CostlyPackage &c, std::ostream *out)
{
    *out << c.id;
}

class CostlyPackages : public ::testing::TestWithParam<CostlyPackage>
{
};

// Each is read in a child process, whose work and peak memory are asserted (WorkbookCost.h):
// every one of these files is under 64 KB.
TEST_P(CostlyPackages, AreReadOrRefusedWithinBoundedWorkAnd128Mb)
{
    const CostlyPackage &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("costly.xlsx"));
    WriteFile(path, c.bytes());
    const ReadCost cost = CostInChild(
        [&](WorkbookReadWork &work) { return QStringList{ListThenReadLastSheet(path, work)}; });
    const QString result = cost.lines.join(u'\n');
    ASSERT_NO_FATAL_FAILURE(ExpectBoundedWork(c.id, path, cost, c.unpackedAtMost, result));
    EXPECT_LT(QFileInfo(path).size(), 64 * 1024);
    EXPECT_EQ(result, c.outcome);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CostlyPackages,
    ::testing::Values(
        CostlyPackage{"EndRecordsByTheThousandInTheComment", EndRecordsInTheComment, DataRead},
        CostlyPackage{"SixPartsOnOneLocalEntry", PartsOnOneLocalEntry,
                      QStringLiteral("Excel文件已损坏或格式不受支持：压缩包条目的数据相互重叠："
                                     "_rels/.rels 与 xl/workbook.xml"),
                      UnpackedBeforeThePart},
        CostlyPackage{"TextPackedAThousandTimes", TextPackedAThousandTimes, DataRead}),
    [](const auto &info) { return std::string(info.param.id); });

} // namespace
