// Mutated copies of valid workbooks of every format (xlsx, xls of BIFF8 and of BIFF5): every
// read either succeeds or raises AppException, without crashing, hanging or running out of
// memory. The cases run one after the other in a child process under a memory limit; a case
// that takes the child down is reported by its seed. QV_FUZZ_ITERATIONS sets the number of
// cases (400), QV_FUZZ_SEED the first seed: QV_FUZZ_SEED=<seed> QV_FUZZ_ITERATIONS=1 runs a
// reported case alone.
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "HostileWorkbooks.h"
#include "common/AnsiCodePage.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

using Corpus = QVector<std::function<QByteArray(QRandomGenerator &)>>;

QByteArray Mutated(QByteArray data, QRandomGenerator &rng)
{
    // Values that sector numbers, sizes and counts trip over.
    static const quint32 Interesting[] = {0,          1,          0x7F,       0xFF,       0x1000,
                                          0x7FFFFFFF, 0xFFFFFFFA, 0xFFFFFFFE, 0xFFFFFFFF, 65535};
    const int edits = 1 + int(rng.bounded(8));
    for (int i = 0; i < edits && !data.isEmpty(); ++i) {
        const int at = int(rng.bounded(quint32(data.size())));
        switch (rng.bounded(5)) {
        case 0:
            data[at] = char(rng.bounded(256));
            break;
        case 1:
            data[at] = char(data[at] ^ (1 << rng.bounded(8)));
            break;
        case 2:
            data.remove(at, int(rng.bounded(16)));
            break;
        case 3:
            data.insert(at, QByteArray(int(rng.bounded(8)), char(rng.bounded(256))));
            break;
        default: {
            const quint32 v = Interesting[rng.bounded(quint32(std::size(Interesting)))];
            for (int b = 0; b < 4 && at + b < data.size(); ++b)
                data[at + b] = char((v >> (8 * b)) & 0xFF);
        }
        }
    }
    return data;
}

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A sheet with formulas, a continued string table and the other cell records.
QByteArray RecordStream(int rows)
{
    BiffRecords cells;
    for (int c = 0; c < 3; ++c)
        cells.cellHead(0, c).u32(quint32(c)).end(0x00FD);
    for (int r = 1; r <= rows; ++r) {
        cells.formula(r, 0, BiffRecords::NumberResult(r * 1.5));
        cells.formula(r, 1, BiffRecords::SpecialResult(0));
        cells.u16(3).u8(0).chars(QStringLiteral("abc"), false).end(0x0207);
        cells.cellHead(r, 2).u32(quint32(r << 2) | 2).end(0x027E);
        cells.u16(r).u16(3).u16(16).u32(0x40040000).u16(15).u32(7).u16(4).end(0x00BD);
        // Cell records of older versions, as other writers put them into BIFF8 sheets.
        cells.formula(r, 5, BiffRecords::NumberResult(r), 16, r % 2 ? 0x0406 : 0x0206);
        cells.u16(r).u16(6).u8(17).u16(0).f64(r + 0.25).end(0x0003);
        cells.u16(r).u16(7).u8(15).u16(0).u16(r).end(0x0002);
    }
    BiffRecords sst;
    sst.u32(3).u32(3).string16(QStringLiteral("编号"));
    sst.u16(4).u8(1).chars(QStringLiteral("名"), true).end(0x00FC);
    sst.u8(0).chars(QStringLiteral("abc"), false).string16(QStringLiteral("值")).end(0x003C);
    return WorkbookStream(cells.data(), sst.data());
}

