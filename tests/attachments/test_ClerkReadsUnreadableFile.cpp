// What a clerk reads where he chooses a file he may not read: 添加附件 and 导入样式 each say at
// once that the file cannot be opened and why, and take nothing of it; so does 导入样式 for a link
// to a file that is gone. The tests run as root, who reads any file: the thread that drives the
// windows gives up the capabilities that let it.

#include "AttachmentFixture.h"
#include "ModeOverride.h"

#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include "attachments/ui/AttachmentEditor.h"
#include "common/ui/BusyState.h"
#include "printing/ui/PrintStyleListWindow.h"

namespace
{

QString NoPermission(const QString &path)
{
    return QStringLiteral("无法打开文件：%1（没有权限）").arg(path);
}

QString NotThere(const QString &path)
{
    return QStringLiteral("无法打开文件：%1（文件或文件夹不存在）").arg(path);
}

// How a file comes to be one the user may not read.
struct Lock {
    const char *name;
    uid_t owner; // root's own, or another user's
    mode_t mode;
};

const Lock Locks[] = {
    {"a file of mode 0000", 0, 0000},
    {"another user's file of mode 0600", 61002, 0600},
};

class ClerkReadsUnreadableFile : public AttachmentWindowTest
{
  protected:
    void SetUp() override
    {
        AttachmentWindowTest::SetUp();
        // The shipped styles, for the style list and a style to import.
        copyShippedStyles();
    }
    // The style list, shown, whose 导入样式 takes the file.
    std::unique_ptr<PrintStyleListWindow> listImporting(const QString &path)
    {
        auto list = std::make_unique<PrintStyleListWindow>();
        list->show();
        settle();
        list->chooseImportFile = [path](QWidget *) { return path; };
        return list;
    }
    // The classes of the dialogs 导入样式 opened (each closed at once).
    static QStringList dialogsOfImport(PrintStyleListWindow &list)
    {
        return DialogsOpenedBy([&] { click(list.importButton); });
    }
    static int styleRows()
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from pr_printcfg");
    }
    // A link of the user's own at the path, to a file that was there and is gone.
    static QString linkToNothing(const QString &link)
    {
        const QString gone = link + ".gone";
        QDir().mkpath(QFileInfo(link).path());
        QFile file(gone);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_TRUE(QFile::link(gone, link));
        EXPECT_TRUE(QFile::remove(gone));
        return link;
    }
    static void lock(const Lock &how, const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        ASSERT_EQ(::chown(name.constData(), how.owner, how.owner), 0);
        ASSERT_EQ(::chmod(name.constData(), how.mode), 0);
    }

    BoxRecorder boxes;
};

// 选择文件 with a readable picture and one the user may not read: the readable one gets its row,
// the other none, and one box names it with the reason.
TEST_F(ClerkReadsUnreadableFile, AddingAttachmentsRefusesItAtOnce)
{
    int made = 0;
    for (const Lock &how : Locks) {
        SCOPED_TRACE(how.name);
        boxes.texts.clear();
        const QString readable = picture(QString("%1-照片.jpg").arg(++made));
        const QString unreadable = picture(QString("%1-发票.jpg").arg(made));
        lock(how, unreadable);
        AttachmentEditor editor;
        editor.ReferBillType = 2;
        editor.ReferMasterId = editor.ReferDetailId = 15;
        editor.SaveOnConfirm = true;
        editor.show();
        settle();
        {
            const ReadOverrideDropped reads;
            if (!reads.modesHold())
                GTEST_SKIP() << "this process reads whatever the modes say";
            SetModalDialogHandler([&](QDialog *d) {
                return AcceptFileDialog(d, {readable, unreadable});
            });
            click(button(editor, "选择文件"));
            SetModalDialogHandler({});
        }
        EXPECT_EQ(boxes.texts, QStringList{NoPermission(unreadable)});
        ASSERT_EQ(editor.rows().rowCount(), 1);
        EXPECT_EQ(editor.rows().text(0, "filepath"), readable);
        EXPECT_FALSE(IsBusy());
    }
}

// 导入样式 of a style the user may not read: the box names it with the reason, and no editor opens.
TEST_F(ClerkReadsUnreadableFile, ImportingAStyleRefusesItAtOnce)
{
    int made = 0;
    for (const Lock &how : Locks) {
        SCOPED_TRACE(how.name);
        boxes.texts.clear();
        const QString path = folder.file(QString("source/%1-样式.fr3").arg(++made));
        ASSERT_TRUE(QFile::copy(folder.file("Print_bak/Sample_Expense_Y.fr3"), path));
        lock(how, path);
        const int rowsBefore = styleRows();
        auto list = listImporting(path);
        QStringList opened;
        {
            const ReadOverrideDropped reads;
            if (!reads.modesHold())
                GTEST_SKIP() << "this process reads whatever the modes say";
            opened = dialogsOfImport(*list);
        }
        EXPECT_EQ(boxes.texts, QStringList{NoPermission(path)});
        EXPECT_EQ(opened, QStringList());
        EXPECT_EQ(styleRows(), rowsBefore);
    }
}

// 导入样式 given a link whose file is gone: the box says that the file is not there, and no editor
// opens.
TEST_F(ClerkReadsUnreadableFile, ALinkToAFileThatIsGoneIsSaidToBeMissing)
{
    const QString style = linkToNothing(folder.file("source/样式.fr3"));
    const int rowsBefore = styleRows();
    auto list = listImporting(style);
    EXPECT_EQ(dialogsOfImport(*list), QStringList());
    EXPECT_EQ(boxes.texts, QStringList{NotThere(style)});
    EXPECT_EQ(styleRows(), rowsBefore);
}

} // namespace
