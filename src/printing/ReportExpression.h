#pragma once
// Expressions of the print styles, written between [ ] in a text object: fields by their print
// names (plain, or qualified as frxDBDataset1."报销人"), numbers and 'texts', + - * / div mod,
// & (joining texts), comparisons, and/or/not, IIF, FormatFloat, FormatDateTime, Sum and Count
// over a band's data, Page and TotalPages, and the report functions (AmtToCN, NumToCN, AmtToNum,
// DefineDataSort). Names of functions and variables ignore case. There is no other scripting:
// an expression reads the bill's data and nothing else.

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class MemTable;
struct ExpressionNode;

// How deep an expression may nest: each bracket, function argument and sign is a level, and so
// is each operator of a chain ("1+2+3" has two). A deeper expression is a syntax error.
constexpr int MaxExpressionDepth = 256;

// What an expression reads while a page is being prepared.
struct ExpressionContext {
    MemTable *header = nullptr;
    int headerRow = 0;
    MemTable *lines = nullptr;
    int lineRow = -1; // the line being printed, -1 outside a band over the lines
    int lineNumber = 0;
    int page = 1;
    // The table a Sum or Count runs over: by band name, empty for the default (the lines).
    std::function<MemTable *(const QString &bandName)> aggregateTable;
};

// Stands in for TotalPages until the last page of the report is known; the renderer replaces
// it in the prepared texts.
inline const QString TotalPagesMarker = QStringLiteral("\uE000TotalPages\uE000");

class ReportExpression
{
  public:
    // Compiles one expression; a syntax error throws AppException with the message.
    explicit ReportExpression(const QString &source);
    ~ReportExpression();
    QVariant evaluate(const ExpressionContext &context) const;
    const QString &source() const { return source_; }

  private:
    QString source_;
    std::shared_ptr<ExpressionNode> root_;
};

// A text object's text split into literal parts and expressions.
class ReportTextTemplate
{
  public:
    explicit ReportTextTemplate(const QString &text);
    bool hasExpressions() const { return hasExpressions_; }
    // The text with every expression's value put in place, formatted by the object's formats.
    QString expand(const ExpressionContext &context, const QString &numberFormat,
                   const QString &dateFormat) const;

  private:
    struct Part {
        QString literal;
        std::shared_ptr<ReportExpression> expression;
    };
    QVector<Part> parts_;
    bool hasExpressions_ = false;
};

// True when an expression nests deeper than MaxExpressionDepth: of the source, or of any
// [expression] of a text object's text. Other syntax errors answer false.
bool NestsTooDeep(const QString &source);
bool TextNestsTooDeep(const QString &text);

// Compiled templates by text, shared by every page a document prepares.
class ReportExpressionCache
{
  public:
    const ReportTextTemplate &textTemplate(const QString &text);

  private:
    QHash<QString, std::shared_ptr<ReportTextTemplate>> templates_;
};

// A number pattern of the styles: "0.00", "#,##0.00", "0.##", "0%".
QString FormatFloat(const QString &pattern, double value);
// Date pattern with yyyy, yy, mm, m, dd, d, hh, nn (minutes), ss.
QString FormatDateTimeText(const QString &pattern, const QDateTime &value);
// A value shown as text: numbers without trailing zeros, dates as yyyy-mm-dd.
QString DisplayText(const QVariant &value);
// A date or date-time read from a value (a date type or a "yyyy-mm-dd[ hh:mm:ss]" text).
QDateTime DateValue(const QVariant &value);
