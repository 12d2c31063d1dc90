/*
 * Turns the text of a value list into typed literals in one pass from left to right, and binds
 * literals or ready values to a prepared statement. ReadSqlValueList hands the text to a
 * ValueListReader, whose position moves on past each literal and comma, and BindSqlLiterals takes
 * the vector it filled. The text literals still point into the list, so its characters must live
 * until BindSqlLiterals has encoded them. Both bind functions number the parameters upward from
 * the given first one and throw at the first value SQLite refuses.
 */
#include "data/SqlValueList.h"

#include <QString>
#include <QStringEncoder>

#include <sqlite3.h>

#include <charconv>

#include "common/AppException.h"
#include "data/DatabaseErrors.h"

namespace
{

// Only ASCII digits count: QChar::isDigit would also take the digits of other scripts, which the
// cast to char in readNumber would garble.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// One reader serves one list: pos_ starts at 0 and only moves forward. A false from a read method
// ends the whole reading, so none of them puts pos_ back.
class ValueListReader
{
  public:
    ValueListReader(QStringView text, std::vector<SqlLiteral> &literals)
        : text_(text), literals_(literals)
    {
    }

    // A blank list is a valid list of no literals. After a false, literals_ still holds what was
    // read before the failure: "1, abc" leaves the 1 in it.
    bool read()
    {
        literals_.clear();
        skipSpaces();
        if (atEnd())
            return true;
        for (;;) {
            SqlLiteral literal;
            if (!readValue(literal))
                return false;
            literals_.push_back(literal);
            skipSpaces();
            if (atEnd())
                return true;
            // What follows a literal is judged here, not by the method that read it: in "12 + 3"
            // the 12 is read, then the '+' in the comma's place rejects the list.
            if (text_[pos_] != QLatin1Char(','))
                return false;
            // A comma promises another literal: "1," goes round once more and fails in readValue
            // at the end of the text.
            ++pos_;
            skipSpaces();
        }
    }

  private:
    bool atEnd() const { return pos_ >= text_.size(); }
    void skipSpaces()
    {
        while (!atEnd() && text_[pos_].isSpace())
            ++pos_;
    }

