#pragma once
// A command run as an administrator runs what a message advises: in bash, in a UTF-8 locale.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

struct ShellRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

inline ShellRun RunInBash(const QString &command)
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    ShellRun run;
    run.finished = shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit;
    run.exitCode = shell.exitCode();
    run.output = shell.readAllStandardOutput();
    run.errors = shell.readAllStandardError();
    return run;
}
