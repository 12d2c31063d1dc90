// 导出图文 of an attachment whose name has dots inside proposes that name as it is, and 保存
// with the proposal writes the attachment under it, extension and all.
#include "AttachmentFixture.h"
#include "FileContents.h"

#include "attachments/ui/AttachmentGallery.h"

#include <QListWidget>

namespace
{

class InstallsAsSetUpNames : public AttachmentWindowTest
{
};

TEST_F(InstallsAsSetUpNames, ExportProposesTheAttachmentsOwnName)
{
    const QString exported = folder.file("导出");
    QDir().mkpath(exported);
    for (const QString name : {"报销..pdf", "发票..2024.pdf", "等等...txt", "差旅 照片 1.jpg"}) {
        SCOPED_TRACE(name.toStdString());
        folder.execData("delete from aa_picfile");
        const QByteArray bytes = "bytes of " + name.toUtf8();
        store(document(name, bytes));
        QString proposed;
        SetModalDialogHandler([&](QDialog *d) {
            auto *files = qobject_cast<QFileDialog *>(d);
            proposed = QFileInfo(files->selectedFiles().value(0)).fileName();
            files->selectFile(exported + "/" + proposed); // 保存 in the folder, as proposed
            return int(QDialog::Accepted);
        });
        BoxRecorder boxes(QMessageBox::Yes);
        AttachmentGallery gallery;
        showGalleryOfClaim15(gallery);
        ASSERT_EQ(gallery.gallery()->count(), 1);
        gallery.gallery()->item(0)->setCheckState(Qt::Checked);
        gallery.ExportFirstChecked();
        settle();
        EXPECT_EQ(boxes.texts, QStringList{"是否确定下载图文？"});
        EXPECT_EQ(proposed, name);
        EXPECT_EQ(ReadAll(exported + "/" + name), bytes);
        EXPECT_EQ(QFileInfo(exported + "/" + name).suffix(), QFileInfo(name).suffix());
    }
}

} // namespace
