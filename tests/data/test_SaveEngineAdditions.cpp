// A bill save together with what it adds on the way: master data named by the bill and the
// derived pictures of its picture attachments. All of it commits or rolls back with the bill.

#include "SaveFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>

namespace
{

using namespace savetest;

// Both names are pasted between single quotes, into m_content and into the where clauses of the
// counts below, so neither may contain a quote.
const QString NewMethod = QStringLiteral("对公转账");
const QString NewAdvice = QStringLiteral("同意报销");

class SaveWithAdditions : public SaveEngineTest
{
  protected:
    void SetUp() override
    {
        // The source folder is made here because QImage::save does not create missing folders.
        SaveEngineTest::SetUp();
        QDir().mkpath(folder.file("source"));
    }

    // A new claim whose header names a payment method and an approval advice, with one line
    // of an item, unit and code the master data does not hold yet.
    QJsonObject newClaim(const QString &itemName, const QString &unit)
    {
        MemTable lines = emptyClaimLines();
        addLine(lines, QString(), itemName, 88);
        lines.setValue(0, "unit_name", unit);
        QJsonObject request = claimWithLines(1, lines);
        // Names and values pair up by position: skfs_name takes 对公转账, spyj_name takes 同意报销, and
        // totalamt takes 88, the same amount as the single line. A field added to one list needs
        // its value at the same place in the other.
        request["m_fldname"] = "billdate,skfs_name,spyj_name,totalamt";
        request["m_content"] = "'2026-03-15','" + NewMethod + "','" + NewAdvice + "',88";
        return request;
    }

    // The format is passed explicitly, so the content does not depend on the extension. A failed
    // save is reported with EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    QString picture(const QString &name, const char *format, QSize size)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = folder.file("source/" + name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // Each pair holds the stored name first and the source path second. Numbering starts at 0, so
    // a second call on the same request would overwrite the entries of the first.
    static void attach(QJsonObject &request, const QVector<QPair<QString, QString>> &files)
    {
        request["picfilecnt"] = int(files.size());
        for (int j = 0; j < files.size(); ++j) {
            const QString &stored = files[j].first;
            // The comparison is case-sensitive: a name ending in ".PDF" would be marked 1 like a
            // picture.
            const int show = stored.endsWith(".pdf") ? 0 : 1;
            request["picfiledata" + QString::number(j)] =
                attachmentEntry(show, stored, files[j].second);
        }
    }

    bool inMyFile(const QString &name) const
    {
        return QFile::exists(folder.file("MyFile/" + name));
    }
};

TEST_F(SaveWithAdditions, NewClaimAddsWhatItNamesInTheSameSave)
{
    const QJsonObject reply = SaveEngine(newClaim("打车费", "趟"));
    ASSERT_EQ(reply["msg"].toString(), "");

    const QString itemCode =
        scalar("select tablecode from aa_goods where name='打车费'").toString();
    // Without this check, an item left without a code and a detail row left without one could
    // still compare equal below.
    EXPECT_FALSE(itemCode.isEmpty());
    EXPECT_TRUE(scalar("select remark from aa_goods where name='打车费'")
                    .toString()
                    .endsWith("[系统自动新增]"));
    EXPECT_EQ(
        scalar("select tablecode from ss_saledetail where saleid=?", {reply["m_pkid"].toInteger()}),
        itemCode);
    EXPECT_EQ(count("aa_unit", "name='趟'"), 1);
    EXPECT_EQ(count("aa_chargetype", "name='" + NewMethod + "'"), 1);
    EXPECT_EQ(count("aa_advice", "name='" + NewAdvice + "'"), 1);
    EXPECT_EQ(folder.errorLogText(), "");

    // The same names again add nothing.
    ASSERT_EQ(SaveEngine(newClaim("打车费", "趟"))["msg"].toString(), "");
    EXPECT_EQ(count("aa_goods", "name='打车费'"), 1);
    EXPECT_EQ(count("aa_unit", "name='趟'"), 1);
    EXPECT_EQ(count("aa_chargetype", "name='" + NewMethod + "'"), 1);
}

TEST_F(SaveWithAdditions, FailedSaveLeavesNoneOfItsAdditions)
{
    QJsonObject request = newClaim("停车费", "次");
    // The bad stored name is what makes this save fail. Resolved from MyFile, "../outside.jpg"
    // would be outside.jpg directly in the fixture's folder, which is where the last check looks
    // for it.
    attach(request, {{"../outside.jpg", picture("p.jpg", "JPG", {40, 30})}});

    const QJsonObject reply = SaveEngine(request);
    expectFailure(reply);
    EXPECT_EQ(count("ss_sale"), 0);
    EXPECT_EQ(count("aa_goods"), 0);
    EXPECT_EQ(count("aa_unit", "name='次'"), 0);
    EXPECT_EQ(count("aa_chargetype", "name='" + NewMethod + "'"), 0);
    EXPECT_EQ(count("aa_advice"), 0);
    // The key counter has to go back with the rows; a number taken for the new item must not stay
    // used.
    EXPECT_EQ(tableKey("aa_goods"), 0);
    EXPECT_FALSE(QFile::exists(folder.file("outside.jpg")));
}

TEST_F(SaveWithAdditions, AdditionThatEndsTheTransactionFailsTheWholeSave)
{
    // In SQLite raise(rollback) ends the whole transaction, where raise(abort) would undo just the
    // failing statement. A save that carried on after it would write its remaining rows outside
    // any transaction, and they would stay. The zero counts below rule that out for the bill, its
    // line, the other additions and the system log.
    DbConnection(DataConnectionDefName)
        .exec("create trigger fail_goods before insert on aa_goods begin "
              "select raise(rollback,'写入失败'); end");

    expectFailure(SaveEngine(newClaim("打车费", "趟")));
    EXPECT_EQ(count("ss_sale"), 0);
    EXPECT_EQ(count("ss_saledetail"), 0);
    EXPECT_EQ(count("aa_unit"), 0);
    EXPECT_EQ(count("aa_chargetype"), 0);
    EXPECT_EQ(count("xt_log"), 0);
    EXPECT_TRUE(folder.errorLogText().endsWith("[B_10013] [0_-1_0] 写入失败\r\n"));
}

TEST_F(SaveWithAdditions, PictureAttachmentsGetTheirDerivedPictures)
{
    QJsonObject request = claimRequest(1);
    // The third source is a real PNG stored under a .pdf name with show flag 0, so its missing
    // derived pictures cannot be put down to unreadable content.
    attach(request, {{"20260315_a.jpg", picture("a.jpg", "JPG", {1600, 1200})},
                     {"20260315_b.png", picture("b.png", "PNG", {300, 200})},
                     {"20260315_c.pdf", picture("c.png", "PNG", {10, 10})}});
    ASSERT_EQ(SaveEngine(request)["msg"].toString(), "");

    for (const char *prefix : {"u_", "l_", "s_", "m_"}) {
        EXPECT_TRUE(inMyFile(prefix + QString("20260315_a.jpg"))) << prefix;
        EXPECT_TRUE(inMyFile(prefix + QString("20260315_b.png"))) << prefix;
        EXPECT_FALSE(inMyFile(prefix + QString("20260315_c.pdf"))) << prefix;
    }
    // 1600 by 1200 is halved to 800 by 600, which keeps the 4:3 shape.
    const QImage large(folder.file("MyFile/u_20260315_a.jpg"));
    EXPECT_EQ(large.size(), QSize(800, 600));
}

} // namespace
