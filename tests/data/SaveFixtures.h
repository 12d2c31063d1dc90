#pragma once
// Requests for the save engine over a temporary program folder on a fixed day.

#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/ChangeSet.h"
#include "data/Connections.h"
#include "data/SaveEngine.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace savetest
{

inline const QDateTime FixedNow(QDate(2026, 3, 15), QTime(9, 30, 0));
inline const QString FirstNumber = QStringLiteral("BX-20260315-0001");

// The master keys of an expense claim.
inline QJsonObject claimRequest(int updateFlag, qint64 saleId = 0, const QString &code = {},
                                const QString &content = "'2026-03-15','现金',31")
{
    return QJsonObject{{"modalflag", 1},
                       {"billflag", 0},
                       {"updateflag", updateFlag},
                       {"m_tbname", "ss_sale"},
                       {"m_fldname", "billdate,skfs_name,totalamt"},
                       {"m_content", content},
                       {"m_pkname", "saleid"},
                       {"m_pkid", saleId},
                       {"m_billcodde", code},
                       {"m_billid", 4},
                       {"d_tbcnt", 0},
                       {"m_checkfld", ""}};
}

// A detail section of raw entries at the given index; absent entries still count as passes.
inline void addRawDetail(QJsonObject &request, int index, const QString &table, int deletes,
                         int inserts, int edits)
{
    const QString i = QString::number(index);
    request["d_tbcnt"] = index + 1;
    request["detailtbname" + i] = table;
    request["delcnt" + i] = deletes;
    request["insertcnt" + i] = inserts;
    request["editcnt" + i] = edits;
}

// A raw insert entry of a claim line.
inline QJsonArray lineEntry(const QString &columns, const QString &values)
{
    return {columns, values, "saledetailid=0", "", "saledetailid"};
}

// A raw attachment entry: the row's columns, and the file copied in from the source path.
inline QJsonArray attachmentEntry(int pictureFlag, const QString &storedName, const QString &source)
{
    return {0,
            pictureFlag,
            "",
            storedName,
            "opid,opdate,referbilltype,filename,filetype,showflag",
            "1,'2026-03-15 09:30:00',2,'" + storedName + "','" + storedName.section('.', -1) +
                "'," + QString::number(pictureFlag),
            source};
}

// The structure of the claim lines as the bill frame loads them.
inline MemTable emptyClaimLines()
{
    MemTable lines;
    DbConnection conn(DataConnectionDefName);
    conn.selectInto(lines, "select * from ss_saledetail where 1=0");
    return lines;
}

inline MemTable storedClaimLines(qint64 saleId)
{
    MemTable lines;
    DbConnection conn(DataConnectionDefName);
    conn.selectInto(lines, "select * from ss_saledetail where saleid=? order by saledetailid",
                    {saleId});
    return lines;
}

inline void addLine(MemTable &lines, const QString &code, const QString &name, double amt)
{
    const int row = lines.appendRow();
    lines.setValue(row, "tablecode", code);
    lines.setValue(row, "name", name);
    lines.setValue(row, "qty", 1);
    lines.setValue(row, "price", amt);
    lines.setValue(row, "amt", amt);
}

// A request built as the bill frame builds it: master keys, then the line table.
inline QJsonObject claimWithLines(int updateFlag, const MemTable &lines, qint64 saleId = 0,
                                  const QString &code = {})
{
    QJsonObject request = claimRequest(updateFlag, saleId, code);
    request["d_tbcnt"] = 1;
    ChangeLists lists;
    BuildSaveRequest(request, lists, 0, &lines, "ss_saledetail", "saledetailid");
    return request;
}

inline QVariant scalar(const QString &sql, const QVariantList &binds = {})
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalar(sql, binds).value_or(QVariant());
}

inline int count(const QString &table, const QString &condition = "1=1")
{
    return scalar("select count(*) from " + table + " where " + condition).toInt();
}

inline int tableKey(const QString &table)
{
    return scalar("select maxkey from xt_tablekey where tablename=?", {table}).toInt();
}

inline QByteArray utf16le(const QString &s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The bytes of one error-log entry of the engine at FixedNow.
inline QByteArray saveErrorEntry(const QString &message)
{
    return QByteArray("\xFF\xFE", 2) +
           utf16le("[2026-03-15 09:30:00] [B_10013] [0_-1_0] " + message + "\r\n");
}

class SaveEngineTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetFixedNow(FixedNow);
        OperatorName = QStringLiteral("张三");
    }
    void expectFailure(const QJsonObject &reply, const QString &message = SaveFailedText)
    {
        EXPECT_EQ(reply["msg"].toString(), message);
        EXPECT_TRUE(reply["m_pkid"].isDouble());
        EXPECT_EQ(reply["m_pkid"].toInteger(-1), 0);
    }
    ProgramFolder folder;
};

} // namespace savetest
