#include "common/ErrorLog.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace
{
// One lock from the folder test to the close, so that concurrent entries never interleave.
QMutex logMutex;
constexpr int MaxEntryUnits = 65278;

QByteArray utf16Bytes(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        bytes.append(char(u & 0xFF));
        bytes.append(char(u >> 8));
    }
    return bytes;
}

const QString ReplacedLinkTag = QStringLiteral("File_10000");

QString replacedLinkText(const QString &link)
{
    return QStringLiteral("已替换其他用户的符号链接：") + link;
}

const QString KeptModeTag = QStringLiteral("File_10001");

QString keptModeText(const QString &file)
{
    return QStringLiteral("文件另有其他名称（硬链接），未更改其权限和属组：") + file;
}

// True the first time this process notes that the log file of that name kept its mode, so that
// the note stands once a day's log and not beside each of its entries. Under logMutex.
bool firstNoticeOfKeptMode(const QString &file)
{
    static QSet<QString> noted;
    if (noted.contains(file))
        return false;
    noted.insert(file);
    return true;
}

} // namespace

QString ErrorLogEntryText(const QString &timeText, const QString &tag, const QString &message,
                          int firstNumber, int secondNumber)
{
    return "[" + timeText + "] [" + tag + "] [0_" + QString::number(firstNumber) + "_" +
           QString::number(secondNumber) + "] " + message + "\r\n";
}

void ErrorLogWriter(const QString &tag, const QString &message, int firstNumber, int secondNumber)
{
    try {
        const QDateTime now = Now();
        QString entry = ErrorLogEntryText(now.toString("yyyy-MM-dd HH:mm:ss"), tag, message,
                                          firstNumber, secondNumber);
        if (entry.size() > MaxEntryUnits)
            entry = entry.left(MaxEntryUnits - 2) + "\r\n";

        QByteArray bytes("\xFF\xFE", 2);
        bytes += utf16Bytes(entry);

        QMutexLocker lock(&logMutex);
        // The log names files, operators and the data of failed saves: it is the user's alone.
        const QString folder = AppPath("ErrorLog");
        if (!MakePrivateFolder(folder))
            return;
        QFile file(folder + "/" + now.toString("yyyy-MM-dd") + ".txt");
        PrivateFileOpening opening;
        if (!OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append, &opening))
            return;
        file.write(bytes);
        // Another member's link under the log's name was not followed, or the log is a file of
        // several names that kept its mode: the log says so itself.
        const QString time = now.toString("yyyy-MM-dd HH:mm:ss");
        if (!opening.replacedLink.isEmpty())
            file.write(utf16Bytes(ErrorLogEntryText(
                time, ReplacedLinkTag, replacedLinkText(opening.replacedLink), -1, 0)));
        if (!opening.keptMode.isEmpty() && firstNoticeOfKeptMode(opening.keptMode))
            file.write(utf16Bytes(
                ErrorLogEntryText(time, KeptModeTag, keptModeText(opening.keptMode), -1, 0)));
        file.close();
    } catch (...) {
        // The writer swallows everything: the entry is lost, the caller goes on.
    }
}

void LogReplacedForeignLink(const QString &link)
{
    ErrorLogWriter(ReplacedLinkTag, replacedLinkText(link), -1, 0);
}

void LogKeptModeOfSeveralNames(const QString &file)
{
    ErrorLogWriter(KeptModeTag, keptModeText(file), -1, 0);
}
