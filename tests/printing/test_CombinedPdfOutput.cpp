// The combined PDF export of a few bills, read back word by word with each word's place on its
// page, against the reading kept in tests/printing/data: the texts, their formats, wrapping,
// page breaks, places and the PDF's text layer stay exactly as they were while the export's
// inside changes.

#include "PrintFixture.h"

#include "printing/PrintExport.h"

#include <QRegularExpression>

namespace
{

// "page word xMin yMin xMax yMax" per word, in points rounded to a tenth, from pdftotext -bbox.
QString WordsWithPlaces(const QString &pdf)
{
    const QString html =
        RunTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<page |<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    const auto tenth = [](const QString &v) { return QString::number(v.toDouble(), 'f', 1); };
    QString out;
    int page = 0;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        out += QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                   .arg(page)
                   .arg(m.captured(5), tenth(m.captured(1)), tenth(m.captured(2)),
                        tenth(m.captured(3)), tenth(m.captured(4)));
    }
    return out;
}

// A reader repairs a wrong cross-reference table without a word, so the table is checked here:
// startxref points at it and every entry at its object. Answers the first fault, or "".
QString CrossReferenceFault(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    const QByteArray pdf = file.readAll();
    const qsizetype startxref = pdf.lastIndexOf("startxref\n");
    const qsizetype xref = startxref < 0 ? -1 : pdf.mid(startxref + 10).split('\n')[0].toLongLong();
    if (xref <= 0 || !pdf.mid(xref).startsWith("xref\n0 "))
        return QStringLiteral("startxref");
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    const int count = lines[1].mid(2).toInt();
    for (int number = 1; number < count; ++number) {
        const qsizetype offset = lines[2 + number].left(10).toLongLong();
        if (!pdf.mid(offset).startsWith(QByteArray::number(number) + " 0 obj"))
            return QStringLiteral("object %1").arg(number);
    }
    return {};
}

TEST_F(PrintFixture, CombinedPdfKeepsEveryWordInItsPlace)
{
    addBill(1, "BX-0001", 3);
    folder.execData(QStringLiteral(
        "update ss_sale set m_remark='出差报销，含往返机票、住宿与市内交通费用，按公司差旅标准"
        "核定，超出部分由个人承担，另附发票及行程单共十二张，请审核' where saleid=1"));
    addBill(2, "BX-0002", 40, QStringLiteral("王五")); // over two pages
    addBill(3, "BX-0003", 1, QStringLiteral("赵六"));
    folder.execData(QStringLiteral(
        "update ss_sale set jk_amt=1500,yt_amt=1490,kj_name='钱会计',skr_name='孙出纳' "
        "where saleid=3"));

    PrintExportRequest request;
    request.styleId = 1;
    request.kind = ReportFileKind::Pdf;
    request.folder = path("out");
    request.combined = true;
    request.bills = {{1, 1}, {2, 2}, {3, 3}};
    const PrintExportOutcome outcome =
        RunPrintExport(request, QDateTime(QDate(2026, 3, 20), QTime(9, 30)));
    ASSERT_EQ(outcome.failureText, "");
    ASSERT_EQ(outcome.files.size(), 1);

    QFile kept(QStringLiteral(QV_SOURCE_DIR "/tests/printing/data/combined-bills-words.txt"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QString expected = QString::fromUtf8(kept.readAll());
    const QString actual = WordsWithPlaces(outcome.files.first());
    ASSERT_FALSE(actual.isEmpty());
    if (actual != expected) { // the first difference, rather than two long texts
        const QStringList a = actual.split('\n'), e = expected.split('\n');
        for (qsizetype i = 0; i < std::max(a.size(), e.size()); ++i)
            ASSERT_EQ(a.value(i), e.value(i)) << "word " << i + 1;
    }
    EXPECT_EQ(PdfInfo(outcome.files.first(), "Pages"), "4");
    EXPECT_EQ(CrossReferenceFault(outcome.files.first()), "");
}

} // namespace
