/*
 * Turns the cells of a detail row into what a save stores, either SQL text or a value to bind. The
 * column plan comes first and is kept per thread; RowValues then reads one row at a time and needs
 * a read() before it is asked for values. Nulls, ordinary numbers and stored texts are taken
 * straight from the row's stored form; other kinds go through their QVariant and AppendValueText.
 * On that slower way the bound value is read back from the SQL text, so both forms follow one set
 * of rules.
 */
#include "data/DetailValues.h"

#include <QDate>
#include <QDateTime>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>

#include "common/AppException.h"
#include "data/DataAccess.h"

namespace
{

// Id columns of a detail table (named by its key column) whose 0 means "none" and is stored
// as null.
struct NullIfZeroEntry {
    const char *keyColumn;
    QStringList columns;
};

// Built at the first call and shared by all threads afterwards, so it must stay constant. Key and
// column names are compared with case.
const QVector<NullIfZeroEntry> &NullIfZeroColumns()
{
    static const QVector<NullIfZeroEntry> entries = {
        {"saledetailid",
         {"unitid", "goodsmodalid", "pareaid", "storeid", "packingtypeid", "deliverytypeid",
          "c_opid", "batchnostoreid", "houseid", "goodsid"}},
    };
    return entries;
}

QString dateText(const QVariant &value)
{
    // The type is tested rather than converted, so that a plain date gets no time part. A date
    // with a time is written to the second; milliseconds are dropped.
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
        // The shortest text that reads back as the same double: 0.1 stays 0.1 instead of gaining a
        // tail of digits.
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    default:
        break;
    }
    // Whole numbers are tried first because a double would round long ones: 9007199254740993 keeps
    // its last digit this way. The text is rebuilt from the parsed number, so " 007 " becomes 7
    // and "1e3" becomes 1000.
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

bool isNumberField(const MemField &field)
{
    return field.type == FieldType::Integer || field.type == FieldType::Float;
}

// An empty or blank text in a number column counts as null. This has to be asked before
// numberText, which would raise an error for it.
bool isBlankNumber(const MemField &field, const QVariant &value)
{
    return isNumberField(field) && value.typeId() == QMetaType::QString &&
           value.toString().trimmed().isEmpty();
}

bool isWrittenColumn(const MemField &field, int column)
{
    // "by_" is looked for anywhere in the name, not just at its start, and in this case only.
    if (column == 0 || field.name.contains(QLatin1String("by_"), Qt::CaseSensitive))
        return false;
    // Binary columns are left as they are; the picture column is kept by its own editor.
    return field.type != FieldType::Blob && field.name != QLatin1String("picfile");
}

bool isNullValue(const MemField &field, const QVariant &value)
{
    return value.isNull() || isBlankNumber(field, value);
}

void appendTextLiteral(QString &out, const QString &text)
{
    if (text.contains(QLatin1Char('\'')))
        out += QLatin1Char('\'') % QuoteSqlText(text) % QLatin1Char('\'');
    else
        out += QLatin1Char('\'') % text % QLatin1Char('\'');
}

qsizetype decimalDigitsOf(quint64 value)
{
    // Starts at one, so that 0 counts as one digit.
    qsizetype digits = 1;
    for (; value >= 10; value /= 10)
        ++digits;
    return digits;
}

// A whole double below 2^53 as the number text writes it (the shortest form): in decimal digits
// unless the exponent form is shorter (1e+05 for 100000, 1.2e+07 for 12000000).
bool writtenInDecimalDigits(double whole)
{
    quint64 rest = quint64(std::fabs(whole));
    const qsizetype length = decimalDigitsOf(rest);
    qsizetype zeros = 0;
    for (; rest != 0 && rest % 10 == 0; rest /= 10)
        ++zeros;
    const qsizetype significant = length - zeros;
    // The exponent form takes the significant digits, a point if there are several, "e" and a
    // sign, and at least two exponent digits. For 10000 that is 5 characters against 5, and a tie
    // stays decimal; 120000 has 6 against 7 and stays decimal too; 100000 has 6 against 5 and does
    // not.
    const qsizetype exponentForm = significant + (significant > 1 ? 1 : 0) + 2 +
                                   qMax(qsizetype(2), decimalDigitsOf(quint64(length - 1)));
    return length <= exponentForm;
}

// A finite double as the value its number text stands for: a whole number in decimal digits is
// an integer, any other a real. Nothing for whole doubles of 2^53 and above, whose text rounds.
std::optional<SqlValue> doubleValue(double d)
{
    SqlValue v;
    // The kind follows the text and not the number: 2.5 is a real, 5.0 is written as 5 and so is
    // an integer, while 100000.0 is written as 1e+05, which SQL reads as a real.
    if (d != std::floor(d) || (std::fabs(d) < 9007199254740992.0 && !writtenInDecimalDigits(d))) {
        v.kind = SqlValue::Kind::Real;
        v.real = d;
        return v;
    }
    if (std::fabs(d) >= 9007199254740992.0)
        return std::nullopt;
    v.kind = SqlValue::Kind::Integer;
    v.integer = qint64(d);
    return v;
}

// Only ASCII blanks are told apart here; other texts go the QVariant's way.
bool isAsciiBlank(const char *utf8, qsizetype size, bool &ascii)
{
    // When ascii comes back false the answer says nothing about blankness, so the caller must look
    // at ascii first. The loop goes on after a non-blank character because a later byte may still
    // be outside ASCII. An empty text is blank.
    ascii = true;
    bool blank = true;
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = quint8(utf8[i]);
        if (c >= 0x80) {
            ascii = false;
            return false;
        }
        if (c != ' ' && (c < 0x09 || c > 0x0d))
            blank = false;
    }
    return blank;
}

