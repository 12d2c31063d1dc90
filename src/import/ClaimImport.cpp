#include "import/ClaimImport.h"

#include <QJsonObject>

#include <cmath>

#include "common/AmountText.h"
#include "common/AppException.h"
#include "common/Clock.h"
#include "common/DateText.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "data/BillAmounts.h"
#include "data/ChangeSet.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/SaveEngine.h"
#include "data/SqlFunctions.h"
#include "data/SqlValueList.h"

#include <sqlite3.h>

namespace
{

// Header keys and their ss_sale columns; "单据编号" is the claim code, handled apart.
const QList<QPair<QString, QString>> HeaderColumns = {{"开单日期", "billdate"},
                                                      {"开单人", "op_name"},
                                                      {"主管", "zg_name"},
                                                      {"会计", "kj_name"},
                                                      {"出纳", "skr_name"},
                                                      {"报销人", "ywy_name"},
                                                      {"业务部门", "department_name"},
                                                      {"支付方式", "skfs_name"},
                                                      {"备注", "m_remark"}};

QString NumberText(double value)
{
    return QString::number(value, 'g', 15);
}

// The amount is rounded through a 64-bit integer at the amount decimals (and at two decimals for
// the digit columns); a product beyond that range has no amount.
bool AmountInRange(double product, int decimals)
{
    const int scale = decimals >= 0 && decimals <= 6 ? std::max(decimals, 2) : 2;
    return std::isfinite(product) && std::fabs(product) * std::pow(10.0, scale) < 9.0e18;
}

// The whole number of a line-count cell, or nothing when it holds none.
std::optional<qint64> WholeNumber(const QString &cell)
{
    const std::optional<double> value = CellNumber(cell);
    if (!value || std::floor(*value) != *value || std::fabs(*value) > 1e9)
        return std::nullopt;
    return qint64(*value);
}

} // namespace

