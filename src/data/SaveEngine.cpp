#include "data/SaveEngine.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/AutoAdditions.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/SaveEngineSteps.h"

namespace
{

const QString SaveErrorTag = QStringLiteral("B_10013");

void readMasterKeys(SaveRun &run)
{
    const QJsonObject &r = run.request;
    run.modalFlag = RequiredInt(r, "modalflag");
    run.billFlag = RequiredInt(r, "billflag");
    run.updateFlag = RequiredInt(r, "updateflag");
    run.masterTable = RequiredText(r, "m_tbname");
    run.masterFields = RequiredText(r, "m_fldname");
    run.masterContent = RequiredText(r, "m_content");
    run.masterKeyName = RequiredText(r, "m_pkname");
    run.requestKey = RequiredInt64(r, "m_pkid");
    run.code = RequiredText(r, "m_billcodde");
    run.numberRule = RequiredInt(r, "m_billid");
    run.detailTableCount = RequiredInt(r, "d_tbcnt");
    run.checkCondition = RequiredText(r, "m_checkfld");
    run.attachmentCount = OptionalInt(r, "picfilecnt").value_or(0);
    run.codeColumn = run.modalFlag != 0 ? QStringLiteral("billcode") : QStringLiteral("tablecode");
}

QString duplicateMessage(int billFlag)
{
    switch (billFlag) {
    case 200:
        return QStringLiteral("产品编号重复！");
    case 201:
        return QStringLiteral("员工编号重复！");
    case 202:
        return QStringLiteral("房间编号重复！");
    case 203:
        return QStringLiteral("门牌号重复！");
    case 204:
        return QStringLiteral("客户户号重复！");
    default:
        return {};
    }
}

// Master-data requests: refused when a stored row satisfies the caller's condition.
void checkMasterDuplicate(SaveRun &run, DbConnection &conn)
{
    if (run.modalFlag != 0)
        return;
    const int count = conn.scalarInt("select count(" + run.masterKeyName + ") as iCnt from " +
                                     run.masterTable + " where " + run.checkCondition);
    if (count > 0) {
        run.message = duplicateMessage(run.billFlag);
        RaiseAbortMarker();
    }
}

bool codeTaken(const SaveRun &run, DbConnection &conn)
{
    return conn.scalarInt("select count(" + run.masterKeyName + ") as iCnt from " +
                              run.masterTable + " where " + run.codeColumn + "=?",
                          {run.code}) > 0;
}

void numberByRule(SaveRun &run, DbConnection &conn)
{
    run.code = BillNumberGenerator(conn, run.numberRule, run.code);
    if (run.code.isEmpty())
        throw AppException(QStringLiteral("编号规则%1未生成编号").arg(run.numberRule));
}

// An empty code is numbered by the rule, a taken code is numbered anew; a number that the rule
// produced is checked like a typed one, under the transaction's write lock.
void settleMasterCode(SaveRun &run, DbConnection &conn)
{
    bool numbered = false;
    if (run.code.isEmpty()) {
        numberByRule(run, conn);
        numbered = true;
    }
    if (!codeTaken(run, conn))
        return;
    if (!numbered) {
        const QString typed = run.code;
        numberByRule(run, conn);
        if (run.code.compare(typed, Qt::CaseInsensitive) != 0 && !codeTaken(run, conn))
            return;
    }
    throw AppException(QStringLiteral("编号重复：") + run.code);
}

// The header of an expense claim brings its names into the dictionaries as it is saved.
bool isClaimHeader(const SaveRun &run)
{
    return run.isExpenseClaim() && run.masterTable == QLatin1String("ss_sale");
}

void insertMasterRow(SaveRun &run, DbConnection &conn)
{
    checkMasterDuplicate(run, conn);
    settleMasterCode(run, conn);
    const int key = TableKeyGenerator(conn, run.masterTable);
    // Kept on the thread, as its statement is on the thread's connection: the next save of the
    // same columns reuses its text.
    thread_local BoundInsert insert;
    InsertValueList(conn, run.masterTable, {run.masterFields, run.codeColumn, run.masterKeyName},
                    run.masterContent, {run.code, key}, insert);
    run.masterKey = key;
    if (isClaimHeader(run))
        AutoAddItems(run.masterKey, 0, conn);
}

// A changed bill whose number was edited (request key m_codechanged "1") must keep a number of
// its own: an empty number, or one that another bill holds, is refused under the write lock.
void checkEditedBillCode(SaveRun &run, DbConnection &conn)
{
    if (run.modalFlag != 1 || JsonText(run.request.value("m_codechanged")) != QLatin1String("1"))
        return;
    if (run.code.trimmed().isEmpty())
        run.message = EditedCodeEmptyText;
    else if (conn.scalarInt("select count(1) from " + run.masterTable + " where " + run.codeColumn +
                                "=? and " + run.masterKeyName + "<>?",
                            {run.code, run.requestKey}) > 0)
        run.message = EditedCodeTakenText;
    if (!run.message.isEmpty())
        RaiseAbortMarker();
}

void updateMasterRow(SaveRun &run, DbConnection &conn)
{
    checkMasterDuplicate(run, conn);
    checkEditedBillCode(run, conn);
    const QString row = run.masterKeyName + "=" + QString::number(run.requestKey);
    conn.exec("update " + run.masterTable + " set " + run.masterContent + " where " + row);
    RequireChangedRow(conn, run.masterTable, row);
    if (run.modalFlag == 1)
        run.logText = run.billFlag == 100 ? QStringLiteral("【修改】系统设置、")
                                          : QStringLiteral("【修改】主单据、");
    if (isClaimHeader(run))
        AutoAddItems(run.requestKey, 0, conn);
    run.masterKey = run.requestKey;
}

// On the caller's connection, or on one of its own when there is none.
void writeRequest(SaveRun &run, DbConnection *connection)
{
    // The copies take as long as the files are large: made before the write lock is taken (and
    // before a connection of its own is opened).
    if (run.isExpenseClaim())
        StageAttachmentFiles(run);
    std::optional<DbConnection> own;
    DbConnection &conn = connection ? *connection : own.emplace(DataConnectionDefName);
    Transaction transaction(conn);
    WriteMasterRow(run, conn);
    WriteDetailTables(run, conn);
    if (run.isExpenseClaim())
        WriteAttachmentRows(run, conn);
    if (run.modalFlag == 1)
        WriteSaveLogRow(run, conn);
    transaction.commit();
    run.attachmentFiles.committed();
}

QJsonObject saveReply(const QString &message, qint64 masterKey, const QString &code)
{
    QJsonObject reply;
    reply.insert(QStringLiteral("msg"), message);
    reply.insert(QStringLiteral("m_pkid"), masterKey);
    reply.insert(QStringLiteral("m_billcode"), code);
    return reply;
}

} // namespace

