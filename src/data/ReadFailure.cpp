/*
 * Sorts a failed read into a kind and the text a window shows. The exception's type is looked at
 * first, then damage, then the remaining database causes.
 */
#include "data/ReadFailure.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataFileCompanions.h"
#include "data/DataModule.h"
#include "data/DatabaseErrors.h"

QString DamagedFileText(const QString &connectionDefName)
{
    const QString fromInstallation =
        QStringLiteral("\n请从本程序的安装文件中复制该文件，替换程序文件夹中损坏的文件。");
    // A definition name that is none of the three also gets the data file's text below.
    if (connectionDefName != DataConnectionDefName) {
        if (connectionDefName == GridConfigConnectionDefName)
            return QStringLiteral("表格文件已损坏：") + GridConfigFileName() + fromInstallation;
        if (connectionDefName == UpdateConnectionDefName)
            return QStringLiteral("更新文件已损坏：") + UpdateConfigFileName() + fromInstallation;
    }
    // One arg call fills both places of %1, so the file name appears in the damage line and in the
    // renaming advice.
    return QStringLiteral("数据文件已损坏：%1\n请用最近的备份恢复（数据恢复）：将备份文件中的.bak"
                          "文件改名为%1，替换程序文件夹中损坏的文件。")
        .arg(DataFileName());
}

ReadFailure ReadFailureOf(const AppException &failure, const QString &connectionDefName)
{
    // The pointer form of the cast answers null for another exception type instead of throwing.
    const auto *database = dynamic_cast<const DatabaseFailure *>(&failure);
    // A refusal made before SQLite was asked (a file no connection may use, a file gone) says
    // the file and the reason itself.
    if (!database)
        return {ReadFailureKind::Other, failure.message()};
    if (database->damaged())
        return {ReadFailureKind::Damaged, DamagedFileText(connectionDefName)};
    // Busy is asked before full and wins if both hold.
    const ReadFailureKind kind = database->busy()       ? ReadFailureKind::Busy
                                 : database->diskFull() ? ReadFailureKind::Full
                                                        : ReadFailureKind::Other;
    return {kind, DataFileRefusalText(ConnectionDefFile(connectionDefName), failure.message())};
}
