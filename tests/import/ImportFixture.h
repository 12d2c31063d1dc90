/*
 * A test builds a sheet in memory, passes it to RunImport through run, and then reads the database
 * back to check what the import left there. The importer reports through callbacks, and run
 * gathers those reports into one Run beside the outcome. Each query helper opens a DbConnection of
 * its own.
 */
#pragma once
// A program folder, a fixed clock and an operator for the import tests, with helpers to make a
// sheet and to read the data file.
#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

#include "ProgramFolder.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "import/ImportRun.h"

class ImportTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OperatorName = QStringLiteral("张三");
        SetFixedNow(QDateTime(QDate(2026, 4, 1), QTime(9, 8, 7)));
    }
    void TearDown() override { SetFixedNow({}); }

    static SheetTable Sheet(const QStringList &columns, const QVector<QStringList> &rows)
    {
        return SheetTable::FromRows(columns, rows);
    }

    QVariantList rowValues(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        QSqlQuery q = conn.exec(sql);
        QVariantList out;
        if (q.next())
            for (int i = 0; i < q.record().count(); ++i)
                out << q.value(i);
        return out;
    }
    // NULL and an empty text both come out as an empty string here; rowValues keeps the QVariant,
    // which tells them apart.
    QVector<QStringList> rows(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        QSqlQuery q = conn.exec(sql);
        QVector<QStringList> out;
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < q.record().count(); ++i)
                r << q.value(i).toString();
            out << r;
        }
        return out;
    }
    // Statements that the folder's script runner would split (a trigger's body).
    void execRaw(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(sql);
    }
    // A query that finds no row counts as 0: rowValues gives an empty list, value(0) an invalid
    // QVariant, and toInt 0.
    int count(const QString &sql) const { return rowValues(sql).value(0).toInt(); }

    struct Run {
        ImportRunOutcome outcome;
        QStringList lines; // every result line in order
        int steps = 0;
        // Stays -1 when no start is reported, which differs from a start reported with 0.
        int maximum = -1;
    };
    Run run(ImportKind kind, const FieldMapping &mapping, const SheetTable &sheet,
            ImportContext context = {})
    {
        // The context is a copy, so this default does not reach the caller's object.
        if (context.operatorName.isEmpty())
            context.operatorName = OperatorName;
        Run r;
        ImportReporter reporter;
        reporter.started = [&](int n) { r.maximum = n; };
        reporter.stepped = [&] { ++r.steps; };
        reporter.result = [&](bool failed, int number, const QString &text) {
            r.lines << ImportResultLine(failed, number, text);
        };
        r.outcome = RunImport(kind, mapping, sheet, context, reporter);
        return r;
    }

    ProgramFolder folder_;
};
