#pragma once
// What SQLite does with the statements of a routine: the selects it ran on the calling thread's
// data connection, and the query plan of a statement.

#include <QString>
#include <QStringList>

#include <functional>

// The selects the calling thread's kept data connection runs during the work, in their order,
// as SQLite prepared them.
QStringList SelectsRunBy(const std::function<void()> &work);

// The steps of SQLite's query plan of a statement on the data file, joined by "; ".
QString QueryPlan(const QString &sql);
