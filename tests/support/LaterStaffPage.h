#pragma once
// A data file whose staff table spans several pages, with bytes no writer makes over a page after
// the first: the first operators read well, the later ones not, as a disk's damage leaves it.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include "DamagedTablePage.h"

// Adds `operators` employees who may log in (staffid from 100 up), then overwrites the last page
// of aa_staff's rows, the root's right-most child (DamageLastRowsPage). Run while no connection of
// the program's holds pages of the file (CloseThreadConnections first).
inline void DamageALaterStaffPage(const QString &dataFile, int operators = 45)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    const auto run = [db](const QString &sql) {
        char *error = nullptr;
        const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " " << sql.toStdString();
        sqlite3_free(error);
    };
    run("begin");
    for (int i = 0; i < operators; ++i)
        run(QString("insert into aa_staff(staffid,tablecode,name,namecode,department_name,"
                    "loginflag,useflag,remark) values(%1,'YG%1','操作员%1','CZY%1','财务部',1,0,"
                    "'报销审核与付款')")
                .arg(100 + i));
    run("commit");
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);
    DamageLastRowsPage(dataFile, QStringLiteral("aa_staff"), true);
}
