// The combined report of 1,000 bills of 10 lines with the default claim style, written to one
// PDF (reads, layout, drawing, the log rows and counts), against a bare QPdfWriter drawing the
// same texts in the same fonts and places, in the same run. Prints the times, the ratio and the
// growth of the process's peak memory during the job.

#include "common/Globals.h"
#include "data/Connections.h"
#include "printing/BillPrintFields.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportExporter.h"
#include "printing/ReportRenderer.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int BillCount = 1000;
constexpr int LinesPerBill = 10;

void AddBills()
{
    DbConnection conn(DataConnectionDefName);
    Transaction transaction(conn);
    for (int b = 1; b <= BillCount; ++b) {
        conn.exec(
            QStringLiteral("insert into ss_sale(saleid,billcode,billdate,op_name,ywy_name,"
                           "department_name,skfs_name,zg_name,kj_name,skr_name,totalamt,"
                           "m_remark) values(?,?,'2026-03-15','管理员','员工','财务部','现金',"
                           "'主管','会计','出纳',?,'出差报销')"),
            {b, QStringLiteral("BX2026031500%1").arg(b, 4, 10, QChar('0')), LinesPerBill * 125.5});
        for (int l = 1; l <= LinesPerBill; ++l)
            conn.exec(QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,name,"
                                     "goodstype_name,unit_name,qty,price,amt,d_remark) values(?,?,"
                                     "?,?,'差旅','次',1,125.5,125.5,'出差')"),
                      {b * 100 + l, b, QStringLiteral("XM%1").arg(l),
                       QStringLiteral("费用项目%1").arg(l)});
    }
    transaction.commit();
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

// The reference: the same texts drawn straight onto a QPdfWriter, one page after another.
double BareTexts(const PreparedReport &pages, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QPdfWriter writer(path);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&writer);
    const double k = writer.resolution() / 25.4;
    for (size_t p = 0; p < pages.pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        for (const DisplayItem &item : pages.pages[p].items) {
            if (item.kind != ObjectKind::Text)
                continue;
            QFont font(item.font.family);
            font.setPointSizeF(item.font.pointSize);
            font.setBold(item.font.bold);
            painter.setFont(font);
            const QRectF &r = item.rect;
            painter.drawText(QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k),
                             int(item.alignment), item.text);
        }
    }
    painter.end();
    return timer.elapsed() / 1000.0;
}

double Engine(const QList<qint64> &bills, const QString &path, long *peakGrowthKb)
{
    const long before = PeakMemoryKb();
    QElapsedTimer timer;
    timer.start();
    ReportFileWriter writer(ReportFileKind::Pdf, path);
    const QString failure = PrepareBillsReport(1, bills, PrintLogKind::Export, writer);
    const double seconds = timer.elapsed() / 1000.0;
    if (!failure.isEmpty())
        std::fprintf(stderr, "combined report failed: %s\n", failure.toUtf8().constData());
    *peakGrowthKb = PeakMemoryKb() - before;
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QGuiApplication app(argc, argv);
    BenchProgramFolder program;
    QDir().mkpath(program.dir.filePath("Print"));
    QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/Print/ss_expense_y1.fr3"),
                program.dir.filePath("Print/ss_expense_y1.fr3"));
    BuildBillPrintFields();
    SetCompanyName(QStringLiteral("星河科技"));
    OperatorName = QStringLiteral("管理员");
    AddBills();
    QList<qint64> bills;
    for (int b = 1; b <= BillCount; ++b)
        bills << b;

    // The engine first, so that its peak memory is not hidden by the pages kept below.
    long growth = 0, ignored = 0;
    Engine(bills, program.dir.filePath("first.pdf"), &growth); // also warms the caches
    double engine = 1e9, bare = 1e9;
    for (int run = 0; run < 2; ++run)
        engine = std::min(engine, Engine(bills, program.dir.filePath("engine.pdf"), &ignored));

    // The texts for the reference come from the same pages, prepared and kept in memory.
    const long beforeKept = PeakMemoryKb();
    PreparedReport pages;
    PrepareBillsReport(1, bills, PrintLogKind::Export, pages);
    const long keptGrowth = PeakMemoryKb() - beforeKept;
    for (int run = 0; run < 2; ++run)
        bare = std::min(bare, BareTexts(pages, program.dir.filePath("bare.pdf")));

    std::printf("combined report, %d bills of %d lines, %zu pages, to PDF\n", BillCount,
                LinesPerBill, pages.pages.size());
    std::printf("  report engine (reads, layout, drawing, log): %.2f s, %.2f KB file\n", engine,
                QFile(program.dir.filePath("engine.pdf")).size() / 1024.0);
    std::printf("  bare QPdfWriter, same texts:                 %.2f s, %.2f KB file\n", bare,
                QFile(program.dir.filePath("bare.pdf")).size() / 1024.0);
    std::printf("  ratio engine / bare: %.2f\n", engine / bare);
    std::printf("  peak memory growth, first PDF run (page by page): %ld KB; all pages kept for a "
                "preview: %ld KB\n",
                growth, keptGrowth);
    return 0;
}
