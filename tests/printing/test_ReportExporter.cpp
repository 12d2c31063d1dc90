#include "ChildProcess.h"
#include "FileModes.h"
#include "FullDisk.h"
#include "PrintFixture.h"

#include "../grids/SheetReaders.h"

#include "common/FailureReasons.h"
#include "import/WorkbookReader.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportExporter.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <cerrno>

#include <sys/stat.h>

namespace
{

class ReportExporterTest : public PrintFixture
{
  protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        addBill(1, "A-1", 2);
        addBill(2, "B-2", 45); // two pages
        addBill(3, "C-3", 1);
        ASSERT_EQ(PrepareBillsReport(1, {1, 2, 3}, PrintLogKind::Export, report), "");
        ASSERT_EQ(report.pages.size(), 4u);
    }

    // Where a cell of the sheet holds the text: (row, column), or (-1, -1).
    static std::pair<int, int> Find(const ReadSheet &sheet, const QString &text)
    {
        for (int r = 0; r < sheet.size(); ++r)
            for (int c = 0; c < sheet[r].size(); ++c)
                if (sheet[r][c].text == text)
                    return {r, c};
        return {-1, -1};
    }

    PreparedReport report;
};

TEST_F(ReportExporterTest, PicturesHoldAllPagesInOneFile)
{
    const int pageWidth = 1240, pageHeight = 1754; // A4 at 150 dots per inch
    struct Case {
        ReportFileKind kind;
        int frames;
        QSize size;
    };
    const Case cases[] = {
        {ReportFileKind::Jpeg, 1, {pageWidth, 4 * pageHeight}},
        {ReportFileKind::Png, 1, {pageWidth, 4 * pageHeight}},
        {ReportFileKind::Bmp, 1, {pageWidth, 4 * pageHeight}},
        {ReportFileKind::Gif, 4, {pageWidth, pageHeight}},
        {ReportFileKind::Tiff, 4, {pageWidth, pageHeight}},
    };
    for (const Case &c : cases) {
        const QString file = path("out." + ReportFileExtension(c.kind));
        QStringList files;
        ASSERT_EQ(ExportPreparedReport(report, c.kind, file, &files), "");
        EXPECT_EQ(files, QStringList{file});
        QImageReader reader(file);
        EXPECT_EQ(reader.size(), c.size) << file.toStdString();
        EXPECT_EQ(reader.imageCount() > 0 ? reader.imageCount() : 1, c.frames)
            << file.toStdString();
        // The last frame or the bottom of the picture shows the last bill, not a blank page.
        if (c.frames > 1)
            reader.jumpToImage(c.frames - 1);
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
        const QImage lastPage = image.copy(0, image.height() - pageHeight, pageWidth, pageHeight);
        EXPECT_LT(lastPage.convertToFormat(QImage::Format_Grayscale8)
                      .scaled(1, 1, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .pixelColor(0, 0)
                      .lightness(),
                  254)
            << file.toStdString();
    }
}

TEST_F(ReportExporterTest, TallPicturesBecomeOneFilePerPage)
{
    PreparedReport tall = report;
    for (int i = 0; i < 6; ++i)
        tall.pages.push_back(report.pages[size_t(i % 4)]); // ten pages: 17,540 pixels
    QStringList files;
    ASSERT_EQ(ExportPreparedReport(tall, ReportFileKind::Png, path("big.png"), &files), "");
    ASSERT_EQ(files.size(), 10);
    EXPECT_EQ(files[0], path("big_1.png"));
    EXPECT_EQ(files[9], path("big_10.png"));
    EXPECT_FALSE(QFile::exists(path("big.png")));
    EXPECT_EQ(QImageReader(files[9]).size(), QSize(1240, 1754));

    // The same pages stay in one JPEG, which goes up to 65,535 pixels.
    ASSERT_EQ(ExportPreparedReport(tall, ReportFileKind::Jpeg, path("big.jpg"), &files), "");
    EXPECT_EQ(files, QStringList{path("big.jpg")});
}

// The resolution a picture file declares, read from its bytes: the unit code of the format and
// the two densities (JPEG's JFIF density, PNG's pHYs chunk, BMP's pixels per metre, TIFF's
// XResolution and YResolution). A unit of -1 when the file declares none.
struct DeclaredResolution {
    int unit = -1;
    quint32 x = 0, y = 0;
};

quint32 BigEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 v = 0;
    for (int i = 0; i < size; ++i)
        v = v << 8 | quint8(bytes.at(at + i));
    return v;
}

