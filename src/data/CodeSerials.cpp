#include "data/CodeSerials.h"

#include <QStringList>
#include <QVariant>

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

class SerialReader
{
  public:
    // With `indexed`, each statement names the serial index it reads (SQLite's own choice may
    // read every code where a few index steps do: when most codes share one head, it takes the
    // code index and sorts); the statements then fail on a table without them.
    SerialReader(DbConnection &conn, const SerialSearch &search, bool indexed)
        : conn_(conn), s_(search), c_(search.column),
          byHead_(indexed ? search.table + " indexed by ix_" + search.table + "_codehead"
                          : search.table),
          byTail_(indexed ? search.table + " indexed by ix_" + search.table + "_codetail"
                          : search.table)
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
        const TailScope scope = scopeOf(byHead_, c_.head + " collate nocase=?",
                                        {prefix.left(headSize)}, prefix.mid(headSize));
        // Whatever follows the prefix before its digit tail, the tail is the serial.
        const Statement beyond{
            "select max(cast(" + c_.tail + " as integer)) from " + byHead_ + " where " + c_.head +
                " collate nocase>? and " + c_.head + " collate nocase<? and " + c_.tailLength +
                " between 1 and ? and cast(" + c_.tail + " as integer)<?",
            {prefix, prefix + QString::fromUcs4(U"\U0010FFFF"), MaxSerialDigits, s_.ceiling}};
        const QVariantList first =
            values({widestTailBelow(scope, scope.p + MaxSerialDigits + 1), beyond});
        return qMax(greatestTails(scope, MaxSerialDigits, first[0]), integerValue(first[1]));
    }

    // The greatest serial in the last digit-count characters; then, while the serials of one
    // width stand at their largest, the codes one character longer by what follows the prefix.
    // The first steps of every width go in one statement.
    qint64 ofTable()
    {
        const TailScope scope = scopeOf(byTail_, {}, {}, {});
        if (s_.prefix.isEmpty())
            return greatestTails(scope, MaxSerialDigits, std::nullopt);
        const int n = s_.digits;
        QList<Statement> first = {
            widestTailBelow(scope, qMin(n, MaxSerialDigits) + 1),
            {"select " + c_.tailLength + " from " + byTail_ + " order by 1 desc limit 1", {}}};
        for (int width = n + 1; width <= MaxSerialDigits; ++width)
            first << widenedTail(width);
        const QVariantList row = values(first);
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
        QString from;
        QString where; // ends with the tail length, to be compared
        QVariantList binds;
        QString prefixDigits;
        int p = 0; // the number of the prefix's digits
    };

    TailScope scopeOf(const QString &from, const QString &condition, const QVariantList &binds,
                      const QString &prefixDigits) const
    {
        TailScope scope{from, condition.isEmpty() ? QString() : condition + " and ", binds,
                        prefixDigits, int(prefixDigits.size())};
        if (scope.p > 0) {
            scope.where += c_.tail + ">=? and " + c_.tail + "<? and ";
            scope.binds << prefixDigits << prefixDigits + ":";
        }
        scope.where += c_.tailLength;
        return scope;
    }

    // The greatest of the widest tails shorter than `below` characters.
    Statement widestTailBelow(const TailScope &scope, int below) const
    {
        return {"select " + c_.tail + " from " + scope.from + " where " + scope.where + ">? and " +
                    c_.tailLength + "<? order by " + c_.tailLength + " desc," + c_.tail +
                    " desc limit 1",
                scope.binds + QVariantList{scope.p, below}};
    }

    // The greatest tail of `width` digits among the codes of today's prefix length and `width`
    // more characters.
    Statement widenedTail(int width) const
    {
        return {"select " + c_.tail + " from " + byTail_ + " where " + c_.tailLength + "=? and " +
                    c_.length + "=? and " + c_.tail + "<? order by " + c_.tail + " desc limit 1",
                {width, int(s_.prefix.size()) + width, tailBound(s_.ceiling, width)}};
    }

    // The values of the statements, each of which answers one value, read in one statement.
    QVariantList values(const QList<Statement> &statements)
    {
        QStringList parts;
        QVariantList binds;
        for (const Statement &statement : statements) {
            parts << "(" + statement.sql + ")";
            binds += statement.binds;
        }
        return conn_.firstRow("select " + parts.join(','), binds).value_or(QVariantList());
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
                const auto lower = conn_.scalar(
                    "select " + c_.tail + " from " + scope.from + " where " + scope.where +
                        "=? and " + c_.tail + "<? order by 1 desc limit 1",
                    scope.binds +
                        QVariantList{below, scope.prefixDigits + tailBound(s_.ceiling, width)});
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
        const QString lastDigits = "cast(substr(" + c_.tail + ",-?) as integer)";
        QVariantList binds = {width, width};
        QString sql = "select max(" + lastDigits + ") from " + byTail_ + " where " + c_.tailLength +
                      ">? and " + lastDigits + "<?";
        binds << width << s_.ceiling;
        if (codeLength) {
            sql += " and " + c_.length + "=?";
            binds << *codeLength;
        }
        return integerValue(conn_.scalar(sql, binds));
    }

    DbConnection &conn_;
    const SerialSearch &s_;
    const CodeParts c_;
    const QString byHead_; // the table in the from clause of a search by head
    const QString byTail_; // the same by tail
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
