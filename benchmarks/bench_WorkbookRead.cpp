// Reading the sheet of a genuine large workbook for the import: an xlsx of 100,000 rows of
// 30 columns (shared strings, numbers, dates) and an xls of 10,000 rows of 30 columns, each
// against a bare reader of its format that reads the sheet into a table of cell texts as the
// import's reader does: zlib and expat for the xlsx (support/BareXlsxSheet.h), a plain walk of
// the BIFF records for the xls (support/BareXlsSheet.h); then the largest sheet an xls holds,
// 65,535 rows, which the program reads alone, once. Then, pinned to two cores, two xlsx of
// 100,000 rows of 30 columns against the zlib and expat reader: the one libxlsxwriter writes,
// and one shaped as LibreOffice Calc writes it, whose shared strings mix Chinese and Latin
// letters in rich-text runs of a font each. Each bare reader is first checked to read the sheet
// as the import does. Prints "ratio <path>: <ratio>" lines, and the peak memory each read adds
// (read in a child process) to stderr.
#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <expat.h>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include "grids/XlsWriter.h"
#include "import/WorkbookReader.h"
#include "support/BareXlsSheet.h"
#include "support/BareXlsxSheet.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

namespace
{

constexpr int XlsxRows = 100000;
constexpr int XlsRows = 10000;
constexpr int XlsMaxRows = 65535;
constexpr int Columns = 30;

// The text of a cell of the sample: names repeat (shared strings), amounts and dates vary.
QString SampleText(int row, int column)
{
    switch (column % 3) {
    case 0:
        return QStringLiteral("费用项目%1").arg((row * 7 + column) % 5000);
    case 1:
        return {};
    default:
        return QStringLiteral("备注%1").arg(row);
    }
}
double SampleNumber(int row, int column)
{
    return row * 0.25 + column;
}

void WriteSampleXlsx(const QString &path)
{
    // Not in constant-memory mode, which would write inline texts: Excel writes shared strings.
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "S");
    lxw_format *date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    for (int c = 0; c < Columns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c),
                               QStringLiteral("列%1").arg(c).toUtf8().constData(), nullptr);
    for (int r = 1; r <= XlsxRows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const QString text = SampleText(r, c);
            if (!text.isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.toUtf8().constData(),
                                       nullptr);
            else if (c % 6 == 1)
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), 45000 + r % 300, date);
            else
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), SampleNumber(r, c), nullptr);
        }
    workbook_close(wb);
}

QByteArray SampleXls(int rows)
{
    XlsWriter writer;
    writer.addSheet(QStringLiteral("S"));
    const int date = writer.cellStyle(QStringLiteral("yyyy-mm-dd"), false);
    for (int c = 0; c < Columns; ++c)
        writer.writeText(0, c, QStringLiteral("列%1").arg(c));
    for (int r = 1; r <= rows; ++r)
        for (int c = 0; c < Columns; ++c) {
            const QString text = SampleText(r, c);
            if (!text.isEmpty())
                writer.writeText(r, c, text);
            else if (c % 6 == 1)
                writer.writeNumber(r, c, 45000 + r % 300, date);
            else
                writer.writeNumber(r, c, SampleNumber(r, c));
        }
    return writer.toBytes();
}

