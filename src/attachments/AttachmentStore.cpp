#include "attachments/AttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/WholeFile.h"
#include "data/AttachmentImages.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/LiveDataFiles.h"
#include "data/SaveEngineAttachments.h"

namespace
{

const QStringList DerivedPrefixes = {"u_", "l_", "s_", "m_"};

void insertRow(DbConnection &conn, const NewAttachment &a, const AttachmentOwner &owner, qint64 key)
{
    conn.exec(QStringLiteral("insert into aa_picfile(opid,opdate,referbilltype,refermasterid,"
                             "referdetailid,defaultflag,bm,username,filename,remark,filetype,"
                             "filesize,filepath,upstatus,showflag,picfileid)"
                             "values(?,?,?,?,?,?,?,?,?,?,?,?,?,0,?,?)"),
              {owner.operatorStaffId, Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
               owner.referBillType, owner.referMasterId, owner.referDetailId,
               a.defaultFlag ? -1 : 0, a.confidential ? -1 : 0, a.userName, a.storedName, a.remark,
               a.fileType, a.fileSize, a.sourcePath, a.showFlag, key});
}

} // namespace

QString AttachmentFolderPath()
{
    return AppPath(QStringLiteral("MyFile")) + QLatin1Char('/');
}

QString StoredAttachmentPath(const QString &storedName)
{
    return IsPlainFileName(storedName) ? AttachmentFolderPath() + storedName : QString();
}

QString EnsureAttachmentFolder()
{
    return MakeAttachmentFolder();
}

StoreResult StoreNewAttachment(const NewAttachment &attachment, const AttachmentOwner &owner)
{
    StoreResult result;
    if (!QFileInfo(attachment.sourcePath).isFile()) {
        result.outcome = StoreOutcome::SourceMissing;
        return result;
    }
    try {
        if (!IsPlainFileName(attachment.storedName))
            throw AppException(QStringLiteral("附件") + InvalidFileNameText(attachment.storedName));
        const QString folder = EnsureAttachmentFolder();
        // Files first under temporary names, before the write lock is taken; the staging
        // removes them if anything below fails.
        AttachmentStaging staging;
        staging.stage(folder, attachment.storedName, attachment.sourcePath,
                      attachment.showFlag == 1);
        staging.flush();
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        const qint64 key = TableKeyGenerator(conn, QStringLiteral("aa_picfile"));
        staging.addRowKey(key);
        staging.prepare();
        insertRow(conn, attachment, owner, key);
        tx.commit();
        staging.place();
        result.outcome = StoreOutcome::Stored;
        result.key = key;
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.logText(), -1, 0);
        result.failure = QStringLiteral("保存失败！");
    }
    return result;
}

QString UpdateAttachmentRow(qint64 key, bool defaultFlag, bool confidential,
                            const QString &userName, const QString &remark)
{
    const QString keyText = "picfileid=" + QString::number(key);
    const QString assignments = QStringLiteral("defaultflag=") + (defaultFlag ? "-1" : "0") +
                                ",bm=" + (confidential ? "-1" : "0") +
                                ",username=" + SqlTextLiteral(userName) +
                                ",remark=" + SqlTextLiteral(remark);
    return UpdateWithDuplicateCheck(QStringLiteral("aa_picfile"), assignments, keyText,
                                    QStringLiteral("1=0"), keyText, QStringLiteral("picfileid"));
}

void DeleteAttachmentFiles(const QString &folder, const QString &storedName)
{
    if (!IsPlainFileName(storedName))
        return;
    RemoveOwnFile(folder + storedName);
    for (const QString &prefix : DerivedPrefixes)
        RemoveOwnFile(folder + prefix + storedName);
}

QString DeleteAttachment(qint64 key, const QString &storedName)
{
    const QString failure =
        DeleteRows(QStringLiteral("aa_picfile"), "picfileid=" + QString::number(key));
    if (failure.isEmpty())
        DeleteAttachmentFiles(AttachmentFolderPath(), storedName);
    return failure;
}

QString CopyAttachmentOut(const QString &source, const QString &target)
{
    // Written beside the target and renamed over it only when whole; an existing target keeps
    // its permissions.
    const FileCopyResult copy = CopyFileWhole(source, target);
    if (copy.readFailed)
        return QStringLiteral("导出失败！无法读取文件：") + source;
    if (!copy.ok())
        return QStringLiteral("导出失败！无法写入文件：") + target + "（" + copy.failure + "）";
    return {};
}

QStringList FolderFilesWithoutLinks(const QString &folder)
{
    QStringList files;
    if (folder.isEmpty())
        return files;
    const QFileInfo root(folder);
    if (!root.isDir() || root.isSymLink())
        return files;
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir())
            files << FolderFilesWithoutLinks(entry.filePath());
        else if (!IsLiveDataFile(entry.filePath()))
            files << entry.filePath();
    }
    return files;
}