quint32 LittleEndian(const QByteArray &bytes, qsizetype at, int size)
{
    quint32 v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | quint8(bytes.at(at + i));
    return v;
}

DeclaredResolution JpegResolution(const QByteArray &b)
{
    // SOI, then the segments up to the image data; JFIF's APP0 holds the density.
    for (qsizetype at = 2; at + 4 <= b.size() && quint8(b[at]) == 0xFF;) {
        const int marker = quint8(b[at + 1]);
        const qsizetype length = BigEndian(b, at + 2, 2);
        if (marker == 0xE0 && b.mid(at + 4, 5) == QByteArray("JFIF", 5) && at + 16 <= b.size())
            return {quint8(b[at + 11]), BigEndian(b, at + 12, 2), BigEndian(b, at + 14, 2)};
        if (marker == 0xDA)
            break;
        at += 2 + length;
    }
    return {};
}

DeclaredResolution PngResolution(const QByteArray &b)
{
    for (qsizetype at = 8; at + 8 <= b.size();) {
        const qsizetype length = BigEndian(b, at, 4);
        if (b.mid(at + 4, 4) == "pHYs" && at + 17 <= b.size())
            return {quint8(b[at + 16]), BigEndian(b, at + 8, 4), BigEndian(b, at + 12, 4)};
        if (b.mid(at + 4, 4) == "IDAT")
            break;
        at += 12 + length;
    }
    return {};
}

DeclaredResolution BmpResolution(const QByteArray &b)
{
    if (b.size() < 46 || !b.startsWith("BM"))
        return {};
    return {0, LittleEndian(b, 38, 4), LittleEndian(b, 42, 4)}; // BMP knows pixels per metre only
}

// Of the first directory of a little-endian TIFF.
DeclaredResolution TiffResolution(const QByteArray &b)
{
    if (b.size() < 8 || !b.startsWith("II*"))
        return {};
    const qsizetype directory = LittleEndian(b, 4, 4);
    const int entries = int(LittleEndian(b, directory, 2));
    DeclaredResolution declared;
    for (int i = 0; i < entries; ++i) {
        const qsizetype e = directory + 2 + 12 * i;
        const quint32 tag = LittleEndian(b, e, 2), value = LittleEndian(b, e + 8, 4);
        const auto rational = [&] {
            const quint32 denominator = LittleEndian(b, value + 4, 4);
            return denominator ? LittleEndian(b, value, 4) / denominator : 0;
        };
        if (tag == 282)
            declared.x = rational();
        else if (tag == 283)
            declared.y = rational();
        else if (tag == 296)
            declared.unit = int(LittleEndian(b, e + 8, 2));
    }
    return declared;
}

DeclaredResolution ReadDeclaredResolution(ReportFileKind kind, const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = f.readAll();
    switch (kind) {
    case ReportFileKind::Jpeg:
        return JpegResolution(bytes);
    case ReportFileKind::Png:
        return PngResolution(bytes);
    case ReportFileKind::Bmp:
        return BmpResolution(bytes);
    case ReportFileKind::Tiff:
        return TiffResolution(bytes);
    default:
        return {};
    }
}