// An xlsx as LibreOffice Calc writes the sample: rows and cells with the attributes it gives
// them, numbers typed "n", and shared strings of rich-text runs, one for each script of the
// text, each with its font's properties.
namespace LibreOfficeShape
{

const QByteArray MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray RelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

QByteArray Run(const QByteArray &text, bool chinese)
{
    return "<r><rPr><sz val=\"10\"/><rFont val=\"" +
           QByteArray(chinese ? "Noto Sans CJK SC" : "Liberation Sans") +
           "\"/><family val=\"2\"/><charset val=\"" + QByteArray(chinese ? "134" : "1") +
           "\"/></rPr><t xml:space=\"preserve\">" + text + "</t></r>";
}

// The runs of a sample text: its Chinese and Latin stretches apart.
QByteArray RichText(const QString &text)
{
    QByteArray runs;
    QString stretch;
    bool chinese = false;
    for (const QChar c : text) {
        const bool isChinese = c.unicode() >= 0x2E80;
        if (!stretch.isEmpty() && isChinese != chinese) {
            runs += Run(stretch.toUtf8(), chinese);
            stretch.clear();
        }
        chinese = isChinese;
        stretch += c;
    }
    return runs + Run(stretch.toUtf8(), chinese);
}

// A mixed number for the choices of a text.
quint32 Mixed(quint32 key, quint32 salt)
{
    quint32 x = key * 2654435761U + salt * 40503U;
    x ^= x >> 13;
    x *= 0x5BD1E995U;
    return x ^ (x >> 15);
}

// The sample's texts with Latin words among the Chinese ones: 5,000 item names that repeat, and
// a remark for each row.
QString MixedText(int row, int column)
{
    static const char16_t *const Chinese[] = {u"办公用品", u"差旅费", u"市内交通", u"业务招待",
                                              u"住宿费",   u"通讯费", u"会议费",   u"培训费",
                                              u"印刷费",   u"邮寄费", u"维修费",   u"租赁费",
                                              u"咨询费",   u"水电费", u"物业费",   u"广告费"};
    static const char *const Latin[] = {
        "Printer", "Laptop",  "Taxi",  "Hotel",  "Flight",  "Train",   "Toner",   "Paper",
        "Router",  "Monitor", "Lunch", "Dinner", "Courier", "Seminar", "License", "Cable"};
    switch (column % 3) {
    case 0: {
        const int item = (row * 7 + column) % 5000;
        const quint32 x = Mixed(quint32(item), 1);
        return QStringLiteral("%1%2-%3型")
            .arg(QString::fromUtf16(Chinese[x % 16]), QLatin1String(Latin[(x >> 4) % 16]))
            .arg(item);
    }
    case 1:
        return {};
    default: {
        const quint32 x = Mixed(quint32(row), 2);
        return QStringLiteral("备注%1 %2%3 %4")
            .arg(QString::fromUtf16(Chinese[x % 16]), QLatin1String(Latin[(x >> 4) % 16]))
            .arg((x >> 8) % 100000)
            .arg(QString::fromUtf16(Chinese[(x >> 20) % 16]));
    }
    }
}

QByteArray CellName(int row, int column)
{
    QByteArray name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name + QByteArray::number(row + 1);
}

struct Parts {
    QByteArray sheet;
    QByteArray sharedStrings;
};

Parts SheetAndStrings()
{
    QHash<QString, int> indices;
    QByteArray strings;
    qint64 uses = 0;
    const auto indexOf = [&](const QString &text) {
        ++uses;
        const auto at = indices.constFind(text);
        if (at != indices.cend())
            return *at;
        strings += "<si>" + RichText(text) + "</si>";
        return *indices.insert(text, int(indices.size()));
    };
    QByteArray sheet =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<worksheet xmlns=\"" +
        MainNamespace + "\" xmlns:r=\"" + RelationshipsNamespace +
        "\"><sheetPr filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr>"
        "<dimension ref=\"A1:AD100001\"/><sheetViews><sheetView showFormulas=\"false\" "
        "showGridLines=\"true\" tabSelected=\"true\" workbookViewId=\"0\"><selection pane="
        "\"topLeft\" activeCell=\"A1\" sqref=\"A1\"/></sheetView></sheetViews><sheetFormatPr "
        "defaultColWidth=\"11.53515625\" defaultRowHeight=\"12.8\" zeroHeight=\"false\" "
        "outlineLevelRow=\"0\" outlineLevelCol=\"0\"></sheetFormatPr><sheetData>";
    sheet.reserve(150 * 1024 * 1024);
    for (int r = 0; r <= XlsxRows; ++r) {
        sheet += "<row r=\"" + QByteArray::number(r + 1) +
                 "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
                 "outlineLevel=\"0\" collapsed=\"false\">";
        for (int c = 0; c < Columns; ++c) {
            const QByteArray ref = CellName(r, c);
            const QString text = r == 0 ? QStringLiteral("列%1").arg(c) : MixedText(r, c);
            if (!text.isEmpty())
                sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"s\"><v>" +
                         QByteArray::number(indexOf(text)) + "</v></c>";
            else if (c % 6 == 1)
                sheet += "<c r=\"" + ref + "\" s=\"1\" t=\"n\"><v>" +
                         QByteArray::number(45000 + r % 300) + "</v></c>";
            else
                sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"n\"><v>" +
                         QByteArray::number(SampleNumber(r, c), 'g', 17) + "</v></c>";
        }
        sheet += "</row>";
    }
    sheet += "</sheetData><pageMargins left=\"0.7875\" right=\"0.7875\" top=\"1.05277777777778\" "
             "bottom=\"1.05277777777778\" header=\"0.7875\" footer=\"0.7875\"/></worksheet>";
    return {sheet, "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<sst xmlns=\"" +
                       MainNamespace + "\" count=\"" + QByteArray::number(uses) +
                       "\" uniqueCount=\"" + QByteArray::number(indices.size()) + "\">" + strings +
                       "</sst>"};
}

void AddPart(zip_t *zip, const char *name, const QByteArray &content)
{
    void *copy = malloc(size_t(content.size()));
    memcpy(copy, content.constData(), size_t(content.size()));
    zip_source_t *source = zip_source_buffer(zip, copy, zip_uint64_t(content.size()), 1);
    const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
    zip_set_file_compression(zip, zip_uint64_t(index), ZIP_CM_DEFLATE, 6);
}

QByteArray Relationship(const char *id, const char *type, const char *target)
{
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + RelationshipsNamespace + "/" +
           type + "\" Target=\"" + target + "\"/>";
}

void Write(const QString &path)
{
    const Parts parts = SheetAndStrings();
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    const QByteArray declaration =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
    AddPart(zip, "[Content_Types].xml",
            declaration +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension="
                "\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\""
                "/></Types>");
    AddPart(zip, "_rels/.rels",
            declaration +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\">" +
                Relationship("rId1", "officeDocument", "xl/workbook.xml") + "</Relationships>");
    AddPart(zip, "xl/workbook.xml",
            declaration + "<workbook xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
                RelationshipsNamespace +
                "\"><fileVersion appName=\"Calc\"/><workbookPr backupFile=\"false\" "
                "showObjects=\"all\" date1904=\"false\"/><bookViews><workbookView "
                "activeTab=\"0\"/></bookViews><sheets><sheet name=\"S\" sheetId=\"1\" "
                "state=\"visible\" r:id=\"rId2\"/></sheets><calcPr iterateCount=\"100\" "
                "refMode=\"A1\" iterate=\"false\" iterateDelta=\"0.001\"/></workbook>");
    AddPart(zip, "xl/_rels/workbook.xml.rels",
            declaration +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\">" +
                Relationship("rId1", "styles", "styles.xml") +
                Relationship("rId2", "worksheet", "worksheets/sheet1.xml") +
                Relationship("rId3", "sharedStrings", "sharedStrings.xml") + "</Relationships>");
    AddPart(zip, "xl/styles.xml",
            declaration + "<styleSheet xmlns=\"" + MainNamespace +
                "\"><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"General\"/>"
                "<numFmt numFmtId=\"165\" formatCode=\"YYYY\\-MM\\-DD\"/></numFmts><cellXfs "
                "count=\"2\"><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
                "applyFont=\"false\" applyBorder=\"false\" applyAlignment=\"false\" "
                "applyProtection=\"false\"/><xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" "
                "borderId=\"0\" applyFont=\"false\" applyBorder=\"false\" applyAlignment=\"false\" "
                "applyProtection=\"false\"/></cellXfs></styleSheet>");
    AddPart(zip, "xl/worksheets/sheet1.xml", parts.sheet);
    AddPart(zip, "xl/sharedStrings.xml", parts.sharedStrings);
    zip_close(zip);
}

} // namespace LibreOfficeShape

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
qint64 StatusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// The memory a read adds at its peak, measured in a child process of its own whose peak is
// reset at its start.
qint64 PeakGrowthMb(const std::function<void()> &read)
{
    const pid_t child = fork();
    if (child == 0) {
        malloc_trim(0); // memory the parent freed would otherwise be reused unseen
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
        clear.close();
        const qint64 start = StatusKb("VmRSS:");
        read();
        _exit(int(std::min<qint64>(250, (StatusKb("VmHWM:") - start) / 1024 / 4)));
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) * 4 : -1;
}

