#pragma once
// The steps of one save engine call and the request readers they share. Used only by the
// save engine's own files.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

#include "data/AttachmentStaging.h"

class DbConnection;

// One call of the save engine: the master part of the request and the working values.
struct SaveRun {
    explicit SaveRun(const QJsonObject &r) : request(r) {}

    const QJsonObject &request;
    int modalFlag = 0;
    int billFlag = 0;
    int updateFlag = 0;
    QString masterTable;
    QString masterFields;
    QString masterContent;
    QString masterKeyName;
    qint64 requestKey = 0;
    int numberRule = 0;
    int detailTableCount = 0;
    QString checkCondition;
    int attachmentCount = 0;
    QString codeColumn;

    QString code;         // answered as m_billcode
    qint64 masterKey = 0; // answered as m_pkid after a save
    QString message;      // answered as msg
    QString logText;
    int deletedTotal = 0;
    int insertedTotal = 0;
    int changedTotal = 0;
    AttachmentStaging attachmentFiles; // placed after the commit, removed on a failure

    bool isExpenseClaim() const { return modalFlag == 1 && billFlag == 0; }
};

// A JSON value as text: strings as they are, whole numbers in decimal, other numbers in their
// shortest form, true/false, and an empty text for anything else.
QString JsonText(const QJsonValue &value);
// A text as a whole number; throws AppException naming `what` when it is none.
qint64 TextToInteger(const QString &text, const QString &what);
// A key that must be present; throws AppException when it is missing.
QString RequiredText(const QJsonObject &request, const QString &key);
int RequiredInt(const QJsonObject &request, const QString &key);
qint64 RequiredInt64(const QJsonObject &request, const QString &key);
// An entry array, or nothing when the key is missing or holds no array. Throws AppException
// when the array has fewer than minElements elements.
std::optional<QJsonArray> EntryArray(const QJsonObject &request, const QString &key,
                                     int minElements);
// The non-empty parts joined by ",".
QString JoinSqlLists(const QStringList &parts);

void WriteMasterRow(SaveRun &run, DbConnection &conn);
void WriteDetailTables(SaveRun &run, DbConnection &conn);
// Expense claims only: the attachment files are staged before the transaction begins, their
// rows written inside it.
void StageAttachmentFiles(SaveRun &run);
void WriteAttachmentRows(SaveRun &run, DbConnection &conn);
// Bill-like requests only (modalflag 1).
void WriteSaveLogRow(SaveRun &run, DbConnection &conn);
