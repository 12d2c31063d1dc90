#pragma once
// The save engine: writes a master row, the change sets of its detail tables, its attachment
// rows with their files and one operation-log row from a JSON save request, in one
// transaction on a connection of its own, and answers a JSON reply.
//
// The request (built with ChangeSet.h) holds at its top level:
//   modalflag  1 bill-like (code column billcode, log row), 0 master data (code column
//              tablecode, duplicate check by m_checkfld)
//   billflag   0 expense claim, 100 system settings, 200..204 master-data kinds, 205 detail
//              rows without a master-key column; stored as logflag of the log row
//   updateflag 1 insert the master row, 2 update it, 0 leave it
//   m_tbname, m_fldname, m_content, m_pkname, m_pkid, m_billcodde (the code; empty: numbered
//   by rule m_billid), m_billid, d_tbcnt, m_checkfld, and optionally picfilecnt with
//   picfiledata<j> arrays [0, picture flag, "", stored name, columns, values, source path].
// Every value is read through its text: a JSON number and a string of the same digits agree.
//
// The reply holds "msg" (empty when saved, else "保存失败！", "保存失败！该资料不存在！" when the
// master row or a changed detail row is no longer stored, or a duplicate message), "m_pkid"
// (the master key when saved, else 0) and "m_billcode" (the code as it stood at the end).

#include <QJsonObject>
#include <QString>

#include <vector>

class DbConnection;
struct BoundRows;

inline const QString SaveFailedText = QStringLiteral("保存失败！");
// Refusals of a changed bill whose number was edited (request key m_codechanged "1").
inline const QString EditedCodeEmptyText = QStringLiteral("单据编号不能为空，请重新输入！");
inline const QString EditedCodeTakenText = QStringLiteral("单据编号已被其他单据使用，请重新输入！");

// Never raises for a failed save: the failure is in "msg", rolled back, and (unless it is a
// duplicate refusal) written to the error log with the tag "B_10013". Raises AppException
// without touching the database when a master key of the request is missing or a flag, key or
// count of the master part is not an integer; any exception other than AppException passes on
// after the rollback.
QJsonObject SaveEngine(const QJsonObject &request);
// The same for a request whose inserted rows of some detail tables come beside it as values to
// bind (BuildSaveRequest with BoundRows, ChangeSet.h): boundInserts[i], where present and not
// null, holds those of detail table i, written after the table's insert groups (none, as that
// BuildSaveRequest builds the request) with the same keys, checks and log row.
QJsonObject SaveEngine(const QJsonObject &request,
                       const std::vector<const BoundRows *> &boundInserts);

// What a save answers, as its reply holds it: "msg", "m_pkid" and "m_billcode".
struct SaveOutcome {
    QString message;
    qint64 masterKey = 0;
    QString code;
};
// SaveEngine with bound inserts, answering the outcome itself rather than its JSON reply: for a
// caller in this process that reads the outcome at once.
SaveOutcome RunSaveRequest(const QJsonObject &request,
                           const std::vector<const BoundRows *> &boundInserts);
// The same on the caller's connection of this thread (a connection of its own when null), which
// must hold no transaction: a caller that reads the data on one connection and saves on it
// opens one rather than two. The transaction is rolled back on a failure as above.
SaveOutcome RunSaveRequest(DbConnection *connection, const QJsonObject &request,
                           const std::vector<const BoundRows *> &boundInserts);

// The reply as compact JSON text with its pairs in the order "msg", "m_pkid", "m_billcode".
// A QJsonObject keeps its keys sorted, so its own text would not keep that order; readers take
// the pairs by key either way.
QByteArray SaveReplyText(const QJsonObject &reply);
