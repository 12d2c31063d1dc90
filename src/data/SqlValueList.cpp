#include "data/SqlValueList.h"

#include <QString>

namespace
{

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

class ValueListReader
{
  public:
    explicit ValueListReader(const QString &text) : text_(text) {}

    std::optional<QVariantList> read()
    {
        QVariantList values;
        skipSpaces();
        if (atEnd())
            return values;
        for (;;) {
            std::optional<QVariant> value = readValue();
            if (!value)
                return std::nullopt;
            values << *value;
            skipSpaces();
            if (atEnd())
                return values;
            if (text_[pos_] != QLatin1Char(','))
                return std::nullopt;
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

    std::optional<QVariant> readValue()
    {
        if (atEnd())
            return std::nullopt;
        const QChar c = text_[pos_];
        if (c == QLatin1Char('\''))
            return readText();
        if (isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('+') || c == QLatin1Char('.'))
            return readNumber();
        if (QStringView(text_).mid(pos_, 4).compare(QLatin1String("null"), Qt::CaseInsensitive) ==
            0) {
            pos_ += 4;
            // "nullx" is a name, not NULL.
            if (!atEnd() && (text_[pos_].isLetterOrNumber() || text_[pos_] == QLatin1Char('_')))
                return std::nullopt;
            return QVariant();
        }
        return std::nullopt;
    }

    std::optional<QVariant> readText()
    {
        QString value(QLatin1String("")); // '' is an empty text, never NULL
        ++pos_;
        for (;;) {
            const qsizetype quote = text_.indexOf(QLatin1Char('\''), pos_);
            if (quote < 0)
                return std::nullopt; // unterminated
            value += QStringView(text_).mid(pos_, quote - pos_);
            pos_ = quote + 1;
            if (atEnd() || text_[pos_] != QLatin1Char('\''))
                return QVariant(value);
            value += QLatin1Char('\''); // a doubled apostrophe stands for one
            ++pos_;
        }
    }

    std::optional<QVariant> readNumber()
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
        if (digits == 0)
            return std::nullopt;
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
                return std::nullopt;
        }
        const QStringView number = QStringView(text_).mid(start, pos_ - start);
        bool ok = false;
        if (decimal) {
            const double value = number.toDouble(&ok);
            return ok ? std::optional<QVariant>(value) : std::nullopt;
        }
        const qint64 value = number.toLongLong(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }

    const QString &text_;
    qsizetype pos_ = 0;
};

} // namespace

std::optional<QVariantList> ParseSqlValueList(const QString &text)
{
    return ValueListReader(text).read();
}
