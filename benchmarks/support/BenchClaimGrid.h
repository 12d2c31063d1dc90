/*
 * Builds list data whose values follow from the row number alone, so runs with the same row count
 * get identical rows, and describes the matching grid through an in-memory layout table. The two
 * functions share no state and agree only by column name: a name changed in the created table must
 * change in the layout rows too.
 */
#pragma once
// A flat table of claims (bench_claims) filled with generated rows, and the grid layout that
// shows it, for the benchmarks of the list grid and its export.

#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Connections.h"
#include "grids/GridColumns.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>

// Needs a database without bench_claims, since the create statement has no "if not exists". A
// rowCount of zero or less leaves the table empty.
inline void FillBenchClaims(int rowCount)
{
    DbConnection conn(DataConnectionDefName);
    conn.exec("create table bench_claims(saleid integer primary key, billcode text, "
              "billdate text, ywy_name text, department_name text, qty real, amt real, "
              "billstate integer, memo text)");
    // One transaction spans all the inserts, so rows are not committed one by one.
    Transaction tx(conn);
    QSqlQuery insert(conn.db());
    insert.prepare("insert into bench_claims values(?,?,?,?,?,?,?,?,?)");
    const QDate first(2020, 1, 1);
    for (int id = 1; id <= rowCount; ++id) {
        // Values bind by position, so their order must match the table's columns.
        insert.addBindValue(id);
        insert.addBindValue(QStringLiteral("BX%1").arg(id, 8, 10, QChar('0')));
        // Dates repeat every 2500 rows: id 1 gives 2020-01-02, id 2500 gives 2020-01-01.
        insert.addBindValue(first.addDays(id % 2500).toString("yyyy-MM-dd"));
        insert.addBindValue(QStringLiteral("员工%1").arg(id % 50));
        insert.addBindValue(QStringLiteral("部门%1").arg(id % 8));
        insert.addBindValue(double(id % 9));
        insert.addBindValue(id * 12.5);
        // Ids 17, 34 and so on get state 2, the rest 0.
        insert.addBindValue(id % 17 == 0 ? 2 : 0);
        insert.addBindValue(QStringLiteral("备注%1").arg(id));
        if (!insert.exec())
            qFatal("insert failed");
    }
    tx.commit();
}

// The columns of bench_claims with sums under the amounts, grouped by `groups`.
inline GridColumnSet BenchClaimColumns(const QStringList &groups = {})
{
    MemTable layout;
    // The rows below fill these fields by position.
    layout.open({{"m_colcaption", FieldType::Text},
                 {"m_colwidth", FieldType::Integer},
                 {"d_colproperties", FieldType::Integer},
                 {"s_truecolname", FieldType::Text},
                 {"d_coldisplayformat", FieldType::Text},
                 {"d_footer", FieldType::Integer},
                 {"d_totalfooterkind", FieldType::Integer},
                 {"d_groupfooter", FieldType::Integer},
                 {"d_groupfooterkind", FieldType::Integer}});
    layout.appendLoadedRow({"单号", 100, 0, "billcode", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"日期", 90, 6, "billdate", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"报销人", 80, 0, "ywy_name", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"部门", 80, 0, "department_name", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"数量", 60, 4, "qty", "#.#", 1, 5, 1, 5});
    layout.appendLoadedRow({"金额", 90, 4, "amt", "#,##0.00", 1, 5, 1, 5});
    layout.appendLoadedRow({"状态", 60, 3, "billstate", "", 0, 0, 0, 0});
    layout.appendLoadedRow({"备注", 120, 0, "memo", "", 0, 0, 0, 0});
    GridBuildOptions options;
    // The key is named here because no layout row shows saleid.
    options.keyFields = "saleid";
    options.summaries = true;
    options.imageComboItems = true;
    options.groupFields = groups;
    return BuildGridColumns(layout, options);
}
