#pragma once
// The one source of "now" and "today" for the whole program, so that tests can fix the clock.

#include <QDate>
#include <QDateTime>

QDateTime Now();
QDate Today();

// Tests: fix the clock at a time (an invalid time returns to the real clock).
void SetFixedNow(const QDateTime &fixed);
