// The combined PDF export of 1,000 bills of 10 lines with the default claim style, through the
// routine of the export dialog (from the data file to the finished PDF: the reads, the layout,
// the drawing, the PDF's text layer, the log rows and the counts), against a plain program doing
// that work: on a bare sqlite3 connection the same reads of each bill and its lines, kept in
// memory, and in one transaction the same log row and count of each bill, then a bare QPdfWriter
// drawing the same pages (the same texts in the same fonts and places, the same frames and
// fills) from values laid out beforehand. Interleaved rounds, medians, both on the first two of
// the processors the process may use; prints the "ratio" line, and the peak memory growth of the
// first export to the details.
//
// The generated data file is kept in the build folder (benchmarks/print-bench-1000x10.db) and
// used again while it is newer than the program's empty one. QV_BENCH_ROUNDS sets the rounds.

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DatabaseGate.h"
#include "printing/BillPrintFields.h"
#include "printing/BillPrintJob.h"
#include "printing/PrintExport.h"
#include "printing/ReportRenderer.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <cstdio>

#include <malloc.h>

namespace
{

constexpr int BillCount = 1000;
constexpr int LinesPerBill = 10;
const QString CachedData = QStringLiteral(QV_PROGRAM_DIR "/../benchmarks/print-bench-%1x%2.db")
                               .arg(BillCount)
                               .arg(LinesPerBill);

void AddBills()
{
    DbConnection conn(DataConnectionDefName);
    Transaction transaction(conn);
    for (int b = 1; b <= BillCount; ++b) {
        conn.run(
            QStringLiteral("insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,"
                           "department_name,skfs_name,zg_name,kj_name,skr_name,totalamt,"
                           "m_remark) values(?,?,'2026-03-15','管理员','员工','财务部','现金',"
                           "'主管','会计','出纳',?,'出差报销')"),
            {b, QStringLiteral("BX2026031500%1").arg(b, 4, 10, QChar('0')), LinesPerBill * 125.5});
        for (int l = 1; l <= LinesPerBill; ++l)
            conn.run(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,name,"
                                    "goodstype_name,unit_name,qty,price,amt,d_remark) values(?,?,"
                                    "?,?,'差旅','次',1,125.5,125.5,'出差')"),
                     {b * 100 + l, b, QStringLiteral("XM%1").arg(l),
                      QStringLiteral("费用项目%1").arg(l)});
    }
    transaction.commit();
}

// Puts the bills into the program folder's data file: from the kept copy when it is current,
// else generated and kept for the next run. Every connection is closed meanwhile, as for a
// restore.
void ProvideBills()
{
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    const QString emptyFile =
        QDir(QStringLiteral(QV_PROGRAM_DIR)).filePath(QFileInfo(dataFile).fileName());
    const bool current = QFileInfo(CachedData).exists() &&
                         QFileInfo(CachedData).lastModified() > QFileInfo(emptyFile).lastModified();
    if (!current)
        AddBills();
    ExclusiveDatabaseAccess closed;
    if (!closed.acquire())
        qFatal("the data file stays in use");
    if (current) {
        QFile::remove(dataFile);
        if (!QFile::copy(CachedData, dataFile))
            qFatal("the kept bills cannot be copied");
    } else {
        QFile::remove(CachedData);
        QFile::copy(dataFile, CachedData);
    }
}

// The peak resident memory of the process in kilobytes.
long PeakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

// One drawn object of the reference, in device pixels, its font made in advance.
struct BareItem {
    QRectF rect;
    int font = -1; // texts: index into the fonts
    QString text;
    int flags = 0;
    int frameSides = 0;
    QPen pen;
    QColor fill;
    bool line = false;
};

struct BarePages {
    std::vector<QFont> fonts;
    std::vector<QPageLayout> layouts;
    std::vector<std::vector<BareItem>> pages;
};

