#pragma once
// The Chinese lunar date of a Gregorian date, from fixed tables of the lunar years 1901 to 2099.

#include <QDate>
#include <QString>

#include <cstdint>

struct LunarDay {
    int year = 0;  // lunar year (its Spring Festival lies in this Gregorian year)
    int month = 0; // 1..12
    int day = 0;   // 1..30
    bool leapMonth = false;
};

// The first and last Gregorian dates the tables cover.
QDate FirstLunarTableDate();
QDate LastLunarTableDate();

// The lunar day of a date; false outside 1901-02-19 .. 2099-12-31.
bool ToLunarDay(const QDate &date, LunarDay &lunar);

// "乙巳年(蛇) 闰六月初一"; the empty text outside the covered range.
QString LunarDateText(const QDate &date);

// The packed word of a lunar year 1901..2099 (0 outside): Spring Festival day in bits 0-4,
// its month in bits 5-6, month lengths from bit 19 down (set = 30 days), leap month in 20-23.
uint32_t LunarYearCode(int lunarYear);
