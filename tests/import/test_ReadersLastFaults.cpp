// The workbook readers where they met Excel and LibreOffice last: number formats whose sections
// are chosen by conditions ("[=0]?;[<4.17][hh]:mm:ss;[hh]:mm"), read by both readers; long xlsx
// texts of "_xHHHH_" escapes, held to the cell limit as they read, the program's own export
// among them; and a workbook listed and then read, each of its parts parsed once for the pair.
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <functional>
#include <mutex>

#include <gtest/gtest.h>

#include "BoxRecorder.h"
#include "FormattedWorkbooks.h"
#include "HostileWorkbooks.h"
#include "ImportFixture.h"
#include "WorkbookCost.h"
#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "common/Closures.h"
#include "grids/GridExport.h"
#include "import/WorkbookReader.h"
#include "import/ZipDirectory.h"
#include "import/ui/ImportWizard.h"

namespace
{

// ---------------------------------------------------------------------------------------------
// Conditions in number formats.

TEST(ReadersLastFaultsFormatConditions, ConditionsChooseTheSectionWhoseKindReadsTheValue)
{
    const char *workingHours = "[=0]?;[<4.17][hh]:mm:ss;[hh]:mm";
    ExpectCodeCases({
        // Working hours: the number of a zero, elapsed times below and from 4.17 days.
        {workingHours, 0.0208333, "00:30:00", nullptr},
        {workingHours, 2, "48:00:00", nullptr},
        {workingHours, 5, "120:00", nullptr},
        {workingHours, 0, "0", nullptr}, // the number section reads the number
        {"[<1]h:mm;[h]:mm", 1.5, "36:00", nullptr},
        {"[<1]h:mm;[h]:mm", 0.5, "12:00", nullptr},
        // Conditions in order, then the third section for everything else.
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 2.5, "60h", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 1.25, "6:00", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", 0.5, "720m", nullptr},
        // A date, a time of day and a number, each section by its kind.
        {"[>=1]yyyy-mm-dd;h:mm", 45292, "2024-01-01", "2028-01-02"},
        {"[>=1]yyyy-mm-dd;h:mm", 0.25, "06:00:00", nullptr},
        {"[<1]0.00;yyyy-mm-dd", 0.5, "0.5", nullptr},
        {"[<1]0.00;yyyy-mm-dd", 45292, "2024-01-01", "2028-01-02"},
        // A section the code leaves out reads as General.
        {"[<1]h:mm", 2, "2", nullptr},
        {"[<1]yyyy-mm-dd;[<2]h:mm", 2.5, "2.5", nullptr},
    });
}

// Negative values as LibreOffice shows them: an elapsed time in the first section keeps its minus
// unless that section stands for the negative numbers ("[<0]"); a later section writes its own
// sign, if any, whether the sign or a condition chose it; a section of clock units only writes
// the time of day the value falls on.
TEST(ReadersLastFaultsFormatConditions, NegativeValuesKeepTheirMinusOnlyInTheFirstSection)
{
    ExpectCodeCases({
        {"[<1][h]:mm;[h]:mm", -1.5, "-36:00", nullptr},
        {"[<1]h:mm;[h]:mm", -1.5, "12:00", nullptr},
        {"[<1]h:mm;[h]:mm", -0.25, "18:00", nullptr},
        {"[<1]h:mm;[h]:mm", -2, "0:00", nullptr},
        {"[=0]?;[<4.17]hh:mm:ss;[hh]:mm", -1.25, "18:00:00", nullptr},
        {"[>=1][h]:mm;h:mm", -1.5, "12:00", nullptr},
        {"[=0]?;[<4.17][hh]:mm:ss;[hh]:mm", -1, "24:00:00", nullptr},
        {"[>=2][h]\"h\";[>=1]h:mm;[m]\"m\"", -0.5, "720m", nullptr},
        {"[<0]\"-\"[h]:mm;[h]:mm", -1.5, "-36:00", nullptr},
        {"[<0]\"欠\"[h]:mm;[h]:mm", -1.5, "欠36:00", nullptr},
        {"[h]:mm;[h]:mm", -1.5, "36:00", nullptr},
        // A number keeps its sign whichever section reads it.
        {"[<0]0.00;[h]:mm", -2.5, "-2.5", nullptr},
    });
}

// ---------------------------------------------------------------------------------------------
// Long texts with escapes.

const QString SheetName = QStringLiteral("S");

// An xlsx whose sheet holds the text, as it is written, in a shared string (A2), an inline
// string (B2) and a formula's text (C2).
void WriteTextXlsx(const QString &path, const QByteArray &written)
{
    const QByteArray rows = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>共享</t></is></c>"
                            "<c r=\"B1\" t=\"inlineStr\"><is><t>内联</t></is></c>"
                            "<c r=\"C1\" t=\"inlineStr\"><is><t>公式</t></is></c></row>"
                            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c>"
                            "<c r=\"B2\" t=\"inlineStr\"><is><t>" +
                            written + "</t></is></c><c r=\"C2\" t=\"str\"><f>A2</f><v>" + written +
                            "</v></c></row>";
    WriteZip(path, WithPart(MinimalXlsxParts(rows), QStringLiteral("xl/sharedStrings.xml"),
                            "<sst xmlns=\"" + QByteArray(MainNamespace) + "\"><si><t>" + written +
                                "</t></si></sst>"));
}

// The three cells' texts, or the refusal.
QStringList ReadTexts(const QByteArray &written)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("texts.xlsx"));
    WriteTextXlsx(path, written);
    try {
        return ReadWorkbookSheet(path, SheetName).row(0);
    } catch (const AppException &e) {
        return {e.message()};
    }
}

