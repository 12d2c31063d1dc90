// The manual backup of a 200 MB data file with a Print folder of 200 styles, against `zip -r`
// of the same files at the same compression level (6), in the same run. Prints both times and
// their ratio (the goal: within 1.2).

#include "backup/BackupRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "support/BenchProgramFolder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

constexpr qint64 TargetDataBytes = 200LL * 1024 * 1024;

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

void writePrintStyles(const QString &folder)
{
    QDir().mkpath(folder);
    for (int s = 0; s < 200; ++s) {
        QByteArray style = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<report name=\"style" +
                           QByteArray::number(s) + "\">\n";
        for (int band = 0; band < 120; ++band)
            style +=
                "  <text band=\"" + QByteArray::number(band) + "\" left=\"" +
                QByteArray::number((band * 37 + s) % 700) +
                "\" top=\"12\" width=\"80\" field=\"[报销单.金额]\" font=\"宋体\" size=\"9\"/>\n";
        style += "</report>\n";
        QFile f(folder + QStringLiteral("/style%1.fr3").arg(s));
        f.open(QIODevice::WriteOnly);
        f.write(style);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchProgramFolder folder;
    OperatorName = QStringLiteral("管理员");
    const QString dataFile = AppPath(DataFileName());
    growDataFile(dataFile);
    writePrintStyles(AppPath(QStringLiteral("Print")));
    TheDataModule->updateBackupSettings([](BackupSettings &s) {
        s.BackupPrintStyles = 1;
        s.BackupRetentionDays = 0;
    });

    std::vector<double> ours, reference;
    for (int run = 0; run < 3; ++run) {
        const QString archive = AppPath(QStringLiteral("ours.zip"));
        QElapsedTimer timer;
        timer.start();
        if (RunManualBackup(archive, Now(), OperatorName) != BackupSucceededText) {
            std::fprintf(stderr, "the backup failed\n");
            return 1;
        }
        ours.push_back(timer.elapsed() / 1000.0);
        QFile::remove(archive);

        const QString zipped = AppPath(QStringLiteral("reference.zip"));
        QProcess zip;
        zip.setWorkingDirectory(AppFolder);
        timer.restart();
        zip.start("zip", {"-r", "-6", "-q", zipped, DataFileName(), "Print"});
        if (!zip.waitForFinished(-1) || zip.exitCode() != 0) {
            std::fprintf(stderr, "zip -r failed (is the zip package installed?)\n");
            return 1;
        }
        reference.push_back(timer.elapsed() / 1000.0);
        QFile::remove(zipped);
    }
    const double a = median(ours), b = median(reference);
    std::printf("data file %.0f MB, 200 print styles\n", QFileInfo(dataFile).size() / 1048576.0);
    std::printf("manual backup (consistent copy + zip): %.2f s (median of 3)\n", a);
    std::printf("zip -r -6 of the same files:           %.2f s (median of 3)\n", b);
    std::printf("ratio: %.2f (goal: 1.20 or less)\n", a / b);
    return 0;
}
