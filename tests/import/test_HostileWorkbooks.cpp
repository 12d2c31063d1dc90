// Hostile workbooks: each is read in a child process, so that a crash or a run on memory is
// reported rather than suffered; the reader must refuse it with a reason, within bounded memory.
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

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
#include "import/WorkbookReader.h"

namespace
{

constexpr qint64 MiB = 1024 * 1024;

qint64 ResidentKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

struct ReadInChild {
    ChildOutcome outcome;
    bool refused = false;
    QString message;     // the reader's refusal
    qint64 growthMb = 0; // the child's peak resident memory over what it held at its start
};

// Reads every sheet of the file in a child, which writes its memory growth and the refusal's
// text to a file.
ReadInChild ReadAllInChild(const QString &path, const QString &resultFile)
{
    QFile::remove(resultFile);
    ReadInChild result;
    result.outcome = RunInChild(
        [&] {
            malloc_trim(0); // memory the parent freed would otherwise be reused unseen
            const qint64 start = ResidentKb();
            QString message;
            try {
                for (const QString &sheet : WorkbookSheetNames(path))
                    ReadWorkbookSheet(path, sheet);
            } catch (const AppException &e) {
                message = e.message();
            }
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            QFile out(resultFile);
            out.open(QIODevice::WriteOnly);
            out.write(QByteArray::number((usage.ru_maxrss - start) / 1024) + '\n' +
                      message.toUtf8());
            return 0;
        },
        {.addressSpaceBytes = -1, .timeoutSeconds = 120});
    QFile in(resultFile);
    if (in.open(QIODevice::ReadOnly)) {
        result.growthMb = in.readLine().trimmed().toLongLong();
        result.message = QString::fromUtf8(in.readAll());
        result.refused = !result.message.isEmpty();
    }
    return result;
}

struct HostileCase {
    const char *id;
    const char *name;
    bool refused; // else read, within the same bounds
    std::function<void(const QString &path)> write;
};

QVector<QPair<QString, QByteArray>> SheetWithSharedStrings(const QByteArray &sheetData,
                                                           const QByteArray &sharedStrings)
{
    auto parts = MinimalXlsxParts(sheetData);
    parts << qMakePair(QStringLiteral("xl/sharedStrings.xml"), sharedStrings);
    return parts;
}

const QVector<HostileCase> &HostileCases()
{
    static const QVector<HostileCase> cases = {
        {"XlsxValueNested", "xlsx value nested 100,000 deep", true,
         [](const QString &path) {
             WriteZip(path, MinimalXlsxParts("<row r=\"1\"><c r=\"A1\"><v>" + Nested("1", 100000) +
                                             "</v></c></row>"));
         }},
        {"XlsxSharedStringNested", "xlsx shared string nested 100,000 deep", true,
         [](const QString &path) {
             WriteZip(path, SheetWithSharedStrings(
                                "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>",
                                "<sst><si><t>" + Nested("a", 100000) + "</t></si></sst>"));
         }},
        {"XlsxSheetOf500MbInCells", "xlsx sheet part of 500 MB in cells", true,
         [](const QString &path) {
             const QByteArray row = "<row>" + QByteArray("<c><v>1</v></c>").repeated(20) + "</row>";
             WriteGeneratedZip(path, MinimalXlsxParts({}),
                               {{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>", row,
                                 500 * MiB / row.size(), "</sheetData></worksheet>"}});
         }},
        {"XlsxSheetOf500MbInOneText", "xlsx sheet part of 500 MB in one text", true,
         [](const QString &path) {
             WriteGeneratedZip(
                 path, MinimalXlsxParts({}),
                 {{"xl/worksheets/sheet1.xml",
                   "<worksheet><sheetData><row><c t=\"inlineStr\"><is><t>", QByteArray(1024, 'a'),
                   500 * 1024, "</t></is></c></row></sheetData></worksheet>"}});
         }},
        {"Xlsx12MillionSharedStrings", "xlsx of 12 million shared strings", false,
         [](const QString &path) {
             WriteGeneratedZip(
                 path,
                 SheetWithSharedStrings("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>5</v></c></row>", {}),
                 {{"xl/sharedStrings.xml", "<sst>", "<si><t>x</t></si>", 12 * 1000 * 1000,
                   "</sst>"}});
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
             const quint32 record = quint32(zip.size() - 22);
             BiffRecords zip64;
             zip64.bytes("PK\x06\x06").u32(44).u32(0).u16(45).u16(45).u32(0).u32(0);
             zip64.u32(200000).u32(0).u32(200000).u32(0).u32(0).u32(0).u32(0).u32(0);
             zip64.bytes("PK\x06\x07").u32(0).u32(record).u32(0).u32(1);
             zip.insert(record, zip64.end(0).data().mid(4));
             WriteBytes(path, zip);
         }},
        {"Xls4MillionSharedStrings", "xls of 4 million shared strings", false,
         [](const QString &path) {
             WriteBytes(path,
                        XlsFromRecords(BiffRecords().cellHead(0, 0).u32(3999999).end(0x00FD).data(),
                                       SstRecords(4 * 1000 * 1000, QStringLiteral("x"))));
         }},
        {"Xls65536RowsOf100Numbers", "xls of 65,536 rows of 100 numbers", true,
         [](const QString &path) { WriteBytes(path, XlsFromRecords(NumberRows(65536, 100))); }},
    };
    return cases;
}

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
    const qint64 writeMs = clock.restart();
    const ReadInChild read = ReadAllInChild(path, dir.filePath(QStringLiteral("result")));
    std::printf("%s: %lld KB file (%lld ms), read in %lld ms: %s, growth %lld MB, %s\n", c.name,
                QFileInfo(path).size() / 1024, writeMs, clock.elapsed(),
                read.outcome.describe().toUtf8().constData(), read.growthMb,
                read.message.toUtf8().constData());
    ASSERT_TRUE(read.outcome.exited) << read.outcome.describe().toStdString();
    EXPECT_EQ(read.refused, c.refused) << read.message.toStdString();
    EXPECT_LT(read.growthMb, 512);
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileWorkbook, ::testing::ValuesIn(HostileCases()),
                         [](const auto &info) { return std::string(info.param.id); });

