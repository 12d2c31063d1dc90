#include "data/CodeSerials.h"

#include <QStringList>
#include <QVariant>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "common/AppException.h"
#include "data/Connections.h"

namespace
{

// The parts of a code as SQL expressions over its column; the indexes are built on exactly
// these texts, so that SQLite finds them in the statements below.
struct CodeParts {
    explicit CodeParts(const QString &c)
        : head("rtrim(" + c + ",'0123456789')"),
          tailLength("length(" + c + ")-length(rtrim(" + c + ",'0123456789'))"),
          tail("substr(" + c + ",length(rtrim(" + c + ",'0123456789'))+1)"),
          length("length(" + c + ")")
    {
    }
    QString head;       // the code without its trailing digits
    QString tailLength; // the number of trailing digits
    QString tail;       // the trailing digits
    QString length;     // the code's length in characters
};

// The largest serial of that many digits (up to 18).
qint64 largestWithDigits(qsizetype count)
{
    qint64 value = 0;
    for (qsizetype i = 0; i < count && i < MaxSerialDigits; ++i)
        value = value * 10 + 9;
    return value;
}

// The text that every tail of `width` digits read below the ceiling stays below: the ceiling in
// that many digits, or ":" (above every digit) when no such tail can reach it.
QString tailBound(qint64 ceiling, int width)
{
    const QString text = QString::number(ceiling);
    return text.size() > width ? QStringLiteral(":") : text.rightJustified(width, QLatin1Char('0'));
}

qint64 integerValue(const QVariant &value)
{
    return value.isNull() ? 0 : value.toLongLong();
}

qint64 integerValue(const std::optional<QVariant> &value)
{
    return value ? integerValue(*value) : 0;
}

// The value of a tail of digits (0 for none).
qint64 digitValue(const QVariant &digits)
{
    return digits.isNull() ? 0 : digits.toString().toLongLong();
}

// The statements a reader runs, each with a text of its own for every shape it takes.
enum class Text {
    ScopeWhere,  // by the shape of the scope
    WidestTail,  // by the shape of the scope
    LowerTail,   // by the shape of the scope
    Beyond,      // the codes whose head runs on from the prefix
    LongestTail, // the longest tail of the table
    WidenedTail, // one width of the codes of today's prefix length
    FirstOfPrefix,
    FirstOfTable, // by the number of widths it reads
    LastDigits,   // by whether it is of one code length only
};

// The texts of the statements over one code column of one table, read through the serial
// indexes or without them, each written once per thread: a number is made again and again for
// the same rule, and writing its texts anew would cost more than the index steps they take.
class StatementTexts
{
  public:
    StatementTexts(const QString &table, const QString &column, bool indexed)
        : table(table), column(column), indexed(indexed), c(column),
          byHead(indexed ? table + " indexed by ix_" + table + "_codehead" : table),
          byTail(indexed ? table + " indexed by ix_" + table + "_codetail" : table)
    {
    }

    // The text of the statement of that kind and shape, written by `write` the first time.
    template <class Write> const QString &text(Text kind, qint64 shape, Write write)
    {
        const auto key = std::pair(int(kind), shape);
        const auto found = texts_.find(key);
        if (found != texts_.end())
            return found->second;
        return texts_.emplace(key, write()).first->second;
    }

    const QString table;
    const QString column;
    const bool indexed;
    const CodeParts c;
    const QString byHead; // the table in the from clause of a search by head
    const QString byTail; // the same by tail

  private:
    std::map<std::pair<int, qint64>, QString> texts_;
};

// The texts of the table's column kept on this thread.
StatementTexts &TextsOf(const QString &table, const QString &column, bool indexed)
{
    constexpr size_t MostKept = 16;
    thread_local std::vector<std::unique_ptr<StatementTexts>> kept;
    for (const auto &texts : kept)
        if (texts->indexed == indexed && texts->table == table && texts->column == column)
            return *texts;
    if (kept.size() >= MostKept)
        kept.erase(kept.begin());
    kept.push_back(std::make_unique<StatementTexts>(table, column, indexed));
    return *kept.back();
}

class SerialReader
{
  public:
    // With `indexed`, each statement names the serial index it reads (SQLite's own choice may
    // read every code where a few index steps do: when most codes share one head, it takes the
    // code index and sorts); the statements then fail on a table without them.
    SerialReader(DbConnection &conn, const SerialSearch &search, bool indexed)
        : conn_(conn), s_(search), t_(TextsOf(search.table, search.column, indexed)), c_(t_.c)
    {
    }

