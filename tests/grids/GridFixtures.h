/*
 * Builds MemTable objects in code, so grid tests need no database. LayoutTable expands short
 * LayoutRowDef entries into full layout rows, filling the remaining columns with fixed values, and
 * DataTable takes its fields and rows as given. Both open the table with its fields first and then
 * append the rows, whose values are matched to fields by position.
 */
#pragma once
// Small builders for the grid tests: layout rows as the layout tables hold them, and memory
// tables of data rows.

#include "common/MemTable.h"

#include <QString>
#include <QVariant>
#include <QVector>

#include <initializer_list>

// Meant for brace initialisation, so the order of the members is part of its use: {"amt",
// "Amount", 0, 100} sets the width to 100 and leaves the rest at their defaults. New members
// belong at the end, or existing rows change meaning.
struct LayoutRowDef {
    QString field;
    QString caption;
    // Stored in d_colproperties.
    int kind = 0;
    int width = 80;
    QString format = QString();
    int footer = 0;      // total kind code; 0 = no total
    int groupFooter = 0; // group summary kind code; 0 = none
    int groupPosition = 0;
    QString byField = QString();
    int readOnly = 0;
};

// Rows with the columns of xt_gridcfg, numbered by m_colno in the given order.
inline MemTable LayoutTable(std::initializer_list<LayoutRowDef> rows)
{
    MemTable t;
    // The order here must match the value list appended below, 19 entries each; a column added or
    // moved in one place only shifts values into the wrong fields.
    const QVector<MemField> fields = {{"gridcfgid", FieldType::Integer},
                                      {"gridname", FieldType::Text},
                                      {"m_colno", FieldType::Integer},
                                      {"m_showflag", FieldType::Integer},
                                      {"m_colcaption", FieldType::Text},
                                      {"m_colwidth", FieldType::Integer},
                                      {"d_colcaption", FieldType::Text},
                                      {"d_colproperties", FieldType::Integer},
                                      {"s_truecolname", FieldType::Text},
                                      {"s_bycolname", FieldType::Text},
                                      {"d_readonly", FieldType::Integer},
                                      {"d_decimalplaces", FieldType::Integer},
                                      {"d_coldisplayformat", FieldType::Text},
                                      {"d_groupfooter", FieldType::Integer},
                                      {"d_groupfooterkind", FieldType::Integer},
                                      {"d_groupfooterposition", FieldType::Integer},
                                      {"d_footer", FieldType::Integer},
                                      {"d_totalfooterkind", FieldType::Integer},
                                      {"d_totalfooterposition", FieldType::Integer}};
    t.open(fields);
    // Counts from 1 and serves as both gridcfgid and m_colno, so the columns keep the order in
    // which the caller lists them.
    int n = 0;
    for (const LayoutRowDef &s : rows) {
        ++n;
        // The caption fills both caption columns, every row is flagged as shown and gets 2 decimal
        // places. Footer flags are derived from the kind codes: footer 3 gives d_footer 1 and
        // d_totalfooterkind 3, footer 0 gives 0 in both.
        t.appendLoadedRow({n, "test", n, 1, s.caption, s.width, s.caption, s.kind, s.field,
                           s.byField, s.readOnly, 2, s.format, s.groupFooter ? 1 : 0, s.groupFooter,
                           s.groupPosition, s.footer ? 1 : 0, s.footer, 0});
    }
    return t;
}

// Each inner vector is one row, with its values in the order of the fields. An empty row list
// gives an open table without rows.
inline MemTable DataTable(const QVector<MemField> &fields,
                          std::initializer_list<QVector<QVariant>> rows)
{
    MemTable t;
    t.open(fields);
    for (const auto &r : rows)
        t.appendLoadedRow(r);
    return t;
}
