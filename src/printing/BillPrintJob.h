#pragma once
// Printing bills through a print style: the style row of pr_printcfg and its file in "Print"
// are loaded into a report of the call's own, titled, prepared over each bill's header and
// lines (read under their print names), and only then is every printed bill logged in xt_log
// and its printqty raised, in one transaction. A missing style or bill prints, logs and counts
// nothing. These routines run on any thread; the output (preview, printer, files) is the
// caller's, through the page sink.

#include <QList>
#include <QString>
#include <QStringList>

class MemTable;
class PageSink;

enum class PrintLogKind { Print, Export };

inline const QString StyleMissingText = QStringLiteral("样式文件不存在或丢失！");
inline const QString BillMissingText = QStringLiteral("单据不存在或已被删除！");
inline const QString PrintFailedText = QStringLiteral("打印失败！");

// One bill into the sink, then logged and counted. A bill id below 1 prepares the style with
// empty data (the style preview) and logs nothing. Answers an empty text on success, else
// StyleMissingText, InvalidFileNameText (a style's file name that is no plain file name),
// BillMissingText, PrintFailedText (the cause in the error log) or the sink's
// own failure ("导出失败！" from a file that cannot be written).
QString PrepareBillWithStyle(int styleId, qint64 billId, PrintLogKind kind, PageSink &sink);

// The bills in the order given, one after the other in the sink (each bill's pages numbered
// from 1), then all logged and counted in one transaction. A failure at any bill abandons the
// sink and leaves the database as it was.
QString PrepareBillsReport(int styleId, const QList<qint64> &billIds, PrintLogKind kind,
                           PageSink &sink);

// Raises printqty by 1 in the rows of a list whose saleid is one of the bills, once per
// occurrence in the list; a table without a printqty column is left alone. For the GUI thread,
// after one of the routines above succeeded.
void RaisePrintCounts(MemTable &rows, const QList<qint64> &billIds);

// A bill's header and lines under their print names, on a connection of the call's own (the
// designer's preview). False when the bill is gone.
bool ReadBillPrintData(qint64 billId, MemTable &header, MemTable &lines);

// The print names of a field list: "billcode as 单据编号,name as 报销项目" gives both names.
QStringList PrintFieldNames(const QString &fieldList);
