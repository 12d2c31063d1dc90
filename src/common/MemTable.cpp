/*
 * Keeps each row as a run of tagged values packed into byte blocks and turns it back into
 * QVariants on demand. A new row is encoded field by field, storeRecord appends the bytes to the
 * last block, and the row itself holds only a small reference and a state. Changing a row stores a
 * new record and moves the reference, so the first record can serve as the original. Records hold
 * no column offsets: readers walk from the first value, which works only while a record has a
 * value for each field. Values without a compact form sit in otherValues_, and the record holds
 * their index in that list.
 */
#include "common/MemTable.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

// A block of records. Records are appended while the table owns the block alone; a block that
// a copy shares is never written again, so copies share the bytes without locking.
struct MemTable::Block {
    // The bytes start uninitialised; only the first `used` of them hold records.
    explicit Block(quint32 size) : data(new char[size]), capacity(size) {}
    std::unique_ptr<char[]> data;
    quint32 capacity;
    quint32 used = 0;
};

namespace
{

// The type byte before each value of a record.
enum ValueTag : quint8 {
    // skipValue, readValue and ReadStoredValue must agree with the writers on how many bytes
    // follow each tag. A tag they do not list counts as having none, so a new tag with bytes would
    // shift every later column of the record.
    TagNull,      // QVariant()
    TagInt,       // int, 4 bytes
    TagLongLong,  // qlonglong, 8 bytes
    TagDouble,    // double, 8 bytes
    TagText,      // QString: a length (7 bits a byte) and UTF-8
    TagEmptyText, // QString("")
    TagNullText,  // QString()
    TagOther,     // any other type: the index of the value in otherValues_, 4 bytes
};

// Blocks double from 4096 bytes (8192, 16384 and so on) up to 4 MiB, so a small table stays small
// and a large one needs few blocks.
constexpr quint32 FirstBlockSize = 4096;
constexpr quint32 LargestBlockSize = 4u << 20;

// Room for `size` more bytes at the end of a record, where the caller writes them: a value grows
// the record once, however many bytes it takes.
char *roomAtEnd(QByteArray &record, qsizetype size)
{
    // The new bytes are uninitialised and the pointer holds only until the record grows again, so
    // the caller fills them before adding anything else.
    const qsizetype at = record.size();
    record.resize(at + size);
    return record.data() + at;
}

// The bytes of a length as a record stores it: seven bits a byte, the last one without the
// high bit.
int lengthSize(quint32 length)
{
    // A length up to 127 takes one byte, 128 to 16383 two, and the largest quint32 five.
    int size = 1;
    for (; length >= 0x80; length >>= 7)
        ++size;
    return size;
}

char *writeLength(char *at, quint32 length)
{
    // Low bits go first: 300 becomes 0xAC (its low seven bits, 44, with the high bit set) and then
    // 0x02 (300 >> 7).
    while (length >= 0x80) {
        *at++ = char(0x80 | (length & 0x7F));
        length >>= 7;
    }
    *at++ = char(length);
    return at;
}

// A text's tag and length, then room for its bytes, where they are then written.
char *roomForText(QByteArray &record, quint32 size)
{
    // Called for texts of at least one byte; empty and null texts have tags of their own and store
    // no length.
    char *at = roomAtEnd(record, 1 + lengthSize(size) + qsizetype(size));
    *at++ = char(TagText);
    return writeLength(at, size);
}

quint32 readLength(const char *&p)
{
    // Undoes writeLength: 0xAC 0x02 gives 44 + (2 << 7) = 300. Afterwards p stands on the first
    // byte of the text.
    quint32 length = 0;
    int shift = 0;
    quint8 byte;
    do {
        byte = quint8(*p++);
        length |= quint32(byte & 0x7F) << shift;
        shift += 7;
    } while (byte & 0x80);
    return length;
}

// A value of a fixed size after its tag.
template <class T> void appendTagged(QByteArray &record, char tag, T value)
{
    char *at = roomAtEnd(record, 1 + qsizetype(sizeof value));
    *at = tag;
    // Values follow each other without padding, so the address may be unaligned for T; memcpy
    // copes with that where a cast pointer would not.
    std::memcpy(at + 1, &value, sizeof value);
}

template <class T> T readRaw(const char *&p)
{
    T value;
    std::memcpy(&value, p, sizeof value);
    p += sizeof value;
    return value;
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

void appendText(QByteArray &record, const QString &text)
{
    // The null test comes first because a null QString is also empty, and the two must come back
    // as different texts.
    if (text.isNull()) {
        record.append(char(TagNullText));
    } else if (text.isEmpty()) {
        record.append(char(TagEmptyText));
    } else if (const qsizetype size = text.size(); isAscii(text)) {
        // One byte a character, written in place.
        const QChar *from = text.constData();
        std::transform(from, from + size, roomForText(record, quint32(size)),
                       [](QChar c) { return char(c.unicode()); });
    } else {
        // Outside ASCII the byte count differs from the character count ("é" is one character and
        // two bytes), so the text is encoded before its length is written.
        const QByteArray utf8 = text.toUtf8();
        std::memcpy(roomForText(record, quint32(utf8.size())), utf8.constData(),
                    size_t(utf8.size()));
    }
}

// Steps over one value of a record.
void skipValue(const char *&p)
{
    switch (quint8(*p++)) {
    case TagInt:
    case TagOther:
        p += 4;
        break;
    case TagLongLong:
    case TagDouble:
        p += 8;
        break;
    case TagText:
        // The right side of += is evaluated first: readLength moves p past the length bytes, and
        // the text's size is then added from there.
        p += readLength(p);
        break;
    default:
        break;
    }
}

int compareValues(const QVariant &a, const QVariant &b)
{
    // Nulls sort before every value and equal each other. A QString without characters is no null
    // here, so it comes after them.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive);
    // Numbers of different types are compared by value, so an int 5 equals a double 5.0.
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    return 0;
}

} // namespace

void MemTable::clearRows()
{
    // Drops only this table's share of the blocks: a copy that still holds them keeps its rows.
    // The fields stay, for the callers to replace or clear.
    rows_.clear();
    blocks_.clear();
    otherValues_.clear();
    deleted_.clear();
    pendingRecord_.clear();
}

void MemTable::close()
{
    active_ = false;
    fields_.clear();
    clearRows();
    indexFieldNames_.clear();
    // Comes last, so that a handler reading the table finds it already closed and empty.
    notifyReset();
}

void MemTable::open(QVector<MemField> fields)
{
    fields_ = std::move(fields);
    clearRows();
    indexFieldNames_.clear();
    active_ = true;
    notifyReset();
}

void MemTable::setFieldTypes(const QVector<MemField> &fields)
{
    // Only the declared type changes. Stored records are not converted, and their values still
    // come back in the type their tags give. No callback runs.
    for (int i = 0; i < fields_.size() && i < fields.size(); ++i)
        fields_[i].type = fields[i].type;
}

int MemTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// Appends the bytes to the last block or opens a new one. Records already stored are neither moved
// nor freed one by one, so earlier references stay valid and replaced records take up room until
// the rows are cleared.
MemTable::RecordRef MemTable::storeRecord(const QByteArray &record)
{
    const auto size = quint32(record.size());
    Block *last = blocks_.empty() ? nullptr : blocks_.back().get();
    // After a copy the count is 2, so the next record of either table opens a new block even if
    // the old one has room. From then on the same block index can mean different blocks in the two
    // tables, and a reference is good only in its own table.
    const bool writable = last && blocks_.back().use_count() == 1;
    if (!writable || last->capacity - last->used < size) {
        quint32 capacity = last ? qMin(last->capacity * 2, LargestBlockSize) : FirstBlockSize;
        // A record larger than the planned block gets one of exactly its size. After a 10 MiB
        // record the next block is back at 4 MiB, since the doubling is capped.
        capacity = qMax(capacity, size);
        blocks_.push_back(std::make_shared<Block>(capacity));
        last = blocks_.back().get();
    }
    std::memcpy(last->data.get() + last->used, record.constData(), size);
    const RecordRef ref{quint32(blocks_.size() - 1), last->used, size};
    last->used += size;
    return ref;
}

const char *MemTable::recordData(const RecordRef &ref) const
{
    // A growing blocks_ moves only the shared pointers, not the bytes, so the address lasts as
    // long as the block does.
    return blocks_[ref.block]->data.get() + ref.offset;
}

void MemTable::encodeValue(QByteArray &record, const QVariant &value)
{
    // A typed null (what a query answers for SQL NULL) is a null, not a zero or an empty text.
    if (value.isNull()) {
        record.append(char(TagNull));
        return;
    }
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        record.append(char(TagNull));
        return;
    case QMetaType::Int:
        appendTagged<qint32>(record, char(TagInt), value.toInt());
        return;
    case QMetaType::LongLong:
        appendTagged<qint64>(record, char(TagLongLong), value.toLongLong());
        return;
    case QMetaType::Double:
        appendTagged<double>(record, char(TagDouble), value.toDouble());
        return;
    case QMetaType::QString:
        appendText(record, value.toString());
        return;
    default:
        // The index is taken before the value is added: the first such value gets 0. Rewriting a
        // row adds its values of this kind again under new indexes, so the record of the originals
        // still finds its own.
        appendTagged<quint32>(record, char(TagOther), quint32(otherValues_.size()));
        otherValues_.push_back(value);
        return;
    }
}