// Shapes refused at once, read in this process: the refusal names what is wrong.
TEST(HostileWorkbooks, ShapesBeyondWhatACellOrSheetHoldsAreRefused)
{
    QTemporaryDir dir;
    const QByteArray a1 = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
    QByteArray manySheets;
    for (int i = 0; i < 10001; ++i)
        manySheets += "<sheet name=\"s" + QByteArray::number(i) + "\" sheetId=\"1\"/>";
    struct Case {
        const char *name;
        QVector<QPair<QString, QByteArray>> parts;
        const char *reason;
    };
    QVector<Case> cases = {
        {"a text longer than a cell holds",
         MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
                          QByteArray(40000, 'a') + "</t></is></c></row>"),
         "单元格文字过长"},
        {"a cell in the far corner",
         MinimalXlsxParts(a1 + "<row r=\"1048576\"><c "
                               "r=\"XFD1048576\"><v>1</v></c></row>"),
         "工作表过大"},
        {"a cell beyond the last column", MinimalXlsxParts("<row><c r=\"XFE1\"><v>1</v></c></row>"),
         "单元格位置无效"},
        {"a row after the last", MinimalXlsxParts(a1 + "<row r=\"1048576\"/><row/>"), "行数过多"},
        {"ten thousand and one sheets", MinimalXlsxParts(a1), "工作表过多"},
        {"65,537 cell styles",
         MinimalXlsxParts(a1, "<styleSheet><cellXfs>" + QByteArray("<xf/>").repeated(65537) +
                                  "</cellXfs></styleSheet>"),
         "单元格样式过多"},
    };
    cases[4].parts[0].second = "<workbook><sheets>" + manySheets + "</sheets></workbook>";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("shape.xlsx"));
        WriteZip(path, c.parts);
        try {
            for (const QString &sheet : WorkbookSheetNames(path))
                ReadWorkbookSheet(path, sheet);
            ADD_FAILURE() << "read";
        } catch (const AppException &e) {
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.reason)))
                << e.message().toStdString();
        }
    }
}

} // namespace
