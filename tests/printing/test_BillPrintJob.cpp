/*
 * Runs bills through print styles and checks the output together with what the job leaves behind:
 * log entries and each bill's print count. PrepareBillWithStyle takes one bill and
 * PrepareBillsReport a list; both write either to a PreparedReport, whose pages are read in
 * memory, or to a ReportFileWriter, which makes a file. They answer an empty string on success and
 * the failure text otherwise. A failed job is expected to leave no pages or file of its own and to
 * raise no count.
 */
#include "PrintFixture.h"

#include "common/MemTable.h"
#include "printing/BillPrintJob.h"
#include "printing/ReportExporter.h"
#include "printing/ReportRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <thread>

namespace
{

class BillPrintJobTest : public PrintFixture
{
  protected:
    // The texts of a page, joined by newlines.
    static QString PageText(const PreparedPage &page)
    {
        // A newline parts the items, so a search finds only text that lies within a single item.
        QStringList texts;
        for (const DisplayItem &item : page.items)
            if (item.kind == ObjectKind::Text)
                texts << item.text;
        return texts.join('\n');
    }
};

TEST_F(BillPrintJobTest, DefaultStyleToPdfShowsTheBillAndIsLoggedAndCounted)
{
    addBill(7, "BX-0007", 3);
    const QString pdf = path("bill.pdf");
    ReportFileWriter writer(ReportFileKind::Pdf, pdf);
    ASSERT_EQ(PrepareBillWithStyle(1, 7, PrintLogKind::Print, writer), "");

    const QString text = PdfText(pdf);
    // 60.00 fits lines of 10, 20 and 30. The page says 已打印：0次 although printCount is 1 at the end:
    // it shows the count from before this print.
    for (const char *expected :
         {"星河科技费用报销单", "BX-0007", "李四", "财务部", "项目1", "项目3", "60.00", "陆拾元整",
          "赵主管", "第1页/共1页", "已打印：0次"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_EQ(PdfInfo(pdf, "Pages"), "1");
    EXPECT_EQ(PdfInfo(pdf, "Title"), "导出PDF");
    EXPECT_EQ(PdfInfo(pdf, "Subject"), "导出PDF");
    EXPECT_EQ(PdfInfo(pdf, "Author"), "QVN");
    EXPECT_EQ(PdfInfo(pdf, "Creator"), "QVN");
    EXPECT_EQ(PdfInfo(pdf, "Producer"), "QVN");
    // The writer's creation date is kept: the file was made just now.
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Latin-1 maps each byte to one character, so the binary parts of the PDF cannot upset the
    // search.
    const auto date = QRegularExpression("/CreationDate \\(D:(\\d{14})Z\\)")
                          .match(QString::fromLatin1(file.readAll()));
    ASSERT_TRUE(date.hasMatch());
    QDateTime created = QDateTime::fromString(date.captured(1), "yyyyMMddHHmmss");
    // fromString reads the digits as local time, but the Z marks them as UTC. setTimeZone keeps
    // the clock reading and changes only the zone; without it the difference would be off by the
    // machine's UTC offset.
    created.setTimeZone(QTimeZone::utc());
    EXPECT_LT(qAbs(created.secsTo(QDateTime::currentDateTimeUtc())), 120);
    EXPECT_TRUE(RunTool("pdffonts", {pdf}).contains("NotoSansCJK")); // embedded Chinese font

    EXPECT_EQ(logTexts(), QStringList{"【打印】单据【默认报销单】|BX-0007|7|王会计"});
    EXPECT_EQ(printCount(7), 1);
    // No partial file may stay beside the finished PDF.
    EXPECT_EQ(QDir(QFileInfo(pdf).path()).entryList({"*.part-*"}), QStringList());
}

TEST_F(BillPrintJobTest, LongBillRunsOverPagesWithRepeatedColumnHeaders)
{
    addBill(8, "BX-0008", 45);
    PreparedReport report;
    ASSERT_EQ(PrepareBillWithStyle(1, 8, PrintLogKind::Print, report), "");
    ASSERT_EQ(report.pages.size(), 2u);
    const QString first = PageText(report.pages[0]), second = PageText(report.pages[1]);
    EXPECT_TRUE(first.contains("星河科技费用报销单"));
    EXPECT_FALSE(second.contains("星河科技费用报销单")); // the report title only once
    EXPECT_TRUE(second.contains("单价"));                // column header again
    // The first page already names the total, so the page count of the whole bill has to be known
    // before this text is final.
    EXPECT_TRUE(first.contains("第1页/共2页"));
    EXPECT_TRUE(second.contains("第2页/共2页"));
    EXPECT_TRUE(second.contains("项目45"));
    // With 10 more per line, 45 lines give 10 * 45 * 46 / 2 = 10,350.00. A sum over the last page
    // alone would be smaller.
    EXPECT_TRUE(second.contains("10,350.00")); // the sum of all lines, in the footer
}

TEST_F(BillPrintJobTest, RefusalsPrintLogAndCountNothing)
{
    addBill(7, "BX-0007", 1);
    folder.execData(
        "insert into pr_printcfg(printcfgid,stylename,PrintFile) values(2,'丢失','nofile.fr3')");
    QFile::copy(path("Print/ss_expense_y1.fr3"), path("Print/other.fr3"));
    folder.execData(
        "insert into pr_printcfg(printcfgid,stylename,PrintFile) values(3,'外来','foreign.fr3')");
    QFile foreign(path("Print/foreign.fr3"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write("<?xml version=\"1.0\"?><Report Version=\"6\"><ReportPage/></Report>");
    foreign.close();
    // 20 KB of brackets in a text object, put in place by hand or by an older program.
    folder.execData(
        "insert into pr_printcfg(printcfgid,stylename,PrintFile) values(4,'深','deep.fr3')");
    QFile deep(path("Print/deep.fr3"));
    ASSERT_TRUE(deep.open(QIODevice::WriteOnly));
    // 20,000 open brackets are far beyond the 256 levels named in tooDeep. The job has to answer
    // with that text instead of recursing until the stack overflows.
    deep.write("<QvnReport version=\"1\"><Page><Band type=\"MasterData\"><Text>[" +
               QByteArray(20000, '(') + "1]</Text></Band></Page></QvnReport>");
    deep.close();
    const QString tooDeep = "打印样式文件已损坏：表达式嵌套过深（最多256层）（第1行）";

    struct Case {
        int style;
        qint64 bill;
        QString failure;
    };
    // Each row breaks one thing and leaves the rest valid, so the text shows which check refused.
    // Style 4 comes twice because bill 0, the style shown without a bill, has to be refused for
    // the same reason as a real one.
    const Case cases[] = {
        {99, 7, StyleMissingText},            // no style row
        {2, 7, StyleMissingText},             // the row's file is gone
        {1, 404, BillMissingText},            // no such bill
        {3, 7, "不是本系统的打印样式文件！"}, // a file of another format
        {4, 7, tooDeep},                      // printed
        {4, 0, tooDeep},                      // 预览样式
    };
    for (const Case &c : cases) {
        // A fresh report for each case, so that pages left by one cannot be taken for those of
        // another.
        PreparedReport report;
        EXPECT_EQ(PrepareBillWithStyle(c.style, c.bill, PrintLogKind::Print, report), c.failure)
            << c.style << " " << c.bill;
        EXPECT_TRUE(report.pages.empty());
    }
    EXPECT_TRUE(logTexts().isEmpty());
    EXPECT_EQ(printCount(7), 0);
    // These refusals are told to the caller only. A style that fails while being prepared, tested
    // further down, does reach the error log.
    EXPECT_TRUE(folder.errorLogText().isEmpty());
}

TEST_F(BillPrintJobTest, StylePreviewWithoutBillLogsNothing)
{
    PreparedReport report;
    // The log kind is Print as for a real job; it is bill 0 that keeps the log empty.
    ASSERT_EQ(PrepareBillWithStyle(1, 0, PrintLogKind::Print, report), "");
    ASSERT_EQ(report.pages.size(), 1u);
    EXPECT_TRUE(PageText(report.pages[0]).contains("星河科技费用报销单"));
    EXPECT_TRUE(logTexts().isEmpty());
}

TEST_F(BillPrintJobTest, ExportLogTextAndApostrophesKeptAsTheyAre)
{
    addBill(9, "O'Neil-1", 1);
    // The doubled apostrophe is SQL quoting, so the stored name is 老板's and the log has to show it
    // with a single one.
    folder.execData("update pr_printcfg set stylename='老板''s' where printcfgid=1");
    PreparedReport report;
    ASSERT_EQ(PrepareBillWithStyle(1, 9, PrintLogKind::Export, report), "");
    ASSERT_EQ(PrepareBillWithStyle(1, 9, PrintLogKind::Print, report), "");
    EXPECT_EQ(logTexts(), (QStringList{"【导出打印图片】单据【老板's】|O'Neil-1|9|王会计",
                                       "【打印】单据【老板's】|O'Neil-1|9|王会计"}));
    // An export raises the count just as a print does: one of each makes 2.
    EXPECT_EQ(printCount(9), 2);
}

TEST_F(BillPrintJobTest, StyleThatFailsToPrepareIsLoggedAsAFailureAndNotCounted)
{
    addBill(7, "BX-0007", 1);
    QFile style(path("Print/ss_expense_y1.fr3"));
    ASSERT_TRUE(style.open(QIODevice::ReadWrite));
    QByteArray xml = style.readAll();
    // The file stays a well-formed style and only names a field the bill does not have, so the
    // fault shows when the report is prepared.
    xml.replace("[报销人]", "[没有的字段]");
    // After readAll the position is at the end of the file. Without emptying it first, the changed
    // XML would be appended to the old.
    style.resize(0);
    style.write(xml);
    style.close();

    PreparedReport report;
    // The caller gets the general text, while the name of the field goes to the error log checked
    // below.
    EXPECT_EQ(PrepareBillWithStyle(1, 7, PrintLogKind::Print, report), PrintFailedText);
    EXPECT_TRUE(report.pages.empty());
    EXPECT_EQ(printCount(7), 0);
    EXPECT_TRUE(logTexts().isEmpty());
    EXPECT_TRUE(folder.errorLogText().contains("没有的字段"));
}

TEST_F(BillPrintJobTest, CombinedReportNumbersPagesPerBillAndLogsEveryBill)
{
    addBill(1, "A-1", 2);
    addBill(2, "B-2", 45);
    addBill(3, "C-3", 1);
    PreparedReport report;
    ASSERT_EQ(PrepareBillsReport(1, {3, 2, 1}, PrintLogKind::Print, report), "");
    // One page for C-3, two for B-2 and one for A-1. The bills keep the order of the list, 3, 2,
    // 1, and page numbers and totals start anew with each bill.
    ASSERT_EQ(report.pages.size(), 4u);
    EXPECT_TRUE(PageText(report.pages[0]).contains("C-3"));
    EXPECT_TRUE(PageText(report.pages[0]).contains("第1页/共1页"));
    EXPECT_TRUE(PageText(report.pages[1]).contains("B-2"));
    EXPECT_TRUE(PageText(report.pages[2]).contains("第2页/共2页"));
    EXPECT_TRUE(PageText(report.pages[3]).contains("A-1"));
    EXPECT_TRUE(PageText(report.pages[3]).contains("第1页/共1页"));
    const QStringList logs = logTexts();
    ASSERT_EQ(logs.size(), 3);
    // The log follows the order of the list as well, not that of the ids.
    EXPECT_TRUE(logs[0].startsWith("【打印】单据【默认报销单】|C-3|3"));
    EXPECT_TRUE(logs[2].startsWith("【打印】单据【默认报销单】|A-1|1"));
    for (qint64 id : {1, 2, 3})
        EXPECT_EQ(printCount(id), 1);
}

TEST_F(BillPrintJobTest, CombinedReportFailingPartWayOutputsAndCountsNothing)
{
    addBill(1, "A-1", 2);
    addBill(3, "C-3", 2);
    // Appended to the pages of an earlier job, a failed job takes back only its own pages.
    PreparedReport report;
    ASSERT_EQ(PrepareBillsReport(1, {3}, PrintLogKind::Print, report), "");
    // Bill 2 was never added. Bill 1 stands before it and could be printed, yet none of its pages
    // may stay.
    EXPECT_EQ(PrepareBillsReport(1, {1, 2, 3}, PrintLogKind::Print, report), BillMissingText);
    ASSERT_EQ(report.pages.size(), 1u);
    EXPECT_TRUE(PageText(report.pages[0]).contains("C-3"));
    // The first job succeeded and left a log entry and a count for bill 3. They are cleared so
    // that the checks below see only what the failing export does.
    folder.execData("delete from xt_log; update ss_sale set printqty=0");

    const QString pdf = path("combined.pdf");
    {
        // The block ends the writer's life before the checks, so they see what remains on disk
        // once it is gone.
        ReportFileWriter writer(ReportFileKind::Pdf, pdf);
        EXPECT_EQ(PrepareBillsReport(1, {1, 2, 3}, PrintLogKind::Export, writer), BillMissingText);
    }
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_EQ(QDir(QFileInfo(pdf).path()).entryList({"*.part-*"}), QStringList());
    EXPECT_TRUE(logTexts().isEmpty());
    EXPECT_EQ(printCount(1), 0);

    // A failure while logging (the log table gone) leaves the file unwritten as well.
    folder.execData("drop table xt_log");
    ReportFileWriter writer(ReportFileKind::Pdf, pdf);
    EXPECT_EQ(PrepareBillsReport(1, {1, 3}, PrintLogKind::Export, writer), PrintFailedText);
    EXPECT_FALSE(QFile::exists(pdf));
    // Both bills exist and could be printed, but without a log entry neither may be counted.
    EXPECT_EQ(printCount(1), 0);
    EXPECT_EQ(printCount(3), 0);
}

TEST_F(BillPrintJobTest, GridCountsFollowTheBillsPrinted)
{
    MemTable rows;
    rows.open({{"saleid", FieldType::Integer}, {"printqty", FieldType::Integer}});
    rows.appendLoadedRow({1, 4});
    rows.appendLoadedRow({2, 0});
    // Bill 2 is listed twice and rises from 0 to 2, bill 1 rises from 4 to 5, and 77 has no row
    // and is passed over.
    RaisePrintCounts(rows, {2, 1, 2, 77});
    EXPECT_EQ(rows.intValue(0, "printqty"), 5);
    EXPECT_EQ(rows.intValue(1, "printqty"), 2);

    MemTable withoutCount;
    withoutCount.open({{"saleid", FieldType::Integer}});
    withoutCount.appendLoadedRow({1});
    // Without a printqty column there is nothing to raise, and the table must not be marked as
    // changed.
    RaisePrintCounts(withoutCount, {1});
    EXPECT_FALSE(withoutCount.hasChanges());
}

} // namespace

namespace
{

TEST_F(BillPrintJobTest, WorkerThreadsPrepareAndWriteFiles)
{
    addBill(1, "A-1", 2);
    addBill(2, "B-2", 3);
    // Neither empty nor a failure text of the job, so a worker that never set it fails the check.
    QString failure = "not run";
    const QString pdf = path("worker.pdf");
    // The writer is made, used and destroyed on the worker thread. The lambda holds failure and
    // pdf by reference, so both have to outlive the thread.
    std::thread worker([&] {
        ReportFileWriter writer(ReportFileKind::Pdf, pdf);
        failure = PrepareBillsReport(1, {1, 2}, PrintLogKind::Export, writer);
    });
    // failure may be read only after the join; before it the worker could still be writing it.
    worker.join();
    EXPECT_EQ(failure, "");
    EXPECT_EQ(PdfInfo(pdf, "Pages"), "2");
    EXPECT_TRUE(PdfText(pdf).contains("B-2"));
}

} // namespace