// A BIFF5 workbook of two sheets with every cell record of BIFF5, its texts in code page 936.
QByteArray Biff5RecordStream(int rows)
{
    BiffRecords cells;
    for (int c = 0; c < 3; ++c)
        cells.label5(0, c, TextToAnsi(QStringLiteral("列%1").arg(c)));
    for (int r = 1; r <= rows; ++r) {
        cells.formula(r, 0, BiffRecords::NumberResult(r * 1.5));
        cells.formula(r, 1, BiffRecords::SpecialResult(0));
        cells.bytes16(TextToAnsi(QStringLiteral("报销"))).end(0x0207);
        cells.cellHead(r, 2, 16).u32(quint32(r << 2) | 2).end(0x027E);
        const QByteArray richText = TextToAnsi(QStringLiteral("差旅"));
        cells.cellHead(r, 3).bytes16(richText).u8(1).u8(0).u8(5).end(0x00D6); // RSTRING
        cells.u16(r).u16(4).u16(17).u32(0x40040000).u16(15).u32(7).u16(5).end(0x00BD);
    }
    return Biff5WorkbookStream(
        {{TextToAnsi(QStringLiteral("报销单")), cells.data()}, {"S2", cells.data().left(200)}});
}

Corpus Seeds(const QString &dir)
{
    CellRows rows = {{QStringLiteral("项目编号"), QStringLiteral("名称"), QStringLiteral("单价"),
                      QStringLiteral("日期")}};
    for (int i = 0; i < 40; ++i)
        rows << QVector<QVariant>{QStringLiteral("C%1").arg(i), QStringLiteral("名称%1").arg(i),
                                  i * 1.25, QDate(2026, 1, 1).addDays(i)};
    const QString xlsxPath = dir + QStringLiteral("/seed.xlsx");
    WriteXlsx(xlsxPath, QStringLiteral("S"), rows);
    const QByteArray xlsx = FileBytes(xlsxPath);
    const QByteArray written = XlsBytes(QStringLiteral("S"), rows);
    const QByteArray records = RecordStream(60);
    // A stream in mini sectors, and one in 4096-byte sectors, both laid out backwards.
    const QByteArray mini = CompoundFileLaidBackwards(QStringLiteral("Workbook"), RecordStream(8));
    const QByteArray large = CompoundFileLaidBackwards(QStringLiteral("Workbook"), records, 12);
    auto plain = [](QByteArray bytes) {
        return [bytes](QRandomGenerator &rng) { return Mutated(bytes, rng); };
    };
    // The xls record stream and the xlsx parts themselves, mutated and packed again, reach the
    // record and XML readers past the containers' own checks.
    auto records8 = [records](QRandomGenerator &rng) {
        return CompoundFileWithStream(QStringLiteral("Workbook"), Mutated(records, rng));
    };
    const QByteArray biff5 = Biff5RecordStream(40);
    auto records5 = [biff5](QRandomGenerator &rng) {
        return CompoundFileWithStream(QStringLiteral("Book"), Mutated(biff5, rng));
    };
    auto parts = [dir](QRandomGenerator &rng) {
        const QByteArray sheet =
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B1\" "
            "t=\"s\"><v>0</v></c></row><row r=\"2\"><c r=\"A2\" s=\"0\"><v>12.5</v></c><c "
            "r=\"B2\" t=\"b\"><v>1</v></c><c r=\"C2\"><v>" +
            Nested("1", 3) +
            "</v></c></row><row r=\"3\"><c r=\"A3\" s=\"1\"><v>10.632</v></c><c r=\"B3\" "
            "s=\"2\"><v>0.4</v></c><c r=\"C3\" s=\"3\"><v>45292</v></c><c r=\"D3\" "
            "s=\"4\"><v>45292</v></c><c r=\"E3\" s=\"5\"><v>-12.5</v></c><c r=\"F3\" "
            "t=\"str\"><f>A1</f><v>_x0009_式</v></c><c r=\"G3\" s=\"6\"><v>2</v></c><c "
            "r=\"H3\" s=\"7\"><v>-1.5</v></c></row>";
        // Formats of every kind the date test tells apart: a date, an elapsed time, a time of
        // day, an era and a weekday, an id of the built-in table defined as money, and formats
        // whose sections conditions choose.
        auto zipParts = MinimalXlsxParts(
            sheet, "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d\"/>"
                   "<numFmt numFmtId=\"165\" formatCode=\"[h]:mm:ss\"/>"
                   "<numFmt numFmtId=\"166\" formatCode=\"hh:mm AM/PM\"/>"
                   "<numFmt numFmtId=\"167\" formatCode=\"[$-411]ggge&quot;年&quot;\"/>"
                   "<numFmt numFmtId=\"168\" formatCode=\"[$-804]aaaa\"/>"
                   "<numFmt numFmtId=\"50\" formatCode=\"¥#,##0.00\"/>"
                   "<numFmt numFmtId=\"169\" formatCode=\"[=0]?;[&lt;4.17][hh]:mm:ss;[hh]:mm\"/>"
                   "<numFmt numFmtId=\"170\" formatCode=\"[&lt;1]h:mm;[h]:mm;0;@\"/></numFmts>"
                   "<cellXfs><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
                   "<xf numFmtId=\"167\"/><xf numFmtId=\"168\"/><xf numFmtId=\"50\"/>"
                   "<xf numFmtId=\"169\"/><xf numFmtId=\"170\"/></cellXfs></styleSheet>");
        zipParts << qMakePair(QStringLiteral("xl/sharedStrings.xml"),
                              QByteArray("<sst><si><t>共享_x000D__x000a_行</t></si><si><r><t>富"
                                         "_x005F_x0001_</t></r></si></sst>"));
        // Any of the parts, the relationships that lead to the others included.
        for (auto &part : zipParts)
            if (rng.bounded(2))
                part.second = Mutated(part.second, rng);
        const QString path = dir + QStringLiteral("/parts.xlsx");
        WriteZip(path, zipParts);
        return FileBytes(path);
    };
    const QByteArray book = CompoundFileLaidBackwards(QStringLiteral("Book"), Biff5RecordStream(8));
    return {plain(written), plain(mini), plain(large), records8,
            plain(xlsx),    parts,       records5,     plain(book)};
}