QString NormalizedDateCell(const QString &cell)
{
    const auto when =
        ReadCalendarText(cell, DateTextForm::DotSeparators | DateTextForm::ChineseDate);
    return when ? when->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

namespace
{

// A column of the row as the text its value reads as: a text straight from its UTF-8, NULL as a
// null text, any other value through its QVariant (the columns read are texts, so that is rare).
QString ColumnText(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_TEXT:
        return QString::fromUtf8(
            reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
            sqlite3_column_bytes(statement, column));
    case SQLITE_NULL:
        return QString();
    default:
        return SqliteColumnValue(statement, column).toString();
    }
}

// Looks the line's item up by code or name (empty terms left out), the smaller key first: the
// code, name and unit of a stored one replace the line's. False when none is stored.
bool FindLineItem(DbConnection &conn, ImportedLine &line)
{
    // The three statements are texts of their own, each prepared once per connection.
    static const QString byCodeOrName =
        QStringLiteral("select tablecode,name,unit_name from aa_goods where tablecode=? or name=? "
                       "order by goodsid limit 1");
    static const QString byCode = QStringLiteral(
        "select tablecode,name,unit_name from aa_goods where tablecode=? order by goodsid limit 1");
    static const QString byName = QStringLiteral(
        "select tablecode,name,unit_name from aa_goods where name=? order by goodsid limit 1");
    const QByteArray code = line.itemCode.toUtf8();
    const QByteArray name = line.itemName.toUtf8();
    // A null text is bound as NULL, as a bound value of the data routines is.
    const auto textValue = [](const QString &text, const QByteArray &utf8) {
        return text.isNull() ? SqlValue{}
                             : SqlValue{SqlValue::Kind::Text, 0, 0, utf8.constData(), utf8.size()};
    };
    const bool byCodeOnly = !line.itemCode.isEmpty() && line.itemName.isEmpty();
    const QString &sql = line.itemCode.isEmpty() ? byName : byCodeOnly ? byCode : byCodeOrName;
    const SqlValue values[] = {line.itemCode.isEmpty() ? textValue(line.itemName, name)
                                                       : textValue(line.itemCode, code),
                               textValue(line.itemName, name)};
    const qsizetype bound = line.itemCode.isEmpty() || byCodeOnly ? 1 : 2;
    return conn.readFirstRow(
        sql,
        [&](sqlite3 *handle, sqlite3_stmt *statement) {
            BindSqlValues(handle, statement, values, bound, 1);
        },
        [&](sqlite3_stmt *statement) {
            line.itemCode = ColumnText(statement, 0);
            line.itemName = ColumnText(statement, 1);
            line.unit = ColumnText(statement, 2);
        });
}

// Adds the line's item under a new rule-1 code, which the line then takes; answers the insert's
// failure text.
QString AddLineItem(ImportedLine &line, const ImportContext &context)
{
    const StampTexts now = NowStampTexts();
    ImportedRow item{
        QStringLiteral("aa_goods"),
        QStringLiteral("goodsid"),
        {"name", "namecode", "unit_name", "price", "startdate", "updatetime", "updateop"},
        {line.itemName, PinyinInitials(line.itemName), line.unit, line.price, now.day, now.time,
         context.operatorName},
        QStringLiteral("tablecode"),
        {},
        ItemCodeLabel,
        true};
    MemTable added;
    const QString failure = InsertUnlessDuplicate(item, &added);
    if (failure.isEmpty() && added.rowCount() > 0)
        line.itemCode = added.text(0, QStringLiteral("tablecode"));
    return failure;
}

// The line's values, its amount and digit columns by the claim entry's arithmetic, appended as
// one inserted row, column by column.
void AppendLine(MemTable &lines, const ImportedLineColumns &c, const ImportedLine &line,
                int amountDecimals, BillTotals &totals)
{
    const double amount = LineAmount(line.qty, line.price, amountDecimals);
    // Counted as SumBillTotals counts the table's values: a number that is not finite as 0.
    totals.qty += std::isfinite(line.qty) ? line.qty : 0;
    totals.amt += std::isfinite(amount) ? amount : 0;
    const QStringList digits = AmountDigits(amount);
    lines.beginInsertedRow();
    for (const ImportedLineColumns::Column &column : c.columns) {
        switch (column.field) {
        case ImportedLineField::None:
            lines.addNull();
            break;
        case ImportedLineField::Code:
            lines.addText(line.itemCode);
            break;
        case ImportedLineField::Name:
            lines.addText(line.itemName);
            break;
        case ImportedLineField::Category:
            lines.addText(line.category);
            break;
        case ImportedLineField::Unit:
            lines.addText(line.unit);
            break;
        case ImportedLineField::Qty:
            lines.addDouble(line.qty);
            break;
        case ImportedLineField::Price:
            lines.addDouble(line.price);
            break;
        case ImportedLineField::Remark:
            lines.addText(line.remark);
            break;
        case ImportedLineField::LineDate:
            // A line without a date leaves the column null.
            if (line.lineDate.isEmpty())
                lines.addNull();
            else
                lines.addText(line.lineDate);
            break;
        case ImportedLineField::Amount:
            lines.addDouble(amount);
            break;
        case ImportedLineField::Custom:
            lines.addText(line.custom.value(column.place));
            break;
        case ImportedLineField::AmountDigit:
            lines.addText(digits.value(column.place));
            break;
        }
    }
    lines.endInsertedRow();
}

} // namespace

ImportedLineColumns::ImportedLineColumns(const MemTable &lines)
    : columns(size_t(lines.fieldCount()))
{
    const auto place = [&](const QString &name, ImportedLineField field, int which = 0) {
        const int index = lines.fieldIndex(name);
        if (index >= 0)
            columns[size_t(index)] = {field, which};
    };
    place(QStringLiteral("tablecode"), ImportedLineField::Code);
    place(QStringLiteral("name"), ImportedLineField::Name);
    place(QStringLiteral("goodstype_name"), ImportedLineField::Category);
    place(QStringLiteral("unit_name"), ImportedLineField::Unit);
    place(QStringLiteral("qty"), ImportedLineField::Qty);
    place(QStringLiteral("price"), ImportedLineField::Price);
    place(QStringLiteral("d_remark"), ImportedLineField::Remark);
    place(QStringLiteral("orderdate"), ImportedLineField::LineDate);
    place(QStringLiteral("amt"), ImportedLineField::Amount);
    for (int i = 0; i < 6; ++i)
        place(QStringLiteral("suserdef%1").arg(i + 1), ImportedLineField::Custom, i);
    for (int p = 0; p < AmountDigitColumnCount; ++p)
        place(QString::fromLatin1(AmountDigitColumns[p]), ImportedLineField::AmountDigit, p);
}

