// What a clerk met last among the attachments: two names typed into the file dialog added one
// file, and a pipe under an attachment's name held the program.

#include "AttachmentFixture.h"
#include "TestFifos.h"
#include "TypedText.h"

#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "attachments/ui/AttachmentEditor.h"
#include "common/ui/BusyState.h"
#include "data/AttachmentStaging.h"

namespace
{

// What the operator met in the dialog of 选择文件.
struct DialogRound {
    QStringList notices; // the texts of the boxes the dialog showed
    bool stayedOpen = false;
};

class ClerkLastFaultsTypedNames : public AttachmentWindowTest
{
  protected:
    // 选择文件 in the editor. In the dialog the operator types the folder and Enter, then the
    // names, typed or pasted, and Enter; a box the dialog shows is read and closed with Enter, and
    // a dialog still open then is left with Esc.
    DialogRound chooseByName(AttachmentEditor &editor, const QString &names, bool paste)
    {
        DialogRound round;
        SetModalDialogHandler([&](QDialog *dialog) {
            QTimer::singleShot(0, dialog, [&, dialog] {
                QApplication::setActiveWindow(dialog);
                QWidget *box = QApplication::focusWidget();
                EXPECT_TRUE(box && box->objectName() == "fileNameEdit");
                if (!box)
                    return dialog->reject();
                TypeIntoFocus(folder.file("source"));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                if (paste) {
                    QGuiApplication::clipboard()->setText(names);
                    QTest::keySequence(QApplication::focusWidget(), QKeySequence::Paste);
                } else {
                    TypeIntoFocus(names);
                }
                QTimer notices;
                QObject::connect(&notices, &QTimer::timeout, [&round] {
                    auto *notice = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                    if (!notice || !notice->isVisible())
                        return;
                    round.notices << notice->text();
                    QApplication::setActiveWindow(notice);
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                });
                notices.start(10);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                notices.stop();
                round.stayedOpen = dialog->isVisible();
                if (round.stayedOpen) {
                    QApplication::setActiveWindow(dialog); // back from the notice
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                }
            });
            return dialog->exec();
        });
        QPushButton *choose = nullptr;
        for (QPushButton *b : editor.findChildren<QPushButton *>())
            if (b->text() == "选择文件")
                choose = b;
        EXPECT_TRUE(choose);
        if (choose)
            QTest::mouseClick(choose, Qt::LeftButton);
        SetModalDialogHandler({});
        return round;
    }
    static QStringList addedNames(AttachmentEditor &editor)
    {
        QStringList names;
        for (int row = 0; row < editor.rows().rowCount(); ++row)
            names << editor.rows().text(row, "username");
        return names;
    }
};

// Every name typed or pasted into the name box is added, in the order given, as the desktop's
// dialogs take them: quoted names separated by blanks, a single name as it stands. A name that
// does not exist is refused by the dialog's own notice, and nothing is added.
TEST_F(ClerkLastFaultsTypedNames, EveryNameInTheBoxIsAddedInItsOrder)
{
    picture("photo1.jpg");
    document("doc2.pdf");
    picture("发票 一.jpg");
    document("other.txt");
    const struct {
        const char *names;
        bool paste;
        QStringList added;
        bool refused;
    } cases[] = {
        {R"("photo1.jpg" "doc2.pdf")", false, {"photo1.jpg", "doc2.pdf"}, false},
        {R"("photo1.jpg" "doc2.pdf")", true, {"photo1.jpg", "doc2.pdf"}, false},
        {R"("doc2.pdf" "photo1.jpg")", true, {"doc2.pdf", "photo1.jpg"}, false},
        {R"("发票 一.jpg" "other.txt" "doc2.pdf")",
         false,
         {"发票 一.jpg", "other.txt", "doc2.pdf"},
         false},
        {"photo1.jpg", false, {"photo1.jpg"}, false},
        {R"("photo1.jpg" "missing.pdf")", false, {}, true},
        {R"("photo1.jpg" "missing.pdf")", true, {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.names) + (c.paste ? " pasted" : " typed"));
        AttachmentEditor editor;
        editor.ReferBillType = 2;
        editor.ReferMasterId = editor.ReferDetailId = 15;
        editor.LoadCondition = "picfileid<0";
        editor.show();
        settle();
        const DialogRound round = chooseByName(editor, QString::fromUtf8(c.names), c.paste);
        EXPECT_EQ(addedNames(editor), c.added);
        EXPECT_EQ(round.stayedOpen, c.refused);
        ASSERT_EQ(round.notices.size(), c.refused ? 1 : 0);
        if (c.refused)
            EXPECT_TRUE(round.notices[0].contains("missing.pdf")) << round.notices[0].toStdString();
    }
}

class ClerkLastFaultsFifoAttachments : public AttachmentWindowTest
{
  protected:
    // Waits for the workers; a worker held in the open of a pipe (the fault) is let go after a
    // while, so that the test fails instead of hanging.
    bool workersEnd()
    {
        if (WaitForBackgroundThreads(20000))
            return true;
        fifos.letGo();
        EXPECT_TRUE(WaitForBackgroundThreads(20000));
        return false;
    }
    TestFifos fifos;
};

// A file chosen as an attachment that is swapped for a pipe before its copy is refused with the
// reason: the save fails, stores nothing, and never waits for the pipe.
TEST_F(ClerkLastFaultsFifoAttachments, AnAttachmentSwappedForAPipeIsNotCopied)
{
    const QString source = picture("发票.jpg");
    StagingCopyHook = [&](const QString &path) {
        QFile::remove(path);
        fifos.make(path);
    };
    StoreResult result;
    StartBackgroundThread([&] {
        NewAttachment a;
        a.sourcePath = source;
        a.fileType = ".jpg";
        a.storedName = NewAttachmentFileName() + a.fileType;
        a.userName = "发票.jpg";
        a.showFlag = 1;
        result = StoreNewAttachment(a, AttachmentOwner{2, 15, 15, 1});
    });
    const bool ended = workersEnd();
    StagingCopyHook = {};
    EXPECT_TRUE(ended);
    EXPECT_EQ(result.outcome, StoreOutcome::Failed);
    EXPECT_EQ(result.failure, "保存失败！");
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(myFiles(), QStringList());
    EXPECT_TRUE(folder.errorLogText().contains("无法读取附件文件：" + source + "（不是普通文件）"))
        << folder.errorLogText().toStdString();
}

// A folder chosen with 选择文件夹 that holds a pipe beside its files adds the files alone: the
// pipe, which no save could copy, is no row, and the walk never opens it.
TEST_F(ClerkLastFaultsFifoAttachments, APipeInAChosenFolderIsNoRow)
{
    QDir().mkpath(folder.file("pick/sub"));
    document("../pick/a.pdf");
    document("../pick/sub/b.pdf");
    ASSERT_FALSE(fifos.make(folder.file("pick/管道.pdf")).isEmpty());
    ASSERT_FALSE(fifos.make(folder.file("pick/sub/c.jpg")).isEmpty());
    AttachmentEditor editor;
    editor.ReferBillType = 2;
    editor.ReferMasterId = 15;
    editor.ReferDetailId = 15;
    editor.LoadCondition = "picfileid<0";
    editor.show();
    ASSERT_TRUE(workersEnd());
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {folder.file("pick")}); });
    editor.SelectFolder();
    const bool ended = workersEnd();
    SetModalDialogHandler({});
    EXPECT_TRUE(ended);
    QStringList names;
    for (int row = 0; row < editor.rows().rowCount(); ++row)
        names << editor.rows().text(row, "username");
    EXPECT_EQ(names, QStringList({"a.pdf", "b.pdf"}));
    EXPECT_FALSE(IsBusy());
}

} // namespace
