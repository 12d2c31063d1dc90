#pragma once
// The program folders of the benchmarks: a temporary one (the built data files copied in, the
// start-up values pointed at it and the data module created; QV_BENCH_KEEP keeps it afterwards),
// on the disk or in memory, and kept ones whose filled data files are made once and used again by
// later runs.

#include "common/Globals.h"
#include "data/DataModule.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>

class BenchProgramFolder
{
  public:
    // In the system's temporary folder, or in `parent` when one is given.
    explicit BenchProgramFolder(const QString &parent = {})
        : dir(parent.isEmpty() ? QDir::tempPath() + QStringLiteral("/qv-bench-XXXXXX")
                               : parent + QStringLiteral("/qv-bench-XXXXXX"))
    {
        if (!dir.isValid())
            qFatal("cannot make a program folder in %s", qPrintable(parent));
        const QDir program(QStringLiteral(QV_PROGRAM_DIR));
        for (const QString &name : program.entryList({"*.db"}, QDir::Files))
            QFile::copy(program.filePath(name), dir.filePath(name));
        SetStartupValues(dir.path());
        dataModule = std::make_unique<DataModule>();
    }
    ~BenchProgramFolder() { dir.setAutoRemove(qEnvironmentVariableIsEmpty("QV_BENCH_KEEP")); }
    BenchProgramFolder(const BenchProgramFolder &) = delete;
    BenchProgramFolder &operator=(const BenchProgramFolder &) = delete;

    QTemporaryDir dir;
    std::unique_ptr<DataModule> dataModule;
};

// A folder in memory (tmpfs), where a flush costs next to nothing, for the benchmarks of work
// that flushes so often that the disk's flushes would hide it; the system's temporary folder
// where there is none.
inline QString MemoryFolder()
{
    const QString shm = QStringLiteral("/dev/shm");
    if (QFileInfo(shm).isDir() && QFileInfo(shm).isWritable())
        return shm;
    std::fprintf(stderr, "  no /dev/shm: the program folder is on the disk\n");
    return QDir::tempPath();
}

// A program folder named name in QV_BENCH_CACHE (default: "bench-data" beside the program folder
// of the build), holding the built files and the data fill writes into its data file. It is made
// again only when the built data file or generatorVersion (raised whenever the rows fill writes
// change) differs from those it was made from.
inline QString KeptBenchProgramFolder(const QString &name, int generatorVersion,
                                      const std::function<void(const QString &dataFile)> &fill)
{
    const QDir program(QStringLiteral(QV_PROGRAM_DIR));
    const QString root = qEnvironmentVariableIsEmpty("QV_BENCH_CACHE")
                             ? QDir::cleanPath(program.filePath("../bench-data"))
                             : qEnvironmentVariable("QV_BENCH_CACHE");
    const QDir folder(QDir(root).filePath(name));
    QFile built(program.filePath(DataFileName()));
    if (!built.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(built.fileName()));
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(&built);
    const QByteArray madeFrom = hash.result().toHex() + ' ' + QByteArray::number(generatorVersion);
    QFile stamp(folder.filePath("made-from"));
    if (stamp.open(QIODevice::ReadOnly) && stamp.readAll() == madeFrom)
        return folder.path();
    stamp.close();
    std::fprintf(stderr, "  making %s\n", qPrintable(folder.path()));
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path());
    for (const QString &file : program.entryList({"*.db", "config.ini"}, QDir::Files))
        if (!QFile::copy(program.filePath(file), folder.filePath(file)))
            qFatal("cannot copy %s", qPrintable(file));
    fill(folder.filePath(DataFileName()));
    if (!stamp.open(QIODevice::WriteOnly) || stamp.write(madeFrom) != madeFrom.size())
        qFatal("cannot write the stamp");
    return folder.path();
}
