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

namespace
{

const QStringList DigitColumns = {"f1",  "j1",  "y1",  "s1",  "b1",  "q1",  "w1",
                                  "sw1", "bw1", "qw1", "yy1", "sy1", "by1", "qy1"};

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

// The stored item of the line's code or name (empty terms left out), the smaller key first:
// its code, name and unit.
std::optional<QVariantList> FindLineItem(const ImportedLine &line)
{
    // The three statements are texts of their own, each prepared once per connection.
    static const QString byCodeOrName =
        QStringLiteral("select tablecode,name,unit_name from aa_goods where tablecode=? or name=? "
                       "order by goodsid limit 1");
    static const QString byCode = QStringLiteral(
        "select tablecode,name,unit_name from aa_goods where tablecode=? order by goodsid limit 1");
    static const QString byName = QStringLiteral(
        "select tablecode,name,unit_name from aa_goods where name=? order by goodsid limit 1");
    DbConnection conn(DataConnectionDefName);
    if (line.itemCode.isEmpty())
        return conn.firstRow(byName, {line.itemName});
    if (line.itemName.isEmpty())
        return conn.firstRow(byCode, {line.itemCode});
    return conn.firstRow(byCodeOrName, {line.itemCode, line.itemName});
}

// Adds the line's item under a new rule-1 code, which the line then takes; answers the insert's
// failure text.
QString AddLineItem(ImportedLine &line, const ImportContext &context)
{
    const QDateTime now = Now();
    ImportedRow item{
        QStringLiteral("aa_goods"),
        QStringLiteral("goodsid"),
        {"name", "namecode", "unit_name", "price", "startdate", "updatetime", "updateop"},
        {line.itemName, PinyinInitials(line.itemName), line.unit, line.price,
         now.toString(QStringLiteral("yyyy-MM-dd")),
         now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), context.operatorName},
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

void Put(QVector<QVariant> &values, int column, const QVariant &value)
{
    if (column >= 0)
        values[column] = value;
}

// The line's values, its amount and digit columns by the claim entry's arithmetic, appended as
// one inserted row.
void AppendLine(MemTable &lines, const ImportedLineColumns &c, const ImportedLine &line,
                int amountDecimals)
{
    QVector<QVariant> values(lines.fieldCount());
    Put(values, c.code, line.itemCode);
    Put(values, c.name, line.itemName);
    Put(values, c.category, line.category);
    Put(values, c.unit, line.unit);
    Put(values, c.qty, line.qty);
    Put(values, c.price, line.price);
    Put(values, c.remark, line.remark);
    if (!line.lineDate.isEmpty())
        Put(values, c.lineDate, line.lineDate);
    for (int i = 0; i < 6; ++i)
        Put(values, c.custom[i], line.custom.value(i));
    const double amount = LineAmount(line.qty, line.price, amountDecimals);
    Put(values, c.amount, amount);
    const QStringList digits = AmountDigits(amount);
    for (int p = 0; p < AmountDigitColumnCount; ++p)
        Put(values, c.digits[p], digits.value(p));
    lines.appendRow(values);
}

} // namespace

ImportedLineColumns::ImportedLineColumns(const MemTable &lines)
    : code(lines.fieldIndex(QStringLiteral("tablecode"))),
      name(lines.fieldIndex(QStringLiteral("name"))),
      category(lines.fieldIndex(QStringLiteral("goodstype_name"))),
      unit(lines.fieldIndex(QStringLiteral("unit_name"))),
      qty(lines.fieldIndex(QStringLiteral("qty"))),
      price(lines.fieldIndex(QStringLiteral("price"))),
      remark(lines.fieldIndex(QStringLiteral("d_remark"))),
      lineDate(lines.fieldIndex(QStringLiteral("orderdate"))),
      amount(lines.fieldIndex(QStringLiteral("amt")))
{
    for (int i = 0; i < 6; ++i)
        custom[i] = lines.fieldIndex(QStringLiteral("suserdef%1").arg(i + 1));
    for (int p = 0; p < AmountDigitColumnCount; ++p)
        digits[p] = lines.fieldIndex(QString::fromLatin1(AmountDigitColumns[p]));
}

QString ImportItemRow(MemTable &lines, ImportedLine line, const ImportContext &context)
{
    return ImportItemRow(lines, ImportedLineColumns(lines), std::move(line), context);
}

QString ImportItemRow(MemTable &lines, const ImportedLineColumns &columns, ImportedLine line,
                      const ImportContext &context)
{
    QString failure;
    if (const std::optional<QVariantList> found = FindLineItem(line)) {
        line.itemCode = found->at(0).toString();
        line.itemName = found->at(1).toString();
        line.unit = found->at(2).toString();
    } else {
        failure = AddLineItem(line, context);
    }
    if (!AmountInRange(line.qty * line.price, context.amountDecimals))
        return LineAmountRangeText;
    AppendLine(lines, columns, line, context.amountDecimals);
    return failure;
}

ClaimImporter::ClaimImporter(const FieldMapping &mapping, const SheetTable &sheet,
                             ImportContext context, ResultSink report)
    : mapping_(mapping), sheet_(sheet), context_(std::move(context)), report_(std::move(report))
{
}

QString ClaimImporter::cell(int row, const QString &column) const
{
    const int index = sheet_.columnIndex(column);
    if (index < 0)
        throw AppException(QStringLiteral("工作表中没有列“%1”。").arg(column));
    // Blanks and control characters at both ends do not count.
    QString text = sheet_.cell(row, index);
    int from = 0;
    int to = int(text.size());
    while (from < to && text.at(from).unicode() < 33)
        ++from;
    while (to > from && text.at(to - 1).unicode() < 33)
        --to;
    return text.mid(from, to - from);
}

void ClaimImporter::startClaim(int row)
{
    headerColumns_.clear();
    headerValues_.clear();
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
    const std::optional<qint64> count = WholeNumber(cell(row, mapping_.value(0).column));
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
    for (const MappingLine &line : mapping_) {
        if (line.column.isEmpty())
            continue;
        if (line.key == QStringLiteral("单据编号")) {
            claimCode_ = cell(row, line.column);
            continue;
        }
        const auto header = std::find_if(HeaderColumns.begin(), HeaderColumns.end(),
                                         [&](const auto &h) { return h.first == line.key; });
        if (header == HeaderColumns.end())
            continue;
        QString value = cell(row, line.column);
        if (header->second == QLatin1String("billdate")) {
            value = NormalizedDateCell(value);
            if (value.isEmpty())
                value = Today().toString(QStringLiteral("yyyy-MM-dd"));
        } else if (value.isEmpty() && (header->second == QLatin1String("op_name") ||
                                       header->second == QLatin1String("skr_name"))) {
            value = context_.operatorName;
        }
        headerColumns_ << header->second;
        headerValues_ << SqlTextLiteral(value);
    }
}

ImportedLine ClaimImporter::readLine(int row) const
{
    ImportedLine line;
    double amount = 0;
    for (const MappingLine &m : mapping_) {
        if (m.column.isEmpty())
            continue;
        const QString &k = m.key;
        if (k == QStringLiteral("*项目编号"))
            line.itemCode = cell(row, m.column);
        else if (k == QStringLiteral("*项目名称"))
            line.itemName = cell(row, m.column);
        else if (k == QStringLiteral("类别"))
            line.category = cell(row, m.column);
        else if (k == QStringLiteral("单位"))
            line.unit = cell(row, m.column);
        else if (k == QStringLiteral("说明"))
            line.remark = cell(row, m.column);
        else if (k == QStringLiteral("数量"))
            line.qty = CellNumber(cell(row, m.column)).value_or(1.0);
        else if (k == QStringLiteral("单价"))
            line.price = CellNumber(cell(row, m.column)).value_or(0.0);
        else if (k == QStringLiteral("金额"))
            amount = CellNumber(cell(row, m.column)).value_or(0.0);
        else if (k == QStringLiteral("日期"))
            line.lineDate = NormalizedDateCell(cell(row, m.column));
        else if (k.startsWith(QStringLiteral("自定义")) && k.size() == 4 && k.at(3) >= u'1' &&
                 k.at(3) <= u'6')
            line.custom[k.at(3).unicode() - '1'] = cell(row, m.column);
    }
    // A one-piece line without a price is priced by its amount.
    if (amount != 0 && line.price == 0 && line.qty == 1)
        line.price = amount;
    return line;
}

void ClaimImporter::importRow(int row)
{
    if (remaining_ == 0)
        startClaim(row);
    const ImportedLine line = readLine(row);
    --remaining_;
    // A claim already refused adds no more lines (nor items for them).
    if (failure_.isEmpty() && (!line.itemCode.isEmpty() || !line.itemName.isEmpty()))
        failure_ = ImportItemRow(lines_, *lineColumns_, line, context_);
    if (remaining_ == 0)
        endClaim();
}

void ClaimImporter::endClaim()
{
    if (failure_.isEmpty()) {
        if (lines_.rowCount() == 0)
            failure_ = NoLinesText;
        else
            failure_ = saveClaim();
    }
    report_(!failure_.isEmpty(), ordinal_, failure_);
}

QString ClaimImporter::saveClaim()
{
    const BillTotals totals = SumBillTotals(lines_);
    if (!context_.allowNegativeTotal && totals.amt < 0)
        return NegativeTotalText;
    QStringList columns = headerColumns_;
    QStringList values = headerValues_;
    columns << "billsource"
            << "billtype"
            << "totalqty"
            << "totalamt"
            << "cnamt";
    values << "0"
           << "0" << NumberText(totals.qty) << NumberText(totals.amt)
           << SqlTextLiteral(AmountInChineseCapitals(totals.amt));
    for (int place = 0; place < DigitColumns.size(); ++place) {
        columns << DigitColumns[place];
        values << SqlTextLiteral(AmountDigitAt(place, totals.amt));
    }
    QJsonObject request;
    request.insert("modalflag", "1");
    request.insert("billflag", "0");
    request.insert("updateflag", "1");
    request.insert("m_tbname", "ss_sale");
    request.insert("m_fldname", columns.join(u','));
    request.insert("m_content", values.join(u','));
    request.insert("m_pkname", "saleid");
    request.insert("m_pkid", "0");
    request.insert("m_billcodde", claimCode_);
    request.insert("m_billid", "4");
    request.insert("d_tbcnt", "1");
    request.insert("m_checkfld", QString());
    // The lines are bound straight from their table, as the claim entry's save binds them.
    ChangeLists lists;
    BoundRows boundLines;
    BuildSaveRequest(request, lists, 0, lines_, QStringLiteral("ss_saledetail"),
                     QStringLiteral("saledetailid"), boundLines);
    return SaveEngine(request, {&boundLines}).value("msg").toString();
}

void ClaimImporter::finishSheet()
{
    if (remaining_ > 0) {
        remaining_ = 0;
        report_(true, ordinal_, ClaimCutOffText);
    }
}
