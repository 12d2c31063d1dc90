#include "common/ErrorLog.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace {
// One lock from the folder test to the close, so that concurrent entries never interleave.
QMutex logMutex;
constexpr int MaxEntryUnits = 65278;
}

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
        for (QChar c : entry) {
            const char16_t u = c.unicode();
            bytes.append(char(u & 0xFF));
            bytes.append(char(u >> 8));
        }

        QMutexLocker lock(&logMutex);
        // The log names files, operators and the data of failed saves: it is the user's alone.
        const QString folder = AppPath("ErrorLog");
        if (!MakePrivateFolder(folder))
            return;
        QFile file(folder + "/" + now.toString("yyyy-MM-dd") + ".txt");
        if (!OpenPrivateFile(file, QIODevice::WriteOnly | QIODevice::Append))
            return;
        file.write(bytes);
        file.close();
    } catch (...) {
        // The writer swallows everything: the entry is lost, the caller goes on.
    }
}