const QString Damaged = QStringLiteral("Excel文件已损坏或格式不受支持：");

TEST(ReadersLastFaultsLongEscapedTexts, TheCellLimitCountsTheTextAsItReads)
{
    const QByteArray cr = "_x000D_";
    struct Case {
        const char *name;
        QByteArray written;
        QString text; // empty: refused as too long
    };
    const QVector<Case> cases = {
        {"10,923 characters, 3,641 of their line ends written as escapes",
         QByteArray("行" + cr + "\n").repeated(3641), QStringLiteral("行\r\n").repeated(3641)},
        {"32,767 characters, 4,000 of them escapes",
         QByteArray(28767, 'a') + QByteArray("_x0009_").repeated(4000),
         QString(28767, u'a') + QString(4000, u'\t')},
        {"32,767 characters ending in an escape", QByteArray(32766, 'a') + cr,
         QString(32766, u'a') + u'\r'},
        {"32,768 characters, 4,000 of them escapes",
         QByteArray(28768, 'a') + QByteArray("_x0009_").repeated(4000),
         {}},
        {"32,767 characters and what looks like the start of an escape",
         QByteArray(32767, 'a') + "_x000",
         {}},
        {"escapes of a million characters", cr.repeated(1 << 20), {}},
        {"32,767 characters without escapes", QByteArray(32767, 'b'), QString(32767, u'b')},
        {"32,768 characters without escapes", QByteArray(32768, 'b'), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList texts = ReadTexts(c.written);
        if (c.text.isEmpty()) {
            ASSERT_EQ(texts.size(), 1);
            EXPECT_TRUE(texts[0].startsWith(Damaged) && texts[0].endsWith("单元格文字过长"))
                << texts[0].left(200).toStdString();
        } else {
            EXPECT_EQ(texts, (QStringList{c.text, c.text, c.text}))
                << texts.value(0).left(200).toStdString();
        }
    }
}

TEST(ReadersLastFaultsLongEscapedTexts, OwnExportOfAFifteenThousandCharacterTextReadsBackEqual)
{
    const QString text = QStringLiteral("第一行\r\n").repeated(5000) + QStringLiteral("末");
    ASSERT_EQ(text.size(), 25001);
    const QString fifteenThousand = QStringLiteral("行\r\n").repeated(5000);
    ExportTable table;
    table.headers = QStringList{QStringLiteral("备注"), QStringLiteral("说明")};
    table.widths = {300, 300};
    ExportCell cell;
    cell.type = ExportCell::Type::Text;
    cell.text = fifteenThousand;
    ExportCell longer = cell;
    longer.text = text;
    table.rows.push_back({cell, longer});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("own.xlsx"));
    WriteExportFile(table, ExportFormat::Xlsx, path);
    const SheetTable t = ReadWorkbookSheet(path, WorkbookSheetNames(path).value(0));
    ASSERT_EQ(t.rowCount(), 1);
    EXPECT_EQ(t.cell(0, 0), fifteenThousand);
    EXPECT_EQ(t.cell(0, 1), text);
}

// ---------------------------------------------------------------------------------------------
// Each part parsed once for a listing and a read.

constexpr qint64 FillerBytes = 63 * 1024 * 1024;
const QByteArray EmptyElement = "<x/>";

// A package of one sheet "S" whose part `filled` holds some 63 MB of empty elements after its
// head.
void WriteFilledPackage(const QString &path, const QString &filled, const QByteArray &head,
                        const QByteArray &tail)
{
    const QVector<QPair<QString, QByteArray>> parts =
        MinimalXlsxParts("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c></row>"
                         "<row r=\"2\"><c r=\"A2\"><v>7</v></c></row>");
    WriteGeneratedZip(
        path, parts,
        {{filled, {{head}, {EmptyElement, FillerBytes / EmptyElement.size()}, {tail}}}});
}