// Reads the workbook's sheet against the bare reference: the ratio line, and the rows read and
// the peak memory of each side to the details.
void CompareReads(const QString &path, const std::function<void()> &bare, const char *bareName,
                  const char *detail, const char *ratioPath, double goal, int rounds)
{
    qsizetype rowsRead = 0;
    const auto read = [&] { rowsRead = ReadWorkbookSheet(path, QStringLiteral("S")).rowCount(); };
    const RatioResult ratio = MeasureInterleaved(read, bare, rounds);
    PrintDetail(detail, ratio);
    std::fprintf(stderr, "  %lld rows read; peak memory of the read %lld MB (%s %lld MB)\n",
                 qint64(rowsRead), PeakGrowthMb(read), bareName, PeakGrowthMb(bare));
    PrintRatio(ratioPath, ratio.ratio(), goal);
}

// Stops the run where the bare reader reads a sheet otherwise than the import does, so that the
// reference always does the work the import does.
void CheckBareReadsAsTheImport(const QString &path, const BareSheet &bare)
{
    const SheetTable table = ReadWorkbookSheet(path, QStringLiteral("S"));
    if (bare.rowStarts.size() != size_t(table.rowCount()) + 1)
        qFatal("the bare reader read %zu rows", bare.rowStarts.size());
    for (const int row : {0, 1, table.rowCount() / 2, table.rowCount() - 1})
        for (int column = 0; column < Columns; ++column) {
            const std::string text = bare.cell(size_t(row) + 1, uint16_t(column));
            if (QString::fromStdString(text) != table.cell(row, column))
                qFatal("the bare reader read \"%s\" for \"%s\" in row %d", text.c_str(),
                       qPrintable(table.cell(row, column)), row);
        }
}

