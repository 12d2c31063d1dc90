// The save request of a claim: what a change writes, and the attachments of a new bill.

#include "bills/ClaimSave.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "QtPrinters.h"
#include "common/AmountText.h"

namespace
{

// The stored side of the comparison. The row is filled by position, so its values must keep the
// order of the two field lists: ten texts, then five numbers.
MemTable storedHeader()
{
    MemTable t;
    QVector<MemField> fields;
    for (const char *f : {"billdate", "billcode", "zg_name", "kj_name", "skr_name", "ywy_name",
                          "department_name", "skfs_name", "spyj_name", "m_remark"})
        fields.push_back({f, FieldType::Text});
    for (const char *f : {"totalqty", "totalamt", "jk_amt", "yt_amt", "yb_amt"})
        fields.push_back({f, FieldType::Float});
    t.open(fields);
    t.appendLoadedRow({"2026-03-01", "BX-1", "张主管", "", "", "李四", "管理部", "现金", "", "备注",
                       2.0, 10.0, 0.0, 0.0, 10.0});
    return t;
}

// One stored line whose quantity 2 and amount 10 agree with the totals of storedHeader.
MemTable storedLines()
{
    MemTable t;
    t.open({{"saledetailid", FieldType::Integer},
            {"saleid", FieldType::Integer},
            {"name", FieldType::Text},
            {"qty", FieldType::Float},
            {"amt", FieldType::Float}});
    t.appendLoadedRow({11, 5, "打车费", 2.0, 10.0});
    return t;
}

// A change of stored bill 5 that, as loaded, changes nothing.
ClaimSnapshot unchangedBill()
{
    ClaimSnapshot b;
    b.billMode = 1;
    b.saleId = 5;
    // These values must equal those of storedHeader one by one. A difference here would turn up as
    // an extra term in m_content in each case below, and the unchanged bill would no longer count
    // as unchanged.
    b.header = {"2026-03-01", "BX-1", "张主管", "", "", "李四", "管理部", "现金", "", "备注"};
    b.totalQty = 2;
    b.totalAmt = 10;
    // Compared with the stored yb_amt, so it has to follow when a case changes the total.
    b.extraPay = 10;
    b.storedHeader = storedHeader();
    b.lines = storedLines();
    return b;
}

// A change is applied to a fresh unchanged bill. The expected flag is "2" when header fields
// differ and "0" when only lines do; content is the list of SQL assignments for the header, empty
// if the header stays as stored.
struct ChangeCase {
    const char *name;
    std::function<void(ClaimSnapshot &)> change;
    const char *updateFlag;
    QString content;
};

TEST(ClaimSave, AChangeWritesOnlyWhatDiffers)
{
    QStringList digitTerms;
    // A changed total rewrites the digit columns too. For 12.5 the digits start at the lowest
    // place, giving f1='0',j1='5',y1='2',s1='1', and the places above are written as empty texts
    // so that digits of a longer old amount do not remain.
    const QStringList digits = AmountDigits(12.5);
    for (int p = 0; p < AmountDigitColumnCount; ++p)
        digitTerms << QString(AmountDigitColumns[p]) + "='" + digits[p] + "'";
    const ChangeCase cases[] = {
        {"remark only", [](ClaimSnapshot &b) { b.header.remark = "O'Neil"; }, "2",
         "m_remark='O''Neil'"},
        {"supervisor emptied", [](ClaimSnapshot &b) { b.header.supervisor.clear(); }, "2",
         "zg_name=''"},
        {"a line only", [](ClaimSnapshot &b) { b.lines.setValue(0, "name", "住宿费"); }, "0", ""},
        {"total changed",
         [](ClaimSnapshot &b) {
             // Both values move together, so the content begins with totalamt and ends with
             // yb_amt, with the capitals and the digit columns between them.
             b.totalAmt = 12.5;
             b.extraPay = 12.5;
         },
         "2",
         "totalamt=12.5,cnamt='" + AmountInChineseCapitals(12.5) + "'," + digitTerms.join(',') +
             ",yb_amt=12.5"},
    };
    for (const ChangeCase &c : cases) {
        // Built anew for each case, so one change cannot leak into the next.
        ClaimSnapshot bill = unchangedBill();
        c.change(bill);
        const auto request = BuildClaimSaveRequest(bill);
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ((*request)["updateflag"].toString(), c.updateFlag) << c.name;
        EXPECT_EQ((*request)["m_content"].toString(), c.content) << c.name;
        EXPECT_EQ((*request)["m_pkid"].toInt(), 5) << c.name;
        EXPECT_FALSE(request->contains("m_codechanged")) << c.name;
    }
    EXPECT_FALSE(BuildClaimSaveRequest(unchangedBill())); // nothing to save: "no"
    EXPECT_EQ(SaveClaim(unchangedBill()).message, ClaimUnchangedAnswer);
}

// The new number goes out twice: as an assignment in m_content and by itself in m_billcodde. The
// m_codechanged mark is absent when the number stays the same, as the cases above check.
TEST(ClaimSave, AnEditedNumberAsksTheEngineToCheckIt)
{
    ClaimSnapshot bill = unchangedBill();
    bill.header.billCode = "BX-9";
    const auto request = BuildClaimSaveRequest(bill);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["m_content"].toString(), "billcode='BX-9'");
    EXPECT_EQ((*request)["m_billcodde"].toString(), "BX-9");
    EXPECT_EQ((*request)["m_codechanged"].toString(), "1");
}

