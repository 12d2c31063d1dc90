// Workbooks as spreadsheet writers make them whose texts repeat, so that their parts pack a
// hundred to several hundred times: the rich-text runs that LibreOffice Calc writes for texts
// mixing Chinese with Latin letters, the inline texts of libxlsxwriter's constant-memory mode,
// texts that repeat a phrase, and the program's own export. Each is read in a child process,
// its sheet whole, each part parsed once and scanned in line with what it unpacks to, and within
// 128 MB for the whole process (WorkbookCost.h).
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <ostream>

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include "LibreOfficeLayout.h"
#include "WorkbookCost.h"
#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "grids/GridExport.h"
#include "import/WorkbookReader.h"
#include "import/ZipDirectory.h"

namespace
{

// A Chinese text of `chars` characters that does not repeat within itself: clauses of an
// expense remark in an order of their own for each seed.
QString RemarkText(int chars, quint32 seed)
{
    static const QStringList clauses = {
        QStringLiteral("出差期间住宿费按公司标准报销"), QStringLiteral("市内交通凭票据实报实销"),
        QStringLiteral("餐费补助按天计算不另报销"),     QStringLiteral("超标部分由个人承担"),
        QStringLiteral("发票抬头须与公司名称一致"),     QStringLiteral("增值税专用发票需注明税号"),
        QStringLiteral("招待费用须事先经部门经理批准"), QStringLiteral("票据遗失的须附情况说明"),
        QStringLiteral("跨年度费用不予报销"),           QStringLiteral("借款须在一个月内冲销"),
        QStringLiteral("会议费须附会议通知和签到表"),   QStringLiteral("培训费须附培训合同"),
        QStringLiteral("办公用品按季度集中采购"),       QStringLiteral("差旅审批单须与行程一致"),
        QStringLiteral("财务审核后五个工作日内付款"),   QStringLiteral("如有疑问请联系财务部"),
    };
    QString text;
    quint32 state = seed;
    while (text.size() < chars) {
        state = state * 1103515245u + 12345u;
        text += clauses.at(int((state >> 16) % quint32(clauses.size())));
        text += (state >> 8) % 3 == 0 ? u'。' : u'，';
    }
    text.truncate(chars);
    return text;
}

// A text of a short phrase said again and again, led by the row's own words.
QString RepeatedPhrase(const QString &lead, const QString &phrase, int times)
{
    return lead + phrase.repeated(times);
}

void WriteBytesTo(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// Sheets written through libxlsxwriter; in constant-memory mode its texts are inline.
void WriteXlsxSheets(const QString &path, const QVector<LibreOfficeSheet> &sheets,
                     bool constantMemory)
{
    lxw_workbook_options options{};
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    lxw_workbook *wb = workbook_new_opt(QFile::encodeName(path).constData(), &options);
    for (const LibreOfficeSheet &sheet : sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(wb, sheet.name.toUtf8().constData());
        for (int r = 0; r < sheet.rows.size(); ++r)
            for (int c = 0; c < sheet.rows[r].size(); ++c) {
                const QVariant &v = sheet.rows[r][c];
                if (v.typeId() == QMetaType::QString)
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c),
                                           v.toString().toUtf8().constData(), nullptr);
                else if (v.isValid())
                    worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), v.toDouble(), nullptr);
            }
    }
    workbook_close(wb);
}

// 30,000 room names as Calc writes them from a CSV file: each mixes Chinese with digits and a
// Latin letter, so each is five rich-text runs.
QVector<LibreOfficeSheet> RoomSheet()
{
    CellRows rows = {{QStringLiteral("编号"), QStringLiteral("房间")}};
    for (int i = 1; i <= 30000; ++i)
        rows << QVector<QVariant>{i, QStringLiteral("第%1号房A座").arg(i)};
    return {{QStringLiteral("房间"), rows}};
}

// One 300-character remark in every cell of 30 columns of 2,000 rows.
QVector<LibreOfficeSheet> RemarkGrid()
{
    const QString remark = RemarkText(300, 7);
    CellRows rows(1);
    for (int c = 0; c < 30; ++c)
        rows[0] << QStringLiteral("备注%1").arg(c + 1);
    for (int r = 0; r < 2000; ++r)
        rows << QVector<QVariant>(30, remark);
    return {{QStringLiteral("备注"), rows}};
}

// 40 rows whose explanation repeats a short phrase.
QVector<LibreOfficeSheet> PhraseRows()
{
    CellRows rows = {{QStringLiteral("序号"), QStringLiteral("说明")}};
    for (int i = 1; i <= 40; ++i)
        rows << QVector<QVariant>{
            i,
            RepeatedPhrase(
                QStringLiteral("第%1笔（%2月%3日）：").arg(i).arg(1 + i % 12).arg(1 + i * 7 % 28),
                QStringLiteral("同上，已核对。"), 125)};
    return {{QStringLiteral("明细"), rows}};
}

// 25 sheets, one for each department, of texts that repeat a phrase; its digit makes Calc write
// three runs for each time it is said.
QVector<LibreOfficeSheet> DepartmentSheets()
{
    QVector<LibreOfficeSheet> sheets;
    for (int s = 1; s <= 25; ++s) {
        CellRows rows = {{QStringLiteral("序号"), QStringLiteral("摘要")}};
        for (int i = 1; i <= 20; ++i)
            rows << QVector<QVariant>{i,
                                      RepeatedPhrase(QStringLiteral("部门%1第%2笔").arg(s).arg(i),
                                                     QStringLiteral("按第3条规定审核无误；"), 400)};
        sheets.push_back({QStringLiteral("部门%1").arg(s), rows});
    }
    return sheets;
}

