#pragma once
// A program folder with stored attachments of one claim, generated files and the operator's
// rights, for the tests of the attachment windows.

#include "BoxRecorder.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "attachments/AttachmentNames.h"
#include "attachments/AttachmentStore.h"
#include "attachments/ui/AttachmentGallery.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"

class AttachmentWindowTest : public ::testing::Test
{
  protected:
    ProgramFolder folder;
    QString savedKind = OperatorRightsKind, savedRights = OperatorRights;

    void SetUp() override
    {
        OperatorRightsKind = QStringLiteral("管理员权限");
        OperatorRights.clear();
        QDir().mkpath(folder.file("source"));
        // The type icons ship in the program folder.
        QDir().mkpath(folder.file("Filetype"));
        const QDir icons(QStringLiteral(QV_PROGRAM_DIR "/Filetype"));
        for (const QString &name : icons.entryList(QDir::Files | QDir::Hidden))
            QFile::copy(icons.filePath(name), folder.file("Filetype/" + name));
    }
    void TearDown() override
    {
        WaitForBackgroundThreads(10000);
        SetModalDialogHandler({});
        OperatorRightsKind = savedKind;
        OperatorRights = savedRights;
    }
    void asClerk(const QString &rights)
    {
        OperatorRightsKind = QStringLiteral("其他权限");
        OperatorRights = rights;
    }

    QString picture(const QString &name, QColor color = Qt::darkCyan)
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(color);
        const QString path = folder.file("source/" + name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    QString document(const QString &name, const QByteArray &content = "content")
    {
        const QString path = folder.file("source/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Stores a file as an attachment of claim 15; answers its key.
    qint64 store(const QString &path, bool confidential = false, qint64 owner = 15)
    {
        NewAttachment a;
        a.sourcePath = path;
        a.fileType = FileExtensionOf(path);
        a.storedName = NewAttachmentFileName() + a.fileType;
        a.userName = QFileInfo(path).fileName();
        a.fileSize = FileSizeText(QFileInfo(path).size());
        a.showFlag = IsPictureFileType(a.fileType) ? 1 : 0;
        a.confidential = confidential;
        const StoreResult r = StoreNewAttachment(a, AttachmentOwner{2, owner, owner, 1});
        EXPECT_EQ(r.outcome, StoreOutcome::Stored);
        return r.key;
    }
    int rowCount(const QString &condition = "1=1") const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_picfile where " + condition);
    }
    QString storedName(qint64 key) const
    {
        DbConnection conn(DataConnectionDefName);
        return conn
            .scalar("select filename from aa_picfile where picfileid=" + QString::number(key))
            .value_or(QVariant())
            .toString();
    }
    QStringList myFiles() const
    {
        return QDir(folder.file("MyFile")).entryList(QDir::Files, QDir::Name);
    }
    // The styles the program ships (Print and Print_bak), for the style list and its imports.
    void copyShippedStyles()
    {
        const QDir program(QStringLiteral(QV_PROGRAM_DIR));
        for (const QString &sub : {QStringLiteral("Print"), QStringLiteral("Print_bak")}) {
            QDir().mkpath(folder.file(sub));
            for (const QString &name : QDir(program.filePath(sub)).entryList(QDir::Files))
                QFile::copy(program.filePath(sub + "/" + name), folder.file(sub + "/" + name));
        }
    }
    // The classes of the dialogs the step opened, each closed at once.
    static QStringList DialogsOpenedBy(const std::function<void()> &step)
    {
        QStringList opened;
        SetModalDialogHandler([&](QDialog *d) {
            opened << d->metaObject()->className();
            return int(QDialog::Rejected);
        });
        step();
        SetModalDialogHandler({});
        return opened;
    }
    static void settle() { ASSERT_TRUE(WaitForBackgroundThreads(10000)); }
    // The window's button of the caption, as the clerk finds it.
    static QPushButton *button(QWidget &window, const QString &caption)
    {
        for (QPushButton *b : window.findChildren<QPushButton *>())
            if (b->text() == caption)
                return b;
        ADD_FAILURE() << "no button " << caption.toStdString();
        return nullptr;
    }
    // A click on the button, and the work it started run to its end.
    static void click(QPushButton *b)
    {
        if (b)
            QTest::mouseClick(b, Qt::LeftButton);
        settle();
        QCoreApplication::processEvents();
    }
    // Shows the gallery of claim 15's line, as store() files attachments, once its list is read.
    static void showGalleryOfClaim15(AttachmentGallery &gallery)
    {
        gallery.ReferBillType = 2;
        gallery.ReferMasterId = gallery.ReferDetailId = 15;
        gallery.show();
        settle();
    }
};

// The widgets of a shown window that can take the keyboard focus.
inline QList<QWidget *> FocusableWidgets(QWidget *window)
{
    QList<QWidget *> widgets;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus)
            widgets << w;
    return widgets;
}

// Answers file dialogs with the given files (or folder) and accepts them.
inline int AcceptFileDialog(QDialog *dialog, const QStringList &paths)
{
    auto *files = qobject_cast<QFileDialog *>(dialog);
    if (!files)
        return QDialog::Rejected;
    if (paths.size() == 1) {
        files->selectFile(paths.first());
    } else {
        files->setDirectory(QFileInfo(paths.first()).absolutePath());
        QStringList quoted;
        for (const QString &p : paths)
            quoted << '"' + QFileInfo(p).fileName() + '"';
        files->selectFile(quoted.join(' '));
    }
    return QDialog::Accepted;
}
