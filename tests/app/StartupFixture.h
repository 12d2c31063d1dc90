#pragma once
// The start-up's tests: the real start through the login to the main window in a temporary
// program folder and home, with the login driven and every box recorded; another copy of the
// program that holds the single-instance lock.

#include "BoxRecorder.h"
#include "HeldCompanyLoad.h"
#include "ProgramFolder.h"

#include "admin/ui/CompanyInfoDialog.h"
#include "app/ui/LoginForm.h"
#include "app/ui/Startup.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"

#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

const QString LockName = QStringLiteral("Quorvane费用报销管理软件16.1.lock");

// Another copy of the program, as far as the single instance goes: a process of its own that
// takes the lock of a program folder as the program does and keeps it until it ends.
class RunningCopy
{
  public:
    // With holdMs it ends by itself that long after it took the lock, as the copy that restored
    // a backup ends right after it started the next.
    explicit RunningCopy(const QString &programFolder, int holdMs = -1)
    {
        process_.start(QV_INSTANCE_LOCK_HOLDER, {programFolder, QString::number(holdMs)});
        holds_ = process_.waitForReadyRead(20000) && process_.readLine().trimmed() == "held";
    }
    ~RunningCopy() { end(); }
    RunningCopy(const RunningCopy &) = delete;
    RunningCopy &operator=(const RunningCopy &) = delete;

    bool holdsTheLock() const { return holds_; }
    // Ends it at once (SIGKILL), as a crash or a power cut does: nothing of its own runs.
    void end()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(20000);
    }

  private:
    QProcess process_;
    bool holds_ = false;
};

// The id of a process that has ended.
inline qint64 DeadProcessId()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

class StartupTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The user's folders live in a temporary home for these tests.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        SetModalDialogHandler([this](QDialog *dialog) { return driveLogin(dialog); });
    }
    void TearDown() override { SetModalDialogHandler({}); }

    // Logs the administrator in, or presses 退出 when exitInstead is set.
    int driveLogin(QDialog *dialog)
    {
        if (auto *company = qobject_cast<CompanyInfoDialog *>(dialog))
            return driveCompanyPrompt(company);
        ++loginForms;
        auto *login = qobject_cast<LoginForm *>(dialog);
        EXPECT_NE(login, nullptr);
        EXPECT_EQ(login->LoginMode, 1);
        login->show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !login->isBusy(); }, 10000));
        if (exitInstead) {
            QTest::mouseClick(login->exitButton, Qt::LeftButton);
        } else {
            login->selectOperator(1);
            QTest::mouseClick(login->loginButton, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !login->isVisible(); }, 10000));
        }
        return login->result();
    }
    // The first administrator login asks for the company information: 下次再说, or a name saved.
    int driveCompanyPrompt(CompanyInfoDialog *dialog)
    {
        promptCaptions << dialog->windowTitle() + "|" + dialog->exitButton->text();
        dialog->show();
        if (heldLoad) { // 下次再说 while the data still loads (the wait box's X first)
            EXPECT_TRUE(QTest::qWaitFor([&] { return heldLoad->loads() == 1; }, 10000));
            HideBusyOverlays();
            QTest::mouseClick(dialog->exitButton, Qt::LeftButton);
            EXPECT_TRUE(dialog->isVisible());
            heldLoad->release();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->isVisible(); }, 10000));
            return dialog->result();
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog->nameBox->text().isEmpty() && !IsBusy(); },
                                    10000));
        if (companyName.isEmpty()) {
            QTest::mouseClick(dialog->exitButton, Qt::LeftButton);
        } else {
            dialog->nameBox->setText(companyName);
            QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
            EXPECT_TRUE(QTest::qWaitFor([&] { return dialog->SavedFlag == 1; }, 10000));
        }
        return dialog->result();
    }
    bool start() { return StartProgram({"quorvane", "--app-folder", folder.path()}, session); }
    void writeConfig(const QString &text)
    {
        QFile f(folder.file("config.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    QString readConfig()
    {
        QFile f(folder.file("config.ini"));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir home;
    ProgramFolder folder;
    BoxRecorder boxes;
    int loginForms = 0;
    QStringList promptCaptions;
    QString companyName;
    bool exitInstead = false;
    HeldCompanyLoad *heldLoad = nullptr;
    ProgramSession session;
};