QByteArray SaveReplyText(const QJsonObject &reply)
{
    QByteArray text = "{";
    for (const char *key : {"msg", "m_pkid", "m_billcode"}) {
        if (text.size() > 1)
            text += ',';
        // One value alone in an array gives its JSON text between the brackets.
        const QByteArray value = QJsonDocument(QJsonArray{reply.value(QLatin1String(key))})
                                     .toJson(QJsonDocument::Compact);
        text += '"' + QByteArray(key) + "\":" + value.mid(1, value.size() - 2);
    }
    return text + '}';
}

QString JsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        if (d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return {};
    }
}

qint64 TextToInteger(const QString &text, QAnyStringView what)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        throw AppException(QStringLiteral("保存请求的%1不是整数：%2").arg(what.toString(), text));
    return value;
}

namespace
{

// The key's entry, looked up without making a text of a key of plain letters.
QJsonObject::const_iterator findKey(const QJsonObject &request, QAnyStringView key)
{
    return key.visit([&](auto view) {
        if constexpr (std::is_same_v<decltype(view), QUtf8StringView>) {
            const bool ascii =
                std::all_of(view.begin(), view.end(), [](char c) { return quint8(c) < 0x80; });
            return ascii ? request.constFind(QLatin1StringView(view.data(), view.size()))
                         : request.constFind(view.toString());
        } else {
            return request.constFind(view);
        }
    });
}

} // namespace

