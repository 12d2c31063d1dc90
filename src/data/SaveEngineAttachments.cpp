// The attachment rows of a saved bill and the copies of their files in the attachment folder.

#include "data/SaveEngineAttachments.h"

#include <QFile>

#include "common/AppException.h"
#include "common/FileNames.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "data/AttachmentImages.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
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

// A stored name is a plain file name, kept inside the attachment folder. A row without a file
// may leave the name empty.
void checkStoredName(const QString &name)
{
    if (!name.isEmpty() && !IsPlainFileName(name))
        throw AppException(QStringLiteral("附件") + InvalidFileNameText(name));
}

} // namespace

// The folder is the program's own and for its user alone.
QString MakeAttachmentFolder()
{
    const QString folder = AppPath(QStringLiteral("MyFile"));
    RequirePrivateFolder(folder);
    return folder + QLatin1Char('/');
}

namespace
{

// Runs the step for every attachment entry of the request, in order.
template <class Step> void forEachEntry(const SaveRun &run, Step step)
{
    for (int j = 0; j < run.attachmentCount; ++j) {
        const QString key = "picfiledata" + QString::number(j);
        const auto array = EntryArray(run.request, key, 7);
        if (!array)
            continue;
        const AttachmentEntry entry = readEntry(*array, key);
        checkStoredName(entry.storedName);
        step(entry);
    }
}

} // namespace

void StageAttachmentFiles(SaveRun &run)
{
    forEachEntry(run, [&](const AttachmentEntry &entry) {
        const QString folder = MakeAttachmentFolder();
        if (entry.sourcePath.isEmpty())
            return;
        // An empty source is stored as an empty file: the row never names a missing file.
        if (entry.storedName.isEmpty())
            throw AppException(QStringLiteral("附件文件名为空：") + entry.sourcePath);
        run.attachmentFiles.stage(folder, entry.storedName, entry.sourcePath,
                                  entry.pictureFlag == 1);
    });
    run.attachmentFiles.flush();
}

void WriteAttachmentRows(SaveRun &run, DbConnection &conn)
{
    const QString masterKey = QString::number(run.masterKey);
    forEachEntry(run, [&](const AttachmentEntry &entry) {
        const int key = TableKeyGenerator(conn, QStringLiteral("aa_picfile"));
        conn.exec("insert into aa_picfile(" +
                  JoinSqlLists({entry.columns, "refermasterid,referdetailid", "picfileid"}) +
                  ")values(" + JoinSqlLists({entry.values, masterKey, masterKey}) + "," +
                  QString::number(key) + ")");
        if (!entry.sourcePath.isEmpty())
            run.attachmentFiles.addRow(key, entry.storedName);
    });
    // The files take their names before the commit: no other copy meets a row without its file.
    run.attachmentFiles.place();
}
