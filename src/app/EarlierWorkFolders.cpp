#include "app/EarlierWorkFolders.h"

#include "backup/WrittenBackups.h"
#include "common/ErrorLog.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"
#include "common/WorkNotes.h"
#include "data/DataModule.h"

#include <QSet>
#include <QStringList>

namespace
{

// As the other house-keeping of the start logs.
const QString LogTag = QStringLiteral("Startup_10000");

// The scratch folders the program keeps besides its work folders, its notes and its record: the
// exit's Tmp and the pieces of a delivery.
const QStringList OtherScratchNames = {QStringLiteral("Tmp"), QStringLiteral("F_BlockList"),
                                       QStringLiteral("B_N_BlockList")};

} // namespace

void TakeOverEarlierWorkFolders()
{
    const QStringList noteFolders = EarlierWorkNoteFolders();
    const QStringList recordFolders = EarlierRecordFolders();
    // The folders that still hold what could not be carried over.
    QSet<QString> kept;
    for (const QString &folder : noteFolders) {
        QString failure;
        if (CarryOverWorkNotes(folder, &failure))
            continue;
        kept.insert(folder);
        ErrorLogWriter(LogTag, QStringLiteral("工作记录无法转移：") + folder + "：" + failure, -1,
                       -1);
    }
    for (const QString &folder : recordFolders) {
        const QString failure = CarryOverWrittenBackups(folder);
        if (failure.isEmpty())
            continue;
        kept.insert(folder);
        ErrorLogWriter(LogTag, QStringLiteral("备份记录无法转移：") + folder + "：" + failure, -1,
                       -1);
    }
    QStringList earlier = noteFolders + recordFolders;
    for (const QString &name : WorkFolders + OtherScratchNames)
        earlier += EarlierScratchFolders(name);
    for (const QString &folder : earlier)
        if (!kept.contains(folder))
            RemoveOwnFolderTree(folder);
}