QString RequiredText(const QJsonObject &request, QAnyStringView key)
{
    const auto found = findKey(request, key);
    if (found == request.constEnd())
        throw AppException(QStringLiteral("保存请求缺少键：") + key.toString());
    return JsonText(*found);
}

qint64 RequiredInt64(const QJsonObject &request, QAnyStringView key)
{
    const auto found = findKey(request, key);
    if (found == request.constEnd())
        throw AppException(QStringLiteral("保存请求缺少键：") + key.toString());
    // A whole JSON number is the number its text (JsonText) reads as, without making the text.
    if (found->isDouble()) {
        const double d = found->toDouble();
        if (d == std::floor(d) && std::abs(d) < 9.0e15)
            return qint64(d);
    }
    return TextToInteger(JsonText(*found), key);
}

std::optional<int> OptionalInt(const QJsonObject &request, QAnyStringView key)
{
    const auto found = findKey(request, key);
    if (found == request.constEnd())
        return std::nullopt;
    bool ok = false;
    const qint64 value = JsonText(*found).toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

int RequiredInt(const QJsonObject &request, QAnyStringView key)
{
    const qint64 value = RequiredInt64(request, key);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        throw AppException(
            QStringLiteral("保存请求的%1超出范围：%2").arg(key.toString()).arg(value));
    return int(value);
}

std::optional<QJsonArray> EntryArray(const QJsonObject &request, const QString &key,
                                     int minElements)
{
    const QJsonValue value = request.value(key);
    if (!value.isArray())
        return std::nullopt;
    QJsonArray array = value.toArray();
    if (array.size() < minElements)
        throw AppException(QStringLiteral("保存请求的%1只有%2项").arg(key).arg(array.size()));
    return array;
}

QString JoinSqlLists(const QStringList &parts)
{
    QStringList present;
    for (const QString &part : parts)
        if (!part.isEmpty())
            present << part;
    return present.join(',');
}

void WriteMasterRow(SaveRun &run, DbConnection &conn)
{
    switch (run.updateFlag) {
    case 1:
        insertMasterRow(run, conn);
        break;
    case 2:
        updateMasterRow(run, conn);
        break;
    default:
        // The detail rows of a stored master row that is gone would be written for nothing, or
        // orphaned. Key 0 names no stored row.
        if (!run.masterTable.isEmpty() && run.requestKey != 0)
            RequireStoredRow(conn, run.masterTable, run.masterKeyName, run.requestKey);
        run.masterKey = run.requestKey;
        break;
    }
}

QJsonObject SaveEngine(const QJsonObject &request)
{
    return SaveEngine(request, {});
}

QJsonObject SaveEngine(const QJsonObject &request,
                       const std::vector<const BoundRows *> &boundInserts)
{
    const SaveOutcome outcome = RunSaveRequest(request, boundInserts);
    return saveReply(outcome.message, outcome.masterKey, outcome.code);
}

SaveOutcome RunSaveRequest(const QJsonObject &request,
                           const std::vector<const BoundRows *> &boundInserts)
{
    return RunSaveRequest(nullptr, request, boundInserts);
}

SaveOutcome RunSaveRequest(DbConnection *connection, const QJsonObject &request,
                           const std::vector<const BoundRows *> &boundInserts)
{
    SaveRun run(request, boundInserts);
    readMasterKeys(run); // a malformed master part reaches the caller before any database work
    try {
        writeRequest(run, connection);
    } catch (const AppException &e) {
        // The transaction was rolled back as it went out of scope.
        if (e.message() != AbortMarker)
            ErrorLogWriter(SaveErrorTag, e.logText(), -1, 0);
        if (run.message.isEmpty())
            run.message = SaveFailureText(e);
        return {run.message, 0, run.code};
    }
    return {QString(), run.masterKey, run.code};
}
