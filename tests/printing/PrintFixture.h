/*
 * Gives each printing test a program folder of its own, filled with copies of the print styles,
 * and fixed names for company and operator. A test adds bills with addBill, prints them, and then
 * reads the results back from two sides: print counts and log rows from the database, text and
 * properties from the written PDF. The PDF readers are free functions that run outside tools, so
 * these must be installed where a program is found by its bare name.
 */
#pragma once
// A program folder with the shipped print styles and bills to print, and readers of the files
// the printing writes (PDF text through pdftotext, page counts and metadata through pdfinfo).

#include "ProgramFolder.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "printing/BillPrintFields.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>

#include <gtest/gtest.h>

class PrintFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        BuildBillPrintFields();
        // The company and operator names are program-wide settings, fixed here so that a test can
        // look for them in the printed text and the log.
        SetCompanyName(QStringLiteral("星河科技"));
        OperatorName = QStringLiteral("王会计");
        const QDir program(QStringLiteral(QV_PROGRAM_DIR));
        for (const QString &sub : {QStringLiteral("Print"), QStringLiteral("Print_bak")}) {
            // QFile::copy does not create folders, so the target must exist first. Working on
            // copies lets a test change or delete a style without touching the program's own.
            QDir().mkpath(folder.file(sub));
            for (const QString &name : QDir(program.filePath(sub)).entryList(QDir::Files))
                QFile::copy(program.filePath(sub + "/" + name), folder.file(sub + "/" + name));
        }
    }

    // A bill with lines named 项目1..n of amount 10*i (quantity i, price 10).
    void addBill(qint64 id, const QString &code, int lines, const QString &claimant = "李四")
    {
        // Adds up the line amounts, so that the head of the bill agrees with its lines: three
        // lines give 10 + 20 + 30 = 60.
        double total = 0;
        for (int i = 1; i <= lines; ++i) {
            folder.execData(
                QStringLiteral("insert into ss_saledetail(saledetailid,saleid,tablecode,name,"
                               "goodstype_name,unit_name,qty,price,amt,d_remark) values(%1,%2,"
                               "'F%3','项目%3','差旅','次',%3,10,%4,'说明%3')")
                    .arg(id * 1000 + i)
                    .arg(id)
                    .arg(i)
                    .arg(10.0 * i));
            total += 10.0 * i;
        }
        // Code and claimant are put into the statement as text, so their quotes are doubled.
        // printqty starts at 0, the value from which printCount shows a print.
        folder.execData(
            QStringLiteral("insert into ss_sale(saleid,billcode,billdate,op_name,"
                           "ywy_name,department_name,skfs_name,zg_name,totalamt,"
                           "printqty) values(%1,'%2','2026-03-05','张开单','%3',"
                           "'财务部','现金','赵主管',%4,0)")
                .arg(id)
                .arg(QString(code).replace("'", "''"), QString(claimant).replace("'", "''"))
                .arg(total));
    }

    int scalar(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql);
    }
    int printCount(qint64 billId) const
    {
        return scalar(QStringLiteral("select printqty from ss_sale where saleid=%1").arg(billId));
    }
    // One text per log row, in the order of writing. Joining with || gives null as soon as one
    // column is null, and such a row reads as an empty text.
    QStringList logTexts() const
    {
        DbConnection conn(DataConnectionDefName);
        QSqlQuery q =
            conn.exec(QStringLiteral("select opcontent||'|'||billcode||'|'||billid||'|'||op_name "
                                     "from xt_log order by logid"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString();
        return rows;
    }
    QString path(const QString &name) const { return folder.file(name); }

    ProgramFolder folder;
};

// Returns standard output only, after waiting up to 60 seconds. A tool that cannot be started
// gives an empty text, so an empty answer does not prove an empty PDF.
inline QString RunTool(const QString &tool, const QStringList &args)
{
    QProcess p;
    p.start(tool, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QString PdfText(const QString &path)
{
    // -layout keeps words that stand side by side on one line of text, and the last argument sends
    // the text to standard output instead of a file.
    return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), path, QStringLiteral("-")});
}

// A line of pdfinfo's answer, e.g. "Pages" or "Author".
inline QString PdfInfo(const QString &path, const QString &key)
{
    // The colon is part of the match, so a key must be the full name: "Page" does not find the
    // line of "Pages". A key that is not there gives an empty string.
    for (const QString &line : RunTool(QStringLiteral("pdfinfo"), {path}).split('\n'))
        if (line.startsWith(key + ':'))
            return line.mid(key.size() + 1).trimmed();
    return {};
}
