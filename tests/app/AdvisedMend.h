#pragma once
// Root's mend of a program folder that the start's refusals and notices advise
// (MendProgramFolderCommand), as the tests of the app area run it: word for word, the built
// program in place of the test's own executable, which the advice made in the test names.

#include "ShellRun.h"

#include "common/SystemNames.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// The executable that gave the advice: this process's, unless another program of the tests did.
inline QString OwnExecutable()
{
    return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

// The mend as the executable advises it: the executable, the program folder, the option.
inline QString AdvisedMend(const QString &programFolder,
                           const QString &executable = OwnExecutable())
{
    return ShellWord(executable) + " --app-folder " + ShellWord(QDir::cleanPath(programFolder)) +
           " --mend-program-folder";
}

// Runs, as root in bash, the mend the advice holds, with the built program.
inline ShellRun RunAdvisedMend(const QString &advice, const QString &programFolder,
                               const QString &executable = OwnExecutable())
{
    const QString advised = AdvisedMend(programFolder, executable);
    EXPECT_TRUE(advice.contains(advised)) << advice.toStdString();
    return RunInBash(ShellWord(QStringLiteral(QV_PROGRAM_EXECUTABLE)) +
                     advised.mid(ShellWord(executable).size()));
}
