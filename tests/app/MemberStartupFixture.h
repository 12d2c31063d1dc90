#pragma once
// The real start-up run by a member of the group share's tests (GroupShare.h) in a child of his
// own: through the login to the main window, or stopped before the login with one message.

#include "AdvisedMend.h"
#include "ChildProcess.h"
#include "GroupShare.h"
#include "StartupFixture.h"

#include <QStringList>

#include <sys/types.h>

// The start's refusal of a file of a data file's that is another name of a file not the share's
// own (of a user and group without names on this machine): whose it is, and the mend that keeps
// what the data file's own log holds.
inline QString SecondNameRefusal(const QString &file, uid_t owner, gid_t group,
                                 const QString &programFolder)
{
    return QStringLiteral("无法读写文件：%1（另有其他名称（硬链接），属于用户%2，属组%3）。"
                          "请关闭所有使用该数据文件的程序后，由管理员以 root 身份执行（该数据文件"
                          "自己的日志保留其全部内容，他人的文件只删除此名称，原文件不变）：")
               .arg(file)
               .arg(owner)
               .arg(group) +
           AdvisedMend(programFolder);
}

// The start's refusal, in a share, of a file of a data file's that the group may not use.
inline QString ClosedFileRefusal(const QString &file, uid_t owner, gid_t group,
                                 const QString &programFolder)
{
    return QStringLiteral("无法读写文件：%1（属于用户%2，属组%3）。请关闭所有使用该数据文件的程序"
                          "后，由管理员以 root 身份执行：")
               .arg(file)
               .arg(owner)
               .arg(group) +
           AdvisedMend(programFolder);
}

class MemberStartupTest : public StartupTest
{
  protected:
    void SetUp() override
    {
        StartupTest::SetUp();
        if (!CanShareWithGroup())
            GTEST_SKIP() << "only root can give files away and take other ids";
    }

    // As the member running it: the real start-up in the program folder, through the login to
    // the main window. 0 when it got there without a message, else 1, with what it saw on the
    // standard error.
    int startsToTheMainWindow(const ProgramFolder &programFolder, ProgramSession &s)
    {
        boxes.texts.clear();
        const bool started = StartProgram({"quorvane", "--app-folder", programFolder.path()}, s);
        const bool shown = s.mainWindow && s.mainWindow->isVisible();
        if (started && shown && boxes.texts.isEmpty())
            return 0;
        return ChildStepFailed(QStringLiteral("started %1, main window %2, messages: %3")
                                   .arg(started)
                                   .arg(shown)
                                   .arg(boxes.texts.join('|')));
    }

    // As the member running it: the real start-up in the program folder, stopped before the login
    // with the one message given. 0 when so, else 1, with what it saw on the standard error.
    int refusedWith(const ProgramFolder &programFolder, const QString &refusal)
    {
        boxes.texts.clear();
        ProgramSession s;
        const bool started = StartProgram({"quorvane", "--app-folder", programFolder.path()}, s);
        if (!started && loginForms == 0 && boxes.texts == QStringList{refusal})
            return 0;
        return ChildStepFailed(QStringLiteral("started %1, login forms %2, messages: %3")
                                   .arg(started)
                                   .arg(loginForms)
                                   .arg(boxes.texts.join('|')));
    }
};