QByteArray MemTable::encodeRow(const QVector<QVariant> &values)
{
    QByteArray record;
    record.reserve(fields_.size() * 4);
    // Writes exactly one value per field: missing ones become null and surplus ones are ignored.
    for (int c = 0; c < fields_.size(); ++c)
        encodeValue(record, c < values.size() ? values[c] : QVariant());
    return record;
}

QVariant MemTable::readValue(const char *&p) const
{
    switch (quint8(*p++)) {
    case TagInt:
        return readRaw<qint32>(p);
    case TagLongLong:
        return QVariant::fromValue(readRaw<qint64>(p));
    case TagDouble:
        return readRaw<double>(p);
    case TagText: {
        const quint32 size = readLength(p);
        // p moves past the text first, so it stands on the next value on return; the text is then
        // read from p - size.
        p += size;
        return QString::fromUtf8(p - size, size);
    }
    case TagEmptyText:
        // Made from a literal so that the text is empty but not null, unlike the one below.
        return QString(QLatin1String(""));
    case TagNullText:
        return QString();
    case TagOther:
        return otherValues_.value(readRaw<quint32>(p));
    default:
        return {};
    }
}

// Steps over the values before the column, so the cost grows with its position; decodeRow is
// cheaper for several columns of a row. Row and column are not checked here, which is left to the
// callers.
QVariant MemTable::decodeValue(const RecordRef &ref, int column) const
{
    const char *p = recordData(ref);
    for (int c = 0; c < column; ++c)
        skipValue(p);
    return readValue(p);
}

