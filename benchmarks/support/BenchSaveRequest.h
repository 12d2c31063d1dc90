/*
 * Builds the request in two steps: the lines go into a memory table, the header into JSON fields,
 * and BuildSaveRequest then gets both.
 */
#pragma once
// A save-engine request for a new claim of travel expense lines, as the bill frame builds it.

#include "common/MemTable.h"
#include "data/ChangeSet.h"

#include <QJsonObject>

inline QJsonObject NewClaimSaveRequest(const MemTable &lineStructure, int lineCount)
{
    // lineStructure should hold no rows, since the header totals below count just the lines
    // appended here.
    MemTable lines = lineStructure;
    for (int l = 0; l < lineCount; ++l) {
        const int row = lines.appendRow();
        // Fifty items take turns: line index 0 gives XM0001, 49 gives XM0050 and 50 gives XM0001
        // again.
        lines.setValue(row, "tablecode", QStringLiteral("XM%1").arg(l % 50 + 1, 4, 10, QChar('0')));
        lines.setValue(row, "name", QStringLiteral("费用项目%1").arg(l % 50 + 1));
        lines.setValue(row, "unit_name", QStringLiteral("次"));
        lines.setValue(row, "qty", 1);
        lines.setValue(row, "price", 12.5);
        lines.setValue(row, "amt", 12.5);
        lines.setValue(row, "d_remark", QStringLiteral("出差报销"));
    }
    // The values in m_content stand in the order of the names in m_fldname, so the two change
    // together. The totals follow from quantity 1 and amount 12.5 a line: 4 lines give 4 and 50.
    QJsonObject request{{"modalflag", 1},
                        {"billflag", 0},
                        {"updateflag", 1},
                        {"m_tbname", "ss_sale"},
                        {"m_fldname", "billdate,op_name,ywy_name,skfs_name,totalqty,totalamt"},
                        {"m_content", QStringLiteral("'2026-03-15','管理员','员工1','现金',%1,%2")
                                          .arg(lineCount)
                                          .arg(lineCount * 12.5)},
                        {"m_pkname", "saleid"},
                        {"m_pkid", 0},
                        {"m_billcodde", ""},
                        {"m_billid", 4},
                        {"d_tbcnt", 1},
                        {"m_checkfld", ""},
                        {"picfilecnt", 0}};
    ChangeLists lists;
    BuildSaveRequest(request, lists, 0, &lines, "ss_saledetail", "saledetailid");
    return request;
}