QString ImportItemRow(MemTable &lines, ImportedLine line, const ImportContext &context)
{
    std::optional<DbConnection> lookups;
    BillTotals totals;
    return ImportItemRow(lines, ImportedLineColumns(lines), std::move(line), context, lookups,
                         totals);
}

QString ImportItemRow(MemTable &lines, const ImportedLineColumns &columns, ImportedLine line,
                      const ImportContext &context, std::optional<DbConnection> &lookups,
                      BillTotals &totals)
{
    QString failure;
    if (!lookups)
        lookups.emplace(DataConnectionDefName);
    if (!FindLineItem(*lookups, line)) {
        lookups.reset(); // the addition takes the thread's connection for its own transaction
        failure = AddLineItem(line, context);
    }
    if (!AmountInRange(line.qty * line.price, context.amountDecimals))
        return LineAmountRangeText;
    AppendLine(lines, columns, line, context.amountDecimals, totals);
    return failure;
}

namespace
{

// The line fields of the mapping's keys; nothing for the header's keys.
std::optional<std::pair<ImportedLineField, int>> LineFieldOfKey(const QString &k)
{
    static const QList<QPair<QString, ImportedLineField>> fields = {
        {QStringLiteral("*项目编号"), ImportedLineField::Code},
        {QStringLiteral("*项目名称"), ImportedLineField::Name},
        {QStringLiteral("类别"), ImportedLineField::Category},
        {QStringLiteral("单位"), ImportedLineField::Unit},
        {QStringLiteral("说明"), ImportedLineField::Remark},
        {QStringLiteral("数量"), ImportedLineField::Qty},
        {QStringLiteral("单价"), ImportedLineField::Price},
        {QStringLiteral("金额"), ImportedLineField::Amount},
        {QStringLiteral("日期"), ImportedLineField::LineDate}};
    for (const auto &[key, field] : fields)
        if (k == key)
            return std::pair(field, 0);
    if (k.startsWith(QStringLiteral("自定义")) && k.size() == 4 && k.at(3) >= u'1' &&
        k.at(3) <= u'6')
        return std::pair(ImportedLineField::Custom, k.at(3).unicode() - '1');
    return std::nullopt;
}

} // namespace

ClaimImporter::ClaimImporter(const FieldMapping &mapping, const SheetTable &sheet,
                             ImportContext context, ResultSink report)
    : sheet_(sheet), context_(std::move(context)), report_(std::move(report)),
      countColumn_(mappedColumn(mapping.value(0).column))
{
    for (const MappingLine &line : mapping) {
        if (line.column.isEmpty())
            continue;
        if (line.key == QStringLiteral("单据编号")) {
            headerCells_.push_back({QString(), mappedColumn(line.column)});
            continue;
        }
        const auto header = std::find_if(HeaderColumns.begin(), HeaderColumns.end(),
                                         [&](const auto &h) { return h.first == line.key; });
        if (header != HeaderColumns.end())
            headerCells_.push_back({header->second, mappedColumn(line.column)});
        else if (const auto field = LineFieldOfKey(line.key))
            lineCells_.push_back({field->first, field->second, mappedColumn(line.column)});
    }
}

ClaimImporter::MappedColumn ClaimImporter::mappedColumn(const QString &name) const
{
    return {name, sheet_.columnIndex(name)};
}