// 5,000 rows of the program's own xlsx export, each with the same 1,220-character remark.
void WriteOwnExport(const QString &path)
{
    ExportTable table;
    table.headers = QStringList{QStringLiteral("单号"), QStringLiteral("备注")};
    table.widths = {80, 400};
    const QString remark = RemarkText(1220, 11);
    for (int i = 1; i <= 5000; ++i) {
        ExportCell number;
        number.type = ExportCell::Type::Number;
        number.number = i;
        number.text = QString::number(i);
        ExportCell text;
        text.type = ExportCell::Type::Text;
        text.text = remark;
        table.rows.push_back({number, text});
    }
    WriteExportFile(table, ExportFormat::Xlsx, path);
}

struct RealCase {
    const char *id;
    std::function<void(const QString &path)> write;
    // The best-packed part packs at least this many times: the shape keeps its point.
    double packing;
    int sheets;
    // The last sheet's data rows, and its first and last, "|" between the cells.
    int rows;
    QString firstRow;
    QString lastRow;
};

void PrintTo(const RealCase &c, std::ostream *out)
{
    *out << c.id;
}

QString Joined(const QVector<LibreOfficeSheet> &sheets, bool last)
{
    const CellRows &rows = sheets.last().rows;
    QStringList cells;
    for (const QVariant &v : rows.at(last ? rows.size() - 1 : 1))
        cells << v.toString();
    return cells.join(u'|');
}

const QVector<RealCase> &RealCases()
{
    static const QVector<RealCase> cases = {
        {"LibreOfficeRichTextRunsOf30000RoomNames",
         [](const QString &path) { WriteBytesTo(path, LibreOfficeXlsx(RoomSheet())); }, 110, 1,
         30000, Joined(RoomSheet(), false), Joined(RoomSheet(), true)},
        {"XlsxwriterConstantMemoryRemarkIn30ColumnsOf2000Rows",
         [](const QString &path) { WriteXlsxSheets(path, RemarkGrid(), true); }, 120, 1, 2000,
         Joined(RemarkGrid(), false), Joined(RemarkGrid(), true)},
        {"XlsxwriterBookOf40RowsRepeatingAPhrase",
         [](const QString &path) { WriteXlsxSheets(path, PhraseRows(), false); }, 120, 1, 40,
         Joined(PhraseRows(), false), Joined(PhraseRows(), true)},
        {"LibreOfficeBookOf25SheetsRepeatingAPhrase",
         [](const QString &path) { WriteBytesTo(path, LibreOfficeXlsx(DepartmentSheets())); }, 200,
         25, 20, Joined(DepartmentSheets(), false), Joined(DepartmentSheets(), true)},
        {"XlsxwriterBookOf25SheetsRepeatingAPhrase",
         [](const QString &path) { WriteXlsxSheets(path, DepartmentSheets(), false); }, 300, 25, 20,
         Joined(DepartmentSheets(), false), Joined(DepartmentSheets(), true)},
        {"OwnExportOf5000RowsOfOne1220CharacterRemark", WriteOwnExport, 110, 1, 5000,
         QStringLiteral("1|") + RemarkText(1220, 11),
         QStringLiteral("5000|") + RemarkText(1220, 11)},
    };
    return cases;
}

// How many times the best-packed part of the package packs.
double BestPacking(const QString &path)
{
    double best = 0;
    const ZipDirectory zip(path);
    for (const ZipEntry &entry : zip.entries())
        if (entry.packedSize > 0)
            best = std::max(best, double(entry.size) / double(entry.packedSize));
    return best;
}

class RealWriterWorkbooks : public ::testing::TestWithParam<RealCase>
{
};

TEST_P(RealWriterWorkbooks, AreReadWholeWithEachPartParsedOnce)
{
    const RealCase &c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("real.xlsx"));
    c.write(path);
    const double packing = BestPacking(path);
    // The sheet list, and the last sheet as an import reads a sheet: its shared strings end the
    // table, so the whole table is unpacked and parsed.
    const ReadCost cost = CostInChild([&](WorkbookReadWork &work) {
        try {
            OpenedWorkbook workbook(path, &work);
            const QStringList names = workbook.sheetNames();
            const SheetTable last = workbook.readSheet(names.last());
            return QStringList{QString::number(names.size()), QString::number(last.rowCount()),
                               last.row(0).join(u'|'), last.row(last.rowCount() - 1).join(u'|')};
        } catch (const AppException &e) {
            return QStringList{e.message()};
        }
    });
    ASSERT_NO_FATAL_FAILURE(ExpectBoundedWork(
        c.id, path, cost, -1, QStringLiteral("best part packed %1 to 1").arg(packing, 0, 'f', 1)));
    EXPECT_GT(packing, c.packing);
    ASSERT_EQ(cost.lines.size(), 4) << cost.lines.join(u'\n').toStdString();
    EXPECT_EQ(cost.lines[0].toInt(), c.sheets);
    EXPECT_EQ(cost.lines[1].toInt(), c.rows);
    EXPECT_EQ(cost.lines[2], c.firstRow);
    EXPECT_EQ(cost.lines[3], c.lastRow);
}

INSTANTIATE_TEST_SUITE_P(Cases, RealWriterWorkbooks, ::testing::ValuesIn(RealCases()),
                         [](const auto &info) { return std::string(info.param.id); });

} // namespace
