#pragma once
// The steps of one save engine call and the request readers they share. Used only by the
// save engine's own files.

#include <QAnyStringView>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <initializer_list>
#include <optional>
#include <vector>

#include "data/AttachmentStaging.h"
#include "data/SqlValueList.h"

class DbConnection;

// One call of the save engine: the master part of the request and the working values.
struct SaveRun {
    SaveRun(const QJsonObject &r, const std::vector<const BoundRows *> &bound)
        : request(r), boundInserts(bound)
    {
    }

    const QJsonObject &request;
    const std::vector<const BoundRows *> &boundInserts; // by detail table, beside the request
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
    int insertedTotal = 0; // the insert groups of the request, which number them on
    qsizetype boundInsertedTotal = 0;
    int changedTotal = 0;
    AttachmentStaging attachmentFiles; // placed before the commit, taken back on a failure

    bool isExpenseClaim() const { return modalFlag == 1 && billFlag == 0; }
    // The bound inserts of a detail table, or null.
    const BoundRows *boundRowsOf(int table) const
    {
        return table >= 0 && size_t(table) < boundInserts.size() ? boundInserts[size_t(table)]
                                                                 : nullptr;
    }
};

// A JSON value as text: strings as they are, whole numbers in decimal, other numbers in their
// shortest form, true/false, and an empty text for anything else.
QString JsonText(const QJsonValue &value);
// A text as a whole number; throws AppException naming `what` when it is none.
qint64 TextToInteger(const QString &text, QAnyStringView what);
// A key that must be present; throws AppException when it is missing.
QString RequiredText(const QJsonObject &request, QAnyStringView key);
int RequiredInt(const QJsonObject &request, QAnyStringView key);
qint64 RequiredInt64(const QJsonObject &request, QAnyStringView key);
// The whole number of a key that may be missing: nothing where it is missing or holds no whole
// number within the range of an int.
std::optional<int> OptionalInt(const QJsonObject &request, QAnyStringView key);
// An entry array, or nothing when the key is missing or holds no array. Throws AppException
// when the array has fewer than minElements elements.
std::optional<QJsonArray> EntryArray(const QJsonObject &request, const QString &key,
                                     int minElements);
// The non-empty parts joined by ",".
QString JoinSqlLists(const QStringList &parts);

// The bound insert of the last column list, kept while the rows of a table share their column
// list (as the rows of one grid do), and the literals of the row being written.
struct BoundInsert {
    QString table;
    QStringList columnLists;
    qsizetype valueCount = -1;
    QString sql;
    std::vector<SqlLiteral> literals;
    QByteArray texts; // the literals' texts in UTF-8 while the insert runs
};

// The insert of valueCount bound values under the column lists joined (empty ones left out),
// made anew only when the table, the lists or the count differ from the last one's.
const QString &InsertStatement(const QString &table, std::initializer_list<QString> columnLists,
                               qsizetype valueCount, BoundInsert &last);

// Inserts one row: the value list (as the change lists write it) followed by the row's own
// values (its keys, its code), under the column lists joined (the value list's columns, then
// those of the own values; empty ones left out). Prepared once per column list and run with
// every value bound; a list that holds more than plain values runs as text, its own values
// still bound.
void InsertValueList(DbConnection &conn, const QString &table,
                     std::initializer_list<QString> columnLists, const QString &valueList,
                     const QVariantList &ownValues, BoundInsert &last);

void WriteMasterRow(SaveRun &run, DbConnection &conn);
void WriteDetailTables(SaveRun &run, DbConnection &conn);
// Expense claims only: the attachment files are staged and put on the disk before the
// transaction begins; their rows are written inside it, and the files take their names there,
// before the commit.
void StageAttachmentFiles(SaveRun &run);
void WriteAttachmentRows(SaveRun &run, DbConnection &conn);
// Bill-like requests only (modalflag 1).
void WriteSaveLogRow(SaveRun &run, DbConnection &conn);
