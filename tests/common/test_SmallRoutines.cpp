/*
 * Checks two routines against fixed expectations: NormalizeDateText, which turns written dates,
 * times and day numbers into one standard form, and AddJsonPair, which puts text into a JSON
 * object. The date tests are tables of text, kind and expected result run through one helper, with
 * the clock pinned because one kind falls back to today's date.
 */
#include "common/AnsiCodePage.h"
#include "common/Clock.h"
#include "common/SmallRoutines.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace
{

struct DateCase {
    const char *text;
    // In these tables 0, 2 and 3 give the date alone; 1, 4 and -1 add the time.
    int kind;
    const char *expected;
};

class NormalizeDateTextTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 30))); }
    // The pinned moment is shared state, so it is replaced by a null QDateTime before other tests
    // run.
    void TearDown() override { SetFixedNow(QDateTime()); }
    // A failed row does not stop the later ones. The message carries the text and kind, since the
    // reported line is the helper's for every row.
    static void expectCases(std::initializer_list<DateCase> cases)
    {
        for (const auto &c : cases)
            EXPECT_EQ(NormalizeDateText(QString::fromUtf8(c.text), c.kind),
                      QString::fromUtf8(c.expected))
                << c.text << " kind " << c.kind;
    }
};

TEST_F(NormalizeDateTextTest, KindChoosesDateOrDateAndTime)
{
    expectCases({
        {"2024-01-05 08:30:15", 0, "2024-01-05"},
        {"2024-01-05 08:30:15", 1, "2024-01-05 08:30:15"},
        {"2024-01-05 08:30:15", 2, "2024-01-05"},
        {"2024-01-05 08:30:15", 3, "2024-01-05"},
        {"2024-01-05 08:30:15", 4, "2024-01-05 08:30:15"},
        {"2024-01-05 08:30:15", -1, "2024-01-05 08:30:15"},
        {"2024-01-05", 1, "2024-01-05 00:00:00"},
    });
}

// Only kind 2 turns unreadable text into the pinned day, and even there empty text stays empty. An
// impossible day such as 30 February is refused, not rolled into March.
TEST_F(NormalizeDateTextTest, UnreadableAndEmptyTexts)
{
    expectCases({
        {"", 2, ""},
        {"", 0, ""},
        {"abc", 2, "2026-03-15"},
        {"abc", 0, ""},
        {"abc", 1, ""},
        {"abc", 3, ""},
        {"2024-02-30", 0, ""},
        {"2024-13-01", 2, "2026-03-15"},
        {"2024-01-05 25:00", 1, ""},
        {"12.5.3", 0, ""},
        {"1e5", 0, ""},
    });
}

TEST_F(NormalizeDateTextTest, ReadsTheCommonWrittenForms)
{
    expectCases({
        {"2024-1-5", 0, "2024-01-05"},
        {"2024/01/05", 0, "2024-01-05"},
        {"2024.1.5 8:05", 1, "2024-01-05 08:05:00"},
        {"2024年1月5日", 0, "2024-01-05"},
        {" 2024-01-05 ", 0, "2024-01-05"},
        {"2024-01-05T08:30:15.999", 1, "2024-01-05 08:30:15"},
    });
}

// A time without a date gets 1899-12-30. A date before that day is replaced by it and keeps its
// time, so 1800-06-01 07:00 becomes 1899-12-30 07:00.
TEST_F(NormalizeDateTextTest, BareTimesAreDatedOnDayZero)
{
    expectCases({
        {"08:30", 1, "1899-12-30 08:30:00"},
        {"8:30:45", 0, "1899-12-30"},
        {"1899-12-30 10:00:00", 1, "1899-12-30 10:00:00"},
        {"1800-06-01 07:00:00", 1, "1899-12-30 07:00:00"},
        {"1899-12-31", 0, "1899-12-31"},
    });
}

TEST_F(NormalizeDateTextTest, SpreadsheetDayNumbers)
{
    expectCases({
        {"45292", 0, "2024-01-01"},
        {"45292.5", 1, "2024-01-01 12:00:00"},
        {"45292.75", 3, "2024-01-01"},
        {"0.25", 1, "1899-12-30 06:00:00"},
        {"1", 1, "1899-12-31 00:00:00"},
        {"45292.999999999", 1, "2024-01-02 00:00:00"},
        {"99999999", 0, ""},
        {"-5.25", 1, "1899-12-30 06:00:00"},
    });
}

TEST(AddJsonPair, AppendsTextPairsAndChains)
{
    QJsonObject object;
    // The inner call's result must be the same object, not a copy, or "msg" would be missing
    // below.
    AddJsonPair(AddJsonPair(object, "modalflag", "1"), "msg", "");
    EXPECT_EQ(QJsonDocument(object).toJson(QJsonDocument::Compact),
              R"({"modalflag":"1","msg":""})");
    // An empty value is stored as an empty string, not as null.
    EXPECT_TRUE(object.value("msg").isString());
}

// The bytes from TextToAnsi must come back as the same Chinese text, and a second add under a key
// already present changes nothing.
TEST(AddJsonPair, ValueIsReadInCodePage936AndFirstValueStays)
{
    QJsonObject object;
    AddJsonPair(object, "msg", TextToAnsi(QString::fromUtf8("保存失败！")));
    AddJsonPair(object, "msg", "later");
    EXPECT_EQ(object.value("msg").toString(), QString::fromUtf8("保存失败！"));
}

} // namespace
