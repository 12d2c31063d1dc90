/*
 * Compacts a data file in place, but only after its path is found among the registered
 * connections. The entry points build on each other: the operator's text wraps the logged run,
 * which wraps the general one.
 */
#include "admin/DataCompaction.h"

#include <QFileInfo>

#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataFileInPlace.h"
#include "data/DataModule.h"

namespace
{

// Only the program's own data files are compacted.
bool isRegistered(const QString &path)
{
    // Both sides are made absolute, so a relative spelling of a registered file still matches;
    // symbolic links are not resolved.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const QString &name : ConnectionDefNames())
        if (QFileInfo(ConnectionDefFile(name)).absoluteFilePath() == absolute)
            return true;
    return false;
}

} // namespace

QString CompactSqliteFile(const QString &path, int waitMs)
{
    if (!isRegistered(path))
        return QStringLiteral("数据文件未登记：") + path;
    return CompactInPlace(path, waitMs);
}

QString CompactProgramDataFile()
{
    const QString failure = CompactSqliteFile(ConnectionDefFile(DataConnectionDefName));
    if (!failure.isEmpty())
        ErrorLogWriter(QStringLiteral("Compact_10000"), failure, -1, 0);
    return failure;
}

QString CompactDataFile()
{
    const QString failure = CompactProgramDataFile();
    return failure.isEmpty() ? QStringLiteral("压缩成功！")
                             : QStringLiteral("压缩失败！\n") + failure;
}
