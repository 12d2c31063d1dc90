// The manual backup of a 200 MB data file and 2,000 print styles against a plain program doing
// the same work: the data file copied through SQLite's backup API (without a journal or flushes,
// as the backup's own work copy), `zip -r -6` of the copy and the styles into a file of another
// name, which is flushed to the disk and renamed over the archive, its folder flushed then, as the
// backup places its archive; interleaved in one run on the cores this process may use;
// scripts/bench runs it pinned to two cores and to one. On two cores the backup deflates its
// large file on both while zip uses one: its goal stands below 1, where half as slow again fails.
// Prints "ratio backup-200mb-2000-files: ..." (two or more cores) or "ratio
// backup-200mb-2000-files-one-core: ...".
//
// The grown data file is kept in the build folder (bench-cache) and reused by later runs.
// QV_BENCH_ROUNDS sets the rounds (5).

#include "backup/BackupRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DatabaseGate.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/RatioRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

namespace
{

constexpr qint64 TargetDataBytes = 200LL * 1024 * 1024;
constexpr int StyleCount = 2000;

// Rows shaped like bill lines: texts that repeat in part, numbers, a random reference.
void growDataFile(const QString &dataFile)
{
    DbConnection conn(DataConnectionDefName);
    conn.exec("create table bench_lines(id integer primary key, ref text, item text, amount real)");
    while (QFileInfo(dataFile).size() < TargetDataBytes) {
        conn.begin();
        conn.exec("insert into bench_lines(ref,item,amount) "
                  "with recursive n(i) as (select 1 union all select i+1 from n where i<200000) "
                  "select '报销单-' || i || '-' || hex(randomblob(12)), "
                  "printf('%08d 差旅费 交通费 住宿费 餐费 办公用品 %d', i, abs(random()) % 9973), "
                  "(abs(random()) % 1000000) / 100.0 from n");
        conn.commit();
        conn.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
}

// Every connection of the program closed, so that the data file may be replaced underneath.
void closeConnections()
{
    ExclusiveDatabaseAccess access;
    access.acquire();
}

// The grown data file of an earlier run, named after the program's own data file it grew from.
QString cachedDataFile()
{
    const QFileInfo original(QStringLiteral(QV_PROGRAM_DIR "/") + DataFileName());
    const QString folder = QStringLiteral(QV_PROGRAM_DIR "/../bench-cache");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/backup-%1-%2.db")
                        .arg(original.size())
                        .arg(original.lastModified().toMSecsSinceEpoch());
}

void prepareDataFile()
{
    const QString dataFile = AppPath(DataFileName());
    const QString cached = cachedDataFile();
    closeConnections();
    if (QFileInfo(cached).size() >= TargetDataBytes) {
        QFile::remove(dataFile);
        if (!QFile::copy(cached, dataFile))
            qFatal("cannot copy the cached data file");
        return;
    }
    growDataFile(dataFile);
    closeConnections();
    QFile::remove(cached);
    QFile::copy(dataFile, cached);
}

void writePrintStyles(const QString &folder)
{
    QDir().mkpath(folder);
    for (int s = 0; s < StyleCount; ++s) {
        QByteArray style = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<report name=\"style" +
                           QByteArray::number(s) + "\">\n";
        for (int band = 0; band < 120; ++band)
            style +=
                "  <text band=\"" + QByteArray::number(band) + "\" left=\"" +
                QByteArray::number((band * 37 + s) % 700) +
                "\" top=\"12\" width=\"80\" field=\"[报销单.金额]\" font=\"宋体\" size=\"9\"/>\n";
        style += "</report>\n";
        QFile f(folder + QStringLiteral("/style%1.fr3").arg(s));
        if (!f.open(QIODevice::WriteOnly) || f.write(style) != style.size())
            qFatal("cannot write a print style");
    }
}

int allowedCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return 0;
    return CPU_COUNT(&set);
}

void runManualBackup(const QString &archive)
{
    QFile::remove(archive);
    if (RunManualBackup(archive, Now(), OperatorName) != BackupSucceededText)
        qFatal("the backup failed");
}

// A copy of every page of the data file, as a plain C program makes one through SQLite.
void copyDataFile(const QByteArray &from, const QByteArray &to)
{
    sqlite3 *source = nullptr;
    sqlite3 *target = nullptr;
    const int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_PRIVATECACHE;
    if (sqlite3_open_v2(from.constData(), &source, SQLITE_OPEN_READONLY | flags, nullptr) !=
            SQLITE_OK ||
        sqlite3_open_v2(to.constData(), &target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | flags,
                        nullptr) != SQLITE_OK ||
        sqlite3_exec(target, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
                     nullptr) != SQLITE_OK)
        qFatal("the reference cannot open the data file");
    sqlite3_backup *backup = sqlite3_backup_init(target, "main", source, "main");
    if (!backup || sqlite3_backup_step(backup, -1) != SQLITE_DONE ||
        sqlite3_backup_finish(backup) != SQLITE_OK)
        qFatal("the reference cannot copy the data file");
    sqlite3_close(source);
    sqlite3_close(target);
}

void flushToDisk(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        qFatal("cannot flush %s", path.constData());
    ::close(fd);
}

void runZip(const QString &archive)
{
    QFile::remove(archive);
    const QString work = AppPath(QStringLiteral("reference-work"));
    QDir().mkpath(work);
    const QString copy = work + QLatin1Char('/') + DataFileName();
    QFile::remove(copy);
    copyDataFile(QFile::encodeName(AppPath(DataFileName())), QFile::encodeName(copy));
    const QString part = archive + QStringLiteral(".part");
    QFile::remove(part);
    QProcess zip;
    zip.setWorkingDirectory(AppFolder);
    zip.start(QStringLiteral("zip"), {"-r", "-6", "-q", part,
                                      QStringLiteral("reference-work/") + DataFileName(), "Print"});
    if (!zip.waitForFinished(-1) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        qFatal("zip -r failed (is the zip package installed?)");
    flushToDisk(QFile::encodeName(part), O_RDONLY);
    if (!QFile::rename(part, archive))
        qFatal("cannot rename the reference archive");
    flushToDisk(QFile::encodeName(QFileInfo(archive).path()), O_RDONLY | O_DIRECTORY);
    QFile::remove(copy);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder folder;
    OperatorName = QStringLiteral("管理员");
    prepareDataFile();
    writePrintStyles(AppPath(QStringLiteral("Print")));
    TheDataModule->updateBackupSettings([](BackupSettings &s) {
        s.BackupPrintStyles = 1;
        s.BackupRetentionDays = 0;
    });

    const QString ours = AppPath(QStringLiteral("ours.zip"));
    const QString reference = AppPath(QStringLiteral("reference.zip"));
    // The whole time of each: zip runs in a process of its own.
    const RatioResult r =
        MeasureInterleaved([&] { runManualBackup(ours); }, [&] { runZip(reference); },
                           EnvInt("QV_BENCH_ROUNDS", 5), SecondsOf);
    const int cores = allowedCores();
    std::fprintf(stderr,
                 "backup of a %.0f MB data file and %d styles on %d core(s), archive "
                 "%.1f MB (zip -r: %.1f MB)\n",
                 QFileInfo(AppPath(DataFileName())).size() / 1e6, StyleCount, cores,
                 QFileInfo(ours).size() / 1e6, QFileInfo(reference).size() / 1e6);
    PrintDetail(cores == 1 ? "backup, one core" : "backup", r);
    if (cores == 1)
        PrintRatio("backup-200mb-2000-files-one-core", r.ratio(), 1.3);
    else
        PrintRatio("backup-200mb-2000-files", r.ratio(), 0.75);
    return 0;
}
