/*
 * Runs whole save requests through SaveEngine and compares the reply with what the data file then
 * holds: headers, detail lines, log rows and key counters. A request is a JSON object made by the
 * fixture helpers or by hand. It names the master row and its updateflag, announces the changes
 * for each detail table, and carries them in numbered insertdata and editdata entries. Claims,
 * settings and employees pass through the same engine, and billflag and modalflag decide
 * numbering, messages and logging. Expected keys such as 1, 2 and 3 depend on each test starting
 * with a fresh program folder.
 */
#include "SaveFixtures.h"

#include "common/AppException.h"

#include <QFile>
#include <QJsonDocument>
#include <QSet>

#include <thread>

namespace
{

using namespace savetest;

// Builds the smallest new claim with a detail line. The three numbers after the table name are the
// deletes, inserts and edits announced for it, so one insert needs exactly one insertdata entry.
QJsonObject oneLineClaim()
{
    QJsonObject request = claimRequest(1);
    addRawDetail(request, 0, "ss_saledetail", 0, 1, 0);
    request["insertdata0"] = lineEntry("tablecode,name,amt", "'A01','出租车',31");
    return request;
}

using SaveEngineMaster = SaveEngineTest;

TEST_F(SaveEngineMaster, NewClaimIsNumberedKeyedAndLogged)
{
    MemTable lines = emptyClaimLines();
    addLine(lines, "A01", "出租车", 31);
    // The apostrophe must survive the trip through the value list of the request, which is SQL
    // text.
    addLine(lines, "A02", "O'Brien餐费", 12.5);
    addLine(lines, "A03", "地铁", 4);

    const QJsonObject reply = SaveEngine(claimWithLines(1, lines));

    // QJsonObject lists its keys sorted, so this fixes only which keys there are; their written
    // order is checked through SaveReplyText below.
    EXPECT_EQ(reply.keys(), QStringList({"m_billcode", "m_pkid", "msg"}));
    // Written out, the pairs stand in the reply's own order and read back the same.
    const QByteArray text = SaveReplyText(reply);
    EXPECT_EQ(text, "{\"msg\":\"\",\"m_pkid\":1,\"m_billcode\":\"" + FirstNumber.toUtf8() + "\"}");
    EXPECT_EQ(QJsonDocument::fromJson(text).object(), reply);
    EXPECT_EQ(reply["msg"].toString(), "");
    EXPECT_TRUE(reply["m_pkid"].isDouble());
    EXPECT_EQ(reply["m_pkid"].toInteger(), 1);
    EXPECT_EQ(reply["m_billcode"].toString(), FirstNumber);
    EXPECT_EQ(scalar("select billcode||'|'||billdate||'|'||skfs_name from ss_sale where saleid=1"),
              FirstNumber + "|2026-03-15|现金");
    EXPECT_EQ(count("ss_saledetail", "saleid=1"), 3);
    // The inner select puts the lines in key order before they are joined, which shows that keys
    // follow the order of the lines in the table.
    EXPECT_EQ(scalar("select group_concat(saledetailid||':'||name, ',') from "
                     "(select * from ss_saledetail order by saledetailid)"),
              "1:出租车,2:O'Brien餐费,3:地铁");
    EXPECT_EQ(scalar("select op_name||'|'||opdate||'|'||opcontent||'|'||billcode||'|'||billid||'|'"
                     "||logflag||'|'||logid from xt_log"),
              "张三|2026-03-15 09:30:00|【新增】单据|" + FirstNumber + "|1|0|1");
    // Each counter ends at the last key handed out: one header, three lines.
    EXPECT_EQ(tableKey("ss_sale"), 1);
    EXPECT_EQ(tableKey("ss_saledetail"), 3);
    EXPECT_TRUE(folder.errorLogBytes().isEmpty());
}

TEST_F(SaveEngineMaster, TypedCodeIsKeptUnlessTaken)
{
    // Takes the first number of the day in advance, so that a typed code can collide with it.
    folder.execData("insert into ss_sale(saleid,billcode) values(100,'" + FirstNumber + "')");
    struct Case {
        QString typed;
        QString stored;
    };
    // The cases build on each other: the colliding code is replaced by 0002, which stays stored,
    // so the empty code of the last case gets 0003.
    const Case cases[] = {
        {"MY-7", "MY-7"},
        {"O'K-1", "O'K-1"},
        {"bx-20260315-0001", "BX-20260315-0002"}, // codes compare ignoring case
        {"", "BX-20260315-0003"},
    };
    for (const Case &c : cases) {
        const QJsonObject reply = SaveEngine(claimRequest(1, 0, c.typed));
        EXPECT_EQ(reply["msg"].toString(), "") << c.typed.toStdString();
        EXPECT_EQ(reply["m_billcode"].toString(), c.stored) << c.typed.toStdString();
        EXPECT_EQ(
            scalar("select billcode from ss_sale where saleid=?", {reply["m_pkid"].toInteger()}),
            c.stored);
    }
}

TEST_F(SaveEngineMaster, NumberedSavesGoOnAfterATypedSerialOfEighteenDigits)
{
    // Its successor would have 19 digits: the numbering passes it over instead of answering
    // the same taken number for ever.
    const QString typed = QStringLiteral("BX-20260315-999999999999999999");
    // The typed code is free and is therefore stored as it stands, with all its digits.
    ASSERT_EQ(SaveEngine(claimRequest(1, 0, typed))["m_billcode"].toString(), typed);
    QStringList numbered;
    for (int save = 0; save < 3; ++save) {
        const QJsonObject reply = SaveEngine(claimRequest(1));
        EXPECT_EQ(reply["msg"].toString(), "");
        numbered << reply["m_billcode"].toString();
    }
    // The numbering starts at the first number as if the long serial were not there, and goes up
    // by one with each save.
    EXPECT_EQ(numbered, QStringList({FirstNumber, "BX-20260315-0002", "BX-20260315-0003"}));
    EXPECT_EQ(count("ss_sale"), 4);
}

TEST_F(SaveEngineMaster, ChangedClaimUpdatesHeaderAndLinesInOneSave)
{
    MemTable lines = emptyClaimLines();
    addLine(lines, "A01", "出租车", 31);
    addLine(lines, "A02", "午餐", 20);
    addLine(lines, "A03", "地铁", 4);
    // Gives the first line a remark, so that clearing it in the second save has something to
    // remove.
    lines.setValue(0, "d_remark", "发票后补");
    const qint64 saleId = SaveEngine(claimWithLines(1, lines))["m_pkid"].toInteger();
    // Another bill already holds the code that the change request will carry.
    folder.execData("insert into ss_sale(saleid,billcode) values(100,'SAME-1')");

    // Reading the lines back gives them their stored keys, by which the second save can tell
    // changed and deleted lines from new ones.
    lines = storedClaimLines(saleId);
    lines.setValue(0, "name", "出租车（机场）");
    lines.setValue(0, "d_remark", QVariant()); // cleared
    lines.deleteRow(1);
    addLine(lines, "A04", "住宿", 300);
    addLine(lines, "A05", "停车", 10);
    QJsonObject request = claimWithLines(2, lines, saleId, "SAME-1");
    // 345 is the sum of the lines that remain: 31 + 4 + 300 + 10.
    request["m_content"] = "skfs_name='转账',totalamt=345";
    const QJsonObject reply = SaveEngine(request);

    EXPECT_EQ(reply["msg"].toString(), "");
    EXPECT_EQ(reply["m_pkid"].toInteger(), saleId);
    // On a change the reply only echoes the code that was sent. The stored bill keeps its first
    // number, and the clash with bill 100 neither refuses the save nor causes a new number.
    EXPECT_EQ(reply["m_billcode"].toString(), "SAME-1");
    EXPECT_EQ(scalar("select billcode||'|'||skfs_name||'|'||totalamt from ss_sale where saleid=?",
                     {saleId}),
              FirstNumber + "|转账|345.0");
    // Key 2 is gone and is not used again: the new lines get 4 and 5. The cleared remark is stored
    // as null, while remarks that were never set are empty texts.
    EXPECT_EQ(
        scalar("select group_concat(saledetailid||':'||name||':'||ifnull(d_remark,'<null>')"
               "||':'||saleid, ',') from (select * from ss_saledetail order by saledetailid)"),
        "1:出租车（机场）:<null>:1,3:地铁::1,4:住宿::1,5:停车::1");
    // The parts stand in a fixed order, header, deletes, inserts, edits, whatever order the
    // changes were made in.
    EXPECT_EQ(scalar("select opcontent from xt_log where logid=2"),
              "【修改】主单据、【删除】明细、【新增】明细、【修改】明细");
    EXPECT_EQ(scalar("select billid from xt_log where logid=2"), saleId);
}

TEST_F(SaveEngineMaster, LogTextSaysWhatTheSaveDid)
{
    // The log text depends on the flags and the announced counts. A kind of change is named once
    // however many rows or tables it touches, so 2 and 3 deletes give a single 【删除】明细. A new bill
    // is logged as such without its lines, and with billflag 100 the texts name the settings
    // instead.
    struct Case {
        const char *what;
        int modalFlag;
        int billFlag;
        int updateFlag;
        QVector<QVector<int>> tables; // delete, insert and edit counts per table
        const char *logText;          // nullptr: no row
    };
    const Case cases[] = {
        {"nothing changed", 1, 0, 0, {}, nullptr},
        {"header only", 1, 0, 2, {}, "【修改】主单据"},
        {"one line added", 1, 0, 0, {{0, 1, 0}}, "【新增】明细"},
        {"lines of every kind", 1, 0, 0, {{1, 1, 1}}, "【删除】明细、【新增】明细、【修改】明细"},
        {"deletes in two tables", 1, 0, 0, {{2, 0, 0}, {3, 0, 0}}, "【删除】明细"},
        {"new bill", 1, 0, 1, {{1, 2, 3}}, "【新增】单据"},
        {"settings rows", 1, 100, 0, {{0, 0, 1}, {0, 0, 2}}, "【修改】系统设置、编号设置"},
        {"settings header", 1, 100, 2, {}, "【修改】系统设置"},
        {"master data", 0, 201, 2, {{0, 1, 1}}, nullptr},
    };
    // The changes are made to a stored row.
    folder.execData("insert into ss_sale(saleid,billcode) values(1,'BX-1');"
                    "insert into xt_tablekey(tablename,maxkey) values('ss_sale',1)");
    for (const Case &c : cases) {
        // Leaves at most the row of the current case, so the query below needs no condition.
        folder.execData("delete from xt_log");
        QJsonObject request = claimRequest(c.updateFlag, 1);
        request["modalflag"] = c.modalFlag;
        request["billflag"] = c.billFlag;
        request["d_tbcnt"] = int(c.tables.size());
        // A condition that matches no row keeps the duplicate check from refusing any case.
        request["m_checkfld"] = "1=0";
        // An update needs a list of assignments; the other cases keep the content that
        // claimRequest gave them.
        if (c.updateFlag == 2)
            request["m_content"] = "billdate='2026-03-16'";
        for (int i = 0; i < c.tables.size(); ++i)
            addRawDetail(request, i, "ss_saledetail", c.tables[i][0], c.tables[i][1],
                         c.tables[i][2]);
        const QJsonObject reply = SaveEngine(request);
        EXPECT_EQ(reply["msg"].toString(), "") << c.what;
        if (!c.logText) {
            EXPECT_EQ(count("xt_log"), 0) << c.what;
            continue;
        }
        EXPECT_EQ(scalar("select opcontent||'|'||logflag from xt_log"),
                  QString::fromUtf8(c.logText) + "|" + QString::number(c.billFlag))
            << c.what;
    }
}

TEST_F(SaveEngineMaster, SettingsSaveChangesOnlyTheirRows)
{
    // No master row takes part: updateflag is 0 and the table name is empty, so only the detail
    // tables can change something.
    QJsonObject request{{"modalflag", 1}, {"billflag", 100}, {"updateflag", 0},
                        {"m_tbname", ""}, {"m_fldname", ""}, {"m_content", ""},
                        {"m_pkname", ""}, {"m_pkid", 0},     {"m_billcodde", ""},
                        {"m_billid", 0},  {"d_tbcnt", 2},    {"m_checkfld", ""}};
    ChangeLists lists;
    BuildSaveRequest(request, lists, 0, nullptr, "xt_accountset", "accountsetid");
    addRawDetail(request, 1, "xt_billconfig", 0, 0, 1);
    // The entry is number 0 although its table is number 1: edits are counted through all tables,
    // not from the start of each. Its first element holds the assignments.
    request["editdata0"] =
        QJsonArray{"startno='00001'", "billconfigid=4", "billconfigid=0", "billconfigid=4"};
    const QJsonObject reply = SaveEngine(request);

    EXPECT_EQ(reply["msg"].toString(), "");
    EXPECT_EQ(scalar("select startno from xt_billconfig where billconfigid=4"), "00001");
    // There is no bill behind a settings save, so the row has billid 0 and an empty code, and
    // logflag repeats the billflag.
    EXPECT_EQ(scalar("select opcontent||'|'||billid||'|'||billcode||'|'||logflag from xt_log"),
              "【修改】系统设置、编号设置|0||100");
}

TEST_F(SaveEngineMaster, OperatorNameWithApostropheIsStoredIntact)
{
    OperatorName = QStringLiteral("O'Hara");
    EXPECT_EQ(SaveEngine(claimRequest(1))["msg"].toString(), "");
    EXPECT_EQ(scalar("select op_name from xt_log"), "O'Hara");
}

TEST_F(SaveEngineMaster, ChangedLineWithAnOddConditionStillSaves)
{
    const qint64 saleId = SaveEngine(oneLineClaim())["m_pkid"].toInteger();
    // With updateflag 0 the header is left alone and only the line is changed.
    QJsonObject request = claimRequest(0, saleId);
    addRawDetail(request, 0, "ss_saledetail", 0, 0, 1);
    request["editdata0"] =
        QJsonArray{"amt=40", "", "saledetailid=0", "saledetailid in (1) and saleid=1"};
    EXPECT_EQ(SaveEngine(request)["msg"].toString(), "");
    EXPECT_EQ(scalar("select amt from ss_saledetail where saledetailid=1"), 40.0);
}

// Employees: master data with a duplicate check, rights rows keyed to the employee.
QJsonObject employeeRequest(int billFlag, const QString &code)
{
    // The field list leaves out tablecode: the engine stores the code of m_billcodde there. The
    // rights rows likewise carry no staffid, because the key of the new employee is known only
    // once the save has given it out.
    QJsonObject request{{"modalflag", 0},
                        {"billflag", billFlag},
                        {"updateflag", 1},
                        {"m_tbname", "aa_staff"},
                        {"m_fldname", "name,loginflag"},
                        {"m_content", "'李四',1"},
                        {"m_pkname", "staffid"},
                        {"m_pkid", 0},
                        {"m_billcodde", code},
                        {"m_billid", 3},
                        {"d_tbcnt", 1},
                        {"m_checkfld", "tablecode='" + code + "'"}};
    addRawDetail(request, 0, "xt_authoritydetail", 0, 2, 0);
    for (int k = 0; k < 2; ++k)
        request["insertdata" + QString::number(k)] =
            QJsonArray{"tablecode", k == 0 ? "'0100702'" : "'0100703'", "authoritydetailid=0", "",
                       "authoritydetailid"};
    return request;
}

TEST_F(SaveEngineMaster, EmployeeIsSavedWithItsRightsAndWithoutLogRow)
{
    const QJsonObject reply = SaveEngine(employeeRequest(201, "YG0100"));
    EXPECT_EQ(reply["msg"].toString(), "");
    // The program folder comes with one employee under key 1, so the new one gets 2, and both
    // rights rows must carry that same key.
    EXPECT_EQ(reply["m_pkid"].toInteger(), 2);
    EXPECT_EQ(scalar("select tablecode||'|'||name from aa_staff where staffid=2"), "YG0100|李四");
    EXPECT_EQ(scalar("select group_concat(staffid||':'||tablecode) from xt_authoritydetail"),
              "2:0100702,2:0100703");
    EXPECT_EQ(count("xt_log"), 0);
}

TEST_F(SaveEngineMaster, DuplicateMasterIsRefusedWithoutErrorLogEntry)
{
    struct Case {
        int billFlag;
        QString message;
    };
    // The billflag picks the wording of the refusal; 205 and 0 have none of their own and get the
    // general failure text.
    const Case cases[] = {{200, "产品编号重复！"}, {201, "员工编号重复！"}, {202, "房间编号重复！"},
                          {203, "门牌号重复！"},   {204, "客户户号重复！"}, {205, SaveFailedText},
                          {0, SaveFailedText}};
    for (const Case &c : cases) {
        // YG0001 is the code of the employee already in the folder, so the condition in m_checkfld
        // finds a row each time.
        const QJsonObject reply = SaveEngine(employeeRequest(c.billFlag, "YG0001"));
        expectFailure(reply, c.message);
        EXPECT_EQ(reply["m_billcode"].toString(), "YG0001");
    }
    // A refusal leaves nothing behind: no employee, no rights rows, and the key counter has not
    // moved.
    EXPECT_EQ(count("aa_staff"), 1);
    EXPECT_EQ(count("xt_authoritydetail"), 0);
    EXPECT_EQ(tableKey("aa_staff"), 1);
    EXPECT_TRUE(folder.errorLogBytes().isEmpty());
}

TEST_F(SaveEngineMaster, RowsOfKind205CarryNoMasterKeyColumn)
{
    QJsonObject request = employeeRequest(205, "YG0100");
    // Without a master row there is no new key to add to the lines.
    request["updateflag"] = 0;
    // The row names staffid itself, and the stored 1 is the value given here. Were the engine to
    // add its master key column for this kind too, staffid would be listed twice.
    request["insertdata0"] = QJsonArray{"staffid,tablecode", "1,'0200101'", "authoritydetailid=0",
                                        "", "authoritydetailid"};
    request.remove("insertdata1");
    EXPECT_EQ(SaveEngine(request)["msg"].toString(), "");
    EXPECT_EQ(scalar("select staffid||':'||tablecode from xt_authoritydetail"), "1:0200101");
}

TEST_F(SaveEngineMaster, TwoThreadsSavingAtOnceWriteTwoCompleteBills)
{
    MemTable lines = emptyClaimLines();
    for (int l = 0; l < 10; ++l)
        addLine(lines, QString("A%1").arg(l), QString("项目%1").arg(l), l + 1);
    // Both threads only read this one request, and each writes its own element of replies, so the
    // test needs no lock; the replies are read after both joins.
    const QJsonObject request = claimWithLines(1, lines);
    QJsonObject replies[2];
    std::thread first([&] { replies[0] = SaveEngine(request); });
    std::thread second([&] { replies[1] = SaveEngine(request); });
    first.join();
    second.join();

    // Which thread is numbered first is open, so codes and keys are compared as sets. A number
    // given out twice would leave a set with one element and fail.
    QSet<QString> codes;
    QSet<qint64> keys;
    for (const QJsonObject &reply : replies) {
        EXPECT_EQ(reply["msg"].toString(), "");
        codes << reply["m_billcode"].toString();
        keys << reply["m_pkid"].toInteger();
        EXPECT_EQ(count("ss_saledetail", "saleid=" + QString::number(reply["m_pkid"].toInteger())),
                  10);
    }
    EXPECT_EQ(codes, QSet<QString>({FirstNumber, "BX-20260315-0002"}));
    EXPECT_EQ(keys, QSet<qint64>({1, 2}));
    // Twenty lines with ten under each bill show that neither save lost lines or wrote them to the
    // other's bill.
    EXPECT_EQ(count("ss_saledetail"), 20);
    EXPECT_EQ(count("xt_log"), 2);
}

} // namespace

