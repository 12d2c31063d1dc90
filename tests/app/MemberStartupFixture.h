#pragma once
// The real start-up run by a member of the group share's tests (GroupShare.h) in a child of his
// own: through the login to the main window, or stopped before the login with one message.

#include "ChildProcess.h"
#include "GroupShare.h"
#include "StartupFixture.h"

#include <QStringList>

#include <sys/types.h>

// The start's refusal of a file of a data file's that is another name of a file not the share's
// own (of a user and group without names on this machine): whose it is, and the copy that gives
// the file a name of its own and keeps what is in it.
inline QString SecondNameRefusal(const QString &file, uid_t owner, gid_t group)
{
    return QStringLiteral("无法读写文件：%1（另有其他名称（硬链接），属于用户%2，属组%3）。"
                          "请关闭所有使用该数据文件的程序后，由管理员执行（保留其内容，另一名称不受"
                          "影响）：cp -p %1 %1.copy && mv %1.copy %1")
        .arg(file)
        .arg(owner)
        .arg(group);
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
