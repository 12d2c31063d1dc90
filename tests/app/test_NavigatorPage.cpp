/*
 * Checks how the navigation page is built, from the bill figures in the database to the file
 * Navigator/index.html. Figures are counted from ss_sale, formatted by the global number settings,
 * put into the template's placeholders together with the version state, and written as UTF-8. The
 * number settings and the update title are globals, so a test that depends on them sets them
 * first. The file tests work on real folders, pipes and links, because the page's mode and the
 * target of a link are part of what is checked.
 */
#include "FileContents.h"
#include "FileModes.h"
#include "ProgramFolder.h"

#include "app/NavigatorPage.h"
#include "common/Clock.h"
#include "common/Globals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace
{

// One row of the table: the two settings, the amount and the two parts expected. The decimal point
// belongs to the decimal part, so that part is empty when no decimals are shown.
struct AmountCase {
    int decimals;
    int comma;
    double value;
    const char *integerPart;
    const char *decimalPart;
};

TEST(NavigatorAmountTest, SplitsTheAmountByTheSettings)
{
    // Settings from 0 to 4 give a fixed number of decimals: 1234.5 with 4 gives .5000. The rows
    // with 5, 7 and -1 expect another form, with at most four decimals, no trailing zeros and no
    // lone zero before the point: 1234.56789 gives .5679, 1234.5 gives .5, 0.25 has an empty
    // integer part and 0 gives nothing at all.
    const AmountCase cases[] = {
        {2, 1, 12345.6, "12,345", ".60"},
        {2, 1, 0, "0", ".00"},
        {0, 1, 12345.6, "12,346", ""},
        {2, 0, 1234567.891, "1234567", ".89"},
        {2, 2, 1234567.891, "1234567", ".89"}, // grouping only for exactly 1
        {1, 1, 0.05, "0", ".1"},
        {3, 0, 2.0005, "2", ".001"},
        {4, 1, 1234.5, "1,234", ".5000"},
        {2, 1, -9876.545, "-9,876", ".55"},
        {2, 1, 0.125, "0", ".13"},       // a half rounds away from zero
        {2, 1, 1.005, "1", ".00"},       // 1.005 is stored just below the half
        {2, 1, 999.995, "1,000", ".00"}, // the carry reaches the integer part
        {2, 1, -0.001, "0", ".00"},      // no minus sign on a zero
        {5, 1, 1234.56789, "1,234", ".5679"},
        {5, 0, 1234.5, "1234", ".5"},
        {7, 0, 0, "", ""},
        {-1, 0, 0.25, "", ".25"},
    };
    for (const AmountCase &c : cases) {
        // The trace names the settings and the value, since the expectations are the same lines
        // for each row.
        SCOPED_TRACE(QString("%1 %2 %3")
                         .arg(c.decimals)
                         .arg(c.comma)
                         .arg(c.value, 0, 'g', 12)
                         .toStdString());
        NumberDisplaySettings.point_amt = c.decimals;
        NumberDisplaySettings.comma_amt = c.comma;
        // The first argument picks the part: 0 is the integer part, 1 the decimals with their
        // point, and -1 both joined.
        EXPECT_EQ(FormatNavigatorAmount(0, c.value), QString::fromUtf8(c.integerPart));
        EXPECT_EQ(FormatNavigatorAmount(1, c.value), QString::fromUtf8(c.decimalPart));
        EXPECT_EQ(FormatNavigatorAmount(-1, c.value),
                  QString::fromUtf8(c.integerPart) + QString::fromUtf8(c.decimalPart));
    }
}

TEST(NavigatorPageTest, FillsEveryPlaceholderOfTheTemplate)
{
    // Two decimals with grouping turn 12345.6 into 12,345 and .60, which land in separate spans.
    // Counts do not follow the grouping: 1234 stays 1234.
    NumberDisplaySettings.point_amt = 2;
    NumberDisplaySettings.comma_amt = 1;
    NavigatorFigures figures;
    figures.valid = true;
    figures.todayAmount = 12345.6;
    figures.todayCount = 1234;
    figures.monthAmount = -50;
    figures.monthCount = 0;
    const QString page = FillNavigatorFigures(NavigatorPageTemplate(), figures);
    EXPECT_FALSE(page.contains("$xt_warn"));
    EXPECT_TRUE(page.contains("今日报销金额<span class=\"Warn_Deeppink\"> 12,345</span><span "
                              "class=\"Warn_Deeppink_S\">.60 </span>"));
    EXPECT_TRUE(page.contains("<span class=\"Warn_Deeppink\"> 1234 </span>"));
    EXPECT_TRUE(page.contains("<span class=\"Warn_Red\"> -50</span><span "
                              "class=\"Warn_Red_S\">.00 </span>"));
    EXPECT_TRUE(page.contains("<span class=\"Warn_Red\"> 0 </span>"));

    // A placeholder that occurs twice is replaced in both places, here by today's count of 1234.
    const QString twice = FillNavigatorFigures(QStringLiteral("$xt_warn3$|$xt_warn3$"), figures);
    EXPECT_EQ(twice, " 1234 | 1234 ");

    // Figures marked invalid must still replace the placeholders, or their raw names would show on
    // the page.
    figures.valid = false;
    EXPECT_FALSE(FillNavigatorFigures(NavigatorPageTemplate(), figures).contains("$xt_warn"));
}

TEST(NavigatorPageTest, TemplateLinksEveryCommand)
{
    const QString page = NavigatorPageTemplate();
    // The whole href is compared, because the view runs commands by these exact link names. The
    // streamed name tells which link is absent.
    for (const char *link :
         {"ShowForm_XMML", "ShowForm_DRXM", "ShowForm_PLDRBXD", "ShowForm_DJCX", "ShowForm_FYBXKD",
          "ShowForm_HZTJ", "ShowForm_MXTJ", "ShowForm_XTSZ", "ShowForm_WDSZ", "ShowForm_DYPZ",
          "ShowForm_XTTX", "ShowForm_CheckNewVer", "ShowForm_D_BillAmt", "ShowForm_D_BillCnt",
          "ShowForm_M_BillAmt", "ShowForm_M_BillCnt"})
        EXPECT_TRUE(page.contains(QString("href=\"%1\"").arg(link))) << link;
    // The two version placeholders must stand exactly once each. Their names share a beginning,
    // and the closing dollar sign keeps the first count from taking in the second name.
    EXPECT_EQ(page.count("$xt_checknewver1$"), 1);
    EXPECT_EQ(page.count("$xt_checknewver1_01$"), 1);
    EXPECT_TRUE(page.contains("\r\n"));
}

TEST(NavigatorPageTest, VersionStatesInTheFilledPage)
{
    ProgramFolder folder;
    NavigatorFigures figures;
    figures.valid = true;
    // The title from the update site is shown only for state 2. State 1 shows the program's own
    // build, 2026103001, although the title is set, and state 0 shows 未知.
    UpdateInfoTitle = "2026120101";
    EXPECT_TRUE(FillNavigatorPage(2, figures)
                    .contains("发现新版本</span> <span "
                              "class=\"Warn_Blue_U_S\">V16.1(Build2026120101)"));
    EXPECT_TRUE(FillNavigatorPage(1, figures)
                    .contains("已是最新版本</span> <span "
                              "class=\"Warn_Blue_U_S\">V16.1(Build2026103001)"));
    EXPECT_TRUE(FillNavigatorPage(0, figures)
                    .contains("最新版本</span> <span "
                              "class=\"Warn_Blue_U_S\">未知"));
}

TEST(NavigatorPageTest, WritesUtf8LinesEndedByCrLf)
{
    ProgramFolder folder;
    ASSERT_TRUE(WriteNavigatorPage(QStringLiteral("<p>今日</p>\r\n<p>b</p>")));
    QFile file(folder.file("Navigator/index.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The bytes are spelt out to pin the encoding: no byte order mark, 今日 as six UTF-8 bytes, the
    // inner line end not doubled, and a CRLF added after the last line.
    EXPECT_EQ(file.readAll(), QByteArray("<p>\xE4\xBB\x8A\xE6\x97\xA5</p>\r\n<p>b</p>\r\n"));
    file.close();

    // An empty page still gets its line end. As the file held a longer page before, exactly two
    // bytes also show that nothing of the old text remains.
    ASSERT_TRUE(WriteNavigatorPage(QString()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("\r\n"));
}

// In a program folder a group shares the page is the group's and nobody else's, whatever the
// umask of the member who writes it first; a rewrite keeps what the file allows, narrowed or not.
// Alone, the page follows the umask.
TEST(NavigatorPageTest, InAShareThePageIsTheGroupsAloneAndARewriteKeepsItsMode)
{
    // Each row gives the folder's mode, the writer's umask, the mode of a page already there and
    // the mode expected after writing. In a group-writable folder a new page gets 0660 even under
    // umask 077. In a folder with mode 0755 the umask decides: 0666 without the bits of 022 is
    // 0644.
    const struct {
        const char *name;
        mode_t folderMode;
        mode_t umask;
        int before; // the page's mode before the write; 0 for no page
        int written;
    } cases[] = {
        {"a share, umask 022", 02770, 022, 0, 0660},
        {"a share, umask 002", 02770, 002, 0, 0660},
        {"a share, umask 077", 02770, 077, 0, 0660},
        {"a share, umask 0", 02770, 0, 0, 0660},
        {"the installation's folder its group writes", 0770, 022, 0, 0660},
        {"a share, the page narrowed to the group's reading", 02770, 002, 0640, 0640},
        {"a share, the page narrowed to its owner", 02770, 0, 0600, 0600},
        {"a share, the group's page", 02770, 0, 0660, 0660},
        {"the user's alone", 0755, 022, 0, 0644},
        {"the user's alone, his page kept", 0755, 0, 0600, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        const QString navigator = folder.file("Navigator");
        const QString page = folder.file("Navigator/index.html");
        ASSERT_TRUE(QDir().mkpath(navigator));
        // The mode is set by chmod, since the mode given by mkpath is cut by the umask of the test
        // run.
        ASSERT_EQ(::chmod(QFile::encodeName(navigator).constData(), c.folderMode), 0);
        QFile::remove(page);
        // The old page is written and narrowed before the row's umask applies, so its starting
        // mode depends on the table alone.
        if (c.before) {
            ASSERT_TRUE(WriteNavigatorPage(QStringLiteral("<p>旧</p>")));
            ASSERT_EQ(::chmod(QFile::encodeName(page).constData(), c.before), 0);
        }
        // The mask is declared after the setup and lives to the end of the pass, so it covers both
        // writes and not the next row's folder.
        const ScopedUmask mask(c.umask);
        ASSERT_TRUE(WriteNavigatorPage(QStringLiteral("<p>今日</p>")));
        EXPECT_EQ(ModeOf(page), c.written);
        // The next start's page again: the mode stays.
        ASSERT_TRUE(WriteNavigatorPage(QStringLiteral("<p>明日</p>")));
        EXPECT_EQ(ModeOf(page), c.written);
        EXPECT_TRUE(ReadAll(page).contains("明日"));
    }
}

// The navigation page kept elsewhere through a link: a pipe or a device behind the link is never
// replaced by the page (the write fails). A folder "Navigator" that is a link (pages an office
// keeps for several installs) gets the page where it leads, and the pipe there stays.
TEST(LinkTargetsNotRegularNavigatorPage, APageIsNeverWrittenOverANodeButIntoALinkedFolder)
{
    // First the page itself is a link to a pipe, then the whole folder is a link to the directory
    // holding that pipe. The first write must fail and the second must succeed beside the pipe.
    ProgramFolder folder;
    QTemporaryDir office;
    const QString pipe = office.filePath("dev");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QDir().mkpath(folder.file("Navigator"));
    // QFile::link does not replace an existing file, so the page has to go before the link can
    // take its name.
    QFile::remove(folder.file("Navigator/index.html"));
    ASSERT_TRUE(QFile::link(pipe, folder.file("Navigator/index.html")));
    EXPECT_FALSE(WriteNavigatorPage(QStringLiteral("<p>今日</p>")));
    struct stat node {
    };
    // lstat looks at the node itself, so a regular file put in the pipe's place would be noticed.
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &node), 0);
    EXPECT_TRUE(S_ISFIFO(node.st_mode));
    // QDir::System is needed for the listing to include a pipe. A single entry also shows that the
    // failed write left no temporary file beside it.
    EXPECT_EQ(QDir(office.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"dev"});

    // The real folder is removed with the link inside it. The removal does not follow the link, so
    // the pipe in the other directory stays for the second half.
    ASSERT_TRUE(QDir(folder.file("Navigator")).removeRecursively());
    ASSERT_TRUE(QFile::link(office.path(), folder.file("Navigator")));
    EXPECT_TRUE(WriteNavigatorPage(QStringLiteral("<p>今日</p>")));
    EXPECT_EQ(QDir(office.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{"dev", "index.html"}));
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &node), 0);
    EXPECT_TRUE(S_ISFIFO(node.st_mode));
    // The folder must still be a link, which shows the page was written through it and the link
    // was not replaced by a real directory.
    EXPECT_TRUE(QFileInfo(folder.file("Navigator")).isSymLink());
}

// Gives each test a program folder of its own and a short way to add bills with just the columns
// the figures depend on.
class NavigatorFiguresTest : public ::testing::Test
{
  protected:
    // The date is passed as text and stored as given, so a test can add a bill with or without a
    // time of day.
    void addBill(int id, const char *date, int state, double amount)
    {
        folder.execData(QString("insert into ss_sale(saleid,billdate,billstate,totalamt) values "
                                "(%1,'%2',%3,%4)")
                            .arg(id)
                            .arg(date)
                            .arg(state)
                            .arg(amount));
    }
    ProgramFolder folder;
};

TEST_F(NavigatorFiguresTest, CountsNormalBillsOfTodayAndThisMonth)
{
    // The clock is fixed, so today is 15 March 2026 and the dates below fall on known sides of the
    // day and month limits.
    SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    // With no bills the figures are valid zeros, which is a different result from a failed query.
    NavigatorFigures none = CountTodayAndMonthBills();
    EXPECT_TRUE(none.valid);
    EXPECT_EQ(none.todayCount, 0);
    EXPECT_EQ(none.todayAmount, 0);

    addBill(1, "2026-03-15", 0, 100.5);
    addBill(2, "2026-03-15 09:30:00", 0, 20);
    addBill(3, "2026-03-15", 2, 1000); // voided
    addBill(4, "2026-03-15", 1, 1000); // audited
    addBill(5, "2026-03-28", 0, 7);    // later this month
    addBill(6, "2025-03-15", 0, 3000); // same month, a year earlier
    addBill(7, "2026-02-28", 0, 4000); // last month
    // Bills 1 and 2 make today's 120.5, the time of day in bill 2 making no difference. Bill 5
    // adds 7 for the month, giving 3 bills and 127.5. The others drop out by state, year or month.
    const NavigatorFigures f = CountTodayAndMonthBills();
    EXPECT_TRUE(f.valid);
    EXPECT_EQ(f.todayCount, 2);
    EXPECT_DOUBLE_EQ(f.todayAmount, 120.5);
    EXPECT_EQ(f.monthCount, 3);
    EXPECT_DOUBLE_EQ(f.monthAmount, 127.5);
}

TEST_F(NavigatorFiguresTest, AFailedQueryMarksTheFiguresUnknown)
{
    // With the tables gone the count cannot run. The result must say so through its valid flag and
    // leave an entry in the error log, so that the page does not show zeros as if they were real.
    folder.execData("drop table ss_saledetail");
    folder.execData("drop table ss_sale");
    const NavigatorFigures f = CountTodayAndMonthBills();
    EXPECT_FALSE(f.valid);
    EXPECT_TRUE(folder.errorLogText().contains("[A_10000]"));
}

} // namespace