namespace
{

using namespace savetest;

TEST_F(SaveEngineMaster, HeaderValuesAreStoredWithTheirTypesWhetherBoundOrRunAsText)
{
    // Each content is a value list for date, payment name and amount. The amount column turns
    // whole numbers into reals, so 2 is read back as real:2.0 by either route, and 1+2 as
    // real:3.0. Null and the empty text must stay distinct.
    struct Case {
        const char *content;
        const char *stored;
    } cases[] = {
        {"'2026-03-15','O''Brien 现金',-1.5", "text:2026-03-15|O'Brien 现金|real:-1.5"},
        {"'2026-03-15',null,2", "text:2026-03-15|null|real:2.0"},
        {"'2026-03-15','',0", "text:2026-03-15||real:0.0"},
        // An expression is no plain value: the list is run as it stands.
        {"'2026-03-15','现'||'金',1+2", "text:2026-03-15|现金|real:3.0"},
    };
    for (const Case &c : cases) {
        const QJsonObject reply = SaveEngine(claimRequest(1, 0, {}, QString::fromUtf8(c.content)));
        ASSERT_EQ(reply["msg"].toString(), "") << c.content;
        // A null joined with || would make the whole text null, hence the coalesce around the
        // name.
        EXPECT_EQ(scalar("select typeof(billdate)||':'||billdate||'|'||coalesce(skfs_name,'null')"
                         "||'|'||typeof(totalamt)||':'||totalamt from ss_sale where saleid=?",
                         {reply["m_pkid"].toInteger()})
                      .toString(),
                  QString::fromUtf8(c.stored))
            << c.content;
    }
}

TEST(SaveEngineLines, ValueListsAreStoredWithTheirTypesWhetherBoundOrRunAsText)
{
    // This test has no fixture class, so it makes its own program folder and fixes the clock
    // itself before saving.
    ProgramFolder folder;
    SetFixedNow(FixedNow);
    QJsonObject request = claimRequest(1);
    addRawDetail(request, 0, "ss_saledetail", 0, 2, 0);
    // The first list is read back into bound values; the second holds an expression.
    request["insertdata0"] =
        lineEntry("d_remark,suserdef1,name,amt,qty", "'',null,'O''Brien, 餐费',-1.5,2");
    request["insertdata1"] = lineEntry("d_remark,suserdef1,name,amt,qty", "'',null,'x'||'y',1+2,2");
    ASSERT_EQ(SaveEngine(request)["msg"].toString(), "");
    // For suserdef1 only the type is joined, since its null value would blank out the whole line.
    // The empty d_remark must still report text. The comma inside the quoted name shows that the
    // list is not simply split at commas.
    EXPECT_EQ(scalar("select group_concat(typeof(d_remark)||':'||d_remark||'|'||"
                     "typeof(suserdef1)||'|'||name||'|'||typeof(amt)||':'||amt||'|'||"
                     "typeof(qty)||':'||qty, ';') from (select * from ss_saledetail "
                     "order by saledetailid)")
                  .toString(),
              "text:|null|O'Brien, 餐费|real:-1.5|real:2.0;text:|null|xy|real:3.0|real:2.0");
    // Both lines get their keys from the same sequence, whichever way their values were written.
    EXPECT_EQ(scalar("select group_concat(saledetailid) from ss_saledetail").toString(), "1,2");
}

} // namespace
