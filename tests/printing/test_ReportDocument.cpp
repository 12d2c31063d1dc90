/*
 * Checks a print style from its XML to the printed page. Most tests build a small style in memory,
 * load it into a ReportDocument and look at the document itself, or pass it to ReportRenderer and
 * read the texts and rectangles of the prepared pages. The title functions change a loaded
 * document, so they run between loading and rendering. Sizes are in millimetres, and the expected
 * page breaks and positions follow from the band heights and margins written in each style.
 */
#include "QtPrinters.h"

#include "common/MemTable.h"
#include "printing/ReportDocument.h"
#include "printing/ReportRenderer.h"
#include "printing/ReportTitles.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// Wraps the bands in a one-page style with margins of 10 above and below. Page attributes given by
// a caller replace the default height instead of adding to it, so a caller that sets the width
// must give the height as well.
QByteArray Style(const QByteArray &bands, const QByteArray &pageAttributes = "height=\"100\"")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><QvnReport version=\"1\"><Page name=\"P\" "
           "marginTop=\"10\" marginBottom=\"10\" " +
           pageAttributes + ">" + bands + "</Page></QvnReport>";
}

// For styles that must be accepted. A load failure is recorded but does not stop the test, which
// goes on with the document as it is.
ReportDocument Load(const QByteArray &xml)
{
    ReportDocument doc;
    EXPECT_EQ(doc.loadFromBytes(xml), "");
    return doc;
}

// The page's texts in the order of its items; lines, rectangles and pictures are left out, so a
// test can compare the printed wording alone.
QStringList Texts(const PreparedPage &page)
{
    QStringList texts;
    for (const DisplayItem &item : page.items)
        if (item.kind == ObjectKind::Text)
            texts << item.text;
    return texts;
}

TEST(ReportDocument, SavedStyleReadsBackTheSame)
{
    ReportDocument doc = Load(Style(
        "<Band name=\"MD\" type=\"MasterData\" height=\"7\" dataSet=\"frxDBDataset2\" "
        "sort=\"金额:D\">"
        "<Text name=\"T1\" left=\"1\" top=\"2\" width=\"30\" height=\"6\" size=\"12\" bold=\"1\" "
        "halign=\"right\" valign=\"top\" wrap=\"1\" frame=\"LB\" fill=\"#ff0000\" "
        "numberFormat=\"0.00\">[金额] &amp; 元</Text><Line name=\"L1\" width=\"50\"/>"
        "<Rect name=\"R1\" visible=\"0\" width=\"5\" height=\"5\"/></Band>"));
    // Set in code rather than in the XML, so its only way into the second document is through
    // toBytes().
    doc.startExpressions = "DefineDataSort(1,'编号')";
    ReportDocument again;
    ASSERT_EQ(again.loadFromBytes(doc.toBytes()), "");
    // Equal bytes show that a second save loses nothing, but they would also match if the first
    // load had dropped an attribute. That is why the fields below are compared with the values in
    // the XML.
    EXPECT_EQ(again.toBytes(), doc.toBytes());
    const ReportBand &band = again.pages[0].bands[0];
    EXPECT_EQ(band.sortKeys, "金额:D");
    const ReportObject &text = band.objects[0];
    EXPECT_EQ(text.text, "[金额] & 元");
    EXPECT_EQ(text.alignment, Qt::AlignRight | Qt::AlignTop);
    EXPECT_EQ(text.frameSides, FrameLeft | FrameBottom);
    EXPECT_TRUE(text.font.bold && text.wordWrap);
    EXPECT_EQ(text.fill, QColor("#ff0000"));
    EXPECT_FALSE(band.objects[2].visible);
    EXPECT_EQ(again.startExpressions, "DefineDataSort(1,'编号')");
}

