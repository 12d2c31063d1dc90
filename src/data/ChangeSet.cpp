#include "data/ChangeSet.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>

#include <cmath>

#include "common/AppException.h"
#include "data/DataAccess.h"
#include "common/MemTable.h"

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

void appendInsertGroup(ChangeLists &lists, const MemTable &table, int row, const QString &keyColumn)
{
    QStringList columns;
    QStringList values;
    const auto &fields = table.fields();
    for (int c = 0; c < fields.size(); ++c) {
        const QVariant value = table.value(row, c);
        if (!isWrittenColumn(fields[c], c))
            continue;
        if (isNullValue(fields[c], value) && fields[c].type != FieldType::DateTime)
            continue;
        columns << fields[c].name;
        values << DetailValueText(table, c, value, keyColumn);
    }
    lists.InsertEntries << columns.join(',') << values.join(',') << keyColumn + "=0" << QString()
                        << keyColumn;
    ++lists.InsertRowCount;
}

void appendEditGroup(ChangeLists &lists, const MemTable &table, int row, const QString &keyColumn)
{
    QStringList assignments;
    const auto &fields = table.fields();
    for (int c = 0; c < fields.size(); ++c)
        if (isWrittenColumn(fields[c], c))
            assignments << fields[c].name + "=" +
                               DetailValueText(table, c, table.value(row, c), keyColumn);
    const QString condition = keyCondition(table, table.value(row, keyColumn), keyColumn);
    lists.EditEntries << assignments.join(',') << condition << keyColumn + "=0" << condition;
    ++lists.EditRowCount;
}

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
    if (isNullValue(field, value))
        return QStringLiteral("null");
    switch (field.type) {
    case FieldType::Text:
    case FieldType::DateTime:
        return SqlTextLiteral(isDateValue(value) ? dateText(value) : value.toString());
    case FieldType::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case FieldType::Blob:
        return QStringLiteral("null");
    case FieldType::Integer:
    case FieldType::Float:
        break;
    }
    const QString number = numberText(field.name, value);
    if (isNullIfZeroColumn(keyColumn, field.name) && std::llround(number.toDouble()) == 0)
        return QStringLiteral("null");
    return number;
}

void DetailRecordWriter(ChangeLists &lists, const MemTable &table, const QString &keyColumn)
{
    lists.InsertEntries.clear();
    lists.EditEntries.clear();
    lists.DeleteEntries.clear();
    lists.InsertRowCount = 0;
    lists.EditRowCount = 0;
    lists.DeleteRowCount = 0;
    for (int row = 0; row < table.rowCount(); ++row) {
        switch (table.rowState(row)) {
        case MemTable::RowState::Inserted:
            appendInsertGroup(lists, table, row, keyColumn);
            break;
        case MemTable::RowState::Modified:
            appendEditGroup(lists, table, row, keyColumn);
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
    for (int r = 0; r < lists.InsertRowCount; ++r)
        request.insert("insertdata" + QString::number(lists.InsertDataSeq++),
                       jsonTexts(lists.InsertEntries, 5 * r, 5));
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
