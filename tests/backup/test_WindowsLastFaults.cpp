// The backup windows where what they met was not what they said: a notice of left-out entries
// whose names break lines, and a restore of the data file alone refused for want of Print.
#include "BoxRecorder.h"
#include "RestoreWindowFixture.h"

#include "backup/BackupFiles.h"
#include "common/Clock.h"
#include "common/Closures.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

namespace
{

class WindowsLastFaultsRestore : public RestoreWindowTest
{
};

// Characters that end a line or a paragraph wherever Qt lays text out.
bool breaksALine(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph;
}

// Thirteen entries left out of a backup (a link, and names with a ".." part), their names full of
// line and paragraph separators: the notice names ten, each on one line with the separators shown
// by their codes and cut to 60 characters, and its box opens whole inside the screen, 确定
// included.
TEST_F(WindowsLastFaultsRestore, LeftOutNamesThatBreakLinesKeepToOneLineEachInsideTheScreen)
{
    const QList<QPair<QString, QString>> separators = {
        {QString(QChar(0x2028)), "\\u2028"}, {QString(QChar(0x2029)), "\\u2029"},
        {"\n", "\\x0A"},                     {"\r", "\\x0D"},
        {QString(QChar(0x85)), "\\x85"},     {"\r\n", "\\x0D\\x0A"}};
    // A name with a line separator is plain: it is left out as a link.
    QList<QPair<QString, QByteArray>> entries = {
        {"16.1_a_手动备份_1_data.bak", "db"},
        {QString("Print/链接") + QChar(0x2028) + ".fr3", "->elsewhere.fr3"}};
    for (int i = 0; i < 12; ++i)
        entries << qMakePair("Print/../样式" + QString::number(i) +
                                 separators[i % separators.size()].first.repeated(20) + "名.fr3",
                             QByteArray("style"));
    MakeTestZip(folder.file("b.zip"), entries);

    RestoreDialog dialog;
    dialog.show();
    SetMessageBoxAnswerer({}); // the real box
    QString shownText;
    QRect frame;
    QRect screen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shownText = box->text();
        frame = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        box->accept();
    });
    poll.start();
    verify(dialog, folder.file("b.zip"));

    const QStringList lines = shownText.split("\r\n");
    ASSERT_EQ(lines.size(), 12) << shownText.toStdString();
    EXPECT_EQ(lines.first(), "以下备份文件不能恢复，未列出：");
    EXPECT_EQ(lines.last(), "……（共 13 个）");
    for (const QString &line : lines) {
        EXPECT_FALSE(std::any_of(line.begin(), line.end(), breaksALine)) << line.toStdString();
        EXPECT_LE(line.size(), 60);
    }
    for (const auto &[separator, code] : separators)
        EXPECT_TRUE(shownText.contains(code.repeated(2))) << code.toStdString();
    EXPECT_TRUE(shownText.contains("Print/链接\\u2028.fr3：是符号链接")) << shownText.toStdString();
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(frame.height(), 768);
}

// Print a link that names nothing (a share that is not mounted): a restore of the data file alone
// goes through and leaves the link as it is; a style chosen as well is refused, naming Print.
TEST_F(WindowsLastFaultsRestore, OnlyAChosenStyleNeedsPrint)
{
    WriteTestFile(folder.file("Print/a.fr3"), TestStyle("backed-up"));
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    folder.execData("insert into aa_unit(unitid,name) values(999,'备份中')");
    const QString archive = folder.file("b.zip");
    ASSERT_EQ(RunManualBackup(archive, Now(), OperatorName), "备份成功！");
    folder.execData("delete from aa_unit where unitid=999");
    ASSERT_TRUE(QDir(folder.file("Print")).removeRecursively());
    ASSERT_TRUE(QFile::link(folder.file("未挂载的共享/Print"), folder.file("Print")));
    const auto markerRows = [] {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_unit where unitid=999");
    };

    RestoreDialog withStyle;
    withStyle.show();
    verify(withStyle, archive);
    withStyle.restoreTicked();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts.value(1), "恢复备份文件失败！详细信息：无法创建目录：" +
                                        folder.file("Print") + "（是符号链接）");
    EXPECT_EQ(markerRows(), 0);
    EXPECT_EQ(restarts, 0);

    RestoreDialog dataOnly;
    dataOnly.show();
    verify(dataOnly, archive);
    for (int i = 0; i < dataOnly.list()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = dataOnly.list()->topLevelItem(i);
        item->setCheckState(0, item->text(1) == "数据文件" ? Qt::Checked : Qt::Unchecked);
    }
    dataOnly.restoreTicked();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts.mid(3), QStringList{"恢复成功！系统将重启！"});
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(markerRows(), 1);
    EXPECT_TRUE(QFileInfo(folder.file("Print")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder.file("未挂载的共享")));
}

} // namespace
