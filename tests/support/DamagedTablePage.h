#pragma once
// A data file with bytes no writer makes over the page of a table's last rows, as a disk's damage
// leaves it: the rows before that page read well (the start's check reads the first row of its
// tables), every read that reaches the page fails as damaged.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <sqlite3.h>

// Checkpoints the file (its -wal emptied, so that every reader finds the damage) and overwrites
// the page of the table's last rows: the right-most leaf under its root, or the root itself for a
// table of one page. Run while no connection of the program's holds pages of the file
// (CloseThreadConnections first, before any window's worker reads it). `laterPage`: the table
// must span several pages, so that its first rows still read well.
inline void DamageLastRowsPage(const QString &dataFile, const QString &table,
                               bool laterPage = false)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db, SQLITE_OPEN_READWRITE,
                              nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "pragma wal_checkpoint(truncate)", nullptr, nullptr, nullptr),
              SQLITE_OK);
    qint64 root = 0, pageSize = 0;
    sqlite3_stmt *st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "select rootpage,(select page_size from pragma_page_size()) "
                                 "from sqlite_master where type='table' and name=?",
                                 -1, &st, nullptr),
              SQLITE_OK);
    const QByteArray name = table.toUtf8();
    sqlite3_bind_text(st, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW) << "no table " << name.constData();
    root = sqlite3_column_int64(st, 0);
    pageSize = sqlite3_column_int64(st, 1);
    sqlite3_finalize(st);
    ASSERT_EQ(sqlite3_close(db), SQLITE_OK);

    QFile file(dataFile);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.seek((root - 1) * pageSize));
    const QByteArray rootPage = file.read(12);
    ASSERT_EQ(rootPage.size(), 12);
    qint64 page = root;
    // An interior page of a table (0x05): the rows lie on pages below it, the last at the
    // right-most pointer (bytes 8 to 11). A leaf (0x0D) holds them itself.
    if (quint8(rootPage[0]) == 0x05) {
        page = 0;
        for (int i = 8; i < 12; ++i)
            page = (page << 8) | quint8(rootPage[i]);
    } else {
        ASSERT_FALSE(laterPage) << "the rows of " << name.constData() << " fit on one page";
        ASSERT_EQ(quint8(rootPage[0]), 0x0D) << "the root of " << name.constData();
    }
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    ASSERT_EQ(file.write(QByteArray(pageSize, '\x91')), pageSize);
}
