#include "printing/ReportExpression.h"

#include "common/AppException.h"
#include "common/MemTable.h"
#include "printing/ReportDocument.h"
#include "printing/ReportFunctions.h"

#include <cmath>
#include <optional>

// ---- Syntax tree ----

struct ExpressionNode {
    enum Kind { Literal, Name, Field, Unary, Binary, Call } kind = Literal;
    QVariant value;  // Literal
    QString name;    // Name, Field (field name), Call (function), Unary/Binary (operator)
    QString dataSet; // Field
    // Field: where it was found last (the same tables serve every bill of a job)
    mutable const MemTable *foundIn = nullptr;
    mutable int foundColumn = -1;
    std::vector<std::shared_ptr<ExpressionNode>> args;
    int height = 1; // levels of the tree from this node down
};

namespace
{

using NodePtr = std::shared_ptr<ExpressionNode>;

struct Token {
    enum Kind { End, Number, Text, QuotedName, Ident, Symbol } kind = End;
    QString text;
    double number = 0;
};

QString SyntaxErrorText(const QString &source, const QString &what)
{
    return QStringLiteral("表达式“%1”有误：%2").arg(source, what);
}

[[noreturn]] void SyntaxError(const QString &source, const QString &what)
{
    throw AppException(SyntaxErrorText(source, what));
}

// A syntax error of its own kind, so that loading a style can tell it from the others.
class NestingTooDeep : public AppException
{
  public:
    explicit NestingTooDeep(const QString &source)
        : AppException(
              SyntaxErrorText(source.left(40) + QStringLiteral("…"), QStringLiteral("嵌套过深")))
    {
    }
};

bool IsNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'#';
}

