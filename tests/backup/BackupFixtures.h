#pragma once
// Shared pieces of the backup tests: a program folder with an operator, small files, and a look
// into zip archives.

#include "ProgramFolder.h"

#include "backup/BackupRun.h"
#include "common/Globals.h"
#include "data/BackupSettings.h"
#include "data/Connections.h"
#include "data/DataModule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

inline void WriteTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// A print style that the report engine loads, told apart by its page's name; and one that it
// refuses (an expression nested far too deep).
inline QByteArray TestStyle(const QByteArray &name)
{
    return "<QvnReport version=\"1\"><Page name=\"" + name + "\"/></QvnReport>";
}
inline QByteArray RefusedTestStyle()
{
    return "<QvnReport version=\"1\"><Page><Band type=\"MasterData\"><Text>[" +
           QByteArray(10000, '(') + "1]</Text></Band></Page></QvnReport>";
}

inline QByteArray ReadTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Bytes that do not compress, the same for the same seed.
inline QByteArray RandomTestBytes(qint64 size, quint32 seed)
{
    QByteArray bytes((size + 3) / 4 * 4, Qt::Uninitialized);
    QRandomGenerator(seed).fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    bytes.truncate(size);
    return bytes;
}

// The entry names of an archive as stored (raw bytes read as UTF-8), sorted; empty when the
// file is no readable archive.
inline QStringList ZipEntryNames(const QString &archive)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z)
        return {};
    QStringList names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i)
        names << QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW));
    zip_discard(z);
    names.sort();
    return names;
}

// Every entry of an archive with its bytes, by name as stored; empty when the file is no
// readable archive.
inline QMap<QString, QByteArray> ZipEntryContents(const QString &archive)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z)
        return {};
    QMap<QString, QByteArray> entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        QByteArray bytes;
        if (zip_file_t *entry = zip_fopen_index(z, zip_uint64_t(i), 0)) {
            char buffer[4096];
            zip_int64_t n;
            while ((n = zip_fread(entry, buffer, sizeof buffer)) > 0)
                bytes.append(buffer, qsizetype(n));
            zip_fclose(entry);
        }
        entries.insert(QString::fromUtf8(zip_get_name(z, zip_uint64_t(i), ZIP_FL_ENC_RAW)), bytes);
    }
    zip_discard(z);
    return entries;
}

// Builds an archive from (name, content) pairs; a content of "->target" makes a link entry.
// An entry libzip refuses, or an archive it cannot write, fails the test.
inline void MakeTestZip(const QString &archive, const QList<QPair<QString, QByteArray>> &entries)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr) << "zip_open " << code;
    for (const auto &[name, content] : entries) {
        const bool link = content.startsWith("->");
        const QByteArray data = link ? content.mid(2) : content;
        char *copy = static_cast<char *>(malloc(size_t(data.size()) + 1));
        memcpy(copy, data.constData(), size_t(data.size()));
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(data.size()), 1);
        const zip_int64_t index =
            zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) {
            // The archive keeps a source only when it takes the entry.
            zip_source_free(src);
            ADD_FAILURE() << "zip_file_add " << name.toStdString() << ": " << zip_strerror(z);
            zip_discard(z);
            return;
        }
        if (link)
            zip_file_set_external_attributes(z, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             (0120777u) << 16);
    }
    if (zip_close(z) != 0) {
        ADD_FAILURE() << "zip_close " << archive.toStdString() << ": " << zip_strerror(z);
        zip_discard(z);
    }
}

// What a copy of the data in a backup begins with, as every data file does; and such a copy for
// the tests of names and lists, with nothing whole behind its first bytes.
inline const QByteArray DataFileHeader("SQLite format 3\0", 16);
inline QByteArray TestDataCopy()
{
    return DataFileHeader + "db";
}

// An archive as a backup writes it: a copy of the data at its top.
inline void WriteTestBackupArchive(const QString &path)
{
    MakeTestZip(path, {{"16.1_管理员_手动备份_20250301180000_data.bak", "db"}});
}

// Sets the file's modification time, as a file written then has it.
inline bool SetModified(const QString &path, const QDateTime &when)
{
    const timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// The log's line for an archive the expiry or the history window left, with the reason.
inline QString KeptArchiveText(const QString &file, const QString &reason)
{
    return "备份文件未删除：" + file + "（" + reason + "）";
}

// A program folder with a logged-in operator and a clean error log.
class BackupTest : public ::testing::Test
{
  protected:
    void SetUp() override { OperatorName = QStringLiteral("管理员"); }
    void TearDown() override { DeliveryChannels = {}; }

    void changeSettings(const std::function<void(BackupSettings &)> &change)
    {
        TheDataModule->updateBackupSettings(change);
    }
    int historyRowCount() const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(QStringLiteral("select count(*) from xt_baklog"));
    }
    QStringList stagingLeftovers() const
    {
        return QDir(folder.file("T_Zip")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    }

    ProgramFolder folder;
};
