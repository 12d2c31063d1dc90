// What a clerk reads where a pipe, a socket or a device stands under a file's name: the picture
// and PDF viewers, 添加附件 and the style import each say that the file cannot be opened and
// why, at once, and take nothing of it.

#include "AttachmentFixture.h"
#include "TestFifos.h"
#include "TypedText.h"

#include <QListWidget>
#include <QMessageBox>
#include <QPdfDocument>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "attachments/AttachmentRows.h"
#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentGallery.h"
#include "attachments/ui/ImageViewer.h"
#include "attachments/ui/PdfViewer.h"
#include "common/ui/BusyState.h"
#include "printing/ui/PrintStyleEditor.h"
#include "printing/ui/PrintStyleListWindow.h"

namespace
{

QString CannotOpen(const QString &path)
{
    return QStringLiteral("无法打开文件：%1（不是普通文件）").arg(path);
}

bool MakeSocket(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (name.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool bound =
        fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    if (fd >= 0)
        ::close(fd); // the socket's name stays
    return bound;
}

// What stands under the file's name: nothing a file can be read from.
struct Kind {
    const char *name;
    std::function<bool(const QString &path, TestFifos &fifos)> make;
};

const Kind Kinds[] = {
    {"a named pipe",
     [](const QString &path, TestFifos &fifos) { return !fifos.make(path).isEmpty(); }},
    {"a unix socket", [](const QString &path, TestFifos &) { return MakeSocket(path); }},
    // The numbers of /dev/null, made where the test writes.
    {"a device node",
     [](const QString &path, TestFifos &) {
         return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0;
     }},
    {"a link to a device",
     [](const QString &path, TestFifos &) {
         return QFile::link(QStringLiteral("/dev/null"), path);
     }},
};

class ClerkReadsPipes : public AttachmentWindowTest
{
  protected:
    void SetUp() override
    {
        AttachmentWindowTest::SetUp();
        // The shipped styles, for the style list.
        copyShippedStyles();
    }

    // A file name of its own for each case, in the folder the clerk picks files from.
    QString sourceName(const QString &name) { return QString("%1-%2").arg(++made_).arg(name); }
    // The file at the path taken away and a file of the kind made in its place.
    void replaceBy(const Kind &kind, const QString &path)
    {
        QFile::remove(path);
        EXPECT_TRUE(kind.make(path, fifos)) << path.toStdString();
    }
    // A viewer opened is shown until its read has ended, and shows nothing of the file.
    static void viewersShowNothing()
    {
        SetModalDialogHandler([](QDialog *dialog) {
            dialog->show();
            settle();
            QCoreApplication::processEvents();
            if (auto *viewer = qobject_cast<ImageViewer *>(dialog))
                EXPECT_TRUE(viewer->picture().isNull());
            else if (auto *pdf = qobject_cast<PdfViewer *>(dialog))
                EXPECT_EQ(pdf->document()->pageCount(), 0);
            else
                ADD_FAILURE() << "opened " << dialog->metaObject()->className();
            EXPECT_FALSE(IsBusy());
            return int(QDialog::Rejected);
        });
    }
    std::unique_ptr<AttachmentEditor> openEditor()
    {
        auto editor = std::make_unique<AttachmentEditor>();
        editor->ReferBillType = 2;
        editor->ReferMasterId = editor->ReferDetailId = 15;
        editor->SaveOnConfirm = true;
        editor->show();
        settle();
        return editor;
    }
    // 选择文件 with the files chosen in the dialog.
    static void chooseFiles(AttachmentEditor &editor, const QStringList &paths)
    {
        SetModalDialogHandler([paths](QDialog *d) { return AcceptFileDialog(d, paths); });
        click(button(editor, "选择文件"));
        SetModalDialogHandler({});
    }

  public:
    // ---- the places, each met as a clerk meets it; each answers the path it should name ----

    // 图文浏览 opens a stored attachment whose file in MyFile has been replaced.
    QString galleryViewer(const Kind &kind, const QString &source)
    {
        folder.execData("delete from aa_picfile");
        const QString stored = folder.file("MyFile/" + storedName(store(source)));
        replaceBy(kind, stored);
        AttachmentGallery gallery;
        showGalleryOfClaim15(gallery);
        viewersShowNothing();
        gallery.gallery()->item(0)->setCheckState(Qt::Checked);
        gallery.OpenFirstChecked();
        return stored;
    }
    QString storedPicture(const Kind &kind)
    {
        return galleryViewer(kind, picture(sourceName("照片.jpg")));
    }
    QString storedDocument(const Kind &kind)
    {
        return galleryViewer(kind, document(sourceName("合同.pdf")));
    }
    // 预览文件 in 添加附件 of a file added, then replaced.
    QString previewOfAdded(const Kind &kind, const QString &source)
    {
        auto editor = openEditor();
        chooseFiles(*editor, {source});
        EXPECT_EQ(editor->rows().rowCount(), 1);
        replaceBy(kind, source);
        viewersShowNothing();
        click(button(*editor, "预览文件"));
        return source;
    }
    QString addedPicture(const Kind &kind)
    {
        return previewOfAdded(kind, picture(sourceName("照片.jpg")));
    }
    QString addedDocument(const Kind &kind)
    {
        return previewOfAdded(kind, document(sourceName("合同.pdf")));
    }
    // 选择文件 in 添加附件 with the name typed into the dialog's name box.
    QString typedInTheDialog(const Kind &kind)
    {
        const QString path = folder.file("source/" + sourceName("发票.jpg"));
        EXPECT_TRUE(kind.make(path, fifos));
        auto editor = openEditor();
        bool stayedOpen = false;
        SetModalDialogHandler([&](QDialog *dialog) {
            QTimer::singleShot(0, dialog, [&, dialog] {
                QApplication::setActiveWindow(dialog);
                // A notice of the dialog's own would be read here; none is expected.
                QTimer notices;
                QObject::connect(&notices, &QTimer::timeout, [] {
                    if (auto *notice =
                            qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                        ADD_FAILURE() << notice->text().toStdString();
                        notice->reject();
                    }
                });
                notices.start(10);
                TypeIntoFocus(path);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                notices.stop();
                stayedOpen = dialog->isVisible();
                if (stayedOpen)
                    dialog->reject();
            });
            return dialog->exec();
        });
        click(button(*editor, "选择文件"));
        SetModalDialogHandler({});
        EXPECT_FALSE(stayedOpen);
        EXPECT_EQ(editor->rows().rowCount(), 0);
        return path;
    }
    // 导入样式 of the file chosen.
    QString importedStyle(const Kind &kind)
    {
        const QString path = folder.file("source/" + sourceName("样式.fr3"));
        EXPECT_TRUE(kind.make(path, fifos));
        PrintStyleListWindow list;
        list.show();
        settle();
        list.chooseImportFile = [&](QWidget *) { return path; };
        EXPECT_EQ(DialogsOpenedBy([&] { click(list.importButton); }), QStringList());
        return path;
    }
    // 保存 in the editor of a style file imported, replaced while the editor was open.
    QString savedImport(const Kind &kind)
    {
        const QString path = folder.file("source/" + sourceName("样式.fr3"));
        EXPECT_TRUE(QFile::copy(folder.file("Print_bak/Sample_Expense_Y.fr3"), path));
        PrintStyleListWindow list;
        list.show();
        settle();
        list.chooseImportFile = [&](QWidget *) { return path; };
        bool stayedOpen = false;
        SetModalDialogHandler([&](QDialog *d) {
            auto *editor = qobject_cast<PrintStyleEditor *>(d);
            EXPECT_TRUE(editor);
            if (!editor)
                return int(QDialog::Rejected);
            editor->show();
            settle();
            QCoreApplication::processEvents();
            replaceBy(kind, path);
            click(editor->saveButton);
            stayedOpen = editor->isVisible();
            return editor->result();
        });
        click(list.importButton);
        SetModalDialogHandler({});
        EXPECT_TRUE(stayedOpen);
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from pr_printcfg"), 1);
        return path;
    }

  protected:
    TestFifos fifos;
    BoxRecorder boxes;
    int made_ = 0;
};

TEST_F(ClerkReadsPipes, EachPlaceNamesTheFileItCannotOpenAndTakesNothingOfIt)
{
    const struct {
        const char *name;
        QString (ClerkReadsPipes::*meet)(const Kind &);
    } places[] = {
        {"the picture viewer of a stored picture", &ClerkReadsPipes::storedPicture},
        {"the PDF viewer of a stored document", &ClerkReadsPipes::storedDocument},
        {"the picture viewer of a picture being added", &ClerkReadsPipes::addedPicture},
        {"the PDF viewer of a document being added", &ClerkReadsPipes::addedDocument},
        {"添加附件 with the name typed", &ClerkReadsPipes::typedInTheDialog},
        {"导入样式", &ClerkReadsPipes::importedStyle},
        {"保存 of a style being imported", &ClerkReadsPipes::savedImport},
    };
    for (const auto &place : places) {
        for (const Kind &kind : Kinds) {
            SCOPED_TRACE(std::string(place.name) + ", " + kind.name);
            boxes.texts.clear();
            const QString path = (this->*place.meet)(kind);
            EXPECT_EQ(boxes.texts, QStringList{CannotOpen(path)});
            EXPECT_FALSE(IsBusy());
        }
    }
}

// A file added that is replaced before 确定 fails its row, with the reason in the error log; the
// rest of the batch is stored.
TEST_F(ClerkReadsPipes, AFileReplacedAfterItWasAddedFailsItsRowOnSave)
{
    for (const Kind &kind : Kinds) {
        SCOPED_TRACE(kind.name);
        folder.execData("delete from aa_picfile");
        const QString replaced = picture(sourceName("照片.jpg"));
        const QString kept = document(sourceName("合同.pdf"));
        auto editor = openEditor();
        chooseFiles(*editor, {replaced, kept});
        ASSERT_EQ(editor->rows().rowCount(), 2);
        replaceBy(kind, replaced);
        click(button(*editor, "确定(&O)"));
        EXPECT_EQ(editor->rows().intValue(0, "upstatus"), int(RowFailed));
        EXPECT_EQ(editor->rows().intValue(1, "upstatus"), int(RowStored));
        EXPECT_EQ(rowCount(), 1);
        EXPECT_EQ(rowCount("username like '%照片.jpg'"), 0);
        EXPECT_TRUE(
            folder.errorLogText().contains("无法读取附件文件：" + replaced + "（不是普通文件）"))
            << folder.errorLogText().toStdString();
        EXPECT_FALSE(IsBusy());
    }
}

} // namespace
