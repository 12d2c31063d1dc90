// The program itself, started the way main() starts it, with one difference: the probe answers
// the questions (always "是") and plays the operator at the start-up login (the administrator
// of the data file, who has no password). Then it leaves the program one way, given by
// "--probe": "close" (the window's close button), "command" (退出系统 on the ribbon), "menu"
// (退出系统 in the application menu) or "lock" (F12, then 退出 on the lock form). It tells
// what it saw on standard output; its exit code is the program's.
//
//   app_exit_probe --app-folder DIR --probe MODE

#include "admin/ui/CompanyInfoDialog.h"
#include "app/ui/LoginForm.h"
#include "app/ui/MainWindow.h"
#include "app/ui/Startup.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/MessageBoxes.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace
{

void say(const QString &line)
{
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

QString probeMode(const QStringList &arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--probe"));
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

// Leaves the main window the probe's way once its start-up run has settled.
void leaveMainWindow(const QString &mode)
{
    auto *poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, mode] {
        if (!TheMainWindow || !TheMainWindow->isVisible() || RunningBackgroundThreads() > 0)
            return;
        poll->deleteLater();
        say(QStringLiteral("main window: %1")
                .arg(TheMainWindow->isMaximized() ? "maximised" : "normal"));
        if (mode == QLatin1String("close"))
            TheMainWindow->close();
        else if (mode == QLatin1String("command"))
            TheMainWindow->CommandAction(QStringLiteral("exitProgram"))->trigger();
        else if (mode == QLatin1String("menu"))
            TheMainWindow->CommandAction(QStringLiteral("exitProgramMenu"))->trigger();
        else if (mode == QLatin1String("lock"))
            TheMainWindow->CommandAction(QStringLiteral("lockScreen"))->trigger();
    });
    poll->start(50);
}

// Clicks the button as soon as the window is ready for it: shown and, for the lock form, done
// with its loading (a click on a busy form is no click). Polls, so that it waits for what it
// needs however slow the machine is.
void clickWhenReady(QDialog *window, QPushButton *button, const std::function<bool()> &ready,
                    const std::function<void()> &before = {})
{
    auto *poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [=] {
        if (!window->isVisible() || !ready())
            return;
        poll->stop();
        poll->deleteLater();
        if (before)
            before();
        button->click();
    });
    poll->start(20);
}

// The start-up login, filled in and sent as an operator would.
int logIn(LoginForm &login, const QString &mode)
{
    login.show();
    if (!QTest::qWaitFor([&] { return !login.isBusy(); }, 20000) || !login.selectOperator(1)) {
        say(QStringLiteral("login form not ready"));
        return QDialog::Rejected;
    }
    login.passwordEdit->clear();
    QEventLoop loop;
    QObject::connect(&login, &QDialog::finished, &loop, &QEventLoop::quit);
    login.loginButton->click();
    loop.exec();
    // The navigation page's version check stays on this machine: nothing listens there.
    UpdateInfoUrl = QStringLiteral("http://127.0.0.1:1/c/clt.ini");
    leaveMainWindow(mode);
    return login.result();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString mode = probeMode(app.arguments());
    SetMessageBoxAnswerer(
        [](const QString &, const QString &text, QMessageBox::StandardButtons buttons) {
            say(QStringLiteral("box: ") + text);
            return (buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        });
    SetModalDialogHandler([mode](QDialog *dialog) {
        auto *login = qobject_cast<LoginForm *>(dialog);
        if (login && login->LoginMode == 1)
            return logIn(*login, mode);
        if (login && login->LoginMode == 3) {
            clickWhenReady(
                login, login->exitButton, [login] { return !login->isBusy(); },
                [login] { say(QStringLiteral("lock form: ") + login->windowTitle()); });
        }
        // The first administrator login asks for the company information: 下次再说 at once,
        // while its data may still load.
        if (auto *company = qobject_cast<CompanyInfoDialog *>(dialog))
            clickWhenReady(company, company->exitButton, [] { return true; });
        return dialog->exec();
    });
    const int exitCode = RunProgram(app);
    say(QStringLiteral("event loop ended"));
    return exitCode;
}