// Every picture declares the resolution its pages were drawn at (150 dots per inch, 5906 pixels
// per metre), so that a viewer prints a page at its own size: a single picture of all pages, and
// the files of a report too tall for one picture. GIF has no field for it.
TEST_F(ReportExporterTest, PictureResolutionIsTheOneThePagesWereDrawnAt)
{
    PreparedReport tall = report;
    for (int i = 0; i < 6; ++i)
        tall.pages.push_back(report.pages[size_t(i % 4)]); // ten pages: one file each
    PreparedReport onePage;
    onePage.pages = {report.pages[0]};
    struct Case {
        ReportFileKind kind;
        const PreparedReport *pages;
        int files;
        DeclaredResolution expected; // JFIF unit 1 and TIFF unit 2: inches; PNG unit 1: metres
    };
    const Case cases[] = {
        {ReportFileKind::Jpeg, &onePage, 1, {1, 150, 150}},
        {ReportFileKind::Jpeg, &report, 1, {1, 150, 150}},
        {ReportFileKind::Png, &onePage, 1, {1, 5906, 5906}},
        {ReportFileKind::Png, &report, 1, {1, 5906, 5906}},
        {ReportFileKind::Png, &tall, 10, {1, 5906, 5906}},
        {ReportFileKind::Bmp, &onePage, 1, {0, 5906, 5906}},
        {ReportFileKind::Bmp, &report, 1, {0, 5906, 5906}},
        {ReportFileKind::Bmp, &tall, 10, {0, 5906, 5906}},
        {ReportFileKind::Tiff, &onePage, 1, {2, 150, 150}},
        {ReportFileKind::Tiff, &report, 1, {2, 150, 150}},
    };
    for (const Case &c : cases) {
        const QString file =
            path(QStringLiteral("res%1.").arg(c.pages->pages.size()) + ReportFileExtension(c.kind));
        QStringList files;
        ASSERT_EQ(ExportPreparedReport(*c.pages, c.kind, file, &files), "");
        ASSERT_EQ(files.size(), c.files) << file.toStdString();
        for (const QString &written : files) {
            const DeclaredResolution declared = ReadDeclaredResolution(c.kind, written);
            EXPECT_EQ(declared.unit, c.expected.unit) << written.toStdString();
            EXPECT_EQ(declared.x, c.expected.x) << written.toStdString();
            EXPECT_EQ(declared.y, c.expected.y) << written.toStdString();
        }
    }
}

TEST_F(ReportExporterTest, PdfHoldsEveryPage)
{
    ASSERT_EQ(ExportPreparedReport(report, ReportFileKind::Pdf, path("out.pdf")), "");
    EXPECT_EQ(PdfInfo(path("out.pdf"), "Pages"), "4");
    const QString text = PdfText(path("out.pdf"));
    EXPECT_TRUE(text.contains("项目45"));
    EXPECT_EQ(text.count("星河科技费用报销单"), 3);
}

TEST_F(ReportExporterTest, SheetsPlaceTextsOnAGridOfTheObjectsEdges)
{
    ASSERT_EQ(ExportPreparedReport(report, ReportFileKind::Xls, path("out.xls")), "");
    ASSERT_EQ(ExportPreparedReport(report, ReportFileKind::Xlsx, path("out.xlsx")), "");
    const QVector<ReadSheet> xls = ReadXls(path("out.xls"));
    ASSERT_EQ(xls.size(), 1);
    for (const ReadSheet &sheet : {xls[0], ReadXlsx(path("out.xlsx"))}) {
        const auto [titleRow, titleColumn] = Find(sheet, "星河科技费用报销单");
        ASSERT_GE(titleRow, 0);
        const auto [headRow, nameColumn] = Find(sheet, "名称");
        const auto [lineRow, lineColumn] = Find(sheet, "项目1");
        EXPECT_EQ(lineColumn, nameColumn); // the line lies under its column header
        EXPECT_GT(lineRow, headRow);
        // Amounts are numbers in the column of their header.
        const auto [amountHeadRow, amountColumn] = Find(sheet, "金额");
        ASSERT_GE(amountColumn, 0);
        EXPECT_EQ(sheet[lineRow][amountColumn].type, ReadCell::Number);
        EXPECT_DOUBLE_EQ(sheet[lineRow][amountColumn].number, 10);
        // Every bill follows on the same sheet; the bill number keeps its leading text.
        EXPECT_GE(Find(sheet, "单据编号：C-3").first, 0);
        EXPECT_GE(Find(sheet, "项目45").first, lineRow);
    }
    const QByteArray sheetXml = ReadZipMember(path("out.xlsx"), "xl/worksheets/sheet1.xml");
    EXPECT_TRUE(sheetXml.contains("<mergeCell ref=")); // the title spans several columns
}

// A text that holds what reads as an escape of the format ("_x000D_") reads back as written, by
// the import as by Excel, in plain and in merged cells.
TEST_F(ReportExporterTest, XlsxTextsThatLookLikeEscapesReadBackAsWritten)
{
    addBill(4, "D_x000D_4", 1, "王_x0009_五");
    PreparedReport one;
    ASSERT_EQ(PrepareBillsReport(1, {4}, PrintLogKind::Export, one), "");
    ASSERT_EQ(ExportPreparedReport(one, ReportFileKind::Xlsx, path("escapes.xlsx")), "");
    const QString file = path("escapes.xlsx");
    const SheetTable sheet = ReadWorkbookSheet(file, WorkbookSheetNames(file).value(0));
    QStringList texts = sheet.columns;
    for (int r = 0; r < sheet.rowCount(); ++r)
        texts += sheet.row(r);
    EXPECT_TRUE(texts.contains("单据编号：D_x000D_4")) << texts.join('|').toStdString();
    EXPECT_FALSE(texts.filter("王").isEmpty());
    for (const QString &text : texts.filter("王"))
        EXPECT_TRUE(text.contains("王_x0009_五")) << text.toStdString();
}

