#pragma once
// The memory table: named, typed columns and rows copied from a query, with row states
// (inserted, modified, deleted and the original values) for the change lists of the save engine.
// Deleted rows leave the visible rows and are kept apart until the changes are accepted.
//
// Storage: each row is one compact record (a type byte per column, then the value: 4 or 8 bytes
// for numbers, UTF-8 for texts) in blocks of bytes that copies of the table share; a row keeps
// its record and, once changed, the record of its original values. A value comes back as the
// QVariant it went in as (int, qlonglong, double, QString, null; other types are kept whole).

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

enum class FieldType { Integer, Float, Text, DateTime, Boolean, Blob };

struct MemField {
    QString name;
    FieldType type = FieldType::Text;
};

// One value of a row as its record stores it, read without making a QVariant. A text is its UTF-8
// in the table's storage (no bytes for an empty or a null text), which stays where it is until
// the table and every copy sharing its rows are closed, reopened or destroyed. A value of any
// other type (Other) is read through MemTable::value.
struct StoredValue {
    enum class Kind : quint8 { Null, Int, LongLong, Double, Text, Other };
    Kind kind = Kind::Null;
    qint64 integer = 0; // Int, LongLong
    double real = 0;    // Double
    const char *utf8 = nullptr;
    qsizetype size = 0; // Text
};

class MemTable
{
  public:
    enum class RowState { Unchanged, Inserted, Modified, Deleted };

    struct Row {
        QVector<QVariant> values;
        QVector<QVariant> original; // values when loaded or last accepted; empty for inserted
        RowState state = RowState::Unchanged;
    };

    MemTable() = default;
    // Copies carry the structure, rows and states, never the callbacks of a model.
    MemTable(const MemTable &other) { copyFrom(other); }
    MemTable &operator=(const MemTable &other)
    {
        if (this != &other) {
            copyFrom(other);
            notifyReset();
        }
        return *this;
    }

    // Drops the structure and every row; the table is closed.
    void close();
    bool isActive() const { return active_; }
    // Sets the columns and opens the table empty.
    void open(QVector<MemField> fields);

