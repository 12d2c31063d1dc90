/*
 * Mends the data files of a program folder, then the entries in its share, and prints the outcome.
 * Both steps add to one list of lines and one completeness flag, and an incomplete mend does not
 * end the run: the remaining files and the share are still tried, and the exit code tells that
 * something was left.
 */
#include "app/ProgramFolderMend.h"

#include "app/ShareRepair.h"
#include "common/Globals.h"
#include "common/SystemNames.h"
#include "data/DataFileMend.h"
#include "data/DataModule.h"

#include <cstdio>

#include <unistd.h>

bool AsksForProgramFolderMend(const QStringList &arguments)
{
    return arguments.contains(MendProgramFolderOption);
}

int RunProgramFolderMend(const QString &programFolder)
{
    // Comes first because AppPath below is given only a file name, not the folder.
    SetStartupValues(programFolder);
    if (::geteuid() != 0) {
        std::fprintf(stderr, "%s\n",
                     QStringLiteral("请以 root 身份运行：%1")
                         .arg(MendProgramFolderCommand())
                         .toUtf8()
                         .constData());
        return 1;
    }
    bool complete = true;
    QStringList lines;
    for (const QString &name : {DataFileName(), GridConfigFileName(), UpdateConfigFileName()}) {
        const DataFileMend mend = MendDataFile(AppPath(name));
        complete = complete && mend.complete();
        lines << DataFileMendLines(mend);
    }
    const ShareRepairResult share = MendEveryMembersEntriesInShare();
    if (share.mended > 0)
        lines << QStringLiteral("共享文件夹中已有%1个文件夹或文件交给共享组，组可读写")
                     .arg(share.mended);
    for (const ClosedShareEntry &entry : share.closed)
        lines << QStringLiteral("%1（属于用户%2）：其他成员仍无法使用，未作更改")
                     .arg(ShellWord(entry.path), ShellWord(UserNameOf(entry.owner)));
    // A closed entry makes the exit code 1 even when every data file was mended.
    complete = complete && share.closed.isEmpty();
    for (const QString &line : lines)
        std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    return complete ? 0 : 1;
}
