// The parser of the report expressions: the source read into tokens, and the tokens into the
// syntax tree, every level of it counted against MaxExpressionDepth.
#include "printing/ReportExpression.h"
#include "printing/ReportExpressionTree.h"

#include "common/AppException.h"

#include <QVector>

#include <algorithm>

namespace
{

using NodePtr = std::shared_ptr<ExpressionNode>;

// number is filled for Number tokens alone; for Text and QuotedName, text holds the content
// without its quotes.
struct Token {
    enum Kind { End, Number, Text, QuotedName, Ident, Symbol } kind = End;
    QString text;
    double number = 0;
};

QString SyntaxErrorText(const QString &source, const QString &what)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the source is shown
    // as it stands and not replaced by the message.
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
    // The source is cut to 40 characters, since an expression that nests this deep can be very
    // long.
    explicit NestingTooDeep(const QString &source)
        : AppException(
              SyntaxErrorText(source.left(40) + QStringLiteral("…"), QStringLiteral("嵌套过深")))
    {
    }
};

bool IsNameChar(QChar c)
{
    // Letters of any script count, so a field such as 报销人 can be written without quotes. Tokenize
    // tests for a digit first, so a name cannot begin with one.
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
            // A sign is never part of the number: "-5" becomes a Symbol and a Number, joined later
            // by parseUnary.
            int j = i;
            while (j < s.size() && (s[j].isDigit() || s[j] == u'.'))
                ++j;
            tokens.push_back({Token::Number, s.mid(i, j - i), s.mid(i, j - i).toDouble()});
            i = j;
        } else if (c == u'\'' || c == u'"') {
            // 'text' with '' for an apostrophe; "name" names a field
            QString text;
            int j = i + 1;
            // A doubled quote adds one quote and goes on: 'it''s' gives it's. The loop leaves j on
            // the closing quote, so scanning resumes at j + 1.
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
            // Two-character operators are tried first, otherwise "<=" would be read as "<" and
            // "=". At the last character mid() gives one character, which matches none of them.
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
    // The End token is the parser's stop mark. peek() has no bounds check and relies on pos_
    // moving on only after some other kind of token was matched. An empty source still yields this
    // one token.
    tokens.push_back({});
    return tokens;
}

// Recursive descent with one method per level of precedence, from the loosest: or, and,
// comparison, sum, product, sign, primary. Each method asks the next tighter one for its operands,
// so "1+2*3" becomes 1+(2*3). A parser serves one source and is dropped after parseAll or a throw.
class Parser
{
  public:
    Parser(const QString &source) : source_(source), tokens_(Tokenize(source)) {}

    NodePtr parseAll()
    {
        // The whole expression is itself the first level, so 255 brackets around a number still
        // pass and the 256th throws. What remains after it, as the second number in "1 2", is an
        // error.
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
        // A throw leaves depth_ raised, which does no harm because the exception also ends this
        // parser.
        if (++depth_ > MaxExpressionDepth)
            throw NestingTooDeep(source_);
        NodePtr node = parseOr();
        --depth_;
        return node;
    }
    // Attaches the operands and keeps height at one more than the tallest of them: "1" has 1,
    // "1+2" has 2, "1+2+3" has 3. Chains are read in loops that depth_ does not count, so this is
    // where a long one is stopped: 255 operators pass, 256 throw.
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
    // Keywords are plain Ident tokens told apart by their text alone. A quoted "and" is a
    // QuotedName and so stays a field name.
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
        // The tree leans left: "a or b OR c" becomes (a or b) or c. The node takes its name from
        // word, so the spelling in the source does not matter to the evaluation.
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
        // One comparison at most, with no loop: in "a<b<c" the second "<" is left over, and
        // parseAll or the expected ")" reports it. The order of the operators is free, because
        // each token is already a whole operator.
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
        // "&" has the same rank as + and -, and all three group to the left: "10-3-2" is (10-3)-2,
        // and "a & 1 + 2" is (a & 1) + 2.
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
            // Lower case gives DIV and div the same operator name in the tree.
            const QString op = tokens_[pos_++].text.toLower();
            left = binary(op, left, parseUnary());
        }
        return left;
    }
    NodePtr parseUnary()
    {
        // The sign binds tighter than every binary operator: "-2*3" is (-2)*3, and "not a = b" is
        // (not a) = b, so a negated comparison needs brackets. There is no unary plus; "+5" ends
        // as an unexpected symbol.
        if (isSymbol("-") || isWord("not")) {
            auto node = std::make_shared<ExpressionNode>();
            node->kind = ExpressionNode::Unary;
            node->name = tokens_[pos_++].text.toLower();
            // Signs recurse without going through parseNested, so they count their own levels;
            // otherwise a long row of "-" could exhaust the stack.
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
            // The decimal point decides the type: "12" becomes a 64-bit integer, "12.0" a double.
            node->value = token.text.contains(u'.') ? QVariant(token.number)
                                                    : QVariant(token.text.toLongLong());
            return node;
        case Token::Text:
            ++pos_;
            node->value = token.text;
            return node;
        // A quoted name is a Field at once, with an empty dataSet, whereas a bare word becomes a
        // Name whose meaning is left to the evaluation.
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
                // Brackets leave no node of their own; they shape the tree and count towards
                // depth_, not height.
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
    // Called with pos_ already past the name; the token that follows decides what the name is.
    // true and false are tested first, so neither can serve as a function or, unquoted, as a data
    // set.
    NodePtr parseName(const QString &name, NodePtr node)
    {
        if (name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
            name.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            node->value = name.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            return node;
        }
        if (isSymbol(".")) { // dataset."field" or dataset.field
            ++pos_;
            // After the dot any word is a field name, even a keyword: ds.and is the field "and" of
            // ds.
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
            // An empty list, as in Page(), is allowed. After a comma an argument must follow, so
            // "f(1,)" fails in parsePrimary.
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
    // Levels of recursion open right now; the height of the finished tree is kept in the nodes.
    int depth_ = 0;
};

} // namespace

// The nodes own copies of their texts, so the tree outlives the parser that built it.
std::shared_ptr<ExpressionNode> ParseExpression(const QString &source)
{
    return Parser(source).parseAll();
}

bool NestsTooDeep(const QString &source)
{
    // The source is parsed in full and the tree thrown away. NestingTooDeep derives from
    // AppException, so its handler must come first, or the general one would swallow it.
    try {
        Parser(source).parseAll();
    } catch (const NestingTooDeep &) {
        return true;
    } catch (const AppException &) {
        // Other syntax errors are the printing's to report, as they always were.
    }
    return false;
}