    // The codes of the prefix's head whose digits run on from the prefix ("BX-0041" under
    // "BX-", "BX2026030007" under "BX202603"), then the codes with more than digits after it.
    qint64 afterPrefix()
    {
        const QString &prefix = s_.prefix;
        qsizetype headSize = prefix.size();
        while (headSize > 0 && prefix[headSize - 1] >= QLatin1Char('0') &&
               prefix[headSize - 1] <= QLatin1Char('9'))
            --headSize;
        const TailScope scope = headScope(prefix.left(headSize), prefix.mid(headSize));
        // Whatever follows the prefix before its digit tail, the tail is the serial.
        const Statement beyond{
            t_.text(Text::Beyond, 0,
                    [&] {
                        return "select max(cast(" + c_.tail + " as integer)) from " + t_.byHead +
                               " where " + c_.head + " collate nocase>? and " + c_.head +
                               " collate nocase<? and " + c_.tailLength +
                               " between 1 and ? and cast(" + c_.tail + " as integer)<?";
                    }),
            {prefix, prefix + QString::fromUcs4(U"\U0010FFFF"), MaxSerialDigits, s_.ceiling}};
        const QVariantList first =
            values(Text::FirstOfPrefix, scope.shape,
                   {widestTailBelow(scope, scope.p + MaxSerialDigits + 1), beyond});
        return qMax(greatestTails(scope, MaxSerialDigits, first[0]), integerValue(first[1]));
    }

    // The greatest serial in the last digit-count characters; then, while the serials of one
    // width stand at their largest, the codes one character longer by what follows the prefix.
    // The first steps of every width go in one statement.
    qint64 ofTable()
    {
        const TailScope scope = tailScope();
        if (s_.prefix.isEmpty())
            return greatestTails(scope, MaxSerialDigits, std::nullopt);
        const int n = s_.digits;
        QList<Statement> first = {widestTailBelow(scope, qMin(n, MaxSerialDigits) + 1),
                                  {t_.text(Text::LongestTail, 0,
                                           [&] {
                                               return "select " + c_.tailLength + " from " +
                                                      t_.byTail + " order by 1 desc limit 1";
                                           }),
                                   {}}};
        for (int width = n + 1; width <= MaxSerialDigits; ++width)
            first << widenedTail(width);
        const QVariantList row = values(Text::FirstOfTable, first.size(), first);
        const qint64 longestTail = integerValue(row[1]);
        qint64 greatest = greatestTails(scope, qMin(n, MaxSerialDigits), row[0]);
        if (n <= MaxSerialDigits && greatest < largestWithDigits(n) && longestTail > n)
            greatest = qMax(greatest, greatestLastDigits(n, std::nullopt));
        for (int width = n + 1; width <= MaxSerialDigits; ++width) {
            if (greatest < largestWithDigits(width - 1))
                break; // the count never filled the narrower width
            // Only serials above those one digit narrower matter here, so only tails of at
            // least `width` digits are read.
            qint64 widened = digitValue(row[2 + width - n - 1]);
            if (widened < largestWithDigits(width) && longestTail > width)
                widened = qMax(widened, greatestLastDigits(width, int(s_.prefix.size()) + width));
            greatest = qMax(greatest, widened);
        }
        return greatest;
    }

  private:
    struct Statement {
        QString sql;
        QVariantList binds;
    };

    // The codes a walk over tails reads: those of the from clause that satisfy the condition
    // and whose tails start with the prefix's digits (the serial being the rest of the tail).
    struct TailScope {
        const QString &from;
        const QString &where; // ends with the tail length, to be compared
        QVariantList binds;
        QString prefixDigits;
        int p = 0;     // the number of the prefix's digits
        int shape = 0; // the scope's texts: by tail, by head, by head after the prefix's digits
    };

    // Every code, by the tail index.
    TailScope tailScope() const
    {
        return {t_.byTail, t_.text(Text::ScopeWhere, 0, [&] { return c_.tailLength; }), {}, {}, 0,
                0};
    }

    // The codes of the head, by the head index, whose tails start with the prefix's digits.
    TailScope headScope(const QString &head, const QString &prefixDigits) const
    {
        const int p = int(prefixDigits.size());
        const int shape = p > 0 ? 2 : 1;
        const QString &where = t_.text(Text::ScopeWhere, shape, [&] {
            QString text = c_.head + " collate nocase=? and ";
            if (p > 0)
                text += c_.tail + ">=? and " + c_.tail + "<? and ";
            return text + c_.tailLength;
        });
        TailScope scope{t_.byHead, where, {head}, prefixDigits, p, shape};
        if (p > 0)
            scope.binds << prefixDigits << prefixDigits + ":";
        return scope;
    }

