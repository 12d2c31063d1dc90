#include "attachments/AttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Descriptor.h"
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

#include <fcntl.h>
#include <sys/stat.h>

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
    // A row whose file is gone (or names a folder) is passed over; anything else that is no
    // regular file, a pipe put in the file's place, fails below with the reason.
    const QFileInfo source(attachment.sourcePath);
    if (!source.exists() || source.isDir()) {
        result.outcome = StoreOutcome::SourceMissing;
        return result;
    }
    try {
        if (!IsPlainFileName(attachment.storedName))
            throw AppException(QStringLiteral("附件") + InvalidFileNameText(attachment.storedName));
        const QString folder = EnsureAttachmentFolder();
        // Files first in the staging folder, before the write lock is taken; they take their
        // names before the commit, and the staging takes them back if anything below fails.
        AttachmentStaging staging;
        staging.stage(folder, attachment.storedName, attachment.sourcePath,
                      attachment.showFlag == 1);
        staging.flush();
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        const qint64 key = TableKeyGenerator(conn, QStringLiteral("aa_picfile"));
        staging.addRow(key, attachment.storedName);
        insertRow(conn, attachment, owner, key);
        staging.place();
        tx.commit();
        staging.committed();
        result.outcome = StoreOutcome::Stored;
        result.key = key;
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.logText(), -1, 0);
        result.failure = SaveFailureText(e);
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

namespace
{

constexpr int WalkedFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The files below the folder open on the descriptor, named after its path. Each entry is looked
// at in the folder without following a link: only regular files are listed (a pipe, socket or
// device would only fail the save that copies it) and only folders are walked into, each opened
// in the folder it lies in.
void collectFiles(int folder, const QString &path, QStringList &files)
{
    QStringList regular;
    QStringList folders;
    for (const QByteArray &name : NamesInFolder(folder)) {
        struct stat info {
        };
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode))
            folders << QFile::decodeName(name);
        else if (S_ISREG(info.st_mode))
            regular << QFile::decodeName(name);
    }
    regular.sort();
    folders.sort();
    const QDir at(path);
    for (const QString &name : regular)
        if (const QString file = at.filePath(name); !IsLiveDataFile(file))
            files << file;
    for (const QString &name : folders) {
        const Descriptor inner(
            ::openat(folder, QFile::encodeName(name).constData(), WalkedFolderFlags));
        if (inner.fd() >= 0)
            collectFiles(inner.fd(), at.filePath(name), files);
    }
}

} // namespace

QStringList FolderFilesWithoutLinks(const QString &folder)
{
    QStringList files;
    if (folder.isEmpty())
        return files;
    const Descriptor root(::open(QFile::encodeName(folder).constData(), WalkedFolderFlags));
    if (root.fd() >= 0)
        collectFiles(root.fd(), folder, files);
    return files;
}