TEST(ReportDocument, PicturesAreKeptInTheFileAndDrawnInPlace)
{
    ReportDocument doc = Load(Style("<Band name=\"PH\" type=\"PageHeader\" height=\"30\">"
                                    "<Picture name=\"Logo\" left=\"10\" top=\"5\" width=\"20\" "
                                    "height=\"10\"/></Band>",
                                    "width=\"100\" height=\"100\" marginLeft=\"0\""));
    QImage red(8, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    doc.findObject("logo")->picture = red;
    ReportDocument again;
    ASSERT_EQ(again.loadFromBytes(doc.toBytes()), "");
    // The picture comes back with its own 8 × 4 pixels, not resized to the 20 × 10 frame it is
    // shown in.
    EXPECT_EQ(again.findObject("Logo")->picture.size(), QSize(8, 4));

    PreparedReport report;
    ReportRenderer(again).prepare({}, report);
    QImage page(100, 100, QImage::Format_RGB32); // one pixel a millimetre
    page.fill(Qt::white);
    QPainter painter(&page);
    PaintPreparedPage(painter, report.pages[0], 1.0);
    // The painter must be finished with the image before its pixels are read.
    painter.end();
    // The picture fills its frame: drawn from the left edge at its own 8 pixels it would end at 18
    // and leave this point white. The second point lies past the frame's right edge at 30.
    EXPECT_EQ(page.pixelColor(20, 20), QColor(Qt::red)); // left 10, top 10 + 5: 10..30, 15..25
    EXPECT_EQ(page.pixelColor(35, 20), QColor(Qt::white));
}

TEST(ReportDocument, FilesOfAnotherKindAreRefusedWithAMessage)
{
    // A null message stands for a damaged file, where only the start of the text is fixed and the
    // rest may vary with the error.
    const std::pair<QByteArray, const char *> cases[] = {
        {"<?xml version=\"1.0\"?><Report/>", "不是本系统的打印样式文件！"},
        {"\x01\x02 binary", "不是本系统的打印样式文件！"},
        {"<QvnReport version=\"9\"/>", "打印样式文件的版本（9）不受支持！"},
        {"<QvnReport version=\"1\"><Page><Band type=\"Bogus\"/></Page></QvnReport>", nullptr},
        {"<QvnReport version=\"1\"><Page><Band type=\"MasterData\">", nullptr},
    };
    for (const auto &[bytes, message] : cases) {
        // Each case starts from a document that already has a page, so that a refused load which
        // cleared or replaced it would show.
        ReportDocument doc = Load(Style(""));
        const QString failure = doc.loadFromBytes(bytes);
        if (message)
            EXPECT_EQ(failure, QString::fromUtf8(message));
        else
            EXPECT_TRUE(failure.startsWith("打印样式文件已损坏")) << failure.toStdString();
        EXPECT_EQ(doc.pages.size(), 1u); // a refused file leaves the report as it was
    }
    QTemporaryDir dir;
    EXPECT_EQ(ReportDocument().load(dir.filePath("none.fr3")), "样式文件不存在或丢失！");
    // A file past the size any style has is refused unread (a sparse file of 4 GB here).
    QFile huge(dir.filePath("huge.fr3"));
    // The file begins with a valid style, so its size is what gets it refused. The shift is done
    // in qint64 because 4 << 30 does not fit in an int.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    huge.write(Style(""));
    ASSERT_TRUE(huge.resize(qint64(4) << 30));
    huge.close();
    EXPECT_EQ(ReportDocument().load(huge.fileName()), "打印样式文件已损坏：文件过大（最多32MB）");
}

// A few hundred bytes of style can ask for anything; what the engine cannot print safely is
// refused when the style is loaded, with the message for a damaged style file.
TEST(ReportDocument, HostileStylesAreRefusedAtLoad)
{
    const QByteArray brackets(10000, '('), signs(20000, '-');
    const auto page = [](const char *width, const char *height) {
        return Style("", QByteArray("width=\"") + width + "\" height=\"" + height + "\"");
    };
    // Brackets and minus signs each add a level of nesting, and the start expressions are held to
    // the same limit as the texts. For the page, a height of 601 is refused while 600 × 600 below
    // still loads. "nan" needs a case of its own because it compares false with any bound, so a
    // test for too small or too large alone would let it pass.
    const std::pair<QByteArray, const char *> refused[] = {
        {Style("<Band name=\"D\" type=\"MasterData\" height=\"5\"><Text name=\"t\">[" + brackets +
               "1]</Text></Band>"),
         "表达式嵌套过深"},
        {Style("<Band name=\"D\" type=\"MasterData\" height=\"5\"/>")
             .replace("<Page", "<Start>" + signs + "1</Start><Page"),
         "表达式嵌套过深"},
        {page("5000", "5000"), "页面大小"},
        {page("210", "601"), "页面大小"},
        {page("0", "297"), "页面大小"},
        {page("-210", "297"), "页面大小"},
        {page("nan", "297"), "页面大小"},
        {page("210", "inf"), "页面大小"},
    };
    for (const auto &[bytes, reason] : refused) {
        const QString failure = ReportDocument().loadFromBytes(bytes);
        EXPECT_TRUE(failure.startsWith("打印样式文件已损坏：") && failure.contains(reason))
            << failure.toStdString();
    }
    // The papers bills are printed on still load, and so does an expression with an ordinary
    // syntax error, which only the printing reports (as it always did).
    for (const auto &[width, height] :
         {std::pair{"210", "297"}, {"297", "420"}, {"420", "594"}, {"241", "93.1"}, {"600", "600"}})
        EXPECT_EQ(ReportDocument().loadFromBytes(page(width, height)), "") << width << height;
    EXPECT_EQ(ReportDocument().loadFromBytes(
                  Style("<Band name=\"D\" type=\"MasterData\" height=\"5\"><Text name=\"t\">[1 +]"
                        "</Text></Band>")),
              "");
}

TEST(ReportDocument, ObjectsAreFoundByNameAcrossPagesIgnoringCase)
{
    ReportDocument doc = Load(
        "<QvnReport version=\"1\"><Page><Band name=\"B1\" type=\"PageHeader\"><Text name=\"a\"/>"
        "</Band></Page><Page><Text name=\"Title\"/></Page></QvnReport>");
    // Comparing addresses shows that the search returns the document's own object, not a copy:
    // here one placed directly on the second page, next one inside a band.
    EXPECT_EQ(doc.findObject("TITLE"), &doc.pages[1].objects[0]);
    EXPECT_EQ(doc.findObject("A"), &doc.pages[0].bands[0].objects[0]);
    EXPECT_EQ(doc.findObject("none"), nullptr);
    // "B1" is the name of a band, so band names count as taken too and the next number is used.
    EXPECT_EQ(doc.uniqueName("B"), "B2");
}

// ---- Titles ----

const QByteArray MasterBand = "<Band name=\"MD\" type=\"MasterData\" height=\"20\"/>";

TEST(ReportTitles, NumberedTitlesCarryTheCompanyName)
{
    ReportDocument doc = Load(Style("<Band name=\"RT\" type=\"ReportTitle\" height=\"20\">"
                                    "<Text name=\"Title\" visible=\"0\">x</Text>"
                                    "<Text name=\"Title1\"></Text>"
                                    "<Text name=\"Title2\">报销单</Text>"
                                    "<Text name=\"Title3\" visible=\"0\">[1+1]</Text>"
                                    "<Line name=\"Title4\"/></Band>"));
    // Between them the two calls cover the four text cases: a hidden title is shown and replaced,
    // an empty one gets company and report title, one with text keeps it behind the company name,
    // and a hidden expression is shown. Title4 is a line, there to share the naming pattern
    // without being a text.
    ApplyMainTitle(doc, "星河[科技]", "自定义");
    ApplyReportTitles(doc, "星河[科技]", "自定义");
    EXPECT_EQ(doc.findObject("Title")->text, "星河[科技]自定义");
    EXPECT_TRUE(doc.findObject("Title")->visible);
    EXPECT_EQ(doc.findObject("Title1")->text, "星河[科技]自定义");
    // Prefix and text are compared joined, as the company name may be held apart from the text
    // that is evaluated.
    EXPECT_EQ(doc.findObject("Title2")->literalPrefix + doc.findObject("Title2")->text,
              "星河[科技]报销单");
    EXPECT_TRUE(doc.findObject("Title3")->visible);
    EXPECT_EQ(doc.pages[0].bands[0].objects.size(), 5u); // no automatic title

    // The company name is printed as it is, brackets and all.
    PreparedReport report;
    // Rendering shows the difference: the brackets in the company name stay as they are, while
    // [1+1] behind it is worked out to 2.
    ReportRenderer(doc).prepare({}, report);
    EXPECT_TRUE(Texts(report.pages[0]).contains("星河[科技]自定义"));
    EXPECT_TRUE(Texts(report.pages[0]).contains("星河[科技]2"));
}

TEST(ReportTitles, AutomaticTitleOnlyWhereTheStyleHasNone)
{
    struct Case {
        QByteArray bands;
        bool titled;
        const char *container; // band that receives the title, empty for the page
    };
    // The cases also fix where the title goes. A title band of height 0 is passed over for the
    // next one with height, a hidden master band gives way to the page header, and with no band of
    // any height the title lands on the page itself. The last case has a picture named Memo9999
    // and gets no title, so the object's kind does not matter there.
    const Case cases[] = {
        {MasterBand, false, ""},
        {"<Band name=\"MD\" type=\"MasterData\" height=\"20\" visible=\"0\"/>"
         "<Band name=\"PH\" type=\"PageHeader\" height=\"10\"/>",
         true, "PH"},
        {MasterBand + "<Band name=\"MD2\" type=\"MasterData\" height=\"5\"/>", true, "MD"},
        {"<Band name=\"MD\" type=\"MasterData\" height=\"0.5\"/>"
         "<Band name=\"PF\" type=\"PageFooter\" height=\"5\"/>",
         true, "MD"}, // the master band is above 0 when not truncated
        {"<Band name=\"RT0\" type=\"ReportTitle\" height=\"0\"/>"
         "<Band name=\"RT\" type=\"ReportTitle\" height=\"9\"/>" +
             MasterBand + "<Band name=\"M3\" type=\"MasterData\" height=\"5\"/>",
         true, "RT"},
        {"<Band name=\"MD2\" type=\"MasterData\" height=\"0\"/>", true, ""},
        {"<Band name=\"PH\" type=\"PageHeader\" height=\"10\"><Picture name=\"Memo9999\"/></Band>",
         false, ""},
    };
    for (const Case &c : cases) {
        ReportDocument doc = Load(Style(c.bands));
        ApplyReportTitles(doc, "星河", "报销单");
        ReportObject *title = doc.findObject("Memo1");
        ASSERT_EQ(title != nullptr, c.titled) << c.bands.constData();
        if (!title)
            continue;
        EXPECT_EQ(title->text, "星河报销单");
        EXPECT_TRUE(title->font.bold && title->font.pointSize == 16 && title->centreInBand);
        const std::vector<ReportObject> &objects =
            *c.container ? doc.findBand(c.container)->objects : doc.pages[0].objects;
        // The title must be the last object of its container, added behind those already there.
        EXPECT_EQ(&objects.back(), title) << c.bands.constData();
    }
}

TEST(ReportTitles, AutomaticTitleIsCentredOnEveryPage)
{
    ReportDocument doc =
        Load(Style("<Band name=\"PH\" type=\"PageHeader\" height=\"10\"/>"
                   "<Band name=\"MD\" type=\"MasterData\" height=\"30\" "
                   "dataSet=\"frxDBDataset2\"/>"
                   "<Band name=\"M2\" type=\"MasterData\" height=\"1\"/>",
                   "width=\"210\" height=\"100\" marginLeft=\"10\" marginRight=\"10\""));
    ApplyReportTitles(doc, "星河", "");
    MemTable lines;
    lines.open({{"名称", FieldType::Text}});
    // The body is 80 high and the header takes 10, leaving 70: two rows of 30 a page, so five rows
    // need three pages. The bands hold no objects of their own, which is why each page has exactly
    // one item, the title.
    for (int i = 0; i < 5; ++i)
        lines.appendLoadedRow({"x"});
    PreparedReport report;
    ReportRenderer(doc).prepare({nullptr, &lines}, report);
    ASSERT_EQ(report.pages.size(), 3u);
    for (const PreparedPage &page : report.pages) {
        ASSERT_EQ(page.items.size(), 1u);
        const QRectF r = page.items[0].rect;
        // The centre is 10 + 190 / 2 = 105. The width limits check that the rectangle is fitted to
        // the text instead of spanning the 190 between the margins.
        EXPECT_NEAR(r.center().x(), 105, 0.01);
        EXPECT_GT(r.width(), 5);
        EXPECT_LT(r.width(), 30);
    }
}

// ---- Layout ----

TEST(ReportLayout, BandsRunOverPagesWithHeadersFootersAndPageNumbers)
{
    ReportDocument doc = Load(Style(
        "<Band name=\"RT\" type=\"ReportTitle\" height=\"10\"><Text name=\"t\">标题</Text></Band>"
        "<Band name=\"PH\" type=\"PageHeader\" height=\"5\"><Text name=\"h\">页眉</Text></Band>"
        "<Band name=\"CH\" type=\"ColumnHeader\" height=\"5\"><Text name=\"c\">列</Text></Band>"
        "<Band name=\"MD\" type=\"MasterData\" height=\"10\" dataSet=\"frxDBDataset2\" "
        "sort=\"n:D\"><Text name=\"d\">[Line]:[n]</Text></Band>"
        "<Band name=\"F\" type=\"Footer\" height=\"5\"><Text name=\"f\">[Sum(n, MD)]/[Count(MD)]"
        "</Text></Band>"
        "<Band name=\"RS\" type=\"ReportSummary\" height=\"5\"><Text name=\"s\">完</Text></Band>"
        "<Band name=\"PF\" type=\"PageFooter\" height=\"5\"><Text name=\"p\">[Page]/[TotalPages]"
        "</Text></Band>"));
    MemTable lines;
    lines.open({{"n", FieldType::Integer}});
    // Loaded in ascending order, so the descending print can only come from the band's sort key.
    for (int i = 1; i <= 8; ++i)
        lines.appendLoadedRow({i});
    PreparedReport report;
    ReportRenderer(doc).prepare({nullptr, &lines}, report);
    // Page body 10..85 less the footer: 75 mm. Page 1: title, header, column header, 5 rows.
    ASSERT_EQ(report.pages.size(), 2u);
    // The three bands above the rows take 20 of the 75, and five rows of 10 leave 5, too little
    // for a sixth. The footer already knows the total of 2 on the first page, and it is the last
    // item.
    EXPECT_EQ(Texts(report.pages[0]),
              (QStringList{"标题", "页眉", "列", "1:8", "2:7", "3:6", "4:5", "5:4", "1/2"}));
    // The report title is not repeated, but both headers are. Line numbers run on from 6, and Sum
    // and Count cover the rows of both pages: 36 and 8.
    EXPECT_EQ(Texts(report.pages[1]),
              (QStringList{"页眉", "列", "6:3", "7:2", "8:1", "36/8", "完", "2/2"}));
    // The page footer sits at the bottom margin.
    EXPECT_DOUBLE_EQ(report.pages[0].items.back().rect.top(), 85);
}

TEST(ReportLayout, StartExpressionsRunBeforeThePages)
{
    ReportDocument doc =
        Load(Style("<Band name=\"MD\" type=\"MasterData\" height=\"5\" "
                   "dataSet=\"frxDBDataset2\"><Text name=\"d\">[n]</Text></Band>"));
    // The band has no sort key of its own, so the order printed comes from this expression alone.
    doc.startExpressions = "DefineDataSort(1, 'n:D')";
    MemTable lines;
    lines.open({{"n", FieldType::Integer}});
    // Neither sorted nor reverse-sorted, so leaving the rows alone or merely reversing them would
    // not give 3, 2, 1.
    for (int i : {2, 3, 1})
        lines.appendLoadedRow({i});
    PreparedReport report;
    ReportRenderer(doc).prepare({nullptr, &lines}, report);
    EXPECT_EQ(Texts(report.pages[0]), (QStringList{"3", "2", "1"}));
}

} // namespace
