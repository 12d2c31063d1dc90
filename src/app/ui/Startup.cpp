#include "app/ui/Startup.h"

#include "admin/ui/CompanyInfoDialog.h"
#include "app/ShareRepair.h"
#include "app/StartupChecks.h"
#include "app/ui/MainStartupRun.h"
#include "app/ui/MainWindow.h"
#include "app/ui/ProgramLook.h"
#include "backup/BackupRun.h"
#include "backup/RestoreEngine.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/MnemonicClicks.h"
#include "common/ui/StrayKeys.h"
#include "data/Connections.h"
#include "data/DataModule.h"

#include <QApplication>
#include <QDir>

namespace
{

const QString AlreadyRunning = QStringLiteral("软件已启动，不能重复启动！");
const QString SettingFailedText = QStringLiteral("设置失败！详细信息：");

// The main window of the program.
std::unique_ptr<QWidget> CreateMainWindow()
{
    return std::make_unique<MainWindow>();
}

bool runSteps(const QStringList &arguments, ProgramSession &session)
{
    SetStartupValues(ProgramFolderFromArguments(arguments, QCoreApplication::applicationDirPath()));
    QCoreApplication::setApplicationName(AppName + VersionText());

    // A start after a restore waits for the copy that restored to end; it is checked all the
    // same, so a mark that could not be written back never lets two copies run.
    const RestartMark restart = ConsumeRestartMark();
    if (!restart.resetFailure.isEmpty())
        ShowHint(nullptr, SettingFailedText + restart.resetFailure);
    session.instanceLock = AcquireSingleInstanceLock(restart.set ? RestartLockWaitMs : 0);
    if (!session.instanceLock) {
        ShowHint(nullptr, AlreadyRunning);
        return false;
    }
    // What an earlier version made closed to the other members of a share is opened first, so
    // that the checks and the work after it find it as this version makes it.
    const QString closed = MendShareAtStart();
    if (!closed.isEmpty())
        ShowAdvice(nullptr, closed);
    // The styles of a restore stopped once its data went in are placed before any leftover goes.
    if (const QString notRestored = CompleteStoppedRestores(); !notRestored.isEmpty())
        ShowHint(nullptr, notRestored);
    RemoveInterruptedWorkLeftovers();
    const QString missing = MissingDataFileMessage();
    if (!missing.isEmpty()) {
        ShowAdvice(nullptr, missing);
        return false;
    }
    const QString damaged = DamagedDataFileMessage();
    if (!damaged.isEmpty()) {
        ShowAdvice(nullptr, damaged);
        return false;
    }
    ApplyDesktopContextMenuEntry(QCoreApplication::applicationFilePath());
    try {
        session.dataModule = std::make_unique<DataModule>();
    } catch (const std::exception &e) {
        ShowHint(nullptr, StartupFailedText + QString::fromUtf8(e.what()));
        return false;
    }
    if (const QString engine = TestDatabaseEngine(); !engine.isEmpty()) {
        ShowHint(nullptr, engine);
        return false;
    }
    CompleteInterruptedSaves();
    if (!ShowLoginForm(nullptr, 1))
        return false;
    if (CompanyInfoPromptDue()) {
        // Start-up goes on to the main window whatever the administrator does here.
        CompanyInfoDialog prompt;
        prompt.usePromptForm();
        ExecModal(&prompt);
    }
    session.mainWindow = CreateMainWindow();
    session.mainWindow->show();
    return true;
}

} // namespace

ProgramSession::~ProgramSession()
{
    // Workers still running find their windows gone; their last main-thread steps are served
    // here, and the data module they read stays until they have ended.
    mainWindow.reset();
    WaitForBackgroundThreads(3000);
    dataModule.reset();
}

QString ProgramFolderFromArguments(const QStringList &arguments, const QString &executableFolder)
{
    const int at = arguments.indexOf(QStringLiteral("--app-folder"));
    if (at >= 0 && at + 1 < arguments.size())
        return QDir(arguments.at(at + 1)).absolutePath();
    return executableFolder;
}

bool StartProgram(const QStringList &arguments, ProgramSession &session)
{
    try {
        return runSteps(arguments, session);
    } catch (const std::exception &e) {
        ShowHint(nullptr, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowHint(nullptr, QString());
    }
    return false;
}

int RunProgram(QApplication &app)
{
    ApplyProgramLook();
    ClickButtonsAtOnceOnMnemonics();
    PassOnStrayKeys();
    ProgramSession session;
    MainHooks.backupOnExit = [](const QDateTime &now) { return RunExitBackup(now, OperatorName); };
    if (!StartProgram(app.arguments(), session))
        return 0;
    return app.exec();
}
