/*
 * Drives SaveEngine with claims that cannot be saved and checks what it answers, logs and leaves
 * in the database. Each test builds a valid request, damages one thing in it or in its
 * surroundings, and saves. Faults in the detail part or the database come back as a failure reply
 * with one log entry, while faults in the master part leave SaveEngine as an AppException with
 * nothing logged. An unreadable attachment count is no failure: the bill is saved without
 * attachments.
 */
#include "SaveFixtures.h"

#include "common/AppException.h"

#include <QFile>

#include <functional>

namespace
{

using namespace savetest;

// A new claim with `lines` raw line inserts.
QJsonObject claimWithRawLines(int lines)
{
    // Both %1 marks in the values take the line index, so entry insertdata2 carries 'A2',2. Tests
    // overwrite or shorten single entries by that index.
    QJsonObject request = claimRequest(1);
    addRawDetail(request, 0, "ss_saledetail", 0, lines, 0);
    for (int k = 0; k < lines; ++k)
        request["insertdata" + QString::number(k)] =
            lineEntry("tablecode,amt", QString("'A%1',%1").arg(k));
    return request;
}

// Checks the key counters as well as the rows: a counter left above 0 by a failed save would make
// the next bill skip a key even though the tables are empty.
void expectNothingWritten()
{
    EXPECT_EQ(count("ss_sale"), 0);
    EXPECT_EQ(count("ss_saledetail"), 0);
    EXPECT_EQ(count("xt_log"), 0);
    for (const char *table : {"ss_sale", "ss_saledetail", "xt_log"})
        EXPECT_EQ(tableKey(table), 0) << table;
}

using SaveEngineFailure = SaveEngineTest;

TEST_F(SaveEngineFailure, DatabaseErrorInTheThirdLineRollsBackTheWholeSave)
{
    QJsonObject request = claimWithRawLines(5);
    // Index 2 is the third of five lines. A0 and A1 before it are valid, so rows already inserted
    // for them would show up here if the rollback missed them.
    request["insertdata2"] = lineEntry("tablecode,nosuch", "'A2',1");
    const QJsonObject reply = SaveEngine(request);

    expectFailure(reply);
    EXPECT_EQ(reply["m_billcode"].toString(), FirstNumber); // drawn, although nothing was saved
    expectNothingWritten();
    // The expected text is SQLite's own message for an unknown column, passed on unchanged. The
    // whole log is compared, so a second entry would also fail.
    EXPECT_EQ(folder.errorLogBytes(),
              saveErrorEntry("table ss_saledetail has no column named nosuch"));

    // Nothing was consumed: the next bill gets the same number and key.
    const QJsonObject next = SaveEngine(claimWithRawLines(5));
    EXPECT_EQ(next["msg"].toString(), "");
    EXPECT_EQ(next["m_billcode"].toString(), FirstNumber);
    EXPECT_EQ(next["m_pkid"].toInteger(), 1);
    EXPECT_EQ(count("ss_saledetail", "saleid=1"), 5);
}

// One way to make a save fail: prepare alters the program folder before the request is built,
// spoil alters the finished request. A case normally uses one and fills the other with
// noPreparation or asRequested.
struct FailureCase {
    const char *name;
    std::function<void(const ProgramFolder &)> prepare;
    std::function<void(QJsonObject &)> spoil;
    QString logMessage;
    // The bill number expected in the failure reply: FirstNumber where a number was drawn before
    // the fault was met, empty where the numbering rule gave none.
    QString answeredCode;
};

// GoogleTest finds this overload by argument type and prints the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

void noPreparation(const ProgramFolder &) {}
void asRequested(QJsonObject &) {}

class SaveEngineFailurePath : public SaveEngineTest,
                              public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(SaveEngineFailurePath, AnswersFailureLogsAndLeavesNoRow)
{
    const FailureCase &c = GetParam();
    c.prepare(folder);
    // Counted after prepare, because GeneratedNumberTaken plants a bill itself; there the count
    // must stay 1, in the other cases 0.
    const int billsBefore = count("ss_sale");
    QJsonObject request = claimWithRawLines(2);
    c.spoil(request);

    const QJsonObject reply = SaveEngine(request);

    expectFailure(reply);
    EXPECT_EQ(reply["m_billcode"].toString(), c.answeredCode);
    EXPECT_EQ(count("ss_sale"), billsBefore);
    EXPECT_EQ(count("ss_saledetail"), 0);
    EXPECT_EQ(count("xt_log"), 0);
    // Stays 0 even where a bill was planted with saleid 100, since that row goes in by plain SQL
    // and does not move the key counter.
    EXPECT_EQ(tableKey("ss_sale"), 0);
    EXPECT_EQ(tableKey("ss_saledetail"), 0);
    EXPECT_EQ(folder.errorLogBytes(), saveErrorEntry(c.logMessage));
}

// The last argument turns each case's name into the test's suffix, so names must be unique and
// hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveEngineFailurePath,
    ::testing::Values(
        FailureCase{"MissingTableName", noPreparation,
                    [](QJsonObject &r) { r.remove("detailtbname0"); },
                    "保存请求缺少键：detailtbname0", FirstNumber},
        FailureCase{"MissingEditCount", noPreparation, [](QJsonObject &r) { r.remove("editcnt0"); },
                    "保存请求缺少键：editcnt0", FirstNumber},
        FailureCase{"CountNotANumber", noPreparation,
                    [](QJsonObject &r) { r["insertcnt0"] = "2 or 1"; },
                    "保存请求的insertcnt0不是整数：2 or 1", FirstNumber},
        FailureCase{"ShortInsertEntry", noPreparation,
                    [](QJsonObject &r) {
                        // Replaces the second line with an entry of three items; the expected
                        // message reports that length.
                        r["insertdata1"] = QJsonArray{"tablecode", "'x'", ""};
                    },
                    "保存请求的insertdata1只有3项", FirstNumber},
        FailureCase{"ShortDeleteEntry", noPreparation,
                    [](QJsonObject &r) {
                        // The count announces one delete, so the empty array below is an entry
                        // that is expected but has 0 items.
                        r["delcnt0"] = 1;
                        r["deldata0"] = QJsonArray{};
                    },
                    "保存请求的deldata0只有0项", FirstNumber},
        FailureCase{"RuleGivesNoNumber",
                    [](const ProgramFolder &f) {
                        f.execData("update xt_billconfig set startno='' where billconfigid=4");
                    },
                    asRequested, "编号规则4未生成编号", ""},
        // A rule that reads another table's codes produces a number the bills already use.
        FailureCase{"GeneratedNumberTaken",
                    [](const ProgramFolder &f) {
                        f.execData(
                            "update xt_billconfig set tablename='aa_goods' where "
                            "billconfigid=4;insert into ss_sale(saleid,billcode) values(100,'" +
                            FirstNumber + "')");
                    },
                    asRequested, "编号重复：" + FirstNumber, FirstNumber}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SaveEngineFailure, MissingDataFileAnswersFailure)
{
    // With the file gone there are no tables to count, so only the reply and the log are checked.
    // The number typed into the request is answered back unchanged.
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    const QJsonObject reply = SaveEngine(claimRequest(1, 0, "TYPED-1"));
    expectFailure(reply);
    EXPECT_EQ(reply["m_billcode"].toString(), "TYPED-1");
    EXPECT_EQ(folder.errorLogBytes(), saveErrorEntry("数据库文件不存在：" + folder.dataFile()));
}

TEST_F(SaveEngineFailure, MalformedMasterPartReachesTheCaller)
{
    // Each entry breaks one key of the master part: two are removed, two hold text that is not a
    // plain integer, one is a fraction and one an array where a single value belongs.
    const std::function<void(QJsonObject &)> spoilers[] = {
        [](QJsonObject &r) { r.remove("modalflag"); },
        [](QJsonObject &r) { r.remove("m_checkfld"); },
        [](QJsonObject &r) { r["updateflag"] = "1x"; },
        [](QJsonObject &r) { r["m_pkid"] = "0;drop table ss_sale"; },
        [](QJsonObject &r) { r["d_tbcnt"] = 1.5; },
        [](QJsonObject &r) { r["m_billid"] = QJsonArray{4}; },
    };
    for (const auto &spoil : spoilers) {
        // Built anew for each spoiler, so that every throw comes from a single fault and not from
        // one left by an earlier round.
        QJsonObject request = claimWithRawLines(1);
        spoil(request);
        EXPECT_THROW(SaveEngine(request), AppException);
    }
    expectNothingWritten();
    EXPECT_TRUE(folder.errorLogBytes().isEmpty());
}

TEST_F(SaveEngineFailure, UnreadableAttachmentCountMeansNone)
{
    // Text, a missing key, a number too large for 32 bits and a fraction. Undefined stands for the
    // missing key, which is why it is not assigned below.
    for (const QJsonValue count : {QJsonValue("x"), QJsonValue(QJsonValue::Undefined),
                                   QJsonValue("99999999999"), QJsonValue(1.5)}) {
        QJsonObject request = claimWithRawLines(1);
        if (!count.isUndefined())
            request["picfilecnt"] = count;
        // A complete entry is present on purpose: if a bad count were read as 1, a row would
        // appear in aa_picfile.
        request["picfiledata0"] = QJsonArray{0, 0, "", "a.txt", "filename", "'a'", ""};
        EXPECT_EQ(SaveEngine(request)["msg"].toString(), "");
    }
    // One bill for each of the four counts, so none of them stopped its save.
    EXPECT_EQ(savetest::count("ss_sale"), 4);
    EXPECT_EQ(savetest::count("aa_picfile"), 0);
}

} // namespace
