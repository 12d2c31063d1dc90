/*
 * Keeps the operator's preferences in two stores: the idle minutes and print flags go to the
 * database row, the context-menu choice to config.ini. Each save answers an empty text for
 * success, and PreferencesSaveMessage joins the two answers, so one part can be saved although the
 * other failed.
 */
#include "admin/Preferences.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

std::function<void()> ApplyContextMenuSetting;

namespace
{

QString configPath()
{
    return AppPath(QStringLiteral("config.ini"));
}

} // namespace

QString CorrectedMinutesText(const QString &text)
{
    // toInt fails on empty text, letters and numbers beyond int. "abc" and "-5" both give "0",
    // while "007" stays "007" because the text is returned, not the number.
    bool ok = false;
    const int minutes = text.toInt(&ok);
    return ok && minutes >= 0 ? text : QStringLiteral("0");
}

bool ContextMenuWanted()
{
    return IniFile(configPath())
               .readInteger(QStringLiteral("Other"), QStringLiteral("createrightmenu"), 1) != 0;
}

QString SaveOperatorPreferences(int staffId, int idleMinutes, bool printPreview, bool defaultPrint)
{
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction transaction(conn);
        conn.exec(QStringLiteral("update aa_staff set idlemin=?,printpreview=?,defaultprint=? "
                                 "where staffid=?"),
                  {idleMinutes, printPreview ? 1 : 0, defaultPrint ? 1 : 0, staffId});
        // An update that matches no row is no SQL error, so the missing row has to be caught here,
        // before the commit.
        RequireChangedRow(conn, QStringLiteral("aa_staff"),
                          QStringLiteral("staffid=") + QString::number(staffId));
        transaction.commit();
        return QString();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
        return SaveFailureText(e);
    }
}

QString SaveContextMenuChoice(bool wanted)
{
    IniFile ini(configPath());
    // A file that cannot be written leaves the entry as it was: the entry follows the file.
    if (!ini.writeInteger(QStringLiteral("Other"), QStringLiteral("createrightmenu"),
                          wanted ? 1 : 0))
        return ini.failureText();
    // Runs only after the file was written, because the hook goes by what config.ini says. The
    // test is needed since calling an empty std::function throws.
    if (ApplyContextMenuSetting)
        ApplyContextMenuSetting();
    return QString();
}

QString PreferencesSaveMessage(const QString &databaseAnswer, const QString &settingFailure)
{
    if (settingFailure.isEmpty())
        return databaseAnswer;
    // The heading is added only here; a database answer already brings its own.
    if (databaseAnswer.isEmpty())
        return QStringLiteral("保存失败！详细信息：") + settingFailure;
    return databaseAnswer + '\n' + settingFailure;
}
