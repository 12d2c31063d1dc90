#include "app/ui/ProgramLook.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QStandardPaths>
#include <QTranslator>

namespace
{

// Qt's own texts (file dialogs, standard buttons, context menus of edit boxes) in Chinese, from
// Debian's Qt translations; without them they would show in English.
void installQtChineseTexts()
{
    static QTranslator *translator = nullptr;
    if (translator)
        return;
    auto *loaded = new QTranslator(qApp);
    if (loaded->load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(loaded)) {
        translator = loaded;
        return;
    }
    delete loaded;
}

} // namespace

void ApplyProgramLook()
{
    // Not every platform names the system's icon folders (the offscreen one names none).
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &folder :
         QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                   QStandardPaths::LocateDirectory))
        if (!paths.contains(folder))
            paths << folder;
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(ProgramIconTheme);
    QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
    if (qApp) {
        QApplication::setWindowIcon(ProgramIcon());
        installQtChineseTexts();
    }
}

QString ProgramIconResource()
{
    return QStringLiteral(":/icons/quorvane.svg");
}

QIcon ProgramIcon()
{
    return QIcon(ProgramIconResource());
}