QString ClaimImporter::cell(int row, const MappedColumn &column) const
{
    if (column.index < 0)
        throw AppException(QStringLiteral("工作表中没有列“%1”。").arg(column.name));
    // Blanks and control characters at both ends do not count.
    QString text = sheet_.cell(row, column.index);
    int from = 0;
    int to = int(text.size());
    while (from < to && text.at(from).unicode() < 33)
        ++from;
    while (to > from && text.at(to - 1).unicode() < 33)
        --to;
    return text.mid(from, to - from);
}

QString ClaimImporter::normalizedDate(const QString &cell) const
{
    if (!lastDate_ || lastDate_->first != cell)
        lastDate_.emplace(cell, NormalizedDateCell(cell));
    return lastDate_->second;
}

void ClaimImporter::startClaim(int row)
{
    headerContent_.clear();
    totals_ = {};
    claimCode_.clear();
    failure_.clear();
    if (lineColumns_) {
        lines_.open(QVector<MemField>(lines_.fields())); // the same columns, no rows
    } else {
        OpenQueryIntoTable(lines_, QStringLiteral("ss_saledetail a"), QStringLiteral("*"),
                           QStringLiteral("a.saledetailid asc"), QStringLiteral("saledetailid"),
                           QStringLiteral("a.saleid=0"));
        if (!lines_.isActive())
            throw AppException(QStringLiteral("无法读取单据明细表。"));
        lineColumns_.emplace(lines_);
    }
    // The line count is read from the first mapping line, by its position. A count that is no
    // whole number of at least 1 fails the claim, which then takes this one row.
    const std::optional<qint64> count = WholeNumber(cell(row, countColumn_));
    ++ordinal_;
    if (!count || *count < 1) {
        failure_ = LineCountErrorText;
        remaining_ = 1;
    } else {
        remaining_ = int(*count);
    }
    readHeader(row);
}

void ClaimImporter::readHeader(int row)
{
    for (const HeaderCell &header : headerCells_) {
        if (header.saleColumn.isEmpty()) {
            claimCode_ = cell(row, header.column);
            continue;
        }
        QString value = cell(row, header.column);
        if (header.saleColumn == QLatin1String("billdate")) {
            value = normalizedDate(value);
            if (value.isEmpty())
                value = Today().toString(QStringLiteral("yyyy-MM-dd"));
        } else if (value.isEmpty() && (header.saleColumn == QLatin1String("op_name") ||
                                       header.saleColumn == QLatin1String("skr_name"))) {
            value = context_.operatorName;
        }
        if (!headerContent_.isEmpty())
            headerContent_ += u',';
        AppendSqlTextLiteral(headerContent_, value);
    }
}

ImportedLine ClaimImporter::readLine(int row) const
{
    ImportedLine line;
    double amount = 0;
    for (const LineCell &c : lineCells_) {
        switch (c.field) {
        case ImportedLineField::Code:
            line.itemCode = cell(row, c.column);
            break;
        case ImportedLineField::Name:
            line.itemName = cell(row, c.column);
            break;
        case ImportedLineField::Category:
            line.category = cell(row, c.column);
            break;
        case ImportedLineField::Unit:
            line.unit = cell(row, c.column);
            break;
        case ImportedLineField::Remark:
            line.remark = cell(row, c.column);
            break;
        case ImportedLineField::Qty:
            line.qty = CellNumber(cell(row, c.column)).value_or(1.0);
            break;
        case ImportedLineField::Price:
            line.price = CellNumber(cell(row, c.column)).value_or(0.0);
            break;
        case ImportedLineField::Amount:
            amount = CellNumber(cell(row, c.column)).value_or(0.0);
            break;
        case ImportedLineField::LineDate:
            line.lineDate = normalizedDate(cell(row, c.column));
            break;
        case ImportedLineField::Custom:
            line.custom[c.place] = cell(row, c.column);
            break;
        case ImportedLineField::None:
        case ImportedLineField::AmountDigit:
            break;
        }
    }
    // A one-piece line without a price is priced by its amount.
    if (amount != 0 && line.price == 0 && line.qty == 1)
        line.price = amount;
    return line;
}

