#pragma once
// A main window over a temporary program folder, with the start-up's hooks replaced by
// recorders, message boxes answered, shell opens recorded and the clock fixed.

#include "BoxRecorder.h"
#include "ProgramFolder.h"

#include "app/ShellOpen.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProgramLook.h"
#include "app/ui/RibbonCommands.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A child window of a later area, for the commands that open one.
class FixtureChild : public QWidget
{
  public:
    explicit FixtureChild(const QString &caption) { setWindowTitle(caption); }
};

class MainWindowTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ApplyProgramLook();
        SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(9, 0)));
        SetShellOpener([this](const QString &target) {
            opened << target;
            return true;
        });
        MainHooks = {};
        MainHooks.startStartupRun = [this](MainWindow &) { ++startupRuns; };
        MainHooks.terminateApplication = [this] { ++terminations; };
        OperatorName = "张三";
        OperatorRightsKind = "管理员权限";
        OperatorRights.clear();
        OperatorIdleMinutes = 0;
        ExitConfirmRequired = true;
        // The version check of the navigation page stays on this machine: nothing listens here.
        UpdateInfoUrl = QStringLiteral("http://127.0.0.1:1/c/clt.ini");
        main = std::make_unique<MainWindow>();
    }
    void TearDown() override
    {
        WaitForBackgroundThreads(20000);
        main.reset();
        MainHooks = {};
        SetShellOpener({});
    }
    // Gives a command an opener as its window's area will.
    void giveChild(const QString &command, const QString &caption)
    {
        main->Command(command)->createChild = [caption](MainWindow &) {
            return new FixtureChild(caption);
        };
    }
    void giveRun(const QString &command)
    {
        main->Command(command)->run = [this, command](MainWindow &) { ranCommands << command; };
    }
    void setOperator(const QString &kind, const QString &rights)
    {
        OperatorRightsKind = kind;
        OperatorRights = rights;
        main->RefreshCommandStates();
    }
    QStringList captions() const
    {
        QStringList list;
        for (QWidget *w : main->ChildWindows())
            list << w->windowTitle();
        return list;
    }
    QString activeCaption() const
    {
        QWidget *w = main->ActiveChildWindow();
        return w ? w->windowTitle() : QString();
    }
    // Lets the event loop run the closes, deletions and the calls they queue.
    void settle()
    {
        for (int round = 0; round < 4; ++round) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    ProgramFolder folder;
    BoxRecorder boxes{QMessageBox::Yes};
    std::unique_ptr<MainWindow> main;
    QStringList opened;
    QStringList ranCommands;
    int startupRuns = 0;
    int terminations = 0;
};