void ReadEverything(const QString &path)
{
    try {
        for (const QString &sheet : WorkbookSheetNames(path))
            ReadWorkbookSheet(path, sheet);
    } catch (const AppException &) {
    }
}

qint64 VirtualBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

TEST(WorkbookFuzz, MutatedWorkbooksNeverCrashTheReaders)
{
    QTemporaryDir dir;
    const qint64 iterations = qEnvironmentVariableIsSet("QV_FUZZ_ITERATIONS")
                                  ? qEnvironmentVariableIntValue("QV_FUZZ_ITERATIONS")
                                  : 400;
    const quint32 firstSeed = qEnvironmentVariableIsSet("QV_FUZZ_SEED")
                                  ? quint32(qEnvironmentVariable("QV_FUZZ_SEED").toUInt())
                                  : 20261217u;
    const Corpus corpus = Seeds(dir.path());
    const QString target = dir.filePath(QStringLiteral("mutated"));
    // The seed of the case under way, where the parent still sees it after the child's end.
    auto *current = static_cast<quint32 *>(
        mmap(nullptr, sizeof(quint32), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(current, MAP_FAILED);
    const ChildOutcome outcome = RunInChild(
        [&] {
            for (qint64 i = 0; i < iterations; ++i) {
                const quint32 seed = firstSeed + quint32(i);
                *current = seed;
                QRandomGenerator rng(seed);
                WriteBytes(target, corpus.at(seed % corpus.size())(rng));
                ReadEverything(target);
            }
            return 0;
        },
        {.addressSpaceBytes = VirtualBytes() + 1536LL * 1024 * 1024,
         .cpuSeconds = int(60 + iterations / 10)});
    EXPECT_TRUE(outcome.exited && outcome.exitCode == 0)
        << "case of seed " << *current << " ended the reader: " << outcome.describe().toStdString()
        << "; rerun it with QV_FUZZ_SEED=" << *current << " QV_FUZZ_ITERATIONS=1";
    std::printf("%lld mutated workbooks read from seed %u\n", iterations, firstSeed);
    munmap(current, sizeof(quint32));
}

} // namespace
