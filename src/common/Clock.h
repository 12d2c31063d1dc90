#pragma once
// The one source of "now" and "today" for the whole program, so that tests can fix the clock.

#include <QDate>
#include <QDateTime>
#include <QString>

QDateTime Now();
QDate Today();

// Now to the second as the stamps of stored rows write it, both texts of one reading: the day
// "yyyy-MM-dd" and the time "yyyy-MM-dd HH:mm:ss".
struct StampTexts {
    QString day;
    QString time;
};
StampTexts NowStampTexts();

// Tests: fix the clock at a time (an invalid time returns to the real clock).
void SetFixedNow(const QDateTime &fixed);