void ClaimImporter::importRow(int row)
{
    try {
        if (remaining_ == 0)
            startClaim(row);
        const ImportedLine line = readLine(row);
        --remaining_;
        // A claim already refused adds no more lines (nor items for them).
        if (failure_.isEmpty() && (!line.itemCode.isEmpty() || !line.itemName.isEmpty()))
            failure_ = ImportItemRow(lines_, *lineColumns_, line, context_, lookups_, totals_);
        if (remaining_ == 0)
            endClaim();
    } catch (...) {
        lookups_.reset(); // the run ends: no connection stays in use
        throw;
    }
}

void ClaimImporter::endClaim()
{
    if (failure_.isEmpty()) {
        if (lines_.rowCount() == 0)
            failure_ = NoLinesText;
        else
            failure_ = saveClaim();
    }
    // Let go between claims: nothing holds the data while the next claim's rows are read.
    lookups_.reset();
    report_(!failure_.isEmpty(), ordinal_, failure_);
}

QJsonObject ClaimImporter::requestOfSheet() const
{
    QStringList columns;
    for (const HeaderCell &header : headerCells_)
        if (!header.saleColumn.isEmpty())
            columns << header.saleColumn;
    columns << "billsource"
            << "billtype"
            << "totalqty"
            << "totalamt"
            << "cnamt";
    for (const char *digit : AmountDigitColumns)
        columns << QString::fromLatin1(digit);
    QJsonObject request;
    // The flags and counts as JSON numbers, which the save engine reads without their texts.
    request.insert("modalflag", 1);
    request.insert("billflag", 0);
    request.insert("updateflag", 1);
    request.insert("m_tbname", "ss_sale");
    request.insert("m_fldname", columns.join(u','));
    request.insert("m_pkname", "saleid");
    request.insert("m_pkid", 0);
    request.insert("m_billid", 4);
    request.insert("d_tbcnt", 1);
    request.insert("m_checkfld", QString());
    // One detail table, whose rows are all new and go beside the request as bound rows: no
    // groups in the request.
    ChangeLists lists;
    BuildSaveRequest(request, lists, 0, nullptr, QStringLiteral("ss_saledetail"),
                     QStringLiteral("saledetailid"));
    return request;
}

QString ClaimImporter::saveClaim()
{
    const BillTotals &totals = totals_;
    if (!context_.allowNegativeTotal && totals.amt < 0)
        return NegativeTotalText;
    QString content = headerContent_;
    if (!content.isEmpty())
        content += u',';
    content +=
        QStringLiteral("0,0,") + NumberText(totals.qty) + u',' + NumberText(totals.amt) + u',';
    AppendSqlTextLiteral(content, AmountInChineseCapitals(totals.amt));
    for (const QString &digit : AmountDigits(totals.amt)) {
        content += u',';
        AppendSqlTextLiteral(content, digit);
    }
    // The parts every claim of the sheet shares were written once; each claim puts its own two
    // in place of the last one's, in the request itself (a copy would copy every part).
    if (request_.isEmpty())
        request_ = requestOfSheet();
    QJsonObject &request = request_;
    request.insert(QStringLiteral("m_content"), content);
    request.insert(QStringLiteral("m_billcodde"), claimCode_);
    // The lines are bound straight from their table, as the claim entry's save binds them; the
    // table's part of the request is the sheet's (new rows only, all of them bound).
    ChangeLists lists;
    BoundRows boundLines;
    DetailRecordWriter(lists, lines_, QStringLiteral("saledetailid"), &boundLines);
    // Saved on the connection the lines' items were looked up on: one connection a claim (the
    // save opens its own where an item added last let that one go).
    return RunSaveRequest(lookups_ ? &*lookups_ : nullptr, request, {&boundLines}).message;
}

void ClaimImporter::finishSheet()
{
    lookups_.reset();
    if (remaining_ > 0) {
        remaining_ = 0;
        report_(true, ordinal_, ClaimCutOffText);
    }
}