QVector<QVariant> MemTable::decodeRow(const RecordRef &ref) const
{
    QVector<QVariant> values;
    values.reserve(fields_.size());
    const char *p = recordData(ref);
    for (int c = 0; c < fields_.size(); ++c)
        values.push_back(readValue(p));
    return values;
}

namespace
{

// Reads the value at `p` as it is stored and steps over it. Inline: a save reads every value
// of every line through it.
Q_ALWAYS_INLINE void ReadStoredValue(const char *&p, StoredValue &v)
{
    // The caller may pass a value left from the previous row, so every member is reset before the
    // tag fills in its own.
    v = StoredValue();
    switch (quint8(*p++)) {
    case TagInt:
        v.kind = StoredValue::Kind::Int;
        v.integer = readRaw<qint32>(p);
        break;
    case TagLongLong:
        v.kind = StoredValue::Kind::LongLong;
        v.integer = readRaw<qint64>(p);
        break;
    case TagDouble:
        v.kind = StoredValue::Kind::Double;
        v.real = readRaw<double>(p);
        break;
    case TagText:
        v.kind = StoredValue::Kind::Text;
        v.size = readLength(p);
        v.utf8 = p;
        p += v.size;
        break;
    // Both leave utf8 null and size 0, so a reader of StoredValue cannot tell a null text from an
    // empty one.
    case TagEmptyText:
    case TagNullText:
        v.kind = StoredValue::Kind::Text;
        break;
    case TagOther:
        v.kind = StoredValue::Kind::Other;
        // The index is skipped, not returned, because it means nothing without otherValues_.
        p += 4;
        break;
    default:
        break; // a null
    }
}

} // namespace

void MemTable::storedValues(int row, std::vector<StoredValue> &values) const
{
    if (row < 0 || row >= rowCount()) {
        values.clear();
        return;
    }
    values.resize(size_t(fields_.size()));
    const char *p = recordData(rows_[row].current);
    for (StoredValue &v : values)
        ReadStoredValue(p, v);
}

StoredValue MemTable::storedValue(int row, int column) const
{
    StoredValue v;
    if (row < 0 || row >= rowCount() || column < 0 || column >= fields_.size())
        return v;
    const char *p = recordData(rows_[row].current);
    for (int c = 0; c < column; ++c)
        skipValue(p);
    ReadStoredValue(p, v);
    return v;
}

