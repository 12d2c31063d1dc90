#include "app/ProgramFolderCheck.h"

#include "common/FailureReasons.h"
#include "common/SystemNames.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QString RefusedText =
    QStringLiteral("程序不能启动：以下文件或文件夹可被其他用户修改，他们可借此让本程序以您的身份"
                   "运行他们的代码。");
const QString OthersWriteText = QStringLiteral("组或其他用户可以写入");
const QString ForeignOwnerText = QStringLiteral("属于用户%1（既不是 root，也不是当前用户）");
const QString CannotCheckText = QStringLiteral("无法检查（%1）");
const QString CommandText = QStringLiteral("请以 root 身份运行：%1");

// The faults of one file or folder, looked at through its path with links followed (the
// executable's path has none left; the folder is the one it lies in).
void AddFaults(const QString &path, uid_t user, QList<ProgramPlaceFault> &faults)
{
    struct stat info {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        faults.append({path, CannotCheckText.arg(FileErrorText(errno)), QString()});
        return;
    }
    if (info.st_uid != 0 && info.st_uid != user)
        faults.append({path, ForeignOwnerText.arg(UserNameOf(info.st_uid)),
                       QStringLiteral("chown root:root ") + ShellWord(path)});
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        faults.append({path, OthersWriteText, QStringLiteral("chmod go-w ") + ShellWord(path)});
}

} // namespace

QList<ProgramPlaceFault> ProgramPlaceFaults(const QString &executable, uid_t user)
{
    QList<ProgramPlaceFault> faults;
    if (executable.isEmpty()) {
        faults.append({QStringLiteral("/proc/self/exe"), CannotCheckText.arg(FileErrorText(ENOENT)),
                       QString()});
        return faults;
    }
    AddFaults(executable, user, faults);
    AddFaults(QFileInfo(executable).path(), user, faults);
    return faults;
}

QString ProgramPlaceRefusalText(const QList<ProgramPlaceFault> &faults)
{
    QString text = RefusedText;
    for (const ProgramPlaceFault &fault : faults) {
        text += QLatin1Char('\n') + fault.path + QStringLiteral("：") + fault.reason;
        if (!fault.command.isEmpty())
            text += QStringLiteral("。") + CommandText.arg(fault.command);
    }
    return text;
}

QString RunningExecutable()
{
    char target[PATH_MAX + 1] = {};
    const ssize_t length = ::readlink("/proc/self/exe", target, PATH_MAX);
    if (length <= 0)
        return {};
    return QFile::decodeName(QByteArray(target, int(length)));
}

bool ProgramPlaceIsSound()
{
    const QList<ProgramPlaceFault> faults = ProgramPlaceFaults(RunningExecutable(), ::geteuid());
    if (faults.isEmpty())
        return true;
    const QByteArray text = ProgramPlaceRefusalText(faults).toUtf8() + '\n';
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    return false;
}
