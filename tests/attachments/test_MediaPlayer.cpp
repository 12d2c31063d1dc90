#include "AttachmentFixture.h"
#include "FileModes.h"

#include <QKeyEvent>
#include <QRegularExpression>

#include "attachments/AttachmentRows.h"
#include "attachments/MediaPage.h"
#include "attachments/ui/MediaPlayer.h"

namespace
{

TEST(MediaPage, TemplateFilledAndEscaped)
{
    const QString page = MediaPageText("/opt/prog/T_Video/a\"b<c>&.mp4", 600, "© <Quorvane>");
    EXPECT_TRUE(page.startsWith("<!DOCTYPE html>\r\n<html lang=\"zh\">\r\n\t<head>\r\n"));
    EXPECT_TRUE(page.contains("<title>Quorvane在线播放视频/音频/Flash</title>"));
    EXPECT_TRUE(page.contains("src=\"/opt/prog/T_Video/a&quot;b&lt;c&gt;&amp;.mp4\" width=\"100%\" "
                              "height=\"410\""));
    EXPECT_TRUE(page.contains("<p>© &lt;Quorvane&gt;</p>"));
    EXPECT_EQ(page.count("\r\n"), 20);
    EXPECT_EQ(MediaExportFilter(".Mp3"), "视频文件 (*.mp3 *.MP3)");

    QTemporaryDir dir;
    ASSERT_TRUE(WriteMediaPage(dir.filePath("video.html"), "a\r\nb"));
    QFile f(dir.filePath("video.html"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("\xEF\xBB\xBF"
                                      "a\r\nb\r\n"));
    EXPECT_FALSE(WriteMediaPage(dir.filePath("none/video.html"), "x"));
}

class MediaPlayerTest : public AttachmentWindowTest
{
  protected:
    MemTable rows;
};

TEST_F(MediaPlayerTest, StepsThroughMediaRowsWithWorkingCopyOfEach)
{
    ScopedUmask umask(022);
    store(picture("a.jpg"));
    const qint64 first = store(document("clip.mp4", "video bytes"));
    store(document("b.pdf"));
    const qint64 song = store(document("song.MP3", "audio bytes"));
    LoadAttachmentRows(rows, "1=1");
    MediaPlayer player;
    player.showRows(&rows, song);
    EXPECT_EQ(player.statusText(), "总条数：2 当前条：2");
    QFile copy(player.workingCopy());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "audio bytes");
    copy.close();
    EXPECT_TRUE(player.workingCopy().endsWith(storedName(song))); // named after the row shown
    EXPECT_EQ(ModeOf(player.workingCopy()), 0600); // a copy of an attachment: private
    EXPECT_EQ(ModeOf(folder.file("T_Video")), 0700);
    EXPECT_TRUE(QFileInfo(folder.file("MyWeb/video.html")).isFile());
    EXPECT_TRUE(player.infoText().contains("song.MP3"));

    player.show();
    QApplication::setActiveWindow(&player);
    ASSERT_TRUE(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(player.position(), 1);
    EXPECT_TRUE(player.workingCopy().endsWith(storedName(first)));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(player.isVisible()); // Esc does not close the player
}

TEST_F(MediaPlayerTest, ViewerKeysPageFromAnyFocusedWidget)
{
    // Flash files: listed and paged like the others, without the time a player takes to start
    store(document("one.swf", "1"));
    const qint64 two = store(document("two.swf", "2"));
    store(document("three.swf", "3"));
    LoadAttachmentRows(rows, "1=1");
    MediaPlayer player;
    player.showRows(&rows, two);
    player.show();
    QApplication::setActiveWindow(&player);
    const QList<QWidget *> targets = FocusableWidgets(&player);
    ASSERT_GE(targets.size(), 5);
    for (QWidget *target : targets) {
        SCOPED_TRACE(target->metaObject()->className());
        target->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key_Right);
        EXPECT_EQ(player.statusText(), "总条数：3 当前条：3");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right); // 下一条 is off at the end
        EXPECT_EQ(player.position(), 3);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Left);
        EXPECT_EQ(player.position(), 2);
        EXPECT_TRUE(player.infoText().contains("two.swf"));
    }
}

// The page is written for the panel as it is shown, also on the first load, which comes before
// the window is shown.
TEST_F(MediaPlayerTest, ThePageTakesThePanelsHeightFromTheFirstLoad)
{
    const qint64 key = store(document("clip.mp4", "video bytes"));
    LoadAttachmentRows(rows, "1=1");
    MediaPlayer player;
    player.showRows(&rows, key);
    QFile file(folder.file("MyWeb/video.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString page = QString::fromUtf8(file.readAll());
    const QRegularExpressionMatch height = QRegularExpression("height=\"(-?\\d+)\"").match(page);
    ASSERT_TRUE(height.hasMatch()) << page.toStdString();
    player.show();
    QCoreApplication::processEvents();
    auto *panel = player.findChild<QWidget *>("playerPanel");
    ASSERT_TRUE(panel);
    EXPECT_GT(panel->height(), 300);
    EXPECT_EQ(height.captured(1).toInt(), panel->height() - 190);
}

TEST_F(MediaPlayerTest, FlashIsListedButNotPlayedAndExportWorks)
{
    const qint64 key = store(document("movie.swf", "flash"));
    LoadAttachmentRows(rows, "1=1");
    MediaPlayer player;
    player.showRows(&rows, key);
    EXPECT_TRUE(player.noticeText().contains("Flash")) << player.noticeText().toStdString();
    const QString target = folder.file("movie-out.swf");
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {target}); });
    BoxRecorder boxes;
    player.Export();
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), "flash");
    // A failed export copy is reported.
    SetModalDialogHandler(
        [&](QDialog *d) { return AcceptFileDialog(d, {folder.file("no/dir/x.swf")}); });
    player.Export();
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("导出失败！"));
}

TEST_F(MediaPlayerTest, MissingStoredFileLeavesNothingToExport)
{
    const qint64 key = store(document("gone.wav", "x"));
    QFile::remove(folder.file("MyFile/" + storedName(key)));
    LoadAttachmentRows(rows, "1=1");
    MediaPlayer player;
    player.showRows(&rows, key);
    EXPECT_EQ(player.statusText(), "总条数：1 当前条：1");
    EXPECT_TRUE(player.infoText().contains("gone.wav"));
    BoxRecorder boxes;
    player.Export();
    EXPECT_EQ(boxes.texts, QStringList({"视频不存在！"}));
}

// Exporting onto an existing file asks first: "No" keeps the file, "Yes" replaces it.
TEST_F(MediaPlayerTest, ExportOntoExistingFileAsksBeforeReplacing)
{
    const qint64 key = store(document("clip.mp3", "new sound"));
    LoadAttachmentRows(rows, "1=1");
    MediaPlayer player;
    player.showRows(&rows, key);
    const QString target = folder.file("clip-out.mp3");
    SetModalDialogHandler([&](QDialog *d) { return AcceptFileDialog(d, {target}); });
    const struct {
        QMessageBox::StandardButton answer;
        QByteArray content;
    } cases[] = {{QMessageBox::No, "old sound"}, {QMessageBox::Yes, "new sound"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        {
            QFile old(target);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write("old sound");
        }
        BoxRecorder boxes(c.answer);
        player.Export();
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_EQ(boxes.texts[0], "文件已存在，是否覆盖？\r\n" + target);
        QFile out(target);
        ASSERT_TRUE(out.open(QIODevice::ReadOnly));
        EXPECT_EQ(out.readAll(), c.content);
    }
}

} // namespace
