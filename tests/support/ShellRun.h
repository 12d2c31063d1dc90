#pragma once
// A command run as an administrator runs what a message advises: in bash, in the C locale of a
// shell where no locale is set (root's after `su -`, a rescue shell, a minimal server) or in a
// UTF-8 one. A name the message shows must be the same bytes to bash in both.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ShellRun {
    bool finished = false;
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};

// The locales every advised command and every shell word is read in.
inline QStringList ShellLocales()
{
    return {QStringLiteral("C"), QStringLiteral("C.UTF-8")};
}

inline ShellRun RunInBash(const QString &command, const QString &locale = QStringLiteral("C.UTF-8"))
{
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), locale);
    shell.setProcessEnvironment(env);
    shell.start(QStringLiteral("bash"), {QStringLiteral("-c"), command});
    ShellRun run;
    run.finished = shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit;
    run.exitCode = shell.exitCode();
    run.output = shell.readAllStandardOutput();
    run.errors = shell.readAllStandardError();
    return run;
}

// The bytes bash reads the shell word as in the locale given (what `printf %s <word>` writes),
// or what went wrong in place of them.
inline QByteArray WordAsBashReadsIt(const QString &word, const QString &locale)
{
    const ShellRun run = RunInBash(QStringLiteral("printf %s ") + word, locale);
    if (!run.finished || run.exitCode != 0)
        return "<bash failed: " + run.errors + ">";
    return run.output;
}
