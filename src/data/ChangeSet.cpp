#include "data/ChangeSet.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QStringBuilder>

#include <cmath>
#include <vector>

#include "common/AppException.h"
#include "common/MemTable.h"
#include "data/DataAccess.h"

namespace
{

// Id columns of a detail table (named by its key column) whose 0 means "none" and is stored
// as null.
struct NullIfZeroEntry {
    const char *keyColumn;
    QStringList columns;
};

const QVector<NullIfZeroEntry> &NullIfZeroColumns()
{
    static const QVector<NullIfZeroEntry> entries = {
        {"saledetailid",
         {"unitid", "goodsmodalid", "pareaid", "storeid", "packingtypeid", "deliverytypeid",
          "c_opid", "batchnostoreid", "houseid", "goodsid"}},
    };
    return entries;
}

bool isNullIfZeroColumn(const QString &keyColumn, const QString &column)
{
    for (const auto &entry : NullIfZeroColumns())
        if (keyColumn == QLatin1String(entry.keyColumn))
            return entry.columns.contains(column, Qt::CaseSensitive);
    return false;
}

QString dateText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return value.toString();
}

bool isDateValue(const QVariant &value)
{
    return value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime;
}

[[noreturn]] void raiseNotANumber(const QString &column, const QVariant &value)
{
    throw AppException(QStringLiteral("数值列%1的值不是数字：%2").arg(column, value.toString()));
}