// The value of a value list of one literal, as a statement binds it.
SqlValue literalValue(const QString &text, std::deque<QByteArray> &texts)
{
    std::vector<SqlLiteral> literals;
    SqlValue v;
    if (!ReadSqlValueList(text, literals) || literals.size() != 1) {
        // Only a number too large for 64 bits, which SQLite reads as a real.
        bool ok = false;
        v.kind = SqlValue::Kind::Real;
        v.real = text.toDouble(&ok);
        if (!ok)
            throw AppException(QStringLiteral("明细值无法写入：") + text);
        return v;
    }
    const SqlLiteral &l = literals.front();
    switch (l.kind) {
    case SqlLiteral::Kind::Null:
        break;
    case SqlLiteral::Kind::Integer:
        v.kind = SqlValue::Kind::Integer;
        v.integer = l.integer;
        break;
    case SqlLiteral::Kind::Real:
        v.kind = SqlValue::Kind::Real;
        v.real = l.real;
        break;
    case SqlLiteral::Kind::Text:
        // The value only points at its bytes, so texts must live until the statement has used
        // them. Appending to a deque leaves its earlier elements in place, and the values made
        // before stay valid.
        texts.push_back(l.unquotedText().toUtf8());
        v.kind = SqlValue::Kind::Text;
        v.utf8 = texts.back().constData();
        v.size = texts.back().size();
        break;
    }
    return v;
}

} // namespace

bool IsNullIfZeroColumn(const QString &keyColumn, const QString &column)
{
    for (const auto &entry : NullIfZeroColumns())
        if (keyColumn == QLatin1String(entry.keyColumn))
            return entry.columns.contains(column, Qt::CaseSensitive);
    return false;
}

bool SameFields(const QVector<MemField> &a, const QVector<MemField> &b)
{
    // Copies of one table's columns share their list, which cannot change while shared.
    if (a.constData() == b.constData())
        return true;
    // With both ends given, lists of different lengths compare as different instead of being read
    // past the shorter one.
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const MemField &x, const MemField &y) { return x.type == y.type && x.name == y.name; });
}

QVector<ColumnPlan> PlanColumns(const MemTable &table, const QString &keyColumn)
{
    // The plan of the last columns is kept on the thread: a window or an import saves rows of
    // the same columns again and again.
    struct LastPlan {
        QVector<MemField> fields;
        QString keyColumn;
        QVector<ColumnPlan> plan;
    };
    thread_local LastPlan last;
    const auto &fields = table.fields();
    // The key column alone does not settle the plan, since the fields may differ under the same
    // key. An empty plan means that nothing is kept yet.
    if (!last.plan.isEmpty() && last.keyColumn == keyColumn && SameFields(last.fields, fields))
        return last.plan;
    QVector<ColumnPlan> plan(fields.size());
    for (int c = 0; c < fields.size(); ++c)
        plan[c] = {isWrittenColumn(fields[c], c), IsNullIfZeroColumn(keyColumn, fields[c].name)};
    // The kept field list shares its storage with the table's, so the next call for unchanged
    // columns is settled by SameFields's pointer comparison.
    last = {fields, keyColumn, plan};
    return plan;
}

void AppendValueText(QString &out, const MemField &field, bool nullIfZero, const QVariant &value)
{
    // Nulls are settled before the type is looked at; otherwise a null number would reach
    // numberText as an empty text and raise an error.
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
    // The test rounds: for such a column 0 and 0.4 both become null, while 0.5 rounds to 1 and is
    // written as 0.5. plainValue applies the same rule and must be changed together with this one.
    if (nullIfZero && std::llround(number.toDouble()) == 0)
        out += QLatin1String("null");
    else
        out += number;
}

