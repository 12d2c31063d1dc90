// Attachment rows whose stored names are no plain file names (a data file restored from
// elsewhere holds whatever it likes): the gallery, its viewers and the media player refuse them
// with the one message, and neither read nor write the file they aim at outside the program
// folder. New attachments get plain stored names whatever the chosen file is called.
#include "AttachmentFixture.h"
#include "StoredNameCases.h"

#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>

#include "attachments/AttachmentRows.h"
#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentGallery.h"
#include "attachments/ui/ImageViewer.h"
#include "attachments/ui/MediaPlayer.h"
#include "attachments/ui/PdfViewer.h"
#include "common/FileNames.h"
#include "common/MemTable.h"

#include <QListWidget>

namespace
{

class NamesFromDataAttachments : public AttachmentWindowTest
{
  protected:
    void TearDown() override
    {
        SetMessageBoxAnswerer({});
        AttachmentWindowTest::TearDown();
    }
    void storeName(qint64 key, const QString &name)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("update aa_picfile set filename=? where picfileid=?", {name, key});
    }
    QString pdf(const QString &name)
    {
        const QString path = folder.file("source/" + name);
        QPdfWriter writer(path);
        QPainter painter(&writer);
        painter.drawText(100, 100, "page");
        return path;
    }
    static QByteArray bytesOf(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What the program folder holds where attachments and their working copies go.
    QStringList attachmentFiles() const
    {
        return FolderEntries(folder.file("MyFile")) + FolderEntries(folder.file("T_Video"));
    }
};

// Opening (by double click) and downloading, for each kind of viewer.
TEST_F(NamesFromDataAttachments, TheGalleryOpensAndCopiesNothingOutsideItsFolder)
{
    const QString sources[] = {picture("photo.jpg"), pdf("scan.pdf"),
                               document("clip.mp4", "video bytes"),
                               document("notes.docx", "document bytes")};
    const QString target = folder.file("下载/copy.bin");
    QDir().mkpath(folder.file("下载"));
    for (const QString &source : sources) {
        SCOPED_TRACE(source.toStdString());
        OutsideVictim victim("victim." + QFileInfo(source).suffix(), bytesOf(source));
        const qint64 key = store(source);
        const QStringList kept = attachmentFiles();
        for (const QString &name : victim.badNamesFrom(folder.file("MyFile"))) {
            SCOPED_TRACE(name.toStdString());
            storeName(key, name);
            QStringList opened;
            SetModalDialogHandler([&](QDialog *d) {
                opened << d->metaObject()->className();
                return AcceptFileDialog(d, {target});
            });
            BoxRecorder boxes(QMessageBox::Yes);
            AttachmentGallery gallery;
            showGalleryOfClaim15(gallery);
            ASSERT_EQ(gallery.gallery()->count(), 1);
            gallery.gallery()->item(0)->setCheckState(Qt::Checked);
            gallery.OpenFirstChecked();
            settle();
            gallery.ExportFirstChecked();
            settle();
            EXPECT_EQ(boxes.texts, QStringList({InvalidFileNameText(name), "是否确定下载图文？",
                                                InvalidFileNameText(name)}));
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(target));
            EXPECT_TRUE(victim.unchanged());
            EXPECT_EQ(attachmentFiles(), kept);
        }
        folder.execData("delete from aa_picfile");
    }
}