// Compares where the records lie, not what they hold, so the two row numbers may differ, as after
// a sort. Setting a value to what it already was stores a new record and makes this false.
bool MemTable::holdsRecordOf(int row, const MemTable &other, int otherRow) const
{
    if (row < 0 || row >= rowCount() || otherRow < 0 || otherRow >= other.rowCount())
        return false;
    const RecordRef &mine = rows_[size_t(row)].current;
    const RecordRef &theirs = other.rows_[size_t(otherRow)].current;
    // Blocks are shared between copies and never written again: the same bytes in the same
    // block are the same record.
    return mine.size == theirs.size && recordData(mine) == other.recordData(theirs);
}

QVariant MemTable::value(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fields_.size())
        return {};
    return decodeValue(rows_[row].current, column);
}

QVector<QVariant> MemTable::rowValues(int row) const
{
    if (row < 0 || row >= rowCount())
        return {};
    return decodeRow(rows_[row].current);
}

QVariant MemTable::value(int row, const QString &field) const
{
    // An unknown field gives column -1, which the other overload answers with a null.
    return value(row, fieldIndex(field));
}

// Values vary in length and cannot be replaced in place, so the whole row is decoded, changed and
// stored as a new record. For several columns setRowValues does this once.
void MemTable::setValue(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= fields_.size())
        return;
    RowRef &r = rows_[row];
    QVector<QVariant> values = decodeRow(r.current);
    values[column] = value;
    // Only the first change keeps the original: a value loaded as 5 and set to 6, then 7, still
    // has 5 as its original. An inserted row stays inserted and gets no original.
    if (r.state == RowState::Unchanged) {
        r.state = RowState::Modified;
        r.original = r.current; // the old record stays as it is
    }
    r.current = storeRecord(encodeRow(values));
    if (onValueChanged)
        onValueChanged(row, column);
}

void MemTable::setValue(int row, const QString &field, const QVariant &value)
{
    setValue(row, fieldIndex(field), value);
}

void MemTable::setRowValues(int row, const QVector<QVariant> &values)
{
    if (row < 0 || row >= rowCount() || values.size() != fields_.size())
        return;
    RowRef &r = rows_[row];
    // Read before the new record is stored, and only when somebody listens, to tell which columns
    // changed.
    const QVector<QVariant> before = onValueChanged ? decodeRow(r.current) : QVector<QVariant>();
    if (r.state == RowState::Unchanged) {
        r.state = RowState::Modified;
        r.original = r.current; // the old record stays as it is
    }
    r.current = storeRecord(encodeRow(values));
    if (!onValueChanged)
        return;
    // Runs after the whole record is stored, so a handler for the first column already sees the
    // new values of the others. Columns that compare equal are not announced, whereas setValue
    // announces every call.
    for (int column = 0; column < values.size(); ++column)
        if (before[column].isNull() != values[column].isNull() || before[column] != values[column])
            onValueChanged(row, column);
}

void MemTable::reserveRows(int count)
{
    // A negative count is taken as 0; converted to size_t it would ask for an enormous room.
    rows_.reserve(size_t(qMax(count, 0)));
}

// Runs no callback, so a long load does not reset the model at each row; a listener learns of the
// rows only from a later reset.
void MemTable::appendLoadedRow(QVector<QVariant> values)
{
    RowRef r;
    r.current = storeRecord(encodeRow(values));
    r.original = r.current;
    rows_.push_back(r);
}

void MemTable::beginLoadedRow()
{
    pendingRecord_.resize(0); // keeps its room for the next row
    pendingColumns_ = 0;
}

void MemTable::addNull()
{
    pendingRecord_.append(char(TagNull));
    ++pendingColumns_;
}

void MemTable::addInteger(qint64 value)
{
    // 2147483647 is stored as an int in 4 bytes, 2147483648 as a qlonglong in 8.
    if (value >= std::numeric_limits<qint32>::min() &&
        value <= std::numeric_limits<qint32>::max()) {
        appendTagged<qint32>(pendingRecord_, char(TagInt), qint32(value));
    } else {
        appendTagged<qint64>(pendingRecord_, char(TagLongLong), value);
    }
    ++pendingColumns_;
}

void MemTable::addDouble(double value)
{
    appendTagged<double>(pendingRecord_, char(TagDouble), value);
    ++pendingColumns_;
}

void MemTable::addUtf8(const char *text, int size)
{
    // No bytes means an empty text, not a null, and the pointer is not read then; a database NULL
    // has to go through addNull.
    if (size <= 0) {
        pendingRecord_.append(char(TagEmptyText));
    } else {
        std::memcpy(roomForText(pendingRecord_, quint32(size)), text, size_t(size));
    }
    ++pendingColumns_;
}