    const QVector<MemField> &fields() const { return fields_; }
    // Replaces the column types (same columns, same order); rows are kept.
    void setFieldTypes(const QVector<MemField> &fields);
    int fieldCount() const { return int(fields_.size()); }
    // Column index by name, ignoring case; -1 when missing.
    int fieldIndex(const QString &name) const;
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }

    int rowCount() const { return int(rows_.size()); }
    bool isEmpty() const { return rows_.empty(); }

    QVariant value(int row, int column) const;
    QVariant value(int row, const QString &field) const;
    // Every value of a row in column order, read in one pass (empty for a row out of range).
    QVector<QVariant> rowValues(int row) const;
    // The same as they are stored, into `values` (whose room is kept for the next row).
    void storedValues(int row, std::vector<StoredValue> &values) const;
    // One value as it is stored (a null for a row or column out of range).
    StoredValue storedValue(int row, int column) const;
    // True when the row still holds the very record of the other table's row (the other a copy
    // of this table, or this one of it, and the row unchanged in both since): its values are
    // the same, told without reading them. False says nothing: the values may still be equal.
    bool holdsRecordOf(int row, const MemTable &other, int otherRow) const;
    QString text(int row, const QString &field) const { return value(row, field).toString(); }
    int intValue(int row, const QString &field) const { return value(row, field).toInt(); }
    double floatValue(int row, const QString &field) const { return value(row, field).toDouble(); }
    // Sets a value; an unchanged row becomes modified and keeps its original values.
    void setValue(int row, int column, const QVariant &value);
    void setValue(int row, const QString &field, const QVariant &value);
    // Sets every value of a row at once (one value per column, in column order), as setValue
    // would one by one.
    void setRowValues(int row, const QVector<QVariant> &values);

    // Rows loaded from a query: unchanged, with their values as the originals.
    void appendLoadedRow(QVector<QVariant> values);
    // The same, one value after the other, straight from a database's values: begin, one add
    // per column in order (missing columns are null), end.
    void beginLoadedRow();
    void addNull();
    void addInteger(qint64 value); // an int when it fits, as the databases' readers give it
    void addDouble(double value);
    void addUtf8(const char *text, int size);
    void addValue(const QVariant &value);
    void endLoadedRow();
    // A new row the same way: begin, one add per column in order (a text as addText), end. The
    // row is inserted, stored as appendRow stores the same values; answers its index.
    void beginInsertedRow() { beginLoadedRow(); }
    void addText(const QString &text); // a null text stays null, an empty one empty
    // Adds the values of the columns first to last of another table's row, as that table stores
    // them: a row made from another one copies what it keeps in one go (loaded or inserted).
    void addStoredValues(const MemTable &source, int row, int first, int last);
    int endInsertedRow();
    // Makes room for this many rows in all.
    void reserveRows(int count);
    // A new row (all values null): inserted. Answers its index.
    int appendRow();
    // Appends an inserted row holding the values, column by column (those beyond them null), in
    // one record; answers its index.
    int appendRow(const QVector<QVariant> &values);
    int insertRow(int before);
    // Removes a row: an inserted row disappears, any other is kept among the deleted rows.
    void deleteRow(int row);

    RowState rowState(int row) const { return rows_[row].state; }
    QVariant originalValue(int row, const QString &field) const;
    const QVector<Row> &deletedRows() const { return deleted_; }
    QVariant deletedValue(int index, const QString &field) const;
    bool hasChanges() const;
    // Every row becomes unchanged with its current values as the originals; deleted rows go.
    void acceptChanges();

    // Sorts the visible rows by "a;b" or "a:D;b" (":D" descending); empty keeps the order.
    void setIndexFieldNames(const QString &names);
    const QString &indexFieldNames() const { return indexFieldNames_; }

    // First row whose field equals the value (texts ignoring case), or -1.
    int locate(const QString &field, const QVariant &value) const;

    // Copies structure and rows from another table.
    void assign(const MemTable &other);

    // Called after the structure or the rows change as a whole (the model resets).
    std::function<void()> onReset;
    // Called after one value changes (row, column).
    std::function<void(int, int)> onValueChanged;

    // The post cycle of an edited or inserted row: post() runs beforePost (which may still set
    // values of the row, such as computed columns), then afterPost; deleteRow runs afterDelete
    // once the row is gone. Rows loaded from a query (appendLoadedRow, assign, copies) run none
    // of them. An exception of a step goes to the caller of post() or deleteRow().
    std::function<void(int row)> beforePost;
    std::function<void(int row)> afterPost;
    std::function<void()> afterDelete;
    void post(int row);

  private:
    // Where a row's record lies: a block and an offset in it.
    struct RecordRef {
        quint32 block = 0;
        quint32 offset = 0;
        quint32 size = 0;
    };
    struct RowRef {
        RecordRef current;
        RecordRef original; // meaningful for modified rows only
        RowState state = RowState::Unchanged;
    };
    struct Block;

    void notifyReset() const;
    void copyFrom(const MemTable &other);
    RecordRef storeRecord(const QByteArray &record);
    const char *recordData(const RecordRef &ref) const;
    QByteArray encodeRow(const QVector<QVariant> &values);
    QVector<QVariant> decodeRow(const RecordRef &ref) const;
    QVariant decodeValue(const RecordRef &ref, int column) const;
    // The value at p, which then stands after it.
    QVariant readValue(const char *&p) const;
    void encodeValue(QByteArray &record, const QVariant &value);
    void clearRows();

    bool active_ = false;
    QVector<MemField> fields_;
    std::vector<RowRef> rows_;
    std::vector<std::shared_ptr<Block>> blocks_; // shared with copies; written while unshared
    QVector<QVariant> otherValues_;              // values of types without a compact form
    QVector<Row> deleted_;
    QString indexFieldNames_;
    QByteArray pendingRecord_; // the row being loaded value by value
    int pendingColumns_ = 0;
};

// The field type of a QVariant's meta type.
FieldType FieldTypeOf(QMetaType type);
