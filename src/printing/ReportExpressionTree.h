#pragma once
// The inside of the report expressions (printing/ReportExpression.h): the syntax tree the parser
// builds from an expression's source and the evaluation walks.

#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

class MemTable;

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

// The tree of one expression. Throws AppException for a syntax error, an expression that nests
// deeper than MaxExpressionDepth among them.
std::shared_ptr<ExpressionNode> ParseExpression(const QString &source);
