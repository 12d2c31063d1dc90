#pragma once
// A data file whose staff table spans several pages, with bytes no writer makes over a page after
// the first: the first operators read well, the later ones not, as a disk's damage leaves it.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sqlite3.h>

// Adds `operators` employees who may log in (staffid from 100 up), then overwrites the last page
// of aa_staff's rows, the root's right-most child. Run while no connection of the program's holds
// pages of the file (CloseThreadConnections first): the rows are checkpointed into the file and
// its -wal emptied before the page is overwritten, so that every reader finds the damage.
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
    run("pragma wal_checkpoint(truncate)");
    qint64 root = 0, pageSize = 0;
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "select rootpage,(select page_size from pragma_page_size()) "
                                 "from sqlite_master where name='aa_staff'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    root = sqlite3_column_int64(st, 0);
    pageSize = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

    QFile file(dataFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((root - 1) * pageSize));
    const QByteArray rootPage = file.read(12);
    // An interior page of a table (0x05): the rows lie on pages below it, the last at the
    // right-most pointer (bytes 8 to 11).
    ASSERT_EQ(rootPage.size(), 12);
    ASSERT_EQ(quint8(rootPage[0]), 0x05) << "the staff rows fit on one page";
    qint64 last = 0;
    for (int i = 8; i < 12; ++i)
        last = (last << 8) | quint8(rootPage[i]);
    ASSERT_TRUE(file.seek((last - 1) * pageSize));
    file.write(QByteArray(pageSize, '\x91'));
}
