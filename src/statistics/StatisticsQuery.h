#pragma once
// The statistics of the bill lines: the condition text that the condition panel builds, the
// grouping keys, and the queries of the detail and the summary statistics. A condition speaks
// of a line of ss_saledetail as "a" and of its bill in ss_sale as "b"; dates are SQLite date
// texts ('yyyy-mm-dd').

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

// The fifteen conditions of the panel with their ticks and values, in the panel's order.
struct StatisticsConditions {
    enum BillStateItem { AllStates = 0, NotVoided = 1, Voided = 2 };

    bool billDateTicked = true;
    QDate billDateFrom, billDateTo;
    bool voidDateTicked = false;
    QDate voidDateFrom, voidDateTo;
    bool billCodeTicked = false;
    QString billCode;
    bool issuerTicked = false;
    QString issuer; // op_name
    bool billStateTicked = true;
    int billState = NotVoided;
    bool supervisorTicked = false;
    QString supervisor; // zg_name
    bool accountantTicked = false;
    QString accountant; // kj_name
    bool cashierTicked = false;
    QString cashier; // skr_name
    bool claimantTicked = false;
    QString claimant; // ywy_name
    bool departmentTicked = false;
    QString department;
    bool paymentTicked = false;
    QString payment; // skfs_name
    bool remarkTicked = false;
    QString remark; // m_remark of the bill
    bool itemCodeTicked = false;
    QString itemCode; // tablecode of the line
    bool itemNameTicked = false;
    QString itemName;
    bool lineRemarkTicked = false;
    QString lineRemark; // d_remark of the line

    // The panel's values at the start: bill dates from the first of today's month to today,
    // void dates the same, state "未作废".
    static StatisticsConditions Defaults(const QDate &today);
};

// The condition a window starts with when shown: the bills in state 0 of the given bill-date
// range, without "1=1" and without looking at the ticks.
QString StartConditionText(const QDate &from, const QDate &to);
// The condition of "统计": "1=1" and the fragment of every ticked condition. Texts go through
// QuoteSqlText; an empty text adds nothing. A void-date range takes the whole end day.
QString BuildConditionText(const StatisticsConditions &conditions);

// One grouping key ("统计类型").
struct StatisticsKey {
    QString caption;    // "项目编号统计"
    QString field;      // the field the detail grid groups by; empty for the month
    QString expression; // the summary query's key expression
};
// The ten keys; the detail statistics offer the first nine.
const QVector<StatisticsKey> &StatisticsKeys();
inline constexpr int DetailKeyCount = 9;
// The month of a bill as "yyyy-mm".
inline const QString BillMonthExpression = QStringLiteral("substr(b.billdate,1,7)");

inline const QString DetailGridName = QStringLiteral("单据明细统计");
inline const QString SummaryGridName = QStringLiteral("单据统计汇总0");

// The select list of the detail query for the fields of a layout: each field taken from the
// line when the line has it, else from the bill; fields of neither are left out. The line's
// keys saledetailid and saleid always come first (saleid bound to the line on purpose, so a
// line whose bill is missing keeps it).
QString DetailFieldList(const QStringList &layoutFields, const QStringList &lineColumns,
                        const QStringList &billColumns);
// The detail query: every selected line with its bill, ordered by bill number and item code;
// with a grouping key expression, by that key first, so the grid finds its groups in order.
QString DetailStatisticsSql(const QString &fieldList, const QString &condition,
                            const QString &groupExpression = {});

// The summary query of a key (index into StatisticsKeys), optionally split by month.
struct SummaryQuery {
    QString caption; // what the grid holds, for the window's message line
    QString sql;
};
SummaryQuery BuildSummaryQuery(int keyIndex, bool byMonth, const QString &condition);

// Runs a statistics query on the data file into the table; false (after an "A_10000" entry in
// the error log) when it fails, the table then closed, and what stopped it into *failure. Any
// thread.
bool RunStatisticsQuery(MemTable &table, const QString &sql, ReadFailure *failure = nullptr);
// The detail statistics of a layout's fields: reads the columns of the two tables, then runs
// the detail query, as RunStatisticsQuery. Any thread.
bool LoadDetailStatistics(MemTable &table, const QStringList &layoutFields,
                          const QString &condition, const QString &groupExpression = {},
                          ReadFailure *failure = nullptr);

// The failure notice of a statistics query.
inline const QString StatisticsFailedText = QStringLiteral("统计失败！");
