/*
 * Loads the main window's start-up data on a background thread, applies it on the main thread, and
 * opens the login form for a given mode. StartMainStartupRun copies the globals first and passes
 * the loaded values on to a second closure. Each step goes through runStep, so one failure does
 * not stop the next.
 */
#include "app/ui/MainStartupRun.h"

#include "app/ui/LoginForm.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace
{

const QString RunErrorTag = QStringLiteral("Main_10000");

// Runs one step; a failure is logged and the run goes on.
void runStep(const QString &name, const std::function<void()> &step)
{
    // Calling an empty std::function would throw, so an unset step is skipped without a log entry.
    if (!step)
        return;
    try {
        step();
    } catch (const std::exception &e) {
        ErrorLogWriter(RunErrorTag, name + QStringLiteral("：") + QString::fromUtf8(e.what()), -1,
                       0);
    } catch (...) {
        ErrorLogWriter(RunErrorTag, name, -1, 0);
    }
}

} // namespace

void StartMainStartupRun(QWidget *mainWindow, bool firstRun, MainStartupRunSteps steps)
{
    QPointer<QWidget> window(mainWindow);
    // Copied before the thread starts, so the loading works on one fixed set of values.
    const MainStartupInputs inputs{firstRun, CurrentFunctionSettings(), CurrentBillDefaults(),
                                   OperatorName};
    ShowBusyState(mainWindow, true, WaitTextLoading);
    StartBackgroundThread([window, inputs, steps] {
        MainStartupValues values;
        // If the loading throws, its assignment never happens and `values` still carries the
        // current settings to be applied.
        values.settings = inputs.settings;
        runStep(QStringLiteral("加载启动数据"), [&] { values = LoadMainStartupValues(inputs); });
        RunOnMainThread([window, values, steps, firstRun = inputs.firstRun] {
            if (!window)
                return;
            runStep(QStringLiteral("应用功能设置"), [&] { ApplyMainStartupValues(values); });
            if (firstRun)
                runStep(QStringLiteral("打开导航窗口"), steps.openNavigationWindow);
            // Tested here because the lambda handed to runStep is never empty itself.
            if (steps.showStatusBar)
                runStep(QStringLiteral("填写状态栏"),
                        [&] { steps.showStatusBar(MakeStatusBarTexts(Today())); });
            runStep(QStringLiteral("启动离开锁定"), steps.armIdleLock);
            ShowBusyState(window, false, QString());
        });
    });
}

bool ShowLoginForm(QWidget *owner, int loginMode, std::function<void()> startExit)
{
    LoginForm login(owner);
    login.LoginMode = loginMode;
    if (startExit)
        QObject::connect(&login, &LoginForm::exitProgramRequested, &login, std::move(startExit));
    // The connection has to stand before this call, which returns only when the form has ended.
    ExecModal(&login);
    return LoginSucceeded;
}