    // The greatest of the widest tails shorter than `below` characters.
    Statement widestTailBelow(const TailScope &scope, int below) const
    {
        return {t_.text(Text::WidestTail, scope.shape,
                        [&] {
                            return "select " + c_.tail + " from " + scope.from + " where " +
                                   scope.where + ">? and " + c_.tailLength + "<? order by " +
                                   c_.tailLength + " desc," + c_.tail + " desc limit 1";
                        }),
                scope.binds + QVariantList{scope.p, below}};
    }

    // The greatest tail of `width` digits among the codes of today's prefix length and `width`
    // more characters.
    Statement widenedTail(int width) const
    {
        return {t_.text(Text::WidenedTail, 0,
                        [&] {
                            return "select " + c_.tail + " from " + t_.byTail + " where " +
                                   c_.tailLength + "=? and " + c_.length + "=? and " + c_.tail +
                                   "<? order by " + c_.tail + " desc limit 1";
                        }),
                {width, int(s_.prefix.size()) + width, tailBound(s_.ceiling, width)}};
    }

    // The values of the statements, each of which answers one value, read in one statement
    // (whose text is that of the kind and shape).
    QVariantList values(Text kind, qint64 shape, const QList<Statement> &statements)
    {
        const QString &sql = t_.text(kind, shape, [&] {
            QStringList parts;
            for (const Statement &statement : statements)
                parts << "(" + statement.sql + ")";
            return "select " + parts.join(',');
        });
        QVariantList binds;
        for (const Statement &statement : statements)
            binds += statement.binds;
        return conn_.firstRow(sql, binds).value_or(QVariantList());
    }

    // The greatest serial of the scope, of up to maxWidth digits: one step per width that stored
    // tails have, widest first, until no narrower serial can pass. `widest` is the answer of
    // the first step when it was read already.
    qint64 greatestTails(const TailScope &scope, int maxWidth, std::optional<QVariant> widest)
    {
        const int p = scope.p;
        qint64 best = 0;
        for (int below = p + maxWidth + 1; below > p + 1;) {
            if (!widest) {
                const Statement step = widestTailBelow(scope, below);
                widest = conn_.scalar(step.sql, step.binds);
            }
            const QString tail = widest && !widest->isNull() ? widest->toString() : QString();
            widest.reset();
            if (tail.isEmpty())
                break;
            below = int(tail.size());
            const int width = below - p;
            if (largestWithDigits(width) <= best)
                break; // no serial of this width can pass the best, nor of a narrower one
            qint64 serial = tail.mid(p).toLongLong();
            if (serial >= s_.ceiling) {
                const QString &sql = t_.text(Text::LowerTail, scope.shape, [&] {
                    return "select " + c_.tail + " from " + scope.from + " where " + scope.where +
                           "=? and " + c_.tail + "<? order by 1 desc limit 1";
                });
                const auto lower = conn_.scalar(
                    sql, scope.binds + QVariantList{below, scope.prefixDigits +
                                                               tailBound(s_.ceiling, width)});
                serial = lower ? lower->toString().mid(p).toLongLong() : 0;
            }
            best = qMax(best, serial);
            if (largestWithDigits(width - 1) <= best)
                break; // nor can a narrower one
        }
        return best;
    }

    // Codes with a tail longer than `width`, read in their last `width` digits; of one code
    // length only, when given.
    qint64 greatestLastDigits(int width, std::optional<int> codeLength)
    {
        const QString &sql = t_.text(Text::LastDigits, codeLength ? 1 : 0, [&] {
            const QString lastDigits = "cast(substr(" + c_.tail + ",-?) as integer)";
            QString text = "select max(" + lastDigits + ") from " + t_.byTail + " where " +
                           c_.tailLength + ">? and " + lastDigits + "<?";
            if (codeLength)
                text += " and " + c_.length + "=?";
            return text;
        });
        QVariantList binds = {width, width, width, s_.ceiling};
        if (codeLength)
            binds << *codeLength;
        return integerValue(conn_.scalar(sql, binds));
    }

    DbConnection &conn_;
    const SerialSearch &s_;
    StatementTexts &t_;
    const CodeParts &c_;
};

// Reads through the serial indexes, or without them on a table that has none.
template <class Read> qint64 readSerials(DbConnection &conn, const SerialSearch &search, Read read)
{
    try {
        SerialReader reader(conn, search, true);
        return read(reader);
    } catch (const AppException &) {
        SerialReader reader(conn, search, false);
        return read(reader);
    }
}

} // namespace

qint64 GreatestSerialAfterPrefix(DbConnection &conn, const SerialSearch &search)
{
    return readSerials(conn, search, [](SerialReader &reader) { return reader.afterPrefix(); });
}

qint64 GreatestSerialOfTable(DbConnection &conn, const SerialSearch &search)
{
    return readSerials(conn, search, [](SerialReader &reader) { return reader.ofTable(); });
}
