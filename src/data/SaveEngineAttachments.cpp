// The attachment rows of a saved bill and the copies of their files in the attachment folder.

#include "data/SaveEngineAttachments.h"

#include <QFile>

#include "common/AppException.h"
#include "data/DataAccess.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "data/AttachmentImages.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"
#include "data/SaveEngineSteps.h"

namespace
{

struct AttachmentEntry {
    int pictureFlag = 0;
    QString storedName;
    QString columns;
    QString values;
    QString sourcePath;
};

AttachmentEntry readEntry(const QJsonArray &array, const QString &key)
{
    AttachmentEntry entry;
    entry.pictureFlag = int(TextToInteger(JsonText(array.at(1)), key + "[1]"));
    entry.storedName = JsonText(array.at(3));
    entry.columns = JsonText(array.at(4));
    entry.values = JsonText(array.at(5));
    entry.sourcePath = JsonText(array.at(6));
    return entry;
}

// A stored name stays inside the attachment folder: no separators, no "..", no absolute path.
// A row without a file may leave the name empty.
void checkStoredName(const QString &name)
{
    if (!name.isEmpty() && !IsSafeAttachmentName(name))
        throw AppException(QStringLiteral("附件文件名无效：") + name);
}

} // namespace

// The folder is the program's own and for its user alone.
QString MakeAttachmentFolder()
{
    const QString folder = AppPath(QStringLiteral("MyFile"));
    if (!MakePrivateFolder(folder))
        throw AppException(QStringLiteral("无法创建附件文件夹：") + folder);
    return folder + QLatin1Char('/');
}

QByteArray ReadAttachmentSource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw AppException(QStringLiteral("无法读取附件文件：") + path + "（" + file.errorString() +
                           "）");
    QByteArray content = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw AppException(QStringLiteral("无法读取附件文件：") + path + "（" + file.errorString() +
                           "）");
    return content;
}

namespace
{

// The row goes into the transaction; the file is staged and put in place after the commit.
void writeAttachment(SaveRun &run, DbConnection &conn, const AttachmentEntry &entry)
{
    const QString masterKey = QString::number(run.masterKey);
    const int key = TableKeyGenerator(conn, QStringLiteral("aa_picfile"));
    conn.exec("insert into aa_picfile(" +
              JoinSqlLists({entry.columns, "refermasterid,referdetailid", "picfileid"}) +
              ")values(" + JoinSqlLists({entry.values, masterKey, masterKey}) + "," +
              QString::number(key) + ")");
    const QString folder = MakeAttachmentFolder();
    if (entry.sourcePath.isEmpty())
        return;
    // An empty source is stored as an empty file: the row never names a missing file.
    const QByteArray content = ReadAttachmentSource(entry.sourcePath);
    if (entry.storedName.isEmpty())
        throw AppException(QStringLiteral("附件文件名为空：") + entry.sourcePath);
    run.attachmentFiles.stage(folder, entry.storedName, content, entry.pictureFlag == 1, key);
}

} // namespace

void WriteAttachmentRows(SaveRun &run, DbConnection &conn)
{
    for (int j = 0; j < run.attachmentCount; ++j) {
        const QString key = "picfiledata" + QString::number(j);
        const auto array = EntryArray(run.request, key, 7);
        if (!array)
            continue;
        const AttachmentEntry entry = readEntry(*array, key);
        checkStoredName(entry.storedName);
        writeAttachment(run, conn, entry);
    }
    run.attachmentFiles.prepare();
}