// A viewer that pages onto such a row shows the message and nothing of the file.
TEST_F(NamesFromDataAttachments, TheViewersRefuseThemWhilePaging)
{
    const QString clip = document("clip.mp4", "video bytes");
    const QString photo = picture("photo.png", Qt::red);
    const QString scan = pdf("scan.pdf");
    OutsideVictim clipVictim("victim.mp4", bytesOf(clip));
    OutsideVictim photoVictim("victim.png", bytesOf(photo));
    OutsideVictim scanVictim("victim.pdf", bytesOf(scan));
    store(clip);
    const qint64 badClip = store(document("other.mp4", "other bytes"));
    store(photo);
    const qint64 badPhoto = store(picture("other.png", Qt::blue));
    const qint64 badScan = store(scan);
    const QStringList clipNames = clipVictim.badNamesFrom(folder.file("MyFile"));
    const QStringList photoNames = photoVictim.badNamesFrom(folder.file("MyFile"));
    const QStringList scanNames = scanVictim.badNamesFrom(folder.file("MyFile"));
    QStringList opened; // the export's file dialog, were it offered
    SetModalDialogHandler([&](QDialog *d) {
        opened << d->metaObject()->className();
        return int(QDialog::Rejected);
    });
    for (int i = 0; i < clipNames.size(); ++i) {
        SCOPED_TRACE(clipNames[i].toStdString());
        storeName(badClip, clipNames[i]);
        storeName(badPhoto, photoNames[i]);
        storeName(badScan, scanNames[i]);
        MemTable rows;
        LoadAttachmentRows(rows, "1=1");
        BoxRecorder boxes;
        {
            MediaPlayer player;
            player.showRows(&rows, 0);
            EXPECT_FALSE(player.workingCopy().isEmpty());
            player.Next();
            EXPECT_TRUE(player.workingCopy().isEmpty());
        }
        {
            ImageViewer viewer;
            viewer.show();
            viewer.showRows(&rows, 0);
            settle();
            EXPECT_FALSE(viewer.picture().isNull());
            viewer.Next();
            settle();
            EXPECT_TRUE(viewer.picture().isNull());
            viewer.Export();
        }
        {
            PdfViewer viewer;
            viewer.showStored(&rows, badScan);
            EXPECT_EQ(viewer.document()->pageCount(), 0);
        }
        EXPECT_EQ(boxes.texts, QStringList({InvalidFileNameText(clipNames[i]),
                                            InvalidFileNameText(photoNames[i]),
                                            InvalidFileNameText(scanNames[i])}));
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_TRUE(clipVictim.unchanged());
        EXPECT_TRUE(photoVictim.unchanged());
        EXPECT_TRUE(scanVictim.unchanged());
    }
}

// The row goes, as asked; the files its name leads to stay.
TEST_F(NamesFromDataAttachments, DeletingTheRowRemovesNoFile)
{
    const QString source = picture("photo.jpg");
    OutsideVictim victim("victim.jpg", bytesOf(source));
    for (const QString &name : victim.badNamesFrom(folder.file("MyFile"))) {
        SCOPED_TRACE(name.toStdString());
        storeName(store(source), name);
        const QStringList kept = attachmentFiles();
        BoxRecorder boxes(QMessageBox::Yes);
        AttachmentGallery gallery;
        showGalleryOfClaim15(gallery);
        gallery.CheckAll(true);
        gallery.DeleteChecked();
        settle();
        EXPECT_EQ(boxes.texts, QStringList{"是否确定删除数据？"});
        EXPECT_EQ(rowCount(), 0);
        EXPECT_EQ(attachmentFiles(), kept);
        EXPECT_TRUE(victim.unchanged());
    }
}

// The download's save dialog proposes the attachment's name only as a name in its own folder.
TEST_F(NamesFromDataAttachments, TheSaveDialogProposesAPlainName)
{
    const qint64 key = store(document("a.docx", "bytes"));
    DbConnection(DataConnectionDefName)
        .exec("update aa_picfile set username=? where picfileid=?", {"../../x/合同.docx", key});
    QString proposed, shownFolder;
    SetModalDialogHandler([&](QDialog *d) {
        if (auto *files = qobject_cast<QFileDialog *>(d)) {
            proposed = files->selectedFiles().value(0);
            shownFolder = files->directory().absolutePath();
        }
        return int(QDialog::Rejected);
    });
    BoxRecorder boxes(QMessageBox::Yes);
    AttachmentGallery gallery;
    showGalleryOfClaim15(gallery);
    gallery.CheckAll(true);
    gallery.ExportFirstChecked();
    settle();
    EXPECT_EQ(QFileInfo(proposed).fileName(), ".._.._x_合同.docx");
    EXPECT_EQ(QFileInfo(proposed).absolutePath(), shownFolder);
}

// Whatever the chosen files are called, their stored names are plain file names in the folder.
TEST_F(NamesFromDataAttachments, NewAttachmentsGetPlainStoredNames)
{
    const QStringList chosen = {document("scan.j\\pg", "a"), document("memo.t\txt", "b"),
                                document("plan.a\x01z", "c")};
    AttachmentEditor editor;
    editor.ReferBillType = 2;
    editor.ReferMasterId = editor.ReferDetailId = 15;
    editor.SaveOnConfirm = true;
    editor.show();
    settle();
    editor.AddFiles(chosen);
    editor.Confirm();
    settle();
    ASSERT_EQ(rowCount(), 3);
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select filename,username from aa_picfile order by picfileid");
    QStringList users;
    while (q.next()) {
        const QString stored = q.value(0).toString();
        EXPECT_TRUE(IsPlainFileName(stored)) << stored.toStdString();
        EXPECT_TRUE(QFileInfo(folder.file("MyFile/" + stored)).isFile()) << stored.toStdString();
        users << q.value(1).toString();
    }
    EXPECT_EQ(users, QStringList({"scan.j\\pg", "memo.t\txt", "plan.a\x01z"}));
}

} // namespace
