#include <QDateTime>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

const CellRows SampleRows = {
    {QStringLiteral("项目编号"), QStringLiteral("名称"), QStringLiteral("单价"),
     QStringLiteral("日期")},
    {QStringLiteral("A01"), QStringLiteral("办公用品"), 3.0, QDate(2026, 3, 5)},
    {QStringLiteral("O'Neil"), QString(), 0.1, QVariant()},
    {QStringLiteral("  空格 "), QStringLiteral("x"), -1234567.891, QDate(1999, 12, 31)},
};

const QVector<QStringList> SampleExpected = {
    {QStringLiteral("A01"), QStringLiteral("办公用品"), QStringLiteral("3"),
     QStringLiteral("2026-03-05")},
    {QStringLiteral("O'Neil"), QString(), QStringLiteral("0.1"), QString()},
    {QStringLiteral("  空格 "), QStringLiteral("x"), QStringLiteral("-1234567.891"),
     QStringLiteral("1999-12-31")},
};

TEST(WorkbookReader, BothFormatsReadTheSameCellTexts)
{
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("a.xlsx"));
    const QString xls = dir.filePath(QStringLiteral("a.xls"));
    WriteXlsx(xlsx, QStringLiteral("数据"), SampleRows);
    WriteXls(xls, QStringLiteral("数据"), SampleRows);
    for (const QString &path : {xlsx, xls}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(WorkbookSheetNames(path), QStringList{QStringLiteral("数据")});
        const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("数据"));
        EXPECT_EQ(t.columns, (QStringList{QStringLiteral("项目编号"), QStringLiteral("名称"),
                                          QStringLiteral("单价"), QStringLiteral("日期")}));
        EXPECT_EQ(t.rows, SampleExpected);
    }
}

TEST(WorkbookReader, SheetsAreListedInOrderAndAMissingSheetIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("three.xlsx"));
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    for (const char *name : {"乙", "甲", "Sheet3"})
        worksheet_write_string(workbook_add_worksheet(wb, name), 0, 0, name, nullptr);
    workbook_close(wb);
    EXPECT_EQ(WorkbookSheetNames(path),
              (QStringList{QStringLiteral("乙"), QStringLiteral("甲"), QStringLiteral("Sheet3")}));
    EXPECT_EQ(ReadWorkbookSheet(path, QStringLiteral("甲")).columns,
              QStringList{QStringLiteral("甲")});
    EXPECT_THROW(ReadWorkbookSheet(path, QStringLiteral("丙")), AppException);
}

TEST(WorkbookReader, FilesThatAreNoWorkbookAreRefusedWithAReason)
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("t.xls"));
    QFile f(text);
    f.open(QIODevice::WriteOnly);
    f.write("项目编号,名称\n");
    f.close();
    const QString brokenZip = dir.filePath(QStringLiteral("z.xlsx"));
    QFile z(brokenZip);
    z.open(QIODevice::WriteOnly);
    z.write("PK\x03\x04garbage");
    z.close();
    for (const QString &path : {text, brokenZip, dir.filePath(QStringLiteral("missing.xlsx"))}) {
        try {
            WorkbookSheetNames(path);
            ADD_FAILURE() << path.toStdString();
        } catch (const AppException &e) {
            EXPECT_FALSE(e.message().isEmpty());
        }
    }
}

// Forms that libxlsxwriter never writes: inline strings, cells without a reference, booleans,
// errors, formula strings, phonetic runs, date styles of custom formats, the 1904 date system.
TEST(WorkbookReader, XlsxCellFormsReadAsText)
{
    QTemporaryDir dir;
    const QByteArray styles =
        "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"yyyy/m/d h:mm\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"&quot;day&quot;0.00\"/></numFmts>"
        "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/><xf "
        "numFmtId=\"14\"/></cellXfs></styleSheet>";
    const QByteArray sheet =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>编号</t></is></c><c "
        "t=\"inlineStr\"><is><r><t>名</t></r><r><t>称</t></r>"
        "<rPh><t>めい</t></rPh></is></c><c r=\"D1\" t=\"str\"><v>金额</v></c></row>"
        "<row><c r=\"A2\" t=\"b\"><v>1</v></c><c r=\"B2\" t=\"e\"><v>#DIV/0!</v></c><c r=\"C2\" "
        "s=\"1\"><v>45000.5</v></c>"
        "<c r=\"D2\" s=\"2\"><v>45000.5</v></c></row>"
        "<row r=\"4\"><c r=\"A4\" s=\"3\"><v>45000</v></c><c r=\"D4\"><v>1E-7</v></c></row>";
    const QString path = dir.filePath(QStringLiteral("forms.xlsx"));
    WriteZip(path, MinimalXlsxParts(sheet, styles));
    const SheetTable t = ReadWorkbookSheet(path, QStringLiteral("S"));
    EXPECT_EQ(t.columns, (QStringList{QStringLiteral("编号"), QStringLiteral("名称"),
                                      QStringLiteral("F3"), QStringLiteral("金额")}));
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.rows[0],
              (QStringList{QStringLiteral("TRUE"), QString(), QStringLiteral("2023-03-15 12:00:00"),
                           QStringLiteral("45000.5")}));
    EXPECT_EQ(t.rows[1], (QStringList{QString(), QString(), QString(), QString()}));
    EXPECT_EQ(t.rows[2], (QStringList{QStringLiteral("2023-03-15"), QString(), QString(),
                                      QStringLiteral("0.0000001")}));

    const QString mac = dir.filePath(QStringLiteral("1904.xlsx"));
    WriteZip(mac,
             MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>d</t></is></c></row>"
                              "<row r=\"2\"><c r=\"A2\" s=\"3\"><v>0</v></c></row>",
                              styles, "<workbookPr date1904=\"1\"/>"));
    EXPECT_EQ(ReadWorkbookSheet(mac, QStringLiteral("S")).rows.value(0),
              QStringList{QStringLiteral("1904-01-01")});
}

