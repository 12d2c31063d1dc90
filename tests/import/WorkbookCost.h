#pragma once
// What reading a workbook costs, counted in a child process: the work the readers report
// (WorkbookReadWork: each part's parses, the bytes it unpacked and the bytes the XML parser
// scanned, and the bytes read from the file) and the peak memory of the whole process, the test
// program included. The child runs under an address-space limit, so that a reader that runs away
// fails there rather than taking the machine's memory.
//
// The verdicts rest on those counts and that memory, never on a time: both are the same on any
// machine, however busy it is. A reader that does more than the bytes it is given ask for (parses
// a part again, unpacks a part twice, scans a long token anew for every piece, reads the file
// over and over) shows in the counts; how fast the readers read is for the benchmarks
// (benchmarks/bench_WorkbookCost.cpp). The CPU time is printed for the record only; the child
// is bounded by its CPU time, far beyond what any of these files takes, which a busy machine
// does not use up for it.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <functional>

#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "HostileWorkbooks.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

inline qint64 VirtualBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    statm.open(QIODevice::ReadOnly);
    return statm.readAll().split(' ').value(0).toLongLong() * sysconf(_SC_PAGESIZE);
}

// The CPU time of this process so far, user and system.
inline double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct ReadCost {
    ChildOutcome outcome;
    WorkbookReadWork work;
    double cpuSeconds = 0; // printed, never asserted
    QStringList lines;     // what the body answered

    qint64 peakMb() const { return outcome.peakRssKb / 1024; }
    // The sums over the parts.
    qint64 unpackedBytes() const
    {
        qint64 sum = 0;
        for (const WorkbookReadWork::Part &part : work.parts)
            sum += part.unpackedBytes;
        return sum;
    }
    qint64 scannedBytes() const
    {
        qint64 sum = 0;
        for (const WorkbookReadWork::Part &part : work.parts)
            sum += part.scannedBytes;
        return sum;
    }
};

namespace WorkbookCostDetail
{
// The counts as lines: the bytes read from the file, then a line for each part (its parses,
// bytes unpacked and scanned, and its name in hex, which may hold any character).
inline QStringList WorkLines(const WorkbookReadWork &work)
{
    QStringList lines{QString::number(work.fileBytes), QString::number(work.parts.size())};
    for (auto at = work.parts.cbegin(); at != work.parts.cend(); ++at)
        lines << QStringLiteral("%1 %2 %3 %4")
                     .arg(at->parses)
                     .arg(at->unpackedBytes)
                     .arg(at->scannedBytes)
                     .arg(QString::fromLatin1(at.key().toUtf8().toHex()));
    return lines;
}

// Reads the counts back from the lines from `at` on; answers the line after them.
inline qsizetype ReadWorkLines(const QStringList &lines, qsizetype at, WorkbookReadWork &work)
{
    work.fileBytes = lines.value(at++).toLongLong();
    const int parts = lines.value(at++).toInt();
    for (int i = 0; i < parts; ++i) {
        const QStringList fields = lines.value(at++).split(u' ');
        WorkbookReadWork::Part &part =
            work.parts[QString::fromUtf8(QByteArray::fromHex(fields.value(3).toLatin1()))];
        part.parses = fields.value(0).toInt();
        part.unpackedBytes = fields.value(1).toLongLong();
        part.scannedBytes = fields.value(2).toLongLong();
    }
    return at;
}
} // namespace WorkbookCostDetail

// Runs the body in a child with counts of its own, which the body hands to the workbooks it
// opens, and answers the body's lines with those counts and the child's peak memory. The memory
// that building the workbook left free is handed back first, so that the child starts with what
// the test program really holds.
inline ReadCost CostInChild(const std::function<QStringList(WorkbookReadWork &work)> &body,
                            int cpuSeconds = 120)
{
    malloc_trim(0);
    ReadCost cost;
    const QStringList lines = LinesFromChild(
        [&] {
            WorkbookReadWork work;
            const double start = CpuSeconds();
            const QStringList answer = body(work);
            const double cpu = CpuSeconds() - start;
            return QStringList{QString::number(cpu)} + WorkbookCostDetail::WorkLines(work) + answer;
        },
        cost.outcome,
        {.addressSpaceBytes = VirtualBytes() + 1024LL * 1024 * 1024, .cpuSeconds = cpuSeconds});
    cost.cpuSeconds = lines.value(0).toDouble();
    cost.lines = lines.mid(WorkbookCostDetail::ReadWorkLines(lines, 1, cost.work));
    return cost;
}

// Lists the workbook's sheets and reads the last one through the workbook the listing opened,
// as the import wizard does, counting into `work`: the first data row with "|" between the
// cells, or the refusal.
inline QString ListThenReadLastSheet(const QString &path, WorkbookReadWork &work)
{
    try {
        OpenedWorkbook workbook(path, &work);
        if (workbook.sheetNames().isEmpty())
            return {};
        return workbook.readSheet(workbook.sheetNames().constLast()).row(0).join(u'|');
    } catch (const AppException &e) {
        return e.message();
    }
}

// The bytes a refused file may have unpacked from all its parts: refused before its costly part
// is unpacked (the few small parts around it), within that part's first piece, and within the
// bound of a token (4 MB) and the pieces that reach it.
constexpr qint64 UnpackedBeforeThePart = 16 * 1024;
constexpr qint64 UnpackedInTheFirstPiece = 128 * 1024;
constexpr qint64 UnpackedToATokensBound = 5 * 1024 * 1024;

// Prints what reading the file cost (and `detail`, after a colon), asserts that the child ended
// normally, and expects the work of readers that take each byte once: each part parsed once at
// most for the listing and the read; its scans within two and a half times what it unpacked to
// (a token that pieces cut is scanned again while the pieces grow fourfold, and again near the
// bound of a token as the pieces stop growing there), and three scans of a token at that bound
// more, for one refused there; the file read about once (its last 64 KB twice); and 128 MB at the
// peak. `unpackedAtMost` bounds the bytes unpacked from all the parts, for a file refused before
// it is read through. Called through ASSERT_NO_FATAL_FAILURE, so that a test ends where its child
// did not.
inline void ExpectBoundedWork(const char *id, const QString &path, const ReadCost &cost,
                              qint64 unpackedAtMost = -1, const QString &detail = {})
{
    const qint64 fileBytes = QFileInfo(path).size();
    std::printf("%s: %lld KB file, read %lld KB of it, unpacked %lld KB, scanned %lld KB, CPU "
                "%.3f s, peak %lld MB: %s\n",
                id, fileBytes / 1024, cost.work.fileBytes / 1024, cost.unpackedBytes() / 1024,
                cost.scannedBytes() / 1024, cost.cpuSeconds, cost.peakMb(),
                detail.left(200).toUtf8().constData());
    ASSERT_TRUE(cost.outcome.exited && cost.outcome.exitCode == 0)
        << cost.outcome.describe().toStdString();
    for (auto at = cost.work.parts.cbegin(); at != cost.work.parts.cend(); ++at) {
        SCOPED_TRACE(at.key().left(200).toStdString());
        EXPECT_LE(at->parses, 1);
        EXPECT_LE(at->scannedBytes, at->unpackedBytes * 5 / 2 + 3 * 4 * 1024 * 1024);
    }
    EXPECT_LE(cost.work.fileBytes, 2 * fileBytes + 64 * 1024);
    if (unpackedAtMost >= 0)
        EXPECT_LE(cost.unpackedBytes(), unpackedAtMost);
    if (ResidentMemoryIsTheProgramsOwn)
        EXPECT_LT(cost.peakMb(), 128);
}
