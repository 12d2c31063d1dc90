// The manual backup against a plain program doing the same work: the data file copied through
// SQLite's backup API (without a journal or flushes, as the backup's own work copy), then the copy
// and the styles deflated by zlib at the backup's level (6) and written as a zip archive into a
// file of another name, which is flushed to the disk and renamed over the archive, its folder
// flushed then, as the backup places its archive (benchmarks/support/PlainZipArchive.h). Two
// shapes: a small office's (a data file of 10,000 bills, about 7 MB, and 2,000 print styles),
// whose time goes into the styles, each a file of its own, and a large one (a 200 MB data file
// and the same styles), whose time goes into deflating the data. A data file as large as the
// program deflates on several threads (8 MiB and more) is deflated by the reference on as many
// threads as plain programs do it (pigz's way), so that both sides meet a busy machine alike: on
// busy cores both threads get the same share, and the ratio stays what it is on quiet cores (a
// reference on one thread made a goal below 1 that only quiet cores reached).
// Interleaved in one run on the cores this process may use; scripts/bench runs it pinned to two
// cores and to one. On two cores the time waited is compared; on one core the processor time
// both take, which a busy core leaves as it is. Every goal fails a backup half as slow again.
// Prints "ratio backup-<shape>: ..." (two or more cores) or "ratio backup-<shape>-one-core: ..."
// for each shape asked for on the command line ("7mb-2000-files", "200mb-2000-files"; both when
// none is given).
//
// The grown 200 MB data file is kept in the build folder (bench-cache) and reused by later runs.
// QV_BENCH_ROUNDS sets the rounds (5).

#include "backup/BackupRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DatabaseGate.h"
#include "support/BenchBills.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/PlainZipArchive.h"
#include "support/RatioRounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>
#include <zlib.h>

namespace
{

constexpr qint64 TargetDataBytes = 200LL * 1024 * 1024;
constexpr int StyleCount = 2000;
// The size from which the program deflates a file on several threads (backup/ArchiveWriter.cpp).
constexpr qint64 ParallelDeflateBytes = 8 * 1024 * 1024;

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

void prepareLargeDataFile()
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

// A small office's data: BillCount bills of LinesPerBill lines each, about 7 MB.
constexpr int BillCount = 10000;
constexpr int LinesPerBill = 5;

void fillSmallOfficeData()
{
    closeConnections();
    FillBenchBills(AppPath(DataFileName()), BillCount, BillCount, LinesPerBill);
    // The shape is that of a data file deflated on one thread.
    if (QFileInfo(AppPath(DataFileName())).size() >= ParallelDeflateBytes)
        qFatal("the small office's data file is as large as one deflated on several threads");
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

// The processor time the whole process takes for the work, its threads' together. On one core
// that is what the work costs whatever else runs there: the wall clock of a busy core gives a
// program of two threads a larger share of it than a program of one.
double ProcessorSecondsOf(const std::function<void()> &work)
{
    timespec start{}, end{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
    work();
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
    return double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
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

// The plain program's backup: the data file copied, the copy and the styles zipped, the archive
// flushed and renamed into place, its folder flushed.
void runPlainZip(const QString &archive)
{
    QFile::remove(archive);
    const QString work = AppPath(QStringLiteral("reference-work"));
    QDir().mkpath(work);
    const QString copy = work + QLatin1Char('/') + DataFileName();
    QFile::remove(copy);
    copyDataFile(QFile::encodeName(AppPath(DataFileName())), QFile::encodeName(copy));
    const QByteArray part = QFile::encodeName(archive + QStringLiteral(".part"));
    PlainZipWriter zip(part, ParallelDeflateBytes);
    zip.add(QFile::encodeName(copy), DataFileName().toUtf8());
    const QString print = AppPath(QStringLiteral("Print"));
    for (const QString &style : QDir(print).entryList(QDir::Files, QDir::Name))
        zip.add(QFile::encodeName(print + QLatin1Char('/') + style), "Print/" + style.toUtf8());
    zip.finish();
    flushToDisk(part, O_RDONLY);
    if (::rename(part.constData(), QFile::encodeName(archive).constData()) != 0)
        qFatal("cannot rename the reference archive");
    flushToDisk(QFile::encodeName(QFileInfo(archive).path()), O_RDONLY | O_DIRECTORY);
    QFile::remove(copy);
}

// The data a shape backs up, its name in the lines and its goals.
struct BackupShape {
    const char *name;
    void (*prepareData)();
    double twoCoreGoal;
    double oneCoreGoal;
};

void measure(const BackupShape &shape, int cores)
{
    shape.prepareData();
    const QString ours = AppPath(QStringLiteral("ours.zip"));
    const QString reference = AppPath(QStringLiteral("reference.zip"));
    const RatioResult r = MeasureInterleaved(
        [&] { runManualBackup(ours); }, [&] { runPlainZip(reference); },
        EnvInt("QV_BENCH_ROUNDS", 5), cores == 1 ? ProcessorSecondsOf : SecondsOf);
    std::fprintf(stderr,
                 "backup of a %.1f MB data file and %d styles on %d core(s), archive "
                 "%.1f MB (zlib alone: %.1f MB)\n",
                 QFileInfo(AppPath(DataFileName())).size() / 1e6, StyleCount, cores,
                 QFileInfo(ours).size() / 1e6, QFileInfo(reference).size() / 1e6);
    const QByteArray line = QByteArray("backup-") + shape.name + (cores == 1 ? "-one-core" : "");
    PrintDetail(line.constData(), r);
    PrintRatio(line.constData(), r.ratio(), cores == 1 ? shape.oneCoreGoal : shape.twoCoreGoal);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder folder;
    OperatorName = QStringLiteral("管理员");
    writePrintStyles(AppPath(QStringLiteral("Print")));
    TheDataModule->updateBackupSettings([](BackupSettings &s) {
        s.BackupPrintStyles = 1;
        s.BackupRetentionDays = 0;
    });
    const BackupShape shapes[] = {
        {"7mb-2000-files", fillSmallOfficeData, 1.2, 1.2},
        {"200mb-2000-files", prepareLargeDataFile, 1.2, 1.3},
    };
    const QStringList asked = app.arguments().mid(1);
    const int cores = allowedCores();
    for (const BackupShape &shape : shapes)
        if (asked.isEmpty() || asked.contains(QLatin1String(shape.name)))
            measure(shape, cores);
    return 0;
}