struct FilledPartCase {
    const char *id;
    QString part;
    QByteArray head;
    QByteArray tail;
};

const QVector<FilledPartCase> &FilledPartCases()
{
    static const QVector<FilledPartCase> cases = {
        {"PackageRelationships", QStringLiteral("_rels/.rels"),
         "<Relationships>" + RelationshipTo("rId1", "officeDocument", "xl/workbook.xml"),
         "</Relationships>"},
        {"Workbook", QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns=\"" + QByteArray(MainNamespace) + "\" xmlns:r=\"" +
             RelationshipsNamespace +
             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
         "</workbook>"},
        {"WorkbookRelationships", QStringLiteral("xl/_rels/workbook.xml.rels"),
         "<Relationships>" + RelationshipTo("rId1", "worksheet", "worksheets/sheet1.xml"),
         "</Relationships>"},
    };
    return cases;
}

void PrintTo(const FilledPartCase &c, std::ostream *out)
{
    *out << c.id;
}

class ReadersLastFaultsParsedOnce : public ::testing::TestWithParam<FilledPartCase>
{
};

// The listing keeps what it parsed for the read: the pair parses the filled part once and unpacks
// it whole once, as every other part, rather than twice.
TEST_P(ReadersLastFaultsParsedOnce, ListingThenReadingParsesEachPartOnce)
{
    const FilledPartCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("filled.xlsx"));
    WriteFilledPackage(path, c.part, c.head, c.tail);
    ASSERT_LT(QFileInfo(path).size(), 128 * 1024);
    const ReadCost pair = CostInChild(
        [&](WorkbookReadWork &work) { return QStringList{ListThenReadLastSheet(path, work)}; });
    ASSERT_NO_FATAL_FAILURE(ExpectBoundedWork(c.id, path, pair));
    EXPECT_EQ(pair.lines.join(u'\n').toStdString(), "7");
    const ZipDirectory zip(path);
    for (const ZipEntry &entry : zip.entries()) {
        SCOPED_TRACE(entry.name.toStdString());
        const WorkbookReadWork::Part part = pair.work.parts.value(entry.name);
        EXPECT_EQ(part.parses, 1);
        EXPECT_EQ(part.unpackedBytes, qint64(entry.size));
    }
}

INSTANTIATE_TEST_SUITE_P(Parts, ReadersLastFaultsParsedOnce, ::testing::ValuesIn(FilledPartCases()),
                         [](const auto &info) { return std::string(info.param.id); });

// What a listing parsed serves the reads of the file it opened only: a file replaced, rewritten
// or removed since is opened afresh, whatever its format now.
TEST(ReadersLastFaultsOpenedWorkbook, AFileChangedSinceItsListingIsOpenedAfresh)
{
    const auto xlsx = [](const QString &sheet, const QString &text) {
        return [=](const QString &path) { WriteXlsx(path, sheet, {{"名称"}, {text}}); };
    };
    const auto replaced = [](const QString &text) {
        return [=](const QString &path) {
            WriteXlsx(path + ".new", "S", {{"名称"}, {text}});
            ASSERT_EQ(std::rename(QFile::encodeName(path + ".new").constData(),
                                  QFile::encodeName(path).constData()),
                      0);
        };
    };
    struct Case {
        const char *name;
        std::function<void(const QString &path)> write;  // before the listing
        std::function<void(const QString &path)> change; // after it
        QString read;
    };
    const QVector<Case> cases = {
        {"unchanged", xlsx("S", "甲"), [](const QString &) {}, "甲"},
        {"replaced by another file", xlsx("S", "甲"), replaced("乙"), "乙"},
        {"rewritten in place as an xls", xlsx("S", "甲"),
         [](const QString &path) {
             WriteXls(path, "S", {{"名称"}, {"丙"}});
         },
         "丙"},
        {"an xls rewritten in place to the same size",
         [](const QString &path) {
             WriteXls(path, "S", {{"名称"}, {"甲"}});
         },
         [](const QString &path) {
             const qint64 size = QFileInfo(path).size();
             WriteXls(path, "S", {{"名称"}, {"丁"}});
             ASSERT_EQ(QFileInfo(path).size(), size);
         },
         "丁"},
        {"its sheet renamed", xlsx("S", "甲"), xlsx("T", "甲"), "工作簿中没有工作表“S”。"},
        {"removed", xlsx("S", "甲"), [](const QString &path) { QFile::remove(path); },
         "无法打开文件："},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xls"));
        c.write(path);
        OpenedWorkbook workbook(path);
        ASSERT_EQ(workbook.sheetNames(), QStringList{SheetName});
        ASSERT_NO_FATAL_FAILURE(c.change(path));
        QString read;
        try {
            read = workbook.readSheet(SheetName).row(0).join(u'|');
        } catch (const AppException &e) {
            read = e.message();
        }
        EXPECT_TRUE(read.startsWith(c.read)) << read.toStdString();
    }
}