    bool readValue(SqlLiteral &literal)
    {
        if (atEnd())
            return false;
        const QChar c = text_[pos_];
        if (c == QLatin1Char('\''))
            return readText(literal);
        if (isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.'))
            return readNumber(literal);
        // The literal is left as it was made, since its default kind is Null. Near the end of the
        // text mid gives a shorter view, which then does not match.
        if (text_.mid(pos_, 4).compare(QLatin1String("null"), Qt::CaseInsensitive) == 0) {
            pos_ += 4;
            // "nullx" is a name, not NULL.
            return atEnd() || !(text_[pos_].isLetterOrNumber() || text_[pos_] == QLatin1Char('_'));
        }
        return false;
    }

    // Expects pos_ on the opening apostrophe and leaves it after the closing one. In 'it''s' the
    // text starts at 1; the apostrophe at 3 is followed by another, so the search goes on from 5
    // and ends at 6, giving the five characters it''s with doubledQuotes set. The pair stays in
    // the view, because a view cannot drop a character.
    bool readText(SqlLiteral &literal)
    {
        const qsizetype start = ++pos_;
        literal.kind = SqlLiteral::Kind::Text;
        for (;;) {
            const qsizetype quote = text_.indexOf(QLatin1Char('\''), pos_);
            if (quote < 0)
                return false; // unterminated
            pos_ = quote + 1;
            if (atEnd() || text_[pos_] != QLatin1Char('\'')) {
                literal.text = text_.mid(start, quote - start);
                return true;
            }
            literal.doubledQuotes = true; // a doubled apostrophe stands for one
            ++pos_;
        }
    }

    // First finds where the number ends and whether it is whole, then converts exactly those
    // characters. "-12.50e3" has four digits, a point and an exponent, and becomes the real
    // -12500.
    bool readNumber(SqlLiteral &literal)
    {
        const qsizetype start = pos_;
        if (text_[pos_] == QLatin1Char('-') || text_[pos_] == QLatin1Char('+'))
            ++pos_;
        bool decimal = false;
        qsizetype digits = 0;
        while (!atEnd() && isDigit(text_[pos_])) {
            ++pos_;
            ++digits;
        }
        if (!atEnd() && text_[pos_] == QLatin1Char('.')) {
            decimal = true;
            ++pos_;
            while (!atEnd() && isDigit(text_[pos_])) {
                ++pos_;
                ++digits;
            }
        }
        // Digits on either side of the point are enough, so "5." and ".5" pass, while a lone "-"
        // or "." does not.
        if (digits == 0)
            return false;
        // An exponent makes the number real even without a point: "1e3" is the real 1000, not an
        // integer.
        if (!atEnd() && (text_[pos_] == QLatin1Char('e') || text_[pos_] == QLatin1Char('E'))) {
            decimal = true;
            ++pos_;
            if (!atEnd() && (text_[pos_] == QLatin1Char('-') || text_[pos_] == QLatin1Char('+')))
                ++pos_;
            qsizetype exponentDigits = 0;
            while (!atEnd() && isDigit(text_[pos_])) {
                ++pos_;
                ++exponentDigits;
            }
            if (exponentDigits == 0)
                return false;
        }
        // The number's characters are all ASCII: read them as such.
        const QStringView number = text_.mid(start, pos_ - start);
        // from_chars reads char, not UTF-16, so the number is copied to the stack, which spares an
        // allocation for each number. Up to 63 characters take this way.
        char ascii[64];
        if (number.size() >= qsizetype(sizeof ascii))
            return readLongNumber(number, decimal, literal);
        qsizetype length = 0;
        for (QChar c : number)
            ascii[length++] = char(c.unicode());
        const char *begin = ascii[0] == '+' ? ascii + 1 : ascii; // from_chars takes no '+'
        const char *end = ascii + length;
        std::from_chars_result read;
        if (decimal) {
            literal.kind = SqlLiteral::Kind::Real;
            read = std::from_chars(begin, end, literal.real);
        } else {
            literal.kind = SqlLiteral::Kind::Integer;
            read = std::from_chars(begin, end, literal.integer);
        }
        // A value out of range, such as the integer 9223372036854775808, sets an error code and so
        // rejects the list instead of being cut to fit.
        return read.ec == std::errc() && read.ptr == end;
    }

    // Converts numbers of 64 characters or more, for instance one with a long run of leading
    // zeros, by Qt's own functions. These take a leading '+' themselves and clear ok when the
    // value does not fit.
    static bool readLongNumber(QStringView number, bool decimal, SqlLiteral &literal)
    {
        bool ok = false;
        if (decimal) {
            literal.kind = SqlLiteral::Kind::Real;
            literal.real = number.toDouble(&ok);
        } else {
            literal.kind = SqlLiteral::Kind::Integer;
            literal.integer = number.toLongLong(&ok);
        }
        return ok;
    }

    QStringView text_;
    std::vector<SqlLiteral> &literals_;
    qsizetype pos_ = 0;
};

} // namespace

// The search for pairs is skipped where the reader met none.
QString SqlLiteral::unquotedText() const
{
    QString value = text.toString();
    if (doubledQuotes)
        value.replace(QLatin1String("''"), QLatin1String("'"));
    return value;
}

bool ReadSqlValueList(QStringView text, std::vector<SqlLiteral> &literals)
{
    return ValueListReader(text, literals).read();
}

void BindSqlLiterals(sqlite3 *handle, sqlite3_stmt *statement,
                     const std::vector<SqlLiteral> &literals, int first, QByteArray &texts)
{
    // Every text in UTF-8 one after the other, written before any is bound, so that the bytes
    // stay where they are.
    qsizetype room = 0;
    // One UTF-16 unit needs at most 3 bytes in UTF-8 (a surrogate pair takes 4 for its two units),
    // so this bound holds without encoding first.
    for (const SqlLiteral &literal : literals)
        if (literal.kind == SqlLiteral::Kind::Text)
            room += literal.text.size() * 3;
    // The buffer only grows, so a caller that passes it again for the next row saves the
    // allocation. That call writes over the bytes of the row before.
    if (texts.size() < room)
        texts.resize(room);
    QStringEncoder toUtf8(QStringEncoder::Utf8);
    // Offset and length of each text in the buffer, under the index of its literal; other kinds
    // keep {0, 0}. For 'a', 5, 'b' the spans are {0, 1}, {0, 0}, {1, 1}.
    std::vector<std::pair<qsizetype, qsizetype>> spans(literals.size());
    char *out = texts.data();
    for (size_t i = 0; i < literals.size(); ++i) {
        if (literals[i].kind != SqlLiteral::Kind::Text)
            continue;
        char *start = out;
        out = literals[i].doubledQuotes ? toUtf8.appendToBuffer(out, literals[i].unquotedText())
                                        : toUtf8.appendToBuffer(out, literals[i].text);
        spans[i] = {start - texts.data(), out - start};
    }
    int index = first;
    for (size_t i = 0; i < literals.size(); ++i) {
        const SqlLiteral &literal = literals[i];
        int rc = SQLITE_OK;
        switch (literal.kind) {
        case SqlLiteral::Kind::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case SqlLiteral::Kind::Integer:
            rc = sqlite3_bind_int64(statement, index, literal.integer);
            break;
        case SqlLiteral::Kind::Real:
            rc = sqlite3_bind_double(statement, index, literal.real);
            break;
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the bytes, so resizing or
        // rewriting the buffer before the statement has run would change what it stores.
        case SqlLiteral::Kind::Text:
            rc = sqlite3_bind_text(statement, index, texts.constData() + spans[i].first,
                                   int(spans[i].second), SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK)
            throw AppException(DatabaseFailureText(handle));
        ++index;
    }
}

// Binds straight from the caller's array with no buffer between: with first 3 and count 2 the
// values go to parameters 3 and 4. A count of 0 binds nothing.
void BindSqlValues(sqlite3 *handle, sqlite3_stmt *statement, const SqlValue *values,
                   qsizetype count, int first)
{
    for (qsizetype i = 0; i < count; ++i) {
        const SqlValue &v = values[i];
        const int index = first + int(i);
        int rc = SQLITE_OK;
        switch (v.kind) {
        case SqlValue::Kind::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case SqlValue::Kind::Integer:
            rc = sqlite3_bind_int64(statement, index, v.integer);
            break;
        case SqlValue::Kind::Real:
            rc = sqlite3_bind_double(statement, index, v.real);
            break;
        case SqlValue::Kind::Text:
            // A null pointer would bind NULL: an empty text is bound as one.
            rc = sqlite3_bind_text(statement, index, v.utf8 ? v.utf8 : "", int(v.size),
                                   SQLITE_STATIC);
            break;
        }
        if (rc != SQLITE_OK)
            throw AppException(DatabaseFailureText(handle));
    }
}
