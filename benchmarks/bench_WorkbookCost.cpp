// Reading workbooks made to cost more than their bytes, against a bare reader of zlib and expat
// that unpacks every part of the package once and parses it whole, in one piece: a workbook
// whose workbook part holds 63 MB of empty elements, listed and then read as the import wizard
// does (each part parsed once for the pair); a sheet of 64 MB of empty cells; and a sheet whose
// elements carry attribute values of 4 MB each, which the reader parses piece by piece (a token
// that pieces cut is scanned again as the pieces grow). The tests bound the work of these files
// (tests/import/WorkbookCost.h); the lines here bound their time, each within 1.5 of the bare
// reader's (1.2, 1.4 and 1.3 measured quiet, 0.8, 1.2 and 1.1 with every core busy). Prints
// "ratio <path>: <ratio>" lines, the timings to stderr.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <expat.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "import/WorkbookReader.h"
#include "import/XmlParser.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

namespace
{

constexpr qint64 MiB = 1024 * 1024;

const QByteArray MainNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const QByteArray RelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const QByteArray TitleAndDataRows =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c></row>"
    "<row r=\"2\"><c r=\"A2\"><v>7</v></c></row>";

QByteArray Relationship(const char *id, const char *type, const char *target)
{
    return "<Relationship Id=\"" + QByteArray(id) + "\" Type=\"" + RelationshipsNamespace + "/" +
           type + "\" Target=\"" + target + "\"/>";
}

// The parts of a workbook of one sheet "S"; `filler` over and over (to `fillerBytes`) after the
// head of the part named `filled`.
struct Package {
    QByteArray relationships = "<Relationships>" +
                               Relationship("rId1", "officeDocument", "xl/workbook.xml") +
                               "</Relationships>";
    QByteArray workbook = "<workbook xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
                          RelationshipsNamespace +
                          "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
    QByteArray workbookTail = "</workbook>";
    QByteArray workbookRelationships = "<Relationships>" +
                                       Relationship("rId1", "worksheet", "worksheets/sheet1.xml") +
                                       "</Relationships>";
    QByteArray sheet = "<worksheet><sheetData>" + TitleAndDataRows;
    QByteArray sheetTail = "</sheetData></worksheet>";
};

void AddPart(zip_t *zip, const char *name, const QByteArray &content, zip_int32_t method)
{
    void *copy = std::malloc(size_t(content.size()));
    std::memcpy(copy, content.constData(), size_t(content.size()));
    zip_source_t *source = zip_source_buffer(zip, copy, zip_uint64_t(content.size()), 1);
    const zip_int64_t index = zip_file_add(zip, name, source, ZIP_FL_OVERWRITE);
    if (index < 0)
        qFatal("the part %s cannot be added", name);
    zip_set_file_compression(zip, zip_uint64_t(index), method, 6);
}

// Writes the package with `filler` repeated to some `fillerBytes` in the workbook part or in the
// sheet; the filled part is deflated, or stored when told.
void WritePackage(const QString &path, bool inWorkbook, const QByteArray &filler,
                  qint64 fillerBytes, zip_int32_t method)
{
    Package p;
    const QByteArray fill = filler.repeated(int(fillerBytes / filler.size()));
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        qFatal("the package cannot be written");
    AddPart(zip, "_rels/.rels", p.relationships, ZIP_CM_DEFLATE);
    AddPart(zip, "xl/workbook.xml",
            p.workbook + (inWorkbook ? fill : QByteArray()) + p.workbookTail,
            inWorkbook ? method : ZIP_CM_DEFLATE);
    AddPart(zip, "xl/_rels/workbook.xml.rels", p.workbookRelationships, ZIP_CM_DEFLATE);
    AddPart(zip, "xl/worksheets/sheet1.xml",
            p.sheet + (inWorkbook ? QByteArray() : fill) + p.sheetTail,
            inWorkbook ? ZIP_CM_DEFLATE : method);
    if (zip_close(zip) != 0)
        qFatal("the package cannot be written");
}

void XMLCALL CountElement(void *count, const XML_Char *, const XML_Char **)
{
    ++*static_cast<qint64 *>(count);
}

// The bare reference: every part unpacked whole by libzip over zlib and parsed by expat in one
// piece, counting its elements; its parsers are made as the program's are (NewXmlParser).
qint64 ParseEveryPartOnce(const QByteArray &path)
{
    int error = 0;
    zip_t *zip = zip_open(path.constData(), ZIP_RDONLY, &error);
    qint64 elements = 0;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), Qt::Uninitialized);
        zip_file_t *file = zip_fopen_index(zip, zip_uint64_t(i), 0);
        zip_fread(file, data.data(), st.size);
        zip_fclose(file);
        const XmlParserHandle parser = NewXmlParser();
        XML_SetUserData(parser.get(), &elements);
        XML_SetElementHandler(parser.get(), CountElement, nullptr);
        if (XML_Parse(parser.get(), data.constData(), int(data.size()), XML_TRUE) != XML_STATUS_OK)
            qFatal("the bare reader cannot parse %s", st.name);
    }
    zip_discard(zip);
    return elements;
}

// Lists the workbook's sheets and reads its sheet through the workbook opened, as the import
// wizard does; stops the run where the sheet does not read as written.
void ListThenRead(const QString &path)
{
    OpenedWorkbook workbook(path);
    const SheetTable table = workbook.readSheet(workbook.sheetNames().value(0));
    if (table.rowCount() != 1 || table.cell(0, 0) != QLatin1String("7"))
        qFatal("the workbook read %d rows", table.rowCount());
}

void CompareWithBareReader(const QString &path, const char *detail, const char *ratioPath,
                           double goal, int rounds)
{
    const QByteArray encoded = QFile::encodeName(path);
    const RatioResult ratio = MeasureInterleaved([&] { ListThenRead(path); },
                                                 [&] { ParseEveryPartOnce(encoded); }, rounds);
    PrintDetail(detail, ratio);
    PrintRatio(ratioPath, ratio.ratio(), goal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 3);
    const QString path = dir.filePath(QStringLiteral("costly.xlsx"));

    WritePackage(path, true, "<x/>", 63 * MiB, ZIP_CM_DEFLATE);
    CompareWithBareReader(path, "listing and reading a workbook of a 63 MB workbook part",
                          "list then read xlsx of a 63 MB workbook part over zlib and expat", 1.5,
                          rounds);

    WritePackage(path, false, "<row>" + QByteArray("<c/>").repeated(1000) + "</row>", 64 * MiB,
                 ZIP_CM_STORE);
    CompareWithBareReader(path, "reading a sheet of 64 MB of empty cells",
                          "read xlsx of 64 MB of empty cells over zlib and expat", 1.5, rounds);

    const QByteArray longTag = "<x a=\"" + QByteArray(3900 * 1024, 'v') + "\"/>";
    WritePackage(path, false, longTag, 16 * longTag.size(), ZIP_CM_DEFLATE);
    CompareWithBareReader(path, "reading a sheet of sixteen attribute values of 4 MB",
                          "read xlsx of attribute values of 4 MB over zlib and expat", 1.5, rounds);
    return 0;
}
