// 恢复默认 that cannot write the style's file says which folder or file failed and why, in its
// box under "恢复失败！" and in the error log; with the error log itself unwritable the box still
// says why.
#include "FileContents.h"
#include "ModeOverride.h"
#include "StyleWindowFixture.h"

#include "common/WholeFile.h"
#include "printing/ui/PrintStyleListWindow.h"

#include <QFileInfo>

#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <memory>

namespace
{

class InstallsAsSetUpRefusals : public StyleWindowTest
{
  protected:
    // Puts a regular file where the folder was, so that nothing can be written into it.
    void replaceFolderWithFile(const QString &relative)
    {
        QDir(path(relative)).removeRecursively();
        WriteFile(path(relative), "not a folder");
    }
    // Clicks 恢复默认 on the style in the second row and answers what the box under the question
    // said.
    QString restoreSecondStyle()
    {
        PrintStyleListWindow list;
        list.show();
        settle();
        focusRow(list.grid()->view(), 1);
        boxes.texts.clear();
        click(list.restoreButton);
        EXPECT_EQ(boxes.texts.value(0), "是否确定恢复默认样式？");
        EXPECT_EQ(boxes.texts.size(), 2);
        return boxes.texts.value(1);
    }
};

TEST_F(InstallsAsSetUpRefusals, RestoringTheDefaultSaysWhatFailedAndWhy)
{
    const QString longName = QString(300, QLatin1Char('s')) + ".fr3";
    struct Case {
        const char *label;
        QString printFile;
        std::function<void()> setUp;
        QString reason;
        bool needsModes = false;
    };
    const Case cases[] = {
        {"Print is a file", "ss_expense_y2.fr3", [&] { replaceFolderWithFile("Print"); },
         "无法创建目录：" + path("Print") + "（不是文件夹）"},
        {"Print may not be written", "ss_expense_y2.fr3",
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(path("Print")).constData(), 0555), 0); },
         WriteFailureText(path("Print/ss_expense_y2.fr3"), FileErrorText(EACCES)), true},
        {"a file name too long for the file system", longName, [] {},
         WriteFailureText(path("Print/" + longName), FileErrorText(ENAMETOOLONG))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (bool logWritable : {true, false}) {
            SCOPED_TRACE(logWritable ? "the error log written" : "the error log unwritable");
            folder.execData("delete from pr_printcfg where printcfgid=2");
            addStyle(2, "乙", 2, false, c.printFile);
            c.setUp();
            if (!logWritable)
                replaceFolderWithFile("ErrorLog");
            const QByteArray logBefore = folder.errorLogBytes();
            const QByteArray printBefore = ReadAll(path("Print/" + c.printFile));
            std::unique_ptr<ModeOverrideDropped> modes;
            if (c.needsModes) {
                modes = std::make_unique<ModeOverrideDropped>();
                if (!modes->modesHold())
                    GTEST_SKIP() << "the modes of folders cannot be made to hold here";
            }

            EXPECT_EQ(restoreSecondStyle(), "恢复失败！\n" + c.reason);

            modes.reset();
            EXPECT_EQ(ReadAll(path("Print/" + c.printFile)), printBefore);
            if (logWritable) {
                EXPECT_TRUE(folder.errorLogText().contains("[A_10002] [0_-1_0] " + c.reason))
                    << folder.errorLogText().toStdString();
            } else {
                EXPECT_EQ(folder.errorLogBytes(), logBefore);
                EXPECT_TRUE(QFileInfo(path("ErrorLog")).isFile());
            }
            // The program folder as it was for the next round.
            QFile::remove(path("ErrorLog"));
            ::chmod(QFile::encodeName(path("Print")).constData(), 0755);
            if (QFileInfo(path("Print")).isFile()) {
                QFile::remove(path("Print"));
                QDir().mkpath(path("Print"));
            }
        }
    }
}

} // namespace