// A number column's value as a bare SQL number; anything but a finite number is refused, so
// that no text reaches the statement unquoted.
QString numberText(const QString &column, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (!std::isfinite(d))
            raiseNotANumber(column, value);
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    bool ok = false;
    const qint64 whole = text.toLongLong(&ok);
    if (ok)
        return QString::number(whole);
    const double d = text.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        raiseNotANumber(column, value);
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

bool isBlankNumber(const MemField &field, const QVariant &value)
{
    const bool numeric = field.type == FieldType::Integer || field.type == FieldType::Float;
    return numeric && value.typeId() == QMetaType::QString && value.toString().trimmed().isEmpty();
}

bool isWrittenColumn(const MemField &field, int column)
{
    if (column == 0 || field.name.contains(QLatin1String("by_"), Qt::CaseSensitive))
        return false;
    // Binary columns are left as they are; the picture column is kept by its own editor.
    return field.type != FieldType::Blob && field.name != QLatin1String("picfile");
}

bool isNullValue(const MemField &field, const QVariant &value)
{
    return value.isNull() || isBlankNumber(field, value);
}

QString keyCondition(const MemTable &table, const QVariant &key, const QString &keyColumn)
{
    if (!table.hasField(keyColumn))
        throw AppException(QStringLiteral("明细表缺少键列：") + keyColumn);
    bool ok = false;
    const qint64 id = key.toString().trimmed().toLongLong(&ok);
    if (!ok)
        throw AppException(QStringLiteral("明细行的键不是整数：") + key.toString());
    return keyColumn + "=" + QString::number(id);
}

// What the writer knows of a column before it visits the rows.
struct ColumnPlan {
    bool written = false;    // the column goes into inserts and changes
    bool nullIfZero = false; // its 0 means "none" and is stored as null
};

QVector<ColumnPlan> planColumns(const MemTable &table, const QString &keyColumn)
{
    const auto &fields = table.fields();
    QVector<ColumnPlan> plan(fields.size());
    for (int c = 0; c < fields.size(); ++c)
        plan[c] = {isWrittenColumn(fields[c], c), isNullIfZeroColumn(keyColumn, fields[c].name)};
    return plan;
}

void appendTextLiteral(QString &out, const QString &text)
{
    if (text.contains(QLatin1Char('\'')))
        out += QLatin1Char('\'') % QuoteSqlText(text) % QLatin1Char('\'');
    else
        out += QLatin1Char('\'') % text % QLatin1Char('\'');
}

// The SQL text of one value of the column, appended to out.
void appendValueText(QString &out, const MemField &field, bool nullIfZero, const QVariant &value)
{
    if (isNullValue(field, value)) {
        out += QLatin1String("null");
        return;
    }
    switch (field.type) {
    case FieldType::Text:
    case FieldType::DateTime:
        appendTextLiteral(out, isDateValue(value) ? dateText(value) : value.toString());
        return;
    case FieldType::Boolean:
        out += value.toBool() ? QLatin1Char('1') : QLatin1Char('0');
        return;
    case FieldType::Blob:
        out += QLatin1String("null");
        return;
    case FieldType::Integer:
    case FieldType::Float:
        break;
    }
    const QString number = numberText(field.name, value);
    if (nullIfZero && std::llround(number.toDouble()) == 0)
        out += QLatin1String("null");
    else
        out += number;
}

// The writer's state over one table: the plan of its columns and the texts every group shares.
struct TableWriter {
    TableWriter(ChangeLists &l, const MemTable &t, const QString &key)
        : lists(l), table(t), keyColumn(key), plan(planColumns(t, key)), newKeyCondition(key + "=0")
    {
    }

    void appendInsertGroup(int row)
    {
        const QVector<QVariant> values = table.rowValues(row);
        const auto &fields = table.fields();
        std::vector<bool> included(fields.size());
        QString texts;
        texts.reserve(lastTextsSize + 16);
        for (int c = 0; c < fields.size(); ++c) {
            if (!plan[c].written ||
                (isNullValue(fields[c], values[c]) && fields[c].type != FieldType::DateTime))
                continue;
            if (!texts.isEmpty())
                texts += QLatin1Char(',');
            included[c] = true;
            appendValueText(texts, fields[c], plan[c].nullIfZero, values[c]);
        }
        // Rows with values in the same columns share one column list.
        if (included != lastIncluded) {
            QStringList names;
            for (int c = 0; c < fields.size(); ++c)
                if (included[c])
                    names << fields[c].name;
            lastColumns = names.join(',');
            lastIncluded = std::move(included);
        }
        lastTextsSize = texts.size();
        lists.InsertEntries << lastColumns << texts << newKeyCondition << QString() << keyColumn;
        ++lists.InsertRowCount;
    }

    void appendEditGroup(int row)
    {
        const QVector<QVariant> values = table.rowValues(row);
        const auto &fields = table.fields();
        QString assignments;
        for (int c = 0; c < fields.size(); ++c) {
            if (!plan[c].written)
                continue;
            if (!assignments.isEmpty())
                assignments += QLatin1Char(',');
            assignments += fields[c].name + QLatin1Char('=');
            appendValueText(assignments, fields[c], plan[c].nullIfZero, values[c]);
        }
        const QString condition = keyCondition(table, table.value(row, keyColumn), keyColumn);
        lists.EditEntries << assignments << condition << newKeyCondition << condition;
        ++lists.EditRowCount;
    }

    ChangeLists &lists;
    const MemTable &table;
    const QString &keyColumn;
    const QVector<ColumnPlan> plan;
    const QString newKeyCondition;
    std::vector<bool> lastIncluded; // the columns of the last inserted row
    QString lastColumns;            // their list
    qsizetype lastTextsSize = 0;
};

void appendDeleteGroup(ChangeLists &lists, const MemTable &table, int index,
                       const QString &keyColumn)
{
    lists.DeleteEntries << keyCondition(table, table.deletedValue(index, keyColumn), keyColumn);
    ++lists.DeleteRowCount;
}

QJsonArray jsonTexts(const QStringList &entries, qsizetype first, qsizetype count)
{
    QJsonArray array;
    for (qsizetype i = first; i < first + count; ++i)
        array.append(entries.at(i));
    return array;
}

} // namespace

