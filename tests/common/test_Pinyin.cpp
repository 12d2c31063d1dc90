#include "common/AnsiCodePage.h"
#include "common/Pinyin.h"

#include <gtest/gtest.h>

namespace
{

struct InitialsCase {
    const char *text;
    const char *expected;
};

void ExpectInitials(const InitialsCase *begin, const InitialsCase *end)
{
    for (auto c = begin; c != end; ++c)
        EXPECT_EQ(PinyinInitials(QString::fromUtf8(c->text)), QString::fromUtf8(c->expected))
            << c->text;
}

TEST(PinyinInitials, NamesGiveTheirInitials)
{
    const InitialsCase cases[] = {
        {"费用报销", "FYBX"},
        {"（备注）", "（BZ）"},
        {"abc123", "abc123"},
        {"差旅费-北京", "CLF-BJ"},
        {"", ""},
        {"办公 用品", "BG YP"},
    };
    ExpectInitials(std::begin(cases), std::end(cases));
}

TEST(PinyinInitials, FirstCodeOfEveryLetterAndTheLastLevel1Code)
{
    const InitialsCase cases[] = {
        {"啊", "A"}, {"芭", "B"}, {"哈", "H"}, {"击", "J"}, {"哦", "O"},
        {"啪", "P"}, {"压", "Y"}, {"匝", "Z"}, {"座", "Z"},
    };
    ExpectInitials(std::begin(cases), std::end(cases));
}

TEST(PinyinInitials, LevelTwoCharactersComeFromTheTable)
{
    const InitialsCase cases[] = {
        {"亍", "C"}, {"丌", "J"}, {"兀", "W"}, {"丨", "["}, {"亟鼐黪", "JNC"}, {"彳", "["},
    };
    ExpectInitials(std::begin(cases), std::end(cases));
    // The last cell of the table, F7FE.
    EXPECT_EQ(PinyinInitials(AnsiToText(QByteArray("\xF7\xFE"))), "Z");
}

TEST(PinyinInitials, OtherCharactersAreKept)
{
    const InitialsCase cases[] = {
        {"Ab-1", "Ab-1"},     // letters keep their case
        {"Ａ１（", "Ａ１（"}, // full-width symbols of the symbol rows
        {"·—", "·—"},
        {"費用", "費Y"}, // outside GB2312: lead byte above A0, trail byte below
        {"€5", "€5"},
    };
    ExpectInitials(std::begin(cases), std::end(cases));
}

TEST(PinyinInitials, CharactersOutsideGb2312NeverSwallowTheNextOne)
{
    // 堃 (88D2) and 犇 (A0C4) have a trail byte above A0; it must not pair with the next
    // character's lead byte.
    const InitialsCase cases[] = {
        {"王堃", "W堃"},
        {"堃啊", "堃A"},
        {"犇费用", "犇FY"},
        {"李堃堃明", "L堃堃M"},
    };
    ExpectInitials(std::begin(cases), std::end(cases));
}

TEST(PinyinInitials, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    EXPECT_EQ(PinyinInitials(QString::fromUtf8("报😀销")), "B?X");
    EXPECT_EQ(PinyinInitials(QString::fromUtf8("한글")), "??");
}

TEST(AnsiCodePage, RoundTripsChineseAndAscii)
{
    const QString text = QString::fromUtf8("费用 Expense 123（）");
    EXPECT_EQ(AnsiToText(TextToAnsi(text)), text);
    EXPECT_EQ(TextToAnsi(QString::fromUtf8("啊")), QByteArray("\xB0\xA1"));
    EXPECT_EQ(AnsiToText(QByteArray("a\xB0")), QString::fromUtf8("a\uFFFD"));
}

} // namespace
