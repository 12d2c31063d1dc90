#include "import/ItemImport.h"

#include <charconv>
#include <cmath>

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/Pinyin.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/SaveEngine.h"

namespace
{

constexpr int ItemNumberingRule = 1;

QString Placeholders(int count)
{
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return marks.join(u',');
}

// The statements of the rows of one table and columns, written once for all of them: the last
// ones are kept on the thread, as the rows of one import share their table and columns.
struct RowStatements {
    QString table;
    QString duplicateColumn;
    QStringList columns;
    QString exists;
    QString insert;
};

const RowStatements &StatementsOf(const ImportedRow &row, const QStringList &columns)
{
    thread_local RowStatements last;
    if (last.insert.isEmpty() || last.table != row.table ||
        last.duplicateColumn != row.duplicateColumn || last.columns != columns) {
        last.exists = QStringLiteral("select 1 from %1 where %2=? limit 1")
                          .arg(row.table, row.duplicateColumn);
        last.insert = QStringLiteral("insert into %1(%2)values(%3)")
                          .arg(row.table, columns.join(u','), Placeholders(int(columns.size())));
        last.table = row.table;
        last.duplicateColumn = row.duplicateColumn;
        last.columns = columns;
    }
    return last;
}

bool Exists(DbConnection &conn, const QString &sql, const QVariant &value)
{
    return conn.scalar(sql, {value}).has_value();
}

// The values as bound: an empty cell reads as a null text, which QtSql would bind as NULL, but
// an imported text column holds an empty text for it (the columns' default, what the lists and
// searches compare with).
QVariantList BoundValues(QVariantList values)
{
    for (QVariant &value : values)
        if (value.typeId() == QMetaType::QString && value.toString().isNull())
            value = QStringLiteral("");
    return values;
}

} // namespace

QString InsertUnlessDuplicate(const ImportedRow &row, MemTable *readBack)
{
    const QString duplicateAnswer = row.label + QStringLiteral("重复！");
    qint64 newKey = 0;
    try {
        DbConnection conn(DataConnectionDefName);
        conn.begin(); // BEGIN IMMEDIATE: the tests below and the insert share the write lock
        QStringList columns = row.columns;
        QVariantList values = BoundValues(row.values);
        if (row.numbered)
            columns << row.duplicateColumn;
        columns << row.keyColumn;
        const RowStatements statements = StatementsOf(row, columns);
        if (row.numbered) {
            const QString code = BillNumberGenerator(conn, ItemNumberingRule, QString());
            if (code.isEmpty())
                throw AppException(QStringLiteral("无法生成项目编号。"));
            if (Exists(conn, statements.exists, code))
                return duplicateAnswer;
            values << code;
        } else if (!row.duplicateColumn.isEmpty() &&
                   Exists(conn, statements.exists, row.duplicateValue)) {
            return duplicateAnswer; // the connection rolls the empty transaction back
        }
        newKey = TableKeyGenerator(conn, row.table);
        values << newKey;
        conn.run(statements.insert, values);
        conn.commit();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.logText(), -1, 0);
        return SaveFailureText(e);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), QString::fromLocal8Bit(e.what()), -1, 0);
        return SaveFailedText;
    }
    if (readBack)
        OpenQueryIntoTable(*readBack, row.table, QStringLiteral("*"), row.keyColumn, row.keyColumn,
                           QStringLiteral("%1=%2").arg(row.keyColumn).arg(newKey));
    return {};
}

namespace
{

// A plain decimal number ("-12.50": an optional minus, digits, an optional fraction) read
// straight from its characters, as QString::toDouble reads it; nothing for any other text.
std::optional<double> PlainDecimal(const QString &text)
{
    char ascii[24];
    const qsizetype size = text.size();
    if (size == 0 || size >= qsizetype(sizeof ascii))
        return std::nullopt;
    bool digitBefore = false, point = false, digitAfter = false;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c >= u'0' && c <= u'9')
            (point ? digitAfter : digitBefore) = true;
        else if (c == u'.' && !point && digitBefore)
            point = true;
        else if (!(c == u'-' && i == 0))
            return std::nullopt;
        ascii[i] = char(c);
    }
    if (!digitBefore || (point && !digitAfter))
        return std::nullopt;
    double value = 0;
    const auto read = std::from_chars(ascii, ascii + size, value);
    if (read.ec != std::errc() || read.ptr != ascii + size)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> CellNumber(const QString &cell)
{
    if (const std::optional<double> plain = PlainDecimal(cell))
        return plain;
    bool ok = false;
    const double value = cell.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

namespace
{

int CategoryKey(const QString &name)
{
    DbConnection conn(DataConnectionDefName);
    const auto key = conn.scalar(
        QStringLiteral("select goodstypeid from aa_goodstype where name=? order by name limit 1"),
        {name});
    return key ? key->toInt() : 0;
}

} // namespace

QString ImportItemSheetRow(const FieldMapping &mapping, const SheetTable &sheet, int row,
                           const ImportContext &context)
{
    const QStringList fields = ItemFieldNames();
    ImportedRow item{QStringLiteral("aa_goods"),
                     QStringLiteral("goodsid"),
                     {},
                     {},
                     QStringLiteral("tablecode"),
                     {},
                     ItemCodeLabel,
                     false};
    bool codeEmpty = false;
    for (int i = 0; i < mapping.size() && i < fields.size(); ++i) {
        if (mapping[i].column.isEmpty())
            continue;
        const int column = sheet.columnIndex(mapping[i].column);
        if (column < 0)
            throw AppException(QStringLiteral("工作表中没有列“%1”。").arg(mapping[i].column));
        const QString cell = sheet.cell(row, column);
        const QString &field = fields[i];
        if (field == QLatin1String("tablecode")) {
            codeEmpty = cell.isEmpty();
            if (!codeEmpty) {
                item.columns << field;
                item.values << cell;
                item.duplicateValue = cell;
            }
        } else if (field == QLatin1String("name")) {
            item.columns << field << QStringLiteral("namecode");
            item.values << cell << PinyinInitials(cell);
        } else if (field == QLatin1String("goodstypeid")) {
            item.columns << field;
            item.values << CategoryKey(cell);
        } else if (field == QLatin1String("price")) {
            item.columns << field;
            item.values << CellNumber(cell).value_or(0.0);
        } else {
            item.columns << field;
            item.values << cell;
        }
    }
    const StampTexts now = NowStampTexts();
    item.columns << QStringLiteral("startdate") << QStringLiteral("updatetime")
                 << QStringLiteral("updateop");
    item.values << now.day << now.time << context.operatorName;
    // An empty code cell is numbered by the rule; it is never tested against stored empty codes.
    item.numbered = codeEmpty;
    if (!codeEmpty && item.duplicateValue.isNull())
        item.duplicateColumn.clear(); // no code column mapped at all
    return InsertUnlessDuplicate(item);
}