void MemTable::addValue(const QVariant &value)
{
    encodeValue(pendingRecord_, value);
    ++pendingColumns_;
}

void MemTable::endLoadedRow()
{
    // Fills up the columns that got no value: with five fields and three adds, two nulls follow.
    // Without them a reader would run past the end of the record into whatever lies behind it.
    for (; pendingColumns_ < fields_.size(); ++pendingColumns_)
        pendingRecord_.append(char(TagNull));
    RowRef r;
    r.current = storeRecord(pendingRecord_);
    r.original = r.current;
    rows_.push_back(r);
}

void MemTable::addText(const QString &text)
{
    appendText(pendingRecord_, text);
    ++pendingColumns_;
}

// Both ends are included, so first 2 and last 4 add three columns. A row or column out of range
// adds nothing and counts no column, so the next add takes the place these values would have had.
void MemTable::addStoredValues(const MemTable &source, int row, int first, int last)
{
    if (row < 0 || row >= source.rowCount() || first < 0 || last >= source.fieldCount())
        return;
    const char *p = source.recordData(source.rows_[size_t(row)].current);
    for (int c = 0; c < first; ++c)
        skipValue(p);
    // Values are gathered into a span and copied together until one of type Other interrupts it.
    // For an int, a date and a text, the int's 5 bytes are copied, the date is encoded anew with
    // an index into this table's list, and the text forms the last span.
    const char *span = p; // the bytes to copy as they are
    for (int c = first; c <= last; ++c) {
        if (quint8(*p) != TagOther) {
            skipValue(p);
            continue;
        }
        // A value kept beside the records belongs to its table: it is stored again here.
        pendingRecord_.append(span, p - span);
        // Steps over the tag, so that readRaw finds the index; p then stands on the next value,
        // where the new span begins.
        ++p;
        encodeValue(pendingRecord_, source.otherValues_.value(readRaw<quint32>(p)));
        span = p;
    }
    pendingRecord_.append(span, p - span);
    pendingColumns_ += last - first + 1;
}

int MemTable::endInsertedRow()
{
    for (; pendingColumns_ < fields_.size(); ++pendingColumns_)
        pendingRecord_.append(char(TagNull));
    RowRef r;
    r.current = storeRecord(pendingRecord_);
    // The original reference stays unset: originalValue and deleteRow look at the state first and
    // do not read it for an inserted row.
    r.state = RowState::Inserted;
    rows_.push_back(r);
    notifyReset();
    return rowCount() - 1;
}

int MemTable::appendRow()
{
    return insertRow(rowCount());
}

int MemTable::appendRow(const QVector<QVariant> &values)
{
    RowRef r;
    r.current = storeRecord(encodeRow(values));
    r.state = RowState::Inserted;
    rows_.push_back(r);
    notifyReset();
    return rowCount() - 1;
}

int MemTable::insertRow(int before)
{
    // A position outside the table is moved to its nearest end, so -3 inserts at the top; the
    // answer is the index really used.
    before = std::clamp(before, 0, rowCount());
    RowRef r;
    r.current = storeRecord(encodeRow({}));
    r.state = RowState::Inserted;
    rows_.insert(rows_.begin() + before, r);
    notifyReset();
    return before;
}

void MemTable::deleteRow(int row)
{
    if (row < 0 || row >= rowCount())
        return;
    // A copy, because erase moves the later rows into this place and a reference would then show
    // another row.
    const RowRef r = rows_[row];
    rows_.erase(rows_.begin() + row);
    if (r.state != RowState::Inserted) {
        Row gone;
        gone.values = decodeRow(r.current);
        // A row loaded with 5, changed to 6 and then deleted keeps 6 in values and 5 in original;
        // for an unchanged row both are the same. They are decoded here, so deleted rows need
        // neither blocks nor otherValues_.
        gone.original = decodeRow(r.state == RowState::Modified ? r.original : r.current);
        gone.state = RowState::Deleted;
        deleted_.push_back(std::move(gone));
    }
    notifyReset();
    if (afterDelete)
        afterDelete();
}

void MemTable::post(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    // Changes neither the values nor the state itself. If beforePost throws, afterPost does not
    // run.
    if (beforePost)
        beforePost(row);
    if (afterPost)
        afterPost(row);
}