// The pages the export prepares, turned once into plain drawing calls at the writer's resolution.
BarePages BarePagesOf(const PreparedReport &report)
{
    QPdfWriter probe(QStringLiteral("/dev/null"));
    const double k = probe.resolution() / 25.4;
    const double fontScale = k * 25.4 / probe.logicalDpiY();
    const double padding = 0.5 * k;
    BarePages bare;
    QList<ReportFont> known;
    for (const PreparedPage &page : report.pages) {
        bare.layouts.emplace_back(
            QPageSize(page.size, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF());
        std::vector<BareItem> items;
        for (const DisplayItem &d : page.items) {
            BareItem item;
            item.rect =
                QRectF(d.rect.x() * k, d.rect.y() * k, d.rect.width() * k, d.rect.height() * k);
            item.line = d.kind == ObjectKind::Line;
            item.fill = d.fill;
            item.frameSides = item.line ? FrameAll : d.frameSides;
            if (d.kind == ObjectKind::Rect && !d.frameSides)
                item.frameSides = FrameAll;
            item.pen = QPen(d.frameColor.isValid() ? d.frameColor : QColor(Qt::black),
                            d.frameWidth * k, Qt::SolidLine, Qt::FlatCap);
            if (d.kind == ObjectKind::Text) {
                qsizetype font = known.indexOf(d.font);
                if (font < 0) {
                    font = known.size();
                    known << d.font;
                    QFont f(d.font.family);
                    f.setPointSizeF(d.font.pointSize * fontScale);
                    f.setBold(d.font.bold);
                    f.setStyleStrategy(QFont::PreferNoShaping);
                    bare.fonts.push_back(f);
                }
                item.font = int(font);
                item.text = d.text;
                item.flags = int(d.alignment) | (d.wordWrap ? int(Qt::TextWordWrap) : 0);
                item.rect.adjust(padding, 0, -padding, 0);
            }
            items.push_back(std::move(item));
        }
        bare.pages.push_back(std::move(items));
    }
    return bare;
}

// The reads and writes of the export on a bare connection: each bill's header and lines read with
// the program's own field lists and kept, then each bill's log row (its key raised in
// xt_tablekey) and print count written in one transaction.
class BareBillIo
{
  public:
    explicit BareBillIo(const QString &dataFile) : db_(dataFile)
    {
        header_ = db_.prepare("select " + BillHeaderPrintFields.toUtf8() +
                              " from ss_sale where saleid=? order by saleid asc");
        lines_ = db_.prepare("select " + BillLinePrintFields.toUtf8() +
                             " from ss_saledetail where saleid=? order by saledetailid asc");
        raiseKey_ = db_.prepare(
            "update xt_tablekey set maxkey=maxkey+1 where tablename='xt_log' returning maxkey");
        log_ = db_.prepare("insert into xt_log(op_name,opdate,opcontent,billcode,billid,logflag,"
                           "logid)values(?,?,?,?,?,0,?)");
        count_ = db_.prepare("update ss_sale set printqty=printqty+1 where saleid=?");
    }
    ~BareBillIo()
    {
        for (sqlite3_stmt *st : {header_, lines_, raiseKey_, log_, count_})
            sqlite3_finalize(st);
    }

    void readAndLog(const QList<qint64> &ids, const QByteArray &logText, const QByteArray &now)
    {
        std::vector<std::pair<qint64, QByteArray>> codes;
        BareRows kept;
        for (const qint64 id : ids) {
            codes.push_back({id, keepRows(header_, id, kept)});
            keepRows(lines_, id, kept);
        }
        db_.run("BEGIN IMMEDIATE");
        for (const auto &[id, code] : codes) {
            if (sqlite3_step(raiseKey_) != SQLITE_ROW)
                qFatal("no key row for xt_log");
            const sqlite3_int64 logId = sqlite3_column_int64(raiseKey_, 0);
            sqlite3_reset(raiseKey_);
            sqlite3_bind_text(log_, 1, "管理员", -1, SQLITE_STATIC);
            sqlite3_bind_text(log_, 2, now.constData(), int(now.size()), SQLITE_STATIC);
            sqlite3_bind_text(log_, 3, logText.constData(), int(logText.size()), SQLITE_STATIC);
            sqlite3_bind_text(log_, 4, code.constData(), int(code.size()), SQLITE_STATIC);
            sqlite3_bind_int64(log_, 5, id);
            sqlite3_bind_int64(log_, 6, logId);
            stepDone(log_);
            sqlite3_bind_int64(count_, 1, id);
            stepDone(count_);
        }
        db_.run("COMMIT");
    }

  private:
    static void stepDone(sqlite3_stmt *st)
    {
        if (sqlite3_step(st) != SQLITE_DONE)
            qFatal("bare statement failed: %s", sqlite3_errmsg(sqlite3_db_handle(st)));
        sqlite3_reset(st);
    }
    // Keeps every value of the rows; answers the bill's number where the rows hold it.
    static QByteArray keepRows(sqlite3_stmt *st, qint64 id, BareRows &kept)
    {
        sqlite3_bind_int64(st, 1, id);
        QByteArray code;
        int codeColumn = -1;
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            if (qstrcmp(sqlite3_column_name(st, c), "单据编号") == 0)
                codeColumn = c;
        while (sqlite3_step(st) == SQLITE_ROW) {
            BareKeepRow(st, kept);
            if (codeColumn >= 0)
                code = reinterpret_cast<const char *>(sqlite3_column_text(st, codeColumn));
        }
        sqlite3_reset(st);
        return code;
    }

    BareDb db_;
    sqlite3_stmt *header_ = nullptr;
    sqlite3_stmt *lines_ = nullptr;
    sqlite3_stmt *raiseKey_ = nullptr;
    sqlite3_stmt *log_ = nullptr;
    sqlite3_stmt *count_ = nullptr;
};

void DrawBare(const BarePages &bare, const QString &path)
{
    QPdfWriter writer(path);
    writer.setPageLayout(bare.layouts.front());
    QPainter painter(&writer);
    int lastFont = -1;
    for (size_t p = 0; p < bare.pages.size(); ++p) {
        if (p > 0) {
            writer.setPageLayout(bare.layouts[p]);
            writer.newPage();
        }
        for (const BareItem &item : bare.pages[p]) {
            if (item.fill.isValid() && !item.line)
                painter.fillRect(item.rect, item.fill);
            if (item.font >= 0) {
                if (item.font != lastFont)
                    painter.setFont(bare.fonts[size_t(item.font)]);
                lastFont = item.font;
                painter.setPen(Qt::black);
                painter.drawText(item.rect, item.flags, item.text);
            }
            if (!item.frameSides)
                continue;
            painter.setPen(item.pen);
            const QRectF &r = item.rect;
            if (item.line)
                painter.drawLine(r.topLeft(), r.bottomRight());
            else if (item.frameSides == FrameAll)
                painter.drawRect(r);
            else {
                if (item.frameSides & FrameLeft)
                    painter.drawLine(r.topLeft(), r.bottomLeft());
                if (item.frameSides & FrameTop)
                    painter.drawLine(r.topLeft(), r.topRight());
                if (item.frameSides & FrameRight)
                    painter.drawLine(r.topRight(), r.bottomRight());
                if (item.frameSides & FrameBottom)
                    painter.drawLine(r.bottomLeft(), r.bottomRight());
            }
        }
    }
    painter.end();
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    // Freed memory stays with the process, for both sides alike. With the allocator's defaults a
    // side that freed a page's large buffers at the top of the heap gave them back to the system
    // and faulted them in again for the next page, as what ran before it left the heap: the
    // reference took twice as long as the export for that alone.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 512 * 1024 * 1024);
    PinToFirstProcessors(2);
    QGuiApplication app(argc, argv);
    const int rounds = EnvInt("QV_BENCH_ROUNDS", 9);
    {
        BenchProgramFolder program;
        QDir().mkpath(program.dir.filePath("Print"));
        QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/Print/ss_expense_y1.fr3"),
                    program.dir.filePath("Print/ss_expense_y1.fr3"));
        BuildBillPrintFields();
        SetCompanyName(QStringLiteral("星河科技"));
        OperatorName = QStringLiteral("管理员");
        ProvideBills();

        PrintExportRequest request;
        request.styleId = 1;
        request.kind = ReportFileKind::Pdf;
        request.folder = program.dir.filePath("out");
        request.combined = true;
        QList<qint64> ids;
        for (int b = 1; b <= BillCount; ++b) {
            request.bills.push_back({b, b});
            ids.prepend(b); // the export prints the list from its last row up
        }
        const QDateTime now(QDate(2026, 3, 20), QTime(9, 30));
        const auto exportPdf = [&] {
            const PrintExportOutcome outcome = RunPrintExport(request, now);
            if (!outcome.failureText.isEmpty() || outcome.files.size() != 1)
                qFatal("the combined export failed: %s", qPrintable(outcome.failureText));
        };

        const long before = PeakMemoryKb();
        exportPdf();
        const long growthKb = PeakMemoryKb() - before;

        // The reference draws the pages the export prepares, with the values of the same run.
        PreparedReport prepared;
        if (!PrepareBillsReport(request.styleId, ids, PrintLogKind::Export, prepared).isEmpty())
            qFatal("the combined report failed");
        const BarePages bare = BarePagesOf(prepared);
        const QString barePath = program.dir.filePath("bare.pdf");
        BareBillIo bareIo(ConnectionDefFile(DataConnectionDefName));
        const QByteArray logText =
            "【导出打印图片】单据【" +
            DbConnection(DataConnectionDefName)
                .scalar("select stylename from pr_printcfg where printcfgid=1")
                .value_or(QVariant())
                .toString()
                .toUtf8() +
            "】";
        const QByteArray logTime = now.toString("yyyy-MM-dd HH:mm:ss").toUtf8();

        const RatioResult r = MeasureInterleaved(
            exportPdf,
            [&] {
                bareIo.readAndLog(ids, logText, logTime);
                DrawBare(bare, barePath);
            },
            rounds);
        PrintDetail("print-combined-1000-bills-pdf", r);
        std::fprintf(stderr,
                     "  %zu pages; export %.0f KB, bare %.0f KB; peak memory growth of the "
                     "first export %ld KB\n",
                     prepared.pages.size(),
                     QFileInfo(QDir(request.folder).filePath("1_1_20260320093000.pdf")).size() /
                         1024.0,
                     QFileInfo(barePath).size() / 1024.0, growthKb);
        PrintRatio("print-combined-1000-bills-pdf", r.ratio(), 1.3);
        ExclusiveDatabaseAccess closeAll;
        closeAll.acquire();
    }
    return 0;
}
