/*
 * Opens one attachment viewer, waits in ExecModal and answers the viewer's shownKey, so that the
 * caller can follow any paging done inside. For pictures and PDFs a positive key selects a row of
 * the caller's table, and any other key selects the source path.
 */
#include "attachments/ui/AttachmentViewers.h"

#include "attachments/ui/ImageViewer.h"
#include "attachments/ui/MediaPlayer.h"
#include "attachments/ui/PdfViewer.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"

QString AttachmentRightRefusal(const QString &operation)
{
    return RightRefusalText(QStringLiteral("员工目录->员工资料->报销单图文"), operation);
}

QString AttachmentExportRefusal()
{
    return AttachmentRightRefusal(QStringLiteral("导出"));
}

qint64 OpenImageViewer(QWidget *parent, MemTable *rows, qint64 key, const QString &sourcePath,
                       int referBillType, bool testExportRight)
{
    ImageViewer viewer(parent);
    // The viewer gets the caller's bill type only when the export right is to be tested, otherwise
    // 0.
    viewer.ReferBillType = testExportRight ? referBillType : 0;
    if (key > 0)
        viewer.showRows(rows, key);
    else
        viewer.showFile(sourcePath);
    ExecModal(&viewer);
    return viewer.shownKey();
}

qint64 OpenPdfViewer(QWidget *parent, MemTable *rows, qint64 key, const QString &sourcePath)
{
    PdfViewer viewer(parent);
    if (key > 0)
        viewer.showStored(rows, key);
    else
        viewer.showSource(sourcePath);
    ExecModal(&viewer);
    return viewer.shownKey();
}

qint64 OpenMediaPlayer(QWidget *parent, MemTable *rows, qint64 key)
{
    MediaPlayer player(parent);
    // No branch on the key here: the player has no source path to fall back on.
    player.showRows(rows, key);
    ExecModal(&player);
    return player.shownKey();
}