QVariant MemTable::originalValue(int row, const QString &field) const
{
    const int c = fieldIndex(field);
    if (row < 0 || row >= rowCount() || c < 0)
        return {};
    const RowRef &r = rows_[row];
    switch (r.state) {
    case RowState::Inserted:
        return {};
    case RowState::Modified:
        return decodeValue(r.original, c);
    default:
        return decodeValue(r.current, c);
    }
}

QVariant MemTable::deletedValue(int index, const QString &field) const
{
    const int c = fieldIndex(field);
    if (index < 0 || index >= deleted_.size() || c < 0)
        return {};
    // Answers the value the row had when it was deleted; what it was loaded with is in the row's
    // original.
    return deleted_[index].values.value(c);
}

bool MemTable::hasChanges() const
{
    if (!deleted_.isEmpty())
        return true;
    // Goes by the states, not the values: a row set back to its original values still counts as
    // changed.
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const RowRef &r) { return r.state != RowState::Unchanged; });
}

void MemTable::acceptChanges()
{
    deleted_.clear();
    for (RowRef &r : rows_) {
        // Only references are copied; the records of the former originals stay in their blocks,
        // unused. No callback runs.
        r.original = r.current;
        r.state = RowState::Unchanged;
    }
}

void MemTable::setIndexFieldNames(const QString &names)
{
    // The sort happens once, here: rows added or changed later are not moved into order. Empty
    // names return without a reset and do not bring back an earlier order.
    indexFieldNames_ = names;
    if (names.trimmed().isEmpty())
        return;
    struct Key {
        int column;
        bool descending;
    };
    QVector<Key> keys;
    for (const QString &part : names.split(';', Qt::SkipEmptyParts)) {
        const QStringList bits = part.split(':');
        const int c = fieldIndex(bits.value(0).trimmed());
        // Unknown fields are passed over. Without a colon the second part is empty and the order
        // ascending; "a:D" and "a:desc" both descend.
        if (c >= 0)
            keys.push_back({c, bits.value(1).trimmed().startsWith('D', Qt::CaseInsensitive)});
    }
    // The key values are read once per row, not once per comparison.
    const int count = rowCount();
    std::vector<QVector<QVariant>> keyValues(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        for (const Key &k : keys)
            keyValues[size_t(i)].push_back(decodeValue(rows_[size_t(i)].current, k.column));
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // Rows equal in every key keep their present order, since the sort is stable. Descending turns
    // the whole comparison round, so nulls come last there.
    std::stable_sort(order.begin(), order.end(), [&](int x, int y) {
        for (int k = 0; k < keys.size(); ++k) {
            const int c = compareValues(keyValues[size_t(x)][k], keyValues[size_t(y)][k]);
            if (c != 0)
                return keys[k].descending ? c > 0 : c < 0;
        }
        return false;
    });
    // Only the row references change places; the records stay where they are in the blocks.
    std::vector<RowRef> sorted;
    sorted.reserve(rows_.size());
    for (const int i : order)
        sorted.push_back(rows_[size_t(i)]);
    rows_ = std::move(sorted);
    notifyReset();
}

int MemTable::locate(const QString &field, const QVariant &value) const
{
    const int c = fieldIndex(field);
    if (c < 0)
        return -1;
    // Reads the rows from the top, decoding the field in each until one matches. A null value
    // finds the first row whose field is null.
    for (int i = 0; i < rowCount(); ++i)
        if (compareValues(decodeValue(rows_[size_t(i)].current, c), value) == 0)
            return i;
    return -1;
}

void MemTable::copyFrom(const MemTable &other)
{
    active_ = other.active_;
    fields_ = other.fields_;
    // The references are block numbers and the records hold indexes into otherValues_, so rows,
    // blocks and other values must come over together and in the same order. A row still being
    // added value by value is not carried over.
    rows_ = other.rows_;
    blocks_ = other.blocks_; // shared: neither table writes into these blocks again
    otherValues_ = other.otherValues_;
    deleted_ = other.deleted_;
    indexFieldNames_ = other.indexFieldNames_;
    pendingRecord_.clear();
}

void MemTable::assign(const MemTable &other)
{
    if (this == &other)
        return;
    copyFrom(other);
    // copyFrom leaves the reset to its callers, since the copy constructor uses it too and has no
    // listener yet.
    notifyReset();
}

void MemTable::notifyReset() const
{
    if (onReset)
        onReset();
}

FieldType FieldTypeOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    // Any type not listed, such as QTime or an invalid one, counts as text, which is also the
    // default of MemField.
    default:
        return FieldType::Text;
    }
}
