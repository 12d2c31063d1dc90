#include "data/CodeSerials.h"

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

qint64 integerValue(const std::optional<QVariant> &value)
{
    return value && !value->isNull() ? value->toLongLong() : 0;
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
        const QString head = prefix.left(headSize);
        const qint64 runningOn = greatestTails(byHead_, c_.head + " collate nocase=?", {head},
                                               prefix.mid(headSize), MaxSerialDigits);
        // Whatever follows the prefix before its digit tail, the tail is the serial.
        const QString beyond = prefix + QString::fromUcs4(U"\U0010FFFF");
        const auto other = conn_.scalar(
            "select max(cast(" + c_.tail + " as integer)) from " + byHead_ + " where " + c_.head +
                " collate nocase>? and " + c_.head + " collate nocase<? and " + c_.tailLength +
                " between 1 and ? and cast(" + c_.tail + " as integer)<?",
            {prefix, beyond, MaxSerialDigits, s_.ceiling});
        return qMax(runningOn, integerValue(other));
    }

    // The greatest serial in the last digit-count characters; then, while the serials of one
    // width stand at their largest, the codes one character longer by what follows the prefix.
    qint64 ofTable()
    {
        if (s_.prefix.isEmpty())
            return greatestTails(byTail_, {}, {}, {}, MaxSerialDigits);
        const int n = s_.digits;
        qint64 greatest = greatestTails(byTail_, {}, {}, {}, qMin(n, MaxSerialDigits));
        if (n <= MaxSerialDigits && greatest < largestWithDigits(n))
            greatest = qMax(greatest, greatestLastDigits(n, std::nullopt));
        for (int width = n + 1; width <= MaxSerialDigits; ++width) {
            if (greatest < largestWithDigits(width - 1))
                break; // the count never filled the narrower width
            greatest = qMax(greatest, greatestWidened(width));
        }
        return greatest;
    }

  private:
    // The greatest serial of the codes that satisfy the condition and whose tail starts with
    // the prefix's digits: the serial being the rest of the tail, of up to maxWidth digits. One
    // step per width that stored tails have, widest first, until no narrower serial can pass.
    qint64 greatestTails(const QString &from, const QString &condition, const QVariantList &binds,
                         const QString &prefixDigits, int maxWidth)
    {
        const int p = int(prefixDigits.size());
        QString where = condition.isEmpty() ? QString() : condition + " and ";
        QVariantList fixed = binds;
        if (p > 0) {
            where += c_.tail + ">=? and " + c_.tail + "<? and ";
            fixed << prefixDigits << prefixDigits + ":";
        }
        where += c_.tailLength;
        qint64 best = 0;
        for (int below = p + maxWidth + 1; below > p + 1;) {
            const auto tail = conn_.scalar("select " + c_.tail + " from " + from + " where " +
                                               where + ">? and " + c_.tailLength + "<? order by " +
                                               c_.tailLength + " desc,1 desc limit 1",
                                           fixed + QVariantList{p, below});
            if (!tail)
                break;
            below = int(tail->toString().size());
            const int width = below - p;
            if (largestWithDigits(width) <= best)
                break; // no serial of this width can pass the best, nor of a narrower one
            qint64 serial = tail->toString().mid(p).toLongLong();
            if (serial >= s_.ceiling) {
                const auto lower = conn_.scalar(
                    "select " + c_.tail + " from " + from + " where " + where + "=? and " +
                        c_.tail + "<? order by 1 desc limit 1",
                    fixed + QVariantList{below, prefixDigits + tailBound(s_.ceiling, width)});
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
        QString sql = "select max(" + lastDigits + ") from " + byTail_ + " where " +
                      c_.tailLength + ">? and " + lastDigits + "<?";
        binds << width << s_.ceiling;
        if (codeLength) {
            sql += " and " + c_.length + "=?";
            binds << *codeLength;
        }
        return integerValue(conn_.scalar(sql, binds));
    }

    // The codes of today's prefix length and `width` more characters, by the `width` characters
    // after the prefix. Only serials above those one digit narrower matter here, so only tails
    // of at least `width` digits are read.
    qint64 greatestWidened(int width)
    {
        const int codeLength = int(s_.prefix.size()) + width;
        const auto tail = conn_.scalar(
            "select " + c_.tail + " from " + byTail_ + " where " + c_.tailLength + "=? and " +
                c_.length + "=? and " + c_.tail + "<? order by 1 desc limit 1",
            {width, codeLength, tailBound(s_.ceiling, width)});
        qint64 best = tail ? tail->toString().toLongLong() : 0;
        if (best < largestWithDigits(width))
            best = qMax(best, greatestLastDigits(width, codeLength));
        return best;
    }

    DbConnection &conn_;
    const SerialSearch &s_;
    const CodeParts c_;
    const QString byHead_; // the table in the from clause of a search by head
    const QString byTail_; // the same by tail
};

// Reads through the serial indexes, or without them on a table that has none.
template <class Read>
qint64 readSerials(DbConnection &conn, const SerialSearch &search, Read read)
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

QStringList CodeSerialIndexSql(const QString &table, const QString &column)
{
    const CodeParts c(column);
    return {"CREATE INDEX IF NOT EXISTS ix_" + table + "_codehead ON " + table + " (" + c.head +
                " COLLATE NOCASE, " + c.tailLength + ", " + c.tail + ")",
            "CREATE INDEX IF NOT EXISTS ix_" + table + "_codetail ON " + table + " (" +
                c.tailLength + ", " + c.tail + ", " + c.length + ")"};
}