void CheckBareReadsAsTheImport(const QString &path)
{
    CheckBareReadsAsTheImport(path, ReadBareXlsxSheet(QFile::encodeName(path).constData()));
}

// The two xlsx against zlib and expat, pinned to two cores.
void CompareWithExpat(const QString &xlsx, const QString &dir, int rounds)
{
    PinToFirstProcessors(2);
    const QByteArray xlsxPath = QFile::encodeName(xlsx);
    CheckBareReadsAsTheImport(xlsx);
    CompareReads(
        xlsx, [&] { ReadBareXlsxSheet(xlsxPath.constData()); }, "zlib and expat",
        "reading the 100,000-row xlsx of libxlsxwriter against zlib and expat",
        "read xlsx of 100000 rows from libxlsxwriter over zlib and expat", 1.3, rounds);
    const QString calc = dir + QStringLiteral("/calc.xlsx");
    LibreOfficeShape::Write(calc);
    const QByteArray calcPath = QFile::encodeName(calc);
    CheckBareReadsAsTheImport(calc);
    CompareReads(
        calc, [&] { ReadBareXlsxSheet(calcPath.constData()); }, "zlib and expat",
        "reading the 100,000-row xlsx shaped as LibreOffice writes it against zlib and expat",
        "read xlsx of 100000 rows in LibreOffice's rich text over zlib and expat", 1.3, rounds);
}

} // namespace

// `bench_WorkbookRead expat` runs only the comparisons with zlib and expat.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 3);

    const QString xlsx = dir.filePath(QStringLiteral("large.xlsx"));
    WriteSampleXlsx(xlsx);
    if (argc > 1 && qstrcmp(argv[1], "expat") == 0) {
        CompareWithExpat(xlsx, dir.path(), rounds);
        return 0;
    }
    const QByteArray xlsxPath = QFile::encodeName(xlsx);
    CheckBareReadsAsTheImport(xlsx);
    CompareReads(
        xlsx, [&] { ReadBareXlsxSheet(xlsxPath.constData()); }, "zlib and expat",
        "reading the 100,000-row xlsx against zlib and expat", "read xlsx of 100000 rows", 1.3,
        rounds);

    const QString xls = dir.filePath(QStringLiteral("large.xls"));
    const QByteArray xlsPath = QFile::encodeName(xls);
    const auto writeXls = [&](int rows) {
        QFile file(xls);
        file.open(QIODevice::WriteOnly);
        file.write(SampleXls(rows));
    };
    writeXls(XlsRows);
    CheckBareReadsAsTheImport(xls, ReadBareXlsSheet(xlsPath.constData()));
    CompareReads(
        xls, [&] { ReadBareXlsSheet(xlsPath.constData()); }, "BIFF record walk",
        "reading the 10,000-row xls against a walk of its BIFF records", "read xls of 10000 rows",
        1.5, rounds);

    writeXls(XlsMaxRows);
    qsizetype rowsRead = 0;
    const double largest =
        SecondsOf([&] { rowsRead = ReadWorkbookSheet(xls, QStringLiteral("S")).rowCount(); });
    std::fprintf(stderr, "  the 65,535-row xls: %lld rows read in %.1f ms, peak memory %lld MB\n",
                 qint64(rowsRead), largest * 1000,
                 PeakGrowthMb([&] { ReadWorkbookSheet(xls, QStringLiteral("S")); }));

    // Both sides on the same two cores, each round a read of each.
    CompareWithExpat(xlsx, dir.path(), rounds);
    return 0;
}
