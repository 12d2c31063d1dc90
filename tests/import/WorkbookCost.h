#pragma once
// What reading a workbook costs, measured in a child process: its whole CPU time and the peak
// memory of the whole process, the test program included. The child runs under an
// address-space limit, so that a reader that runs away fails there rather than taking the
// machine's memory.
//
// CPU budgets are counted in bare passes, not in seconds: a bare pass is what inflating and
// parsing 16 MB of plain sheet XML costs zlib and expat with nothing around them, measured
// between the reads on the same machine. A budget in seconds fails on a slower
// machine, or on one whose every core is busy; one in bare passes holds there, and still catches
// a reader that pays for something other than the bytes it is given.
#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <expat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include "HostileWorkbooks.h"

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

// 16 MB of rows of ten cells holding shared-string ids, deflated.
inline const QByteArray &BarePassInput()
{
    static const QByteArray packed = [] {
        QByteArray rows;
        for (int row = 1; row <= 100; ++row) {
            rows += "<row r=\"" + QByteArray::number(row) + "\">";
            for (char column = 'A'; column <= 'J'; ++column)
                rows += QByteArray("<c r=\"") + column + QByteArray::number(row) +
                        "\" t=\"s\"><v>" + QByteArray::number(row * 37 + column) + "</v></c>";
            rows += "</row>";
        }
        const QByteArray xml = "<worksheet><sheetData>" +
                               rows.repeated(int(16 * 1024 * 1024 / rows.size())) +
                               "</sheetData></worksheet>";
        uLongf size = compressBound(uLong(xml.size()));
        QByteArray out(qsizetype(size), Qt::Uninitialized);
        compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(xml.constData()), uLong(xml.size()), 1);
        out.truncate(qsizetype(size));
        return out;
    }();
    return packed;
}

// The CPU time of one bare pass, piece by piece as a reader streams a part.
inline double BarePassSeconds()
{
    const QByteArray &packed = BarePassInput();
    const double start = CpuSeconds();
    z_stream stream{};
    inflateInit(&stream);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    XML_Parser parser = XML_ParserCreate(nullptr);
    long elements = 0;
    XML_SetUserData(parser, &elements);
    XML_SetElementHandler(
        parser,
        [](void *count, const XML_Char *, const XML_Char **) { ++*static_cast<long *>(count); },
        nullptr);
    std::vector<char> piece(64 * 1024);
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(piece.data());
        stream.avail_out = uInt(piece.size());
        status = inflate(&stream, Z_NO_FLUSH);
        XML_Parse(parser, piece.data(), int(piece.size() - stream.avail_out), status != Z_OK);
    }
    inflateEnd(&stream);
    XML_ParserFree(parser);
    return CpuSeconds() - start;
}

struct ReadCost {
    ChildOutcome outcome;
    double cpuSeconds = 0;
    double barePassSeconds = 1; // measured between the reads
    QStringList lines;          // what the body answered
    qint64 peakMb() const { return outcome.peakRssKb / 1024; }
    double barePasses() const { return cpuSeconds / barePassSeconds; }
};

// Most of the cost tests' files are read or refused within this many bare passes: 240 MB of XML
// parsed bare, for files that unpack to 64 MB at the most.
constexpr double CostBudgetPasses = 15;

// Runs the body in a child and answers its lines with its CPU time in bare passes and the
// child's peak memory. The body runs three times, each after a bare pass, and the cheapest of
// each counts: a moment when another process held the core then counts against neither. The
// memory that building the workbook left free is handed back first, so that the child starts
// with what the test program really holds.
inline ReadCost CostInChild(const std::function<QStringList()> &body, int timeoutSeconds = 60)
{
    BarePassInput();
    malloc_trim(0);
    ReadCost cost;
    const QStringList lines = LinesFromChild(
        [&] {
            double pass = 1e9;
            double read = 1e9;
            QStringList answer;
            for (int round = 0; round < 3; ++round) {
                pass = std::min(pass, BarePassSeconds());
                const double start = CpuSeconds();
                answer = body();
                read = std::min(read, CpuSeconds() - start);
            }
            return QStringList{QString::number(read), QString::number(pass)} + answer;
        },
        cost.outcome,
        {.addressSpaceBytes = VirtualBytes() + 1024LL * 1024 * 1024,
         .timeoutSeconds = timeoutSeconds});
    cost.cpuSeconds = lines.value(0).toDouble();
    cost.barePassSeconds = lines.value(1).toDouble();
    cost.lines = lines.mid(2);
    return cost;
}

// Prints what reading the file cost (and `detail`, after a colon), asserts that the child ended
// normally, and expects it within the budget of bare passes and 128 MB. Called through
// ASSERT_NO_FATAL_FAILURE, so that a test ends where its child did not.
inline void ExpectReadWithinBudget(const char *id, const QString &path, const ReadCost &cost,
                                   double budgetPasses, const QString &detail = {})
{
    std::printf("%s: %lld KB file, CPU %.3f s (%.1f bare passes), peak %lld MB: %s\n", id,
                QFileInfo(path).size() / 1024, cost.cpuSeconds, cost.barePasses(), cost.peakMb(),
                detail.left(200).toUtf8().constData());
    ASSERT_TRUE(cost.outcome.exited && cost.outcome.exitCode == 0)
        << cost.outcome.describe().toStdString();
    EXPECT_LT(cost.barePasses(), budgetPasses);
    EXPECT_LT(cost.peakMb(), 128);
}
