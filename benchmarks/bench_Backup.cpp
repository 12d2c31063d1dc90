// The manual backup of a 200 MB data file and 2,000 print styles against a plain program doing
// the same work as fast as one thread can: the data file copied through SQLite's backup API
// (without a journal or flushes, as the backup's own work copy), then the copy and the styles
// deflated by zlib at the backup's level (6) and written as a zip archive into a file of another
// name, which is flushed to the disk and renamed over the archive, its folder flushed then, as the
// backup places its archive; interleaved in one run on the cores this process may use;
// scripts/bench runs it pinned to two cores and to one. On two cores the backup deflates its
// large file on both while the reference uses one, and the time waited is compared: its goal
// stands below 1. On one core the processor time both take is compared, which a busy core leaves
// as it is. Either goal fails a backup half as slow again.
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

// A zip archive written the plain way: each file read in large pieces, deflated by zlib at level
// 6 as it is read and written behind a local header; its CRC and sizes follow it, and the
// central directory ends the archive.
class PlainZipWriter
{
  public:
    explicit PlainZipWriter(const QByteArray &path)
        : fd_(::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)),
          in_(1 << 20), out_(1 << 20)
    {
        if (fd_ < 0)
            qFatal("the reference cannot make its archive");
    }
    void add(const QByteArray &file, const QByteArray &name)
    {
        const int in = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            qFatal("the reference cannot read %s", file.constData());
        Entry entry{name, offset_};
        putHeader(0x04034b50, entry, false);
        z_stream z{};
        if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            qFatal("zlib");
        uLong crc = crc32(0, nullptr, 0);
        for (;;) {
            const ssize_t n = ::read(in, in_.data(), in_.size());
            if (n < 0)
                qFatal("the reference cannot read %s", file.constData());
            crc = crc32(crc, in_.data(), uInt(n));
            entry.size += uint64_t(n);
            z.next_in = in_.data();
            z.avail_in = uInt(n);
            const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
            do {
                z.next_out = out_.data();
                z.avail_out = uInt(out_.size());
                deflate(&z, flush);
                write(out_.data(), out_.size() - z.avail_out);
            } while (z.avail_out == 0);
            if (n == 0)
                break;
        }
        entry.compressed = z.total_out;
        entry.crc = uint32_t(crc);
        deflateEnd(&z);
        ::close(in);
        std::vector<unsigned char> descriptor;
        put32(descriptor, 0x08074b50);
        put32(descriptor, entry.crc);
        put32(descriptor, uint32_t(entry.compressed));
        put32(descriptor, uint32_t(entry.size));
        write(descriptor.data(), descriptor.size());
        entries_.push_back(entry);
    }
    void finish()
    {
        const uint64_t start = offset_;
        for (const Entry &entry : entries_)
            putHeader(0x02014b50, entry, true);
        std::vector<unsigned char> end;
        put32(end, 0x06054b50);
        put32(end, 0);
        put16(end, uint16_t(entries_.size()));
        put16(end, uint16_t(entries_.size()));
        put32(end, uint32_t(offset_ - start));
        put32(end, uint32_t(start));
        put16(end, 0);
        write(end.data(), end.size());
        if (::close(fd_) != 0)
            qFatal("the reference cannot close its archive");
    }

  private:
    struct Entry {
        QByteArray name;
        uint64_t offset = 0;
        uint32_t crc = 0;
        uint64_t compressed = 0;
        uint64_t size = 0;
    };
    static void put16(std::vector<unsigned char> &to, uint16_t v)
    {
        to.push_back(v & 0xff);
        to.push_back(v >> 8);
    }
    static void put32(std::vector<unsigned char> &to, uint32_t v)
    {
        put16(to, v & 0xffff);
        put16(to, v >> 16);
    }
    // A local header (sizes in the descriptor after the data) or a central one.
    void putHeader(uint32_t signature, const Entry &entry, bool central)
    {
        std::vector<unsigned char> h;
        put32(h, signature);
        if (central)
            put16(h, 20);
        put16(h, 20);
        put16(h, 0x0808); // sizes after the data, UTF-8 names
        put16(h, 8);      // deflate
        put32(h, 0);      // time and date
        put32(h, central ? entry.crc : 0);
        put32(h, central ? uint32_t(entry.compressed) : 0);
        put32(h, central ? uint32_t(entry.size) : 0);
        put16(h, uint16_t(entry.name.size()));
        put16(h, 0);
        if (central) {
            put16(h, 0);
            put16(h, 0);
            put16(h, 0);
            put32(h, 0);
            put32(h, uint32_t(entry.offset));
        }
        h.insert(h.end(), entry.name.begin(), entry.name.end());
        write(h.data(), h.size());
    }
    void write(const void *data, size_t size)
    {
        const char *bytes = static_cast<const char *>(data);
        while (size > 0) {
            const ssize_t n = ::write(fd_, bytes, size);
            if (n <= 0)
                qFatal("the reference cannot write its archive");
            bytes += n;
            size -= size_t(n);
            offset_ += uint64_t(n);
        }
    }

    int fd_;
    std::vector<Bytef> in_;
    std::vector<Bytef> out_;
    uint64_t offset_ = 0;
    std::vector<Entry> entries_;
};

void runPlainZip(const QString &archive)
{
    QFile::remove(archive);
    const QString work = AppPath(QStringLiteral("reference-work"));
    QDir().mkpath(work);
    const QString copy = work + QLatin1Char('/') + DataFileName();
    QFile::remove(copy);
    copyDataFile(QFile::encodeName(AppPath(DataFileName())), QFile::encodeName(copy));
    const QByteArray part = QFile::encodeName(archive + QStringLiteral(".part"));
    PlainZipWriter zip(part);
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
    const int cores = allowedCores();
    const RatioResult r = MeasureInterleaved(
        [&] { runManualBackup(ours); }, [&] { runPlainZip(reference); },
        EnvInt("QV_BENCH_ROUNDS", 5), cores == 1 ? ProcessorSecondsOf : SecondsOf);
    std::fprintf(stderr,
                 "backup of a %.0f MB data file and %d styles on %d core(s), archive "
                 "%.1f MB (zlib alone: %.1f MB)\n",
                 QFileInfo(AppPath(DataFileName())).size() / 1e6, StyleCount, cores,
                 QFileInfo(ours).size() / 1e6, QFileInfo(reference).size() / 1e6);
    PrintDetail(cores == 1 ? "backup, one core" : "backup", r);
    if (cores == 1)
        PrintRatio("backup-200mb-2000-files-one-core", r.ratio(), 1.3);
    else
        PrintRatio("backup-200mb-2000-files", r.ratio(), 0.8);
    return 0;
}
