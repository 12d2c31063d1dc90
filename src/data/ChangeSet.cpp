/*
 * Turns the pending rows of a detail table into flat lists of SQL texts and copies them, group by
 * group, into numbered arrays of a JSON request. DetailRecordWriter walks the rows by state
 * through one TableWriter, which carries column flags and the last column list from row to row;
 * deleted rows follow from their own list. Inserted rows can instead go to BoundRows as values.
 * Entries and row counts are refilled for each table given, while the running numbers continue
 * across the tables of a request until ClearChangeLists resets them.
 */
#include "data/ChangeSet.h"

#include <QJsonArray>

#include <vector>

#include "common/AppException.h"
#include "common/MemTable.h"
#include "data/DetailValues.h"

namespace
{

// The key is parsed and printed again as an integer, so nothing but a number reaches the SQL text:
// " 42 " in column id gives "id=42". A null or empty key does not parse and throws.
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

// The writer's state over one table: the plan of its columns and the texts every group shares.
class TableWriter
{
  public:
    TableWriter(ChangeLists &l, const MemTable &t, const QString &key, BoundRows *bound)
        : lists_(l), table_(t), keyColumn_(key), values_(t, key), newKeyCondition_(key + "=0"),
          bound_(bound)
    {
        // An inserted row adds at most one value per field, so rows times fields is the upper
        // bound for this table.
        if (bound_) {
            bound_->keyColumn = key;
            bound_->rows.reserve(size_t(t.rowCount()));
            bound_->values.reserve(size_t(t.rowCount()) * size_t(t.fieldCount()));
        }
    }

    void appendInsert(int row)
    {
        values_.read(row);
        included_.assign(size_t(table_.fieldCount()), 0);
        // The flags start at 0 for each row; columns that are not written keep the 0, and a
        // written column loses its place only when this row's value is left out.
        for (const int c : values_.writtenColumns())
            included_[size_t(c)] = !values_.leftOutOfInsert(c);
        if (bound_)
            appendBoundRow();
        else
            appendInsertGroup();
    }

    void appendEditGroup(int row)
    {
        values_.read(row);
        const auto &fields = table_.fields();
        QString assignments;
        // All written columns are assigned, with no test for which of them the user changed.
        for (int c = 0; c < fields.size(); ++c) {
            if (!values_.plan()[c].written)
                continue;
            if (!assignments.isEmpty())
                assignments += QLatin1Char(',');
            assignments += fields[c].name + QLatin1Char('=');
            values_.appendText(assignments, c);
        }
        // This can throw, so it runs before the list is touched; a bad key then leaves no partial
        // group behind.
        const QString condition = keyCondition(table_, table_.value(row, keyColumn_), keyColumn_);
        // For key 42 in column id the group is the assignments, "id=42", "id=0", "id=42".
        // buildRequest steps through the list by four, so the number of texts must stay the same.
        lists_.EditEntries << assignments << condition << newKeyCondition_ << condition;
        ++lists_.EditRowCount;
    }

  private:
    // Appends the five texts of a group in the order buildRequest expects: columns, values,
    // new-key condition, an empty text, key column. Columns and values both follow included_,
    // which keeps them aligned.
    void appendInsertGroup()
    {
        QString texts;
        // Rows of a table tend to have texts of similar length, so the previous size plus a little
        // room avoids most regrowth.
        texts.reserve(lastTextsSize_ + 16);
        for (int c = 0; c < table_.fieldCount(); ++c) {
            if (!included_[size_t(c)])
                continue;
            if (!texts.isEmpty())
                texts += QLatin1Char(',');
            values_.appendText(texts, c);
        }
        lastTextsSize_ = texts.size();
        lists_.InsertEntries << columnList() << texts << newKeyCondition_ << QString()
                             << keyColumn_;
        ++lists_.InsertRowCount;
    }

    // The row's values go to the bound rows whole or not at all.
    void appendBoundRow()
    {
        std::vector<SqlValue> &values = bound_->values;
        // Marks where this row's values begin, both for the rollback below and as the offset
        // stored with the row.
        const qsizetype first = qsizetype(values.size());
        try {
            for (const int c : values_.writtenColumns())
                if (included_[size_t(c)])
                    values.push_back(values_.value(c, bound_->texts));
        } catch (...) {
            values.resize(size_t(first));
            throw;
        }
        // Must be tested before columnList() runs, since that call updates lastIncluded_. Only
        // neighbouring rows share a list: column sets A, A, B, A produce three lists, used as 0,
        // 0, 1, 2.
        if (bound_->columnLists.isEmpty() || included_ != lastIncluded_)
            bound_->columnLists << columnList();
        // A row is stored as list index, offset and count: with three values per row, the second
        // row of an empty BoundRows has offset 3 and count 3.
        bound_->rows.push_back(
            {bound_->columnLists.size() - 1, first, qsizetype(values.size()) - first});
    }

    // Rows with values in the same columns share one column list.
    const QString &columnList()
    {
        if (included_ != lastIncluded_) {
            lastColumns_ = columnListOf(table_.fields(), included_);
            lastIncluded_ = included_;
        }
        return lastColumns_;
    }