TEST(WorkbookReader, DateTimeCellsOfXlsxKeepTheirTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dt.xlsx"));
    WriteXlsx(path, QStringLiteral("S"),
              {{QStringLiteral("t")}, {QDateTime(QDate(2026, 1, 2), QTime(8, 30, 5))}});
    EXPECT_EQ(ReadWorkbookSheet(path, QStringLiteral("S")).rows.value(0),
              QStringList{QStringLiteral("2026-01-02 08:30:05")});
}

TEST(WorkbookReader, NumberAndDateTexts)
{
    const QVector<QPair<double, QString>> numbers = {{3, "3"},
                                                     {0.1, "0.1"},
                                                     {-2.5, "-2.5"},
                                                     {1e20, "100000000000000000000"},
                                                     {1.005, "1.005"},
                                                     {-0.0, "0"},
                                                     {123456789012.34, "123456789012.34"}};
    for (const auto &[value, text] : numbers)
        EXPECT_EQ(NumberCellText(value), text) << value;
    const QVector<QPair<double, QString>> dates = {{1, "1900-01-01"},
                                                   {59, "1900-02-28"},
                                                   {61, "1900-03-01"},
                                                   {45000, "2023-03-15"},
                                                   {45000.25, "2023-03-15 06:00:00"},
                                                   {-1, ""},
                                                   {1e12, ""}};
    for (const auto &[serial, text] : dates)
        EXPECT_EQ(DateCellText(serial), text) << serial;
}

// Mutated copies of valid workbooks: every read either succeeds or raises AppException. Run
// longer with QV_FUZZ_SECONDS set.
QByteArray Mutated(QByteArray data, QRandomGenerator &rng)
{
    const int edits = 1 + int(rng.bounded(8));
    for (int i = 0; i < edits && !data.isEmpty(); ++i) {
        const int at = int(rng.bounded(quint32(data.size())));
        switch (rng.bounded(4)) {
        case 0:
            data[at] = char(rng.bounded(256));
            break;
        case 1:
            data[at] = char(data[at] ^ (1 << rng.bounded(8)));
            break;
        case 2:
            data.remove(at, int(rng.bounded(16)));
            break;
        default:
            data.insert(at, QByteArray(int(rng.bounded(8)), char(rng.bounded(256))));
            break;
        }
    }
    return data;
}

void ReadEverything(const QString &path)
{
    try {
        for (const QString &sheet : WorkbookSheetNames(path))
            ReadWorkbookSheet(path, sheet);
    } catch (const AppException &) {
    }
}

TEST(WorkbookReader, MutatedFilesNeverCrashTheReaders)
{
    QTemporaryDir dir;
    CellRows rows = SampleRows;
    for (int i = 0; i < 40; ++i)
        rows << QVector<QVariant>{QStringLiteral("C%1").arg(i), QStringLiteral("名称%1").arg(i),
                                  i * 1.25, QDate(2026, 1, 1).addDays(i)};
    const QByteArray xls = XlsBytes(QStringLiteral("S"), rows);
    const QString xlsxPath = dir.filePath(QStringLiteral("seed.xlsx"));
    WriteXlsx(xlsxPath, QStringLiteral("S"), rows);
    QFile seedFile(xlsxPath);
    seedFile.open(QIODevice::ReadOnly);
    const QByteArray xlsx = seedFile.readAll();
    // The xlsx parts themselves, mutated and zipped again, reach the XML readers past the
    // zip checksums.
    const QByteArray sheetXml =
        "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c><c r=\"B1\" "
        "t=\"s\"><v>0</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" s=\"0\"><v>12.5</v></c><c r=\"B2\" t=\"b\"><v>1</v></c></row>";
    const qint64 seconds = qEnvironmentVariableIntValue("QV_FUZZ_SECONDS");
    QRandomGenerator rng(20261217);
    QElapsedTimer timer;
    timer.start();
    int runs = 0;
    const QString target = dir.filePath(QStringLiteral("m"));
    while (seconds > 0 ? timer.elapsed() < seconds * 1000 : runs < 300) {
        QFile out(target);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        switch (runs % 3) {
        case 0:
            out.write(Mutated(xls, rng));
            out.close();
            break;
        case 1:
            out.write(Mutated(xlsx, rng));
            out.close();
            break;
        default: {
            out.close();
            auto parts = MinimalXlsxParts(Mutated(sheetXml, rng));
            parts << qMakePair(QStringLiteral("xl/sharedStrings.xml"),
                               Mutated("<sst><si><t>共享</t></si></sst>", rng));
            parts[0].second = Mutated(parts[0].second, rng);
            WriteZip(target, parts);
        }
        }
        ReadEverything(target);
        ++runs;
    }
    RecordProperty("runs", runs);
    std::printf("%d mutated workbooks read\n", runs);
}

} // namespace
