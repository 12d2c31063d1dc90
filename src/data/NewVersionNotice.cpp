/*
 * Turns the result of the version check into two texts and puts them into a copy of the page,
 * leaving the caller's text unchanged.
 */
#include "data/NewVersionNotice.h"

#include "common/Globals.h"

QString NewVersionNotice(int VersionCheckResult, QString pageText)
{
    QString state;
    QString version;
    switch (VersionCheckResult) {
    case 2:
        state = QStringLiteral("发现新版本");
        version = "V" + VersionText() + "(Build" + UpdateInfoTitle.toHtmlEscaped() + ")";
        break;
    case 1:
        state = QStringLiteral("已是最新版本");
        version = "V" + VersionText() + "(Build" + QString::number(BuildNumber) + ")";
        break;
    default:
        state = QStringLiteral("最新版本");
        version = QStringLiteral("未知");
        break;
    }
    // The closing "$" keeps this marker from matching the start of "$xt_checknewver1_01$", so the
    // second replacement still finds its own.
    pageText.replace(QStringLiteral("$xt_checknewver1$"), state, Qt::CaseSensitive);
    pageText.replace(QStringLiteral("$xt_checknewver1_01$"), version, Qt::CaseSensitive);
    return pageText;
}