QVector<Token> Tokenize(const QString &s)
{
    QVector<Token> tokens;
    int i = 0;
    while (i < s.size()) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
        } else if (c.isDigit()) {
            int j = i;
            while (j < s.size() && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            tokens.push_back({Token::Number, s.mid(i, j - i), s.mid(i, j - i).toDouble()});
            i = j;
        } else if (c == u'\'' || c == u'"') {
            // 'text' with '' for an apostrophe; "name" names a field
            QString text;
            int j = i + 1;
            for (;; ++j) {
                if (j >= s.size())
                    SyntaxError(s, QStringLiteral("引号不成对"));
                if (s[j] == c) {
                    if (j + 1 < s.size() && s[j + 1] == c) {
                        text += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                text += s[j];
            }
            tokens.push_back({c == u'\'' ? Token::Text : Token::QuotedName, text});
            i = j + 1;
        } else if (IsNameChar(c)) {
            int j = i;
            while (j < s.size() && IsNameChar(s[j]))
                ++j;
            tokens.push_back({Token::Ident, s.mid(i, j - i)});
            i = j;
        } else {
            const QString two = s.mid(i, 2);
            if (two == QLatin1String("<>") || two == QLatin1String("<=") ||
                two == QLatin1String(">=")) {
                tokens.push_back({Token::Symbol, two});
                i += 2;
            } else if (QStringLiteral("+-*/&=<>(),.").contains(c)) {
                tokens.push_back({Token::Symbol, QString(c)});
                ++i;
            } else {
                SyntaxError(s, QStringLiteral("无法识别的字符“%1”").arg(c));
            }
        }
    }
    tokens.push_back({});
    return tokens;
}

class Parser
{
  public:
    Parser(const QString &source) : source_(source), tokens_(Tokenize(source)) {}

    NodePtr parseAll()
    {
        NodePtr node = parseNested();
        if (peek().kind != Token::End)
            SyntaxError(source_, QStringLiteral("多余的“%1”").arg(peek().text));
        return node;
    }

  private:
    // The parser descends once per bracket, function argument and sign; the tree it builds is
    // as deep as the longest chain of operators. Both stay within MaxExpressionDepth, so that
    // neither the parser nor the evaluation runs out of stack on a hostile style.
    NodePtr parseNested()
    {
        if (++depth_ > MaxExpressionDepth)
            throw NestingTooDeep(source_);
        NodePtr node = parseOr();
        --depth_;
        return node;
    }
    NodePtr withChildren(NodePtr node, std::vector<NodePtr> children) const
    {
        for (const NodePtr &child : children)
            node->height = std::max(node->height, child->height + 1);
        if (node->height > MaxExpressionDepth)
            throw NestingTooDeep(source_);
        node->args = std::move(children);
        return node;
    }
    const Token &peek() const { return tokens_[pos_]; }
    bool isSymbol(const char *symbol) const
    {
        return peek().kind == Token::Symbol && peek().text == QLatin1String(symbol);
    }
    bool isWord(const char *word) const
    {
        return peek().kind == Token::Ident &&
               peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    void expect(const char *symbol)
    {
        if (!isSymbol(symbol))
            SyntaxError(source_, QStringLiteral("缺少“%1”").arg(QLatin1String(symbol)));
        ++pos_;
    }
    NodePtr binary(const QString &op, NodePtr a, NodePtr b) const
    {
        auto node = std::make_shared<ExpressionNode>();
        node->kind = ExpressionNode::Binary;
        node->name = op;
        return withChildren(node, {std::move(a), std::move(b)});
    }

    // Operands joined left to right by a keyword operator (or, and).
    NodePtr parseKeywordChain(const char *word, NodePtr (Parser::*operand)())
    {
        NodePtr left = (this->*operand)();
        while (isWord(word)) {
            ++pos_;
            left = binary(QLatin1String(word), left, (this->*operand)());
        }
        return left;
    }
    NodePtr parseOr() { return parseKeywordChain("or", &Parser::parseAnd); }
    NodePtr parseAnd() { return parseKeywordChain("and", &Parser::parseComparison); }
    NodePtr parseComparison()
    {
        NodePtr left = parseSum();
        for (const char *op : {"=", "<>", "<", ">", "<=", ">="})
            if (isSymbol(op)) {
                ++pos_;
                return binary(QLatin1String(op), left, parseSum());
            }
        return left;
    }
    NodePtr parseSum()
    {
        NodePtr left = parseProduct();
        while (isSymbol("+") || isSymbol("-") || isSymbol("&")) {
            const QString op = tokens_[pos_++].text;
            left = binary(op, left, parseProduct());
        }
        return left;
    }
    NodePtr parseProduct()
    {
        NodePtr left = parseUnary();
        while (isSymbol("*") || isSymbol("/") || isWord("div") || isWord("mod")) {
            const QString op = tokens_[pos_++].text.toLower();
            left = binary(op, left, parseUnary());
        }
        return left;
    }
    NodePtr parseUnary()
    {
        if (isSymbol("-") || isWord("not")) {
            auto node = std::make_shared<ExpressionNode>();
            node->kind = ExpressionNode::Unary;
            node->name = tokens_[pos_++].text.toLower();
            if (++depth_ > MaxExpressionDepth)
                throw NestingTooDeep(source_);
            NodePtr operand = parseUnary();
            --depth_;
            return withChildren(node, {operand});
        }
        return parsePrimary();
    }
    NodePtr parsePrimary()
    {
        const Token token = peek();
        auto node = std::make_shared<ExpressionNode>();
        switch (token.kind) {
        case Token::Number:
            ++pos_;
            node->value = token.text.contains(u'.') ? QVariant(token.number)
                                                    : QVariant(token.text.toLongLong());
            return node;
        case Token::Text:
            ++pos_;
            node->value = token.text;
            return node;
        case Token::QuotedName:
            ++pos_;
            node->kind = ExpressionNode::Field;
            node->name = token.text;
            return node;
        case Token::Ident:
            ++pos_;
            return parseName(token.text, node);
        case Token::Symbol:
            if (token.text == QLatin1String("(")) {
                ++pos_;
                NodePtr inner = parseNested();
                expect(")");
                return inner;
            }
            break;
        case Token::End:
            SyntaxError(source_, QStringLiteral("表达式不完整"));
        }
        SyntaxError(source_, QStringLiteral("意外的“%1”").arg(token.text));
    }
    NodePtr parseName(const QString &name, NodePtr node)
    {
        if (name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            node->value = name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            return node;
        }
        if (isSymbol(".")) { // dataset."field" or dataset.field
            ++pos_;
            if (peek().kind != Token::QuotedName && peek().kind != Token::Ident)
                SyntaxError(source_, QStringLiteral("缺少字段名"));
            node->kind = ExpressionNode::Field;
            node->dataSet = name;
            node->name = tokens_[pos_++].text;
            return node;
        }
        if (isSymbol("(")) {
            ++pos_;
            node->kind = ExpressionNode::Call;
            node->name = name.toLower();
            std::vector<NodePtr> args;
            if (!isSymbol(")")) {
                args.push_back(parseNested());
                while (isSymbol(",")) {
                    ++pos_;
                    args.push_back(parseNested());
                }
            }
            expect(")");
            return withChildren(node, std::move(args));
        }
        node->kind = ExpressionNode::Name;
        node->name = name;
        return node;
    }

    QString source_;
    QVector<Token> tokens_;
    int pos_ = 0;
    int depth_ = 0;
};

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

// The number of the digits text[from, from + count), or -1 when any of them is no digit.
int DigitsAt(const QString &text, int from, int count)
{
    int number = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        number = number * 10 + (c - u'0');
    }
    return number;
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss" in ASCII digits, read without Qt's date parser (which
// is slow): the valid date (and time), an invalid one for a real date that does not exist, or
// nothing for a text of another shape.
std::optional<QDateTime> PlainDateTime(const QString &text)
{
    const bool withTime = text.size() == 19;
    if (text[4] != u'-' || text[7] != u'-' ||
        (withTime && (text[10] != u' ' || text[13] != u':' || text[16] != u':')))
        return std::nullopt;
    const int year = DigitsAt(text, 0, 4), month = DigitsAt(text, 5, 2), day = DigitsAt(text, 8, 2);
    const int hour = withTime ? DigitsAt(text, 11, 2) : 0;
    const int minute = withTime ? DigitsAt(text, 14, 2) : 0;
    const int second = withTime ? DigitsAt(text, 17, 2) : 0;
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return withTime ? QDateTime(date, time) : date.startOfDay();
}

} // namespace

// ---- Public ----

ReportExpression::ReportExpression(const QString &source)
    : source_(source), root_(Parser(source).parseAll())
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

bool NestsTooDeep(const QString &source)
{
    try {
        Parser(source).parseAll();
    } catch (const NestingTooDeep &) {
        return true;
    } catch (const AppException &) {
        // Other syntax errors are the printing's to report, as they always were.
    }
    return false;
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

QString FormatFloat(const QString &pattern, double value)
{
    // Prints many times per bill: one pass over the pattern, one over the digits.
    const bool percent = pattern.endsWith(u'%');
    if (percent)
        value *= 100;
    const qsizetype point = pattern.indexOf(u'.');
    int minWhole = 0, minDecimals = 0, optionalDecimals = 0;
    bool grouped = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (point < 0 || i < point) {
            minWhole += c == u'0';
            grouped = grouped || c == u',';
        } else if (i > point) {
            minDecimals += c == u'0';
            optionalDecimals += c == u'#';
        }
    }
    const QString digits = QString::number(std::fabs(value), 'f', minDecimals + optionalDecimals);
    const qsizetype dot = digits.indexOf(u'.');
    QStringView whole = dot < 0 ? QStringView(digits) : QStringView(digits).left(dot);
    QStringView decimals = dot < 0 ? QStringView() : QStringView(digits).mid(dot + 1);
    while (decimals.size() > minDecimals && decimals.endsWith(u'0'))
        decimals.chop(1);
    if (whole == u"0" && minWhole == 0)
        whole = {};
    const qsizetype wholeDigits = std::max<qsizetype>(whole.size(), minWhole);
    const qsizetype padding = wholeDigits - whole.size();
    QString result;
    result.reserve(wholeDigits + wholeDigits / 3 + decimals.size() + 3);
    bool zero = true;
    for (qsizetype i = 0; i < wholeDigits; ++i) {
        if (grouped && i > 0 && (wholeDigits - i) % 3 == 0)
            result += u',';
        const QChar c = i < padding ? QChar(u'0') : whole[i - padding];
        zero = zero && c == u'0';
        result += c;
    }
    if (!decimals.isEmpty()) {
        result += u'.';
        result += decimals;
        for (QChar c : decimals)
            zero = zero && c == u'0';
    }
    if (value < 0 && !zero)
        result.prepend(u'-');
    return percent ? result + u'%' : result;
}

QString FormatDateTimeText(const QString &pattern, const QDateTime &value)
{
    if (!value.isValid())
        return {};
    // In the styles' patterns mm is the month and nn the minutes; Qt writes them MM and mm.
    QString qt;
    for (int i = 0; i < pattern.size();) {
        const QChar c = pattern[i].toLower();
        int run = 1;
        while (i + run < pattern.size() && pattern[i + run].toLower() == c)
            ++run;
        const QString token = pattern.mid(i, run);
        if (c == u'y')
            qt += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
        else if (c == u'm')
            qt += QString(run, u'M');
        else if (c == u'd')
            qt += QString(run, u'd');
        else if (c == u'h')
            qt += QString(run, u'H');
        else if (c == u'n')
            qt += QString(run, u'm');
        else if (c == u's')
            qt += QString(run, u's');
        else if (c.isLetter())
            qt += u'\'' + token + u'\'';
        else
            qt += token;
        i += run;
    }
    return value.toString(qt);
}

QString DisplayText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        if (std::fabs(d) < 1e15 && d == std::trunc(d))
            return QString::number(qlonglong(d));
        return QString::number(d, 'g', 15);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        return value.toString();
    }
}

QDateTime DateValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QDate)
        return value.toDate().startOfDay();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() != QMetaType::QString)
        return {};
    const QString text = value.toString().trimmed();
    if (text.size() != 10 && text.size() != 19)
        return {};
    // Dates as the data files keep them are read straight; any other text goes to Qt's parser.
    if (const std::optional<QDateTime> plain = PlainDateTime(text))
        return *plain;
    if (text.size() == 10)
        return QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).startOfDay();
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
