// The report expressions evaluated over a page's data, and the text templates that hold them.
#include "printing/ReportExpression.h"
#include "printing/ReportExpressionTree.h"

#include "common/AppException.h"
#include "common/MemTable.h"
#include "printing/ReportDocument.h"
#include "printing/ReportFunctions.h"

#include <cmath>
#include <optional>

namespace
{

// ---- Values ----

bool IsNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool IsInteger(const QVariant &v)
{
    return IsNumber(v) && v.typeId() != QMetaType::Double && v.typeId() != QMetaType::Float;
}

double Number(const QVariant &v)
{
    if (IsNumber(v))
        return v.toDouble();
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? d : 0;
}

bool Truth(const QVariant &v)
{
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (IsNumber(v))
        return v.toDouble() != 0;
    const QString s = v.toString();
    return s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int Compare(const QVariant &a, const QVariant &b)
{
    bool okA = IsNumber(a), okB = IsNumber(b);
    if (okA || okB) {
        const double x = Number(a), y = Number(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    return QString::compare(DisplayText(a), DisplayText(b));
}

// +, - and * in the operands' own type (whole or real numbers); for the dividing operators
// only the divisor is checked and nothing is answered.
template <typename T> std::optional<QVariant> NonDividing(const QString &op, T x, T y)
{
    if (op == QLatin1String("+"))
        return QVariant::fromValue(x + y);
    if (op == QLatin1String("-"))
        return QVariant::fromValue(x - y);
    if (op == QLatin1String("*"))
        return QVariant::fromValue(x * y);
    if (y == 0)
        throw AppException(QStringLiteral("除数为零"));
    return std::nullopt;
}

QVariant Arithmetic(const QString &op, const QVariant &a, const QVariant &b)
{
    if (op == QLatin1String("&") || (op == QLatin1String("+") && (!IsNumber(a) || !IsNumber(b))))
        return DisplayText(a) + DisplayText(b);
    if (IsInteger(a) && IsInteger(b) && op != QLatin1String("/")) {
        const qlonglong x = a.toLongLong(), y = b.toLongLong();
        if (auto result = NonDividing(op, x, y))
            return *result;
        return op == QLatin1String("div") ? x / y : x % y;
    }
    const double x = Number(a), y = Number(b);
    if (auto result = NonDividing(op, x, y))
        return *result;
    if (op == QLatin1String("/"))
        return x / y;
    if (op == QLatin1String("div"))
        return qlonglong(std::trunc(x / y));
    return std::fmod(x, y);
}

// ---- Evaluation ----

QVariant Evaluate(const ExpressionNode &node, const ExpressionContext &ctx);

QVariant CellValue(const MemTable &table, int row, int column)
{
    return row >= 0 && row < table.rowCount() ? table.value(row, column) : QVariant();
}

QVariant FieldValue(const ExpressionNode &node, const ExpressionContext &ctx)
{
    const auto rowOf = [&ctx](const MemTable *table) {
        return table == ctx.lines ? (ctx.lineRow >= 0 ? ctx.lineRow : 0) : ctx.headerRow;
    };
    // The column found last time, while it still holds the field.
    if (node.foundIn && (node.foundIn == ctx.lines || node.foundIn == ctx.header) &&
        node.foundColumn < node.foundIn->fieldCount() &&
        node.foundIn->fields()[node.foundColumn].name.compare(node.name, Qt::CaseInsensitive) == 0)
        return CellValue(*node.foundIn, rowOf(node.foundIn), node.foundColumn);
    const bool header = node.dataSet.compare(HeaderDataSetName, Qt::CaseInsensitive) == 0;
    const bool lines = node.dataSet.compare(LineDataSetName, Qt::CaseInsensitive) == 0;
    if (!node.dataSet.isEmpty() && !header && !lines)
        throw AppException(QStringLiteral("未知的数据集：%1").arg(node.dataSet));
    for (const MemTable *table : {header ? nullptr : ctx.lines, lines ? nullptr : ctx.header}) {
        const int column = table ? table->fieldIndex(node.name) : -1;
        if (column >= 0) {
            node.foundIn = table;
            node.foundColumn = column;
            return CellValue(*table, rowOf(table), column);
        }
    }
    throw AppException(QStringLiteral("未知的字段：%1").arg(node.name));
}

QVariant NameValue(const ExpressionNode &node, const ExpressionContext &ctx)
{
    const QString name = node.name.toLower();
    if (name == QLatin1String("page") || name == QLatin1String("page#"))
        return ctx.page;
    if (name == QLatin1String("totalpages") || name == QLatin1String("totalpages#"))
        return TotalPagesMarker;
    if (name == QLatin1String("line") || name == QLatin1String("line#"))
        return ctx.lineNumber;
    if (name == QLatin1String("date"))
        return QDate::currentDate();
    if (name == QLatin1String("time"))
        return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
    return FieldValue(node, ctx);
}

MemTable *AggregateTable(const ExpressionNode &node, size_t bandArg, const ExpressionContext &ctx)
{
    QString band;
    if (node.args.size() > bandArg) {
        const ExpressionNode &arg = *node.args[bandArg];
        band = arg.kind == ExpressionNode::Name ? arg.name : DisplayText(Evaluate(arg, ctx));
    }
    MemTable *table = ctx.aggregateTable ? ctx.aggregateTable(band) : ctx.lines;
    if (!table)
        throw AppException(QStringLiteral("找不到汇总的数据带：%1").arg(band));
    return table;
}

QVariant Aggregate(const ExpressionNode &node, const ExpressionContext &ctx)
{
    const bool count = node.name == QLatin1String("count");
    if (!count && node.args.empty())
        throw AppException(QStringLiteral("Sum缺少参数"));
    MemTable *table = AggregateTable(node, count ? 0 : 1, ctx);
    if (count)
        return table->rowCount();
    ExpressionContext row = ctx;
    double sum = 0;
    for (int i = 0; i < table->rowCount(); ++i) {
        if (table == ctx.header)
            row.headerRow = i;
        else
            row.lineRow = i;
        sum += Number(Evaluate(*node.args[0], row));
    }
    return sum;
}

QVariant CallFunction(const ExpressionNode &node, const ExpressionContext &ctx)
{
    const QString &f = node.name;
    auto arg = [&](size_t i) {
        if (i >= node.args.size())
            throw AppException(QStringLiteral("函数%1的参数不足").arg(f));
        return Evaluate(*node.args[i], ctx);
    };
    if (f == QLatin1String("iif"))
        return Truth(arg(0)) ? arg(1) : arg(2);
    if (f == QLatin1String("sum") || f == QLatin1String("count"))
        return Aggregate(node, ctx);
    if (f == QLatin1String("formatfloat"))
        return FormatFloat(DisplayText(arg(0)), Number(arg(1)));
    if (f == QLatin1String("formatdatetime"))
        return FormatDateTimeText(DisplayText(arg(0)), DateValue(arg(1)));
    if (f == QLatin1String("trim"))
        return DisplayText(arg(0)).trimmed();
    if (f == QLatin1String("uppercase"))
        return DisplayText(arg(0)).toUpper();
    if (f == QLatin1String("length"))
        return DisplayText(arg(0)).size();
    if (f == QLatin1String("copy"))
        return DisplayText(arg(0)).mid(int(Number(arg(1))) - 1, int(Number(arg(2))));
    if (f == QLatin1String("round"))
        return qlonglong(std::llround(Number(arg(0))));
    QVariantList params;
    for (size_t i = 0; i < node.args.size(); ++i)
        params << arg(i);
    const ReportPrintTables tables{ctx.header, ctx.lines};
    if (f == QLatin1String("definedatasort")) {
        CallReportFunction(node.name, params, tables);
        return QString();
    }
    const QVariant result = CallReportFunction(node.name, params, tables);
    if (!result.isValid())
        throw AppException(QStringLiteral("未知的函数：%1").arg(node.name));
    return result;
}

QVariant Evaluate(const ExpressionNode &node, const ExpressionContext &ctx)
{
    switch (node.kind) {
    case ExpressionNode::Literal:
        return node.value;
    case ExpressionNode::Name:
        return NameValue(node, ctx);
    case ExpressionNode::Field:
        return FieldValue(node, ctx);
    case ExpressionNode::Unary: {
        const QVariant v = Evaluate(*node.args[0], ctx);
        if (node.name == QLatin1String("not"))
            return !Truth(v);
        return IsInteger(v) ? QVariant(-v.toLongLong()) : QVariant(-Number(v));
    }
    case ExpressionNode::Binary: {
        const QString &op = node.name;
        if (op == QLatin1String("and"))
            return Truth(Evaluate(*node.args[0], ctx)) && Truth(Evaluate(*node.args[1], ctx));
        if (op == QLatin1String("or"))
            return Truth(Evaluate(*node.args[0], ctx)) || Truth(Evaluate(*node.args[1], ctx));
        const QVariant a = Evaluate(*node.args[0], ctx);
        const QVariant b = Evaluate(*node.args[1], ctx);
        if (op == QLatin1String("="))
            return Compare(a, b) == 0;
        if (op == QLatin1String("<>"))
            return Compare(a, b) != 0;
        if (op == QLatin1String("<"))
            return Compare(a, b) < 0;
        if (op == QLatin1String(">"))
            return Compare(a, b) > 0;
        if (op == QLatin1String("<="))
            return Compare(a, b) <= 0;
        if (op == QLatin1String(">="))
            return Compare(a, b) >= 0;
        return Arithmetic(op, a, b);
    }
    case ExpressionNode::Call:
        return CallFunction(node, ctx);
    }
    return {};
}

// The position of the "]" that closes the expression opened at start, or -1.
int ClosingBracket(const QString &text, int start)
{
    int depth = 0;
    QChar quote;
    for (int i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']' && --depth == 0) {
            return i;
        }
    }
    return -1;
}

struct TemplatePart {
    QString text;
    bool expression = false;
};

// A text object's text as literal parts and the sources of its [expressions].
std::vector<TemplatePart> SplitTemplate(const QString &text)
{
    std::vector<TemplatePart> parts;
    QString literal;
    int i = 0;
    while (i < text.size()) {
        const int close = text[i] == u'[' ? ClosingBracket(text, i) : -1;
        if (close < 0) {
            literal += text[i++];
            continue;
        }
        if (!literal.isEmpty())
            parts.push_back({literal, false});
        literal.clear();
        parts.push_back({text.mid(i + 1, close - i - 1), true});
        i = close + 1;
    }
    if (!literal.isEmpty())
        parts.push_back({literal, false});
    return parts;
}

} // namespace

// ---- Public ----

ReportExpression::ReportExpression(const QString &source)
    : source_(source), root_(ParseExpression(source))
{
}

ReportExpression::~ReportExpression() = default;

QVariant ReportExpression::evaluate(const ExpressionContext &context) const
{
    return Evaluate(*root_, context);
}

ReportTextTemplate::ReportTextTemplate(const QString &text)
{
    for (const TemplatePart &part : SplitTemplate(text)) {
        if (!part.expression) {
            parts_.push_back({part.text, nullptr});
            continue;
        }
        parts_.push_back({{}, std::make_shared<ReportExpression>(part.text)});
        hasExpressions_ = true;
    }
}

bool TextNestsTooDeep(const QString &text)
{
    for (const TemplatePart &part : SplitTemplate(text))
        if (part.expression && NestsTooDeep(part.text))
            return true;
    return false;
}

QString ReportTextTemplate::expand(const ExpressionContext &context, const QString &numberFormat,
                                   const QString &dateFormat) const
{
    QString out;
    for (const Part &part : parts_) {
        if (!part.expression) {
            out += part.literal;
            continue;
        }
        const QVariant value = part.expression->evaluate(context);
        if (!numberFormat.isEmpty() && IsNumber(value) && value.typeId() != QMetaType::Bool)
            out += FormatFloat(numberFormat, value.toDouble());
        else if (!dateFormat.isEmpty() && DateValue(value).isValid())
            out += FormatDateTimeText(dateFormat, DateValue(value));
        else
            out += DisplayText(value);
    }
    return out;
}

const ReportTextTemplate &ReportExpressionCache::textTemplate(const QString &text)
{
    auto it = templates_.find(text);
    if (it == templates_.end())
        it = templates_.insert(text, std::make_shared<ReportTextTemplate>(text));
    return **it;
}