    // The names of the included columns joined; the last list is kept on the thread, as the
    // next save of rows of the same columns writes it again.
    static QString columnListOf(const QVector<MemField> &fields, const std::vector<char> &included)
    {
        struct LastList {
            QVector<MemField> fields;
            std::vector<char> included;
            QString list;
        };
        // Flags alone do not identify a list, because the same positions in another table have
        // other names; the fields are therefore compared too. The list is returned by value, so
        // replacing it later does not affect earlier callers.
        thread_local LastList last;
        if (last.included == included && SameFields(last.fields, fields))
            return last.list;
        QStringList names;
        for (qsizetype c = 0; c < fields.size(); ++c)
            if (included[size_t(c)])
                names << fields[c].name;
        last = {fields, included, names.join(',')};
        return last.list;
    }

    ChangeLists &lists_;
    const MemTable &table_;
    // Held by reference like the lists and the table, so the writer must not outlive the caller's
    // key text.
    const QString &keyColumn_;
    RowValues values_;
    const QString newKeyCondition_;
    BoundRows *bound_;
    std::vector<char> included_;     // the columns of the row being written
    std::vector<char> lastIncluded_; // those of the last inserted row
    QString lastColumns_;            // their list
    qsizetype lastTextsSize_ = 0;
};

// A deleted row is addressed by its index among the deleted rows, not by a row number of the
// table.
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
    AppendValueText(text, field, IsNullIfZeroColumn(keyColumn, field.name), value);
    return text;
}

void DetailRecordWriter(ChangeLists &lists, const MemTable &table, const QString &keyColumn,
                        BoundRows *boundInserts)
{
    // The running numbers are deliberately not reset here, or a second table would reuse the row
    // keys of the first.
    lists.InsertEntries.clear();
    lists.EditEntries.clear();
    lists.DeleteEntries.clear();
    lists.InsertRowCount = 0;
    lists.EditRowCount = 0;
    lists.DeleteRowCount = 0;
    TableWriter writer(lists, table, keyColumn, boundInserts);
    for (int row = 0; row < table.rowCount(); ++row) {
        switch (table.rowState(row)) {
        case MemTable::RowState::Inserted:
            writer.appendInsert(row);
            break;
        case MemTable::RowState::Modified:
            writer.appendEditGroup(row);
            break;
        // Rows in other states add nothing to the request.
        default:
            break;
        }
    }
    for (int i = 0; i < table.deletedRows().size(); ++i)
        appendDeleteGroup(lists, table, i, keyColumn);
}

namespace
{

void buildRequest(QJsonObject &request, ChangeLists &lists, int index, const MemTable *table,
                  const QString &tableName, const QString &keyColumn, BoundRows *boundInserts)
{
    const QString suffix = QString::number(index);
    request.insert("detailtbname" + suffix, tableName);
    // Without a table the lists are not touched, so the running numbers stay where the previous
    // table left them.
    if (!table) {
        request.insert("insertcnt" + suffix, 0);
        request.insert("editcnt" + suffix, 0);
        request.insert("delcnt" + suffix, 0);
        return;
    }
    DetailRecordWriter(lists, *table, keyColumn, boundInserts);
    // Rows sent to boundInserts are not counted in InsertRowCount, so this is 0 for them and the
    // loop below adds no keys.
    request.insert("insertcnt" + suffix, lists.InsertRowCount);
    // The groups of the rows share their last three texts: each array starts as a copy of one
    // that holds them, which costs half of building it text by text.
    QJsonArray shared;
    for (int r = 0; r < lists.InsertRowCount; ++r) {
        const QStringList &e = lists.InsertEntries;
        // Five texts per group: row 2 starts at entry 10.
        const qsizetype at = 5 * qsizetype(r);
        if (shared.isEmpty() || shared.at(2).toString() != e.at(at + 2) ||
            shared.at(3).toString() != e.at(at + 3) || shared.at(4).toString() != e.at(at + 4))
            shared =
                jsonTexts({QString(), QString(), e.at(at + 2), e.at(at + 3), e.at(at + 4)}, 0, 5);
        // The copy is implicitly shared until replace() changes it, which leaves the shared array
        // intact for the next row.
        QJsonArray group = shared;
        group.replace(0, e.at(at));
        group.replace(1, e.at(at + 1));
        // Numbers run on over tables: after three inserts in the first table, the next one starts
        // at insertdata3, and its own count tells how many follow.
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

} // namespace

void BuildSaveRequest(QJsonObject &request, ChangeLists &lists, int index, const MemTable *table,
                      const QString &tableName, const QString &keyColumn)
{
    buildRequest(request, lists, index, table, tableName, keyColumn, nullptr);
}

void BuildSaveRequest(QJsonObject &request, ChangeLists &lists, int index, const MemTable &table,
                      const QString &tableName, const QString &keyColumn, BoundRows &boundInserts)
{
    buildRequest(request, lists, index, &table, tableName, keyColumn, &boundInserts);
}

void ClearChangeLists(ChangeLists &lists)
{
    // For the start of a new request only. Between two tables of one request it would restart the
    // keys, and QJsonObject::insert would replace the earlier rows.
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
        // A 0 or a text of blanks counts as filled; only null and the empty text are reported.
        if (value.isNull() || value.toString().isEmpty())
            return label + QStringLiteral("：第(") + QString::number(row + 1) +
                   QStringLiteral(")行为空，请删除！");
    }
    return {};
}
