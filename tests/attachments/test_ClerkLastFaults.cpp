// What a clerk met last among the attachments: a pipe under an attachment's or a picture's name
// held the program.

#include "AttachmentFixture.h"
#include "TestFifos.h"

#include <QPdfDocument>

#include "attachments/ui/ImageViewer.h"
#include "attachments/ui/PdfViewer.h"
#include "common/ui/BusyState.h"
#include "data/AttachmentStaging.h"

namespace
{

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

// The picture and PDF viewers show a pipe under the file's name as no picture or document, at
// once and without the wait box.
TEST_F(ClerkLastFaultsFifoAttachments, TheViewersShowNothingOfAPipe)
{
    const QString picturePipe = fifos.make(folder.file("source/照片.jpg"));
    const QString documentPipe = fifos.make(folder.file("source/合同.pdf"));
    ASSERT_FALSE(picturePipe.isEmpty());
    ASSERT_FALSE(documentPipe.isEmpty());
    {
        ImageViewer viewer;
        viewer.showFile(picturePipe);
        viewer.show();
        EXPECT_TRUE(workersEnd());
        QCoreApplication::processEvents();
        EXPECT_EQ(viewer.imageCaption(), "无图片或图片格式错误！");
        EXPECT_FALSE(IsBusy());
    }
    {
        PdfViewer viewer;
        viewer.showSource(documentPipe);
        viewer.show();
        EXPECT_EQ(viewer.document()->pageCount(), 0);
        EXPECT_FALSE(IsBusy());
    }
}

} // namespace