// The table is held by reference and must outlive this object. The plan is fixed here, so the
// table's columns must not change while it is in use.
RowValues::RowValues(const MemTable &table, const QString &keyColumn)
    : table_(table), plan_(PlanColumns(table, keyColumn))
{
    for (int c = 0; c < plan_.size(); ++c)
        if (plan_[c].written)
            written_.push_back(c);
}

// The row number is kept beside the stored values because variant() goes back to the table for
// kinds that cannot be used directly. Both must belong to the same row.
void RowValues::read(int row)
{
    row_ = row;
    table_.storedValues(row, stored_);
}

bool RowValues::leftOutOfInsert(int column) const
{
    const MemField &field = table_.fields().at(column);
    if (field.type == FieldType::DateTime)
        return false; // a null date is written as null
    const StoredValue &v = stored_[size_t(column)];
    switch (v.kind) {
    case StoredValue::Kind::Null:
        return true;
    case StoredValue::Kind::Int:
    case StoredValue::Kind::LongLong:
    case StoredValue::Kind::Double:
        return false;
    case StoredValue::Kind::Text: {
        if (!isNumberField(field))
            return false;
        bool ascii = true;
        const bool blank = isAsciiBlank(v.utf8, v.size, ascii);
        // A text with other characters is left to the QVariant, whose trimming also knows Unicode
        // blanks: a number cell holding just an ideographic space is blank as well.
        if (ascii)
            return blank;
        break;
    }
    case StoredValue::Kind::Other:
        break;
    }
    return isNullValue(field, variant(column));
}

// True means that v is complete, and a null is a complete value too. False is no error: the caller
// then takes the QVariant's way, which either finds the value or throws.
bool RowValues::plainValue(int column, SqlValue &v) const
{
    const MemField &field = table_.fields().at(column);
    const StoredValue &s = stored_[size_t(column)];
    v = SqlValue();
    if (s.kind == StoredValue::Kind::Null)
        return true;
    if (field.type == FieldType::Text || field.type == FieldType::DateTime) {
        // A date column holding text passes it on unchanged; one holding a real date needs
        // dateText and so goes the QVariant's way.
        if (s.kind != StoredValue::Kind::Text)
            return false;
        v.kind = SqlValue::Kind::Text;
        v.utf8 = s.utf8;
        v.size = s.size;
        return true;
    }
    if (!isNumberField(field))
        return false;
    switch (s.kind) {
    case StoredValue::Kind::Int:
    case StoredValue::Kind::LongLong:
        v.kind = SqlValue::Kind::Integer;
        v.integer = s.integer;
        break;
    case StoredValue::Kind::Double: {
        // Infinities and NaN are turned away here so that numberText raises its error for them.
        // Whole doubles from 2^53 up are turned away as well, and their value is taken from their
        // written text.
        const std::optional<SqlValue> number =
            std::isfinite(s.real) ? doubleValue(s.real) : std::nullopt;
        if (!number)
            return false;
        v = *number;
        break;
    }
    case StoredValue::Kind::Text:
        return s.size == 0; // a blank number is null; any other text goes the QVariant's way
    default:
        return false;
    }
    // Done after the number is known, so that integers and doubles are treated alike: 0 and 0.0
    // both end as null.
    if (plan_[column].nullIfZero) {
        const double d = v.kind == SqlValue::Kind::Real ? v.real : double(v.integer);
        if (std::llround(d) == 0)
            v = SqlValue();
    }
    return true;
}

void RowValues::appendText(QString &out, int column) const
{
    SqlValue v;
    if (!plainValue(column, v)) {
        AppendValueText(out, table_.fields().at(column), plan_[column].nullIfZero, variant(column));
        return;
    }
    switch (v.kind) {
    case SqlValue::Kind::Null:
        out += QLatin1String("null");
        break;
    case SqlValue::Kind::Integer:
        out += QString::number(v.integer);
        break;
    case SqlValue::Kind::Real:
        // Must stay the format numberText uses, or the same number would be written differently
        // depending on the way it took.
        out += QString::number(v.real, 'g', QLocale::FloatingPointShortest);
        break;
    case SqlValue::Kind::Text:
        appendTextLiteral(out, QString::fromUtf8(v.utf8, v.size));
        break;
    }
}

SqlValue RowValues::value(int column, std::deque<QByteArray> &texts) const
{
    SqlValue v;
    if (plainValue(column, v))
        return v;
    // Writing the text and reading it back keeps the bound value equal to what appendText gives.
    // AppendValueText's exception for a bad number passes through to the caller.
    QString text;
    AppendValueText(text, table_.fields().at(column), plan_[column].nullIfZero, variant(column));
    return literalValue(text, texts);
}