TEST(ClaimSave, ANewBillListsItsFilledNamesAndExistingAttachments)
{
    QTemporaryDir dir;
    ClaimSnapshot bill;
    bill.header.billDate = "2026-03-15";
    bill.header.claimant = "李四";
    bill.totalQty = 1;
    bill.totalAmt = 1234.5;
    bill.operatorName = "管理员";
    bill.operatorStaffId = 1;
    bill.now = QDateTime(QDate(2026, 3, 15), QTime(9, 30));
    bill.lines = storedLines();
    // The row was loaded as stored and then deleted, so the table remembers a deletion although it
    // shows no line; delcnt0 below counts it.
    bill.lines.deleteRow(0);
    bill.attachments.open({{"filename", FieldType::Text},
                           {"filepath", FieldType::Text},
                           {"showflag", FieldType::Integer},
                           {"defaultflag", FieldType::Integer},
                           {"remark", FieldType::Text}});
    for (const char *name : {"a.png", "gone.png", "c's.pdf"}) {
        const QString path = dir.filePath(name);
        // gone.png gets a row in the table but no file on disk.
        if (QString(name) != "gone.png") {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        bill.attachments.appendLoadedRow({name, path, 1, 1, name});
    }
    const auto request = BuildClaimSaveRequest(bill);
    ASSERT_TRUE(request);
    EXPECT_EQ((*request)["updateflag"].toString(), "1");
    // Names left empty, such as the supervisor and the department, are missing from the list,
    // while zero amounts and empty digit columns stay in. The values in m_content must follow this
    // same order.
    EXPECT_EQ((*request)["m_fldname"].toString(),
              "billsource,billdate,op_name,billtype,ywy_name,totalqty,totalamt,cnamt,jk_amt,"
              "yt_amt,yb_amt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1");
    // The digits of 1234.50 run from the lowest place up: 0, 5, 4, 3, 2, 1, then empty texts.
    EXPECT_TRUE((*request)["m_content"].toString().startsWith(
        "0,'2026-03-15','管理员',0,'李四',1,1234.5,'" + AmountInChineseCapitals(1234.5) +
        "',0,0,0,'0','5','4','3','2','1','',"));
    // The count covers the three rows, but the data entries are numbered over the files that
    // exist. So c's.pdf, third in the table, lands in picfiledata1 and there is no picfiledata2.
    EXPECT_EQ((*request)["picfilecnt"].toInt(), 3);
    ASSERT_TRUE((*request)["picfiledata1"].isArray());
    EXPECT_FALSE(request->contains("picfiledata2"));
    const QJsonArray second = (*request)["picfiledata1"].toArray();
    EXPECT_EQ(second[3].toString(), "c's.pdf");
    // The plain name in element 3 keeps its single quote; inside the SQL values of element 5 the
    // quote is doubled, or it would end the literal early.
    EXPECT_TRUE(second[5].toString().contains("'c''s.pdf'"));
    EXPECT_TRUE(second[5].toString().startsWith("1,'2026-03-15 09:30:00',2,-1,0,"));
    EXPECT_EQ((*request)["delcnt0"].toInt(), 1);
}

} // namespace