TEST_F(ReportExporterTest, FailedExportLeavesNoFileAndKeepsAnOldOne)
{
    // A folder of the name, with a file in it, takes no file: the complete file cannot be named.
    QDir().mkpath(path("keep.pdf"));
    QFile old(path("keep.pdf/old.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    EXPECT_EQ(ExportPreparedReport(report, ReportFileKind::Pdf, path("keep.pdf")), "导出失败！");
    QFile kept(path("keep.pdf/old.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");
    EXPECT_EQ(QDir(folder.path()).entryList({"keep*"}), QStringList{"keep.pdf"});
    EXPECT_FALSE(folder.errorLogText().isEmpty());

    // A writer dropped half-way leaves nothing behind either.
    {
        ReportFileWriter writer(ReportFileKind::Tiff, path("half.tif"));
        writer.addPage(report.pages[0]);
    }
    EXPECT_EQ(QDir(folder.path()).entryList({"half*"}), QStringList{});
}

// One file per page, and the second cannot take its name: the first, written by this export,
// goes; older files of the later names, which it never replaced, stay.
TEST_F(ReportExporterTest, AFailedRenameKeepsOlderFilesOfTheLaterPages)
{
    PreparedReport tall = report;
    for (int i = 0; i < 6; ++i)
        tall.pages.push_back(report.pages[size_t(i % 4)]);
    QDir().mkpath(path("many_2.png/inside"));
    for (const char *name : {"many_3.png", "many_10.png"}) {
        QFile older(path(name));
        ASSERT_TRUE(older.open(QIODevice::WriteOnly));
        older.write(QByteArray("older ") + name);
    }
    QStringList files;
    EXPECT_EQ(ExportPreparedReport(tall, ReportFileKind::Png, path("many.png"), &files),
              "导出失败！");
    EXPECT_EQ(files, QStringList());
    EXPECT_EQ(QDir(folder.path()).entryList({"many*"}),
              QStringList({"many_10.png", "many_2.png", "many_3.png"}));
    for (const char *name : {"many_3.png", "many_10.png"}) {
        QFile older(path(name));
        ASSERT_TRUE(older.open(QIODevice::ReadOnly));
        EXPECT_EQ(older.readAll(), QByteArray("older ") + name);
    }
    EXPECT_TRUE(QFileInfo(path("many_2.png/inside")).isDir());
}

TEST_F(ReportExporterTest, AFullDiskFailsEveryKindAndLeavesNoPartialFile)
{
    // One page for the pictures; every page for the sheets, whose parts then grow well beyond
    // the packed file (the xlsx library writes its parts without checking).
    PreparedReport onePage;
    onePage.pages = {report.pages[0]};
    QDir().mkpath(path("export"));
    for (int k = 0; k <= int(ReportFileKind::Xlsx); ++k) {
        const auto kind = ReportFileKind(k);
        const bool sheet = kind == ReportFileKind::Xls || kind == ReportFileKind::Xlsx;
        const PreparedReport &page = sheet ? report : onePage;
        const QString file = path("export/out." + ReportFileExtension(kind));
        ASSERT_EQ(ExportPreparedReport(page, kind, file), "");
        for (const long long room : FullDiskRooms(QFileInfo(file).size())) {
            // A fresh error log, far smaller than the room.
            QDir(folder.file("ErrorLog")).removeRecursively();
            const QString fault = FullDiskFault(file, room, [&] {
                QStringList files;
                const QString answer = ExportPreparedReport(page, kind, file, &files);
                return answer == "导出失败！" && files.isEmpty();
            });
            EXPECT_EQ(fault, "") << file.toStdString() << " in " << room;
            // Every kind logs the reason alike, whether our writer or a library (the xlsx
            // library, Qt's picture and PDF writers) hit the full disk, and wherever it did.
            // The system's own text follows where the failure carries its error (a file limit).
            const QString logged = folder.errorLogText().trimmed();
            EXPECT_TRUE(logged.endsWith(file + "：磁盘空间不足") ||
                        logged.endsWith(file + "：磁盘空间不足：" + SystemErrorText(EFBIG)))
                << file.toStdString() << " in " << room << ": "
                << folder.errorLogText().toStdString();
        }
        QFile::remove(file);
    }
}

// The largest page a style may have, exported as a picture, stays within bounded memory: the
// page drawn once, never copied whole while it is encoded (a style may ask for no larger page;
// see ReportDocument's limit).
TEST_F(ReportExporterTest, TheLargestPageExportsWithinBoundedMemory)
{
    PreparedReport large;
    large.pages = {report.pages[0]};
    large.pages[0].size = QSizeF(MaxPageSideMm, MaxPageSideMm);
    const int side = int(std::lround(MaxPageSideMm / 25.4 * ReportImageDpi));
    const long long pageKb = 4LL * side * side / 1024; // one page drawn in 32 bits a pixel
    const long long fixedKb = 32 * 1024; // the fonts and the painter's caches, whatever the page
    const long long before = RunInChild([] { return 0; }).peakRssKb;
    // JPEG stands for the pictures of all pages, GIF reduces its frames to a palette.
    const std::pair<ReportFileKind, long long> cases[] = {
        {ReportFileKind::Jpeg, fixedKb + pageKb * 3 / 2},
        {ReportFileKind::Tiff, fixedKb + pageKb * 3 / 2},
        {ReportFileKind::Gif, fixedKb + pageKb * 5},
    };
    for (const auto &[kind, limitKb] : cases) {
        const QString file = path("large." + ReportFileExtension(kind));
        const ChildOutcome outcome =
            RunInChild([&] { return ExportPreparedReport(large, kind, file).isEmpty() ? 0 : 1; });
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        if (ResidentMemoryIsTheProgramsOwn)
            EXPECT_LT(outcome.peakRssKb - before, limitKb) << file.toStdString();
    }
}

// A bill exported to a file kept elsewhere through a link (a folder the office shares), in each
// of the eight kinds: written where the link leads, with the real file's mode (0660 under a umask
// of 022) and the link kept. A pipe behind the link is never replaced: the export fails and logs
// the reason.
class LinkTargetsNotRegularPrintExport : public ReportExporterTest
{
};

TEST_F(LinkTargetsNotRegularPrintExport, EveryKindThroughALinkKeepsTheModeAndSparesAPipe)
{
    const ScopedUmask umask(022);
    QTemporaryDir office;
    PreparedReport onePage;
    onePage.pages = {report.pages[0]};
    QDir().mkpath(path("export"));
    for (int k = 0; k <= int(ReportFileKind::Xlsx); ++k) {
        const auto kind = ReportFileKind(k);
        const QString extension = ReportFileExtension(kind);
        SCOPED_TRACE(extension.toStdString());
        const QString real = office.filePath("bill." + extension);
        const QString link = path("export/bill." + extension);
        {
            QFile old(real);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0660), 0);
        ASSERT_TRUE(QFile::link(real, link));
        QStringList files;
        EXPECT_EQ(ExportPreparedReport(onePage, kind, link, &files), "");
        EXPECT_EQ(files, QStringList{link});
        EXPECT_GT(QFileInfo(real).size(), 3);
        EXPECT_EQ(ModeOf(real), 0660);
        EXPECT_TRUE(QFileInfo(link).isSymLink());

        const QString pipe = office.filePath("pipe." + extension);
        const QString toPipe = path("export/pipe." + extension);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        ASSERT_TRUE(QFile::link(pipe, toPipe));
        EXPECT_EQ(ExportPreparedReport(onePage, kind, toPipe), "导出失败！");
        struct stat node {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &node), 0);
        EXPECT_TRUE(S_ISFIFO(node.st_mode));
        EXPECT_TRUE(folder.errorLogText().contains(toPipe + "：不是普通文件") ||
                    folder.errorLogText().contains(toPipe + "（不是普通文件）"))
            << folder.errorLogText().toStdString();
    }
    EXPECT_EQ(QDir(office.path()).entryList({"*.part-*"}, QDir::AllEntries | QDir::System),
              QStringList());
}

} // namespace