// The wizard reads the chosen sheet through the workbook its listing opened, so that what the
// listing parsed is not parsed again; a workbook chosen anew is listed and read through its own.
class ReadersLastFaultsWizardReadsTheListedWorkbook : public ImportTest
{
  protected:
    void SetUp() override
    {
        ImportTest::SetUp();
        ImportWizard::ChooseWorkbookFile = [this](QWidget *) { return chosen; };
        ImportWizard::ListSheets = [this, list = list_](const QString &path) {
            std::shared_ptr<OpenedWorkbook> workbook = list(path);
            const std::lock_guard lock(mutex_);
            listed << workbook.get();
            return workbook;
        };
        ImportWizard::ReadSheet = [this, read = read_](OpenedWorkbook &workbook,
                                                       const QString &sheetName) {
            {
                const std::lock_guard lock(mutex_);
                readThrough << &workbook;
            }
            return read(workbook, sheetName);
        };
    }
    void TearDown() override
    {
        WaitForBackgroundThreads(60000);
        ImportWizard::ChooseWorkbookFile = {};
        ImportWizard::ListSheets = list_;
        ImportWizard::ReadSheet = read_;
        ImportTest::TearDown();
    }
    static void waitForTheRead(ImportWizard &w)
    {
        ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 60000));
    }
    // The columns step 2 offers for the first system field.
    static QStringList offeredColumns(ImportWizard &w)
    {
        QStringList columns;
        if (const auto *choice = qobject_cast<QComboBox *>(w.mappingGrid()->cellWidget(0, 1)))
            for (int i = 1; i < choice->count(); ++i)
                columns << choice->itemText(i);
        return columns;
    }
    // The workbooks opened by the listings, and those the reads went through, in turn.
    QVector<const OpenedWorkbook *> listedWorkbooks()
    {
        const std::lock_guard lock(mutex_);
        return listed;
    }
    QVector<const OpenedWorkbook *> readWorkbooks()
    {
        const std::lock_guard lock(mutex_);
        return readThrough;
    }

    QString chosen;
    BoxRecorder boxes;

  private:
    const decltype(ImportWizard::ListSheets) list_ = ImportWizard::ListSheets;
    const decltype(ImportWizard::ReadSheet) read_ = ImportWizard::ReadSheet;
    std::mutex mutex_;
    QVector<const OpenedWorkbook *> listed;
    QVector<const OpenedWorkbook *> readThrough;
};

TEST_F(ReadersLastFaultsWizardReadsTheListedWorkbook, AndAChangedFileAsItIsNow)
{
    chosen = folder_.file("first.xlsx");
    WriteXlsx(chosen, "S", {{"项目编号", "项目名称"}});
    ImportWizard w(nullptr, ImportKind::Items);
    w.show();
    w.chooseWorkbook();
    ASSERT_NO_FATAL_FAILURE(waitForTheRead(w));
    w.nextButton()->click();
    ASSERT_NO_FATAL_FAILURE(waitForTheRead(w));
    ASSERT_EQ(w.step(), 2);
    EXPECT_EQ(offeredColumns(w), (QStringList{"项目编号", "项目名称"}));
    ASSERT_EQ(listedWorkbooks().size(), 1);
    EXPECT_EQ(readWorkbooks(), listedWorkbooks());

    // Changed on disk after its listing: read as it is now, through the same workbook.
    w.backButton()->click();
    WriteXlsx(chosen, "S", {{"编号", "名称", "单价"}});
    w.nextButton()->click();
    ASSERT_NO_FATAL_FAILURE(waitForTheRead(w));
    ASSERT_EQ(w.step(), 2);
    EXPECT_EQ(offeredColumns(w), (QStringList{"编号", "名称", "单价"}));
    EXPECT_EQ(readWorkbooks(), (QVector<const OpenedWorkbook *>(2, listedWorkbooks().value(0))));

    // Another workbook chosen: listed, and read through the workbook its own listing opened.
    w.backButton()->click();
    chosen = folder_.file("second.xls");
    WriteXls(chosen, "项目", {{"项目编号", "单价"}, {"A1", 3.0}});
    w.chooseWorkbook();
    ASSERT_NO_FATAL_FAILURE(waitForTheRead(w));
    w.nextButton()->click();
    ASSERT_NO_FATAL_FAILURE(waitForTheRead(w));
    ASSERT_EQ(w.step(), 2);
    EXPECT_EQ(offeredColumns(w), (QStringList{"项目编号", "单价"}));
    ASSERT_EQ(listedWorkbooks().size(), 2);
    EXPECT_EQ(readWorkbooks().value(2), listedWorkbooks().value(1));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

} // namespace
