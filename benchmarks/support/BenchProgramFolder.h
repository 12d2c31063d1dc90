#pragma once
// A temporary program folder for a benchmark: the built data files copied in, the start-up
// values pointed at it and the data module created. QV_BENCH_KEEP keeps the folder afterwards.

#include "common/Globals.h"
#include "data/DataModule.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class BenchProgramFolder
{
  public:
    BenchProgramFolder()
    {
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