QString DetailValueText(const MemTable &table, int column, const QVariant &value,
                        const QString &keyColumn)
{
    const MemField &field = table.fields().at(column);
    QString text;
    appendValueText(text, field, isNullIfZeroColumn(keyColumn, field.name), value);
    return text;
}

void DetailRecordWriter(ChangeLists &lists, const MemTable &table, const QString &keyColumn)
{
    lists.InsertEntries.clear();
    lists.EditEntries.clear();
    lists.DeleteEntries.clear();
    lists.InsertRowCount = 0;
    lists.EditRowCount = 0;
    lists.DeleteRowCount = 0;
    TableWriter writer(lists, table, keyColumn);
    for (int row = 0; row < table.rowCount(); ++row) {
        switch (table.rowState(row)) {
        case MemTable::RowState::Inserted:
            writer.appendInsertGroup(row);
            break;
        case MemTable::RowState::Modified:
            writer.appendEditGroup(row);
            break;
        default:
            break;
        }
    }
    for (int i = 0; i < table.deletedRows().size(); ++i)
        appendDeleteGroup(lists, table, i, keyColumn);
}

void BuildSaveRequest(QJsonObject &request, ChangeLists &lists, int index, const MemTable *table,
                      const QString &tableName, const QString &keyColumn)
{
    const QString suffix = QString::number(index);
    request.insert("detailtbname" + suffix, tableName);
    if (!table) {
        request.insert("insertcnt" + suffix, 0);
        request.insert("editcnt" + suffix, 0);
        request.insert("delcnt" + suffix, 0);
        return;
    }
    DetailRecordWriter(lists, *table, keyColumn);
    request.insert("insertcnt" + suffix, lists.InsertRowCount);
    // The groups of the rows share their last three texts: each array starts as a copy of one
    // that holds them, which costs half of building it text by text.
    QJsonArray shared;
    for (int r = 0; r < lists.InsertRowCount; ++r) {
        const QStringList &e = lists.InsertEntries;
        const qsizetype at = 5 * qsizetype(r);
        if (shared.isEmpty() || shared.at(2).toString() != e.at(at + 2) ||
            shared.at(3).toString() != e.at(at + 3) || shared.at(4).toString() != e.at(at + 4))
            shared =
                jsonTexts({QString(), QString(), e.at(at + 2), e.at(at + 3), e.at(at + 4)}, 0, 5);
        QJsonArray group = shared;
        group.replace(0, e.at(at));
        group.replace(1, e.at(at + 1));
        request.insert("insertdata" + QString::number(lists.InsertDataSeq++), group);
    }
    request.insert("editcnt" + suffix, lists.EditRowCount);
    for (int r = 0; r < lists.EditRowCount; ++r)
        request.insert("editdata" + QString::number(lists.EditDataSeq++),
                       jsonTexts(lists.EditEntries, 4 * r, 4));
    request.insert("delcnt" + suffix, lists.DeleteRowCount);
    for (int r = 0; r < lists.DeleteRowCount; ++r)
        request.insert("deldata" + QString::number(lists.DeleteDataSeq++),
                       jsonTexts(lists.DeleteEntries, r, 1));
}

void ClearChangeLists(ChangeLists &lists)
{
    lists.InsertDataSeq = 0;
    lists.EditDataSeq = 0;
    lists.DeleteDataSeq = 0;
    lists.InsertEntries.clear();
    lists.EditEntries.clear();
    lists.DeleteEntries.clear();
}

QString FindEmptyDetailRow(const MemTable &table, const QString &label, const QString &field)
{
    const int column = table.fieldIndex(field);
    if (column < 0)
        return {};
    for (int row = 0; row < table.rowCount(); ++row) {
        const QVariant value = table.value(row, column);
        if (value.isNull() || value.toString().isEmpty())
            return label + QStringLiteral("：第(") + QString::number(row + 1) +
                   QStringLiteral(")行为空，请删除！");
    }
    return {};
}
