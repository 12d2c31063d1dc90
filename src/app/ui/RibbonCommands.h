#pragma once
// The commands of the main window's ribbon, application menu and status bar: each with its
// button name, caption, rights test and refusal, and what it opens. A command whose window has
// not been built yet has no opener and is shown disabled.

#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;
class Ribbon;
class MainWindow;

enum class CommandTest { None, Right, Administrator };

struct MainCommand {
    QString name;    // the button's name, e.g. "dictionaries"
    QString caption; // the button's caption
    CommandTest test = CommandTest::None;
    QString rightCode;    // for CommandTest::Right
    QString refusal;      // shown when the test fails
    QString childCaption; // the caption of the MDI child window it opens, if any
    // Creates the child window (MDI child commands).
    std::function<QWidget *(MainWindow &main)> createChild;
    // Runs the command once the test has passed (all other commands).
    std::function<void(MainWindow &main)> run;
    // For commands that depend on an engine that comes later: true once it is there.
    std::function<bool()> ready;
    QString shortcut;
};

// The refusal of a command whose window is not part of this build yet.
QString NotAvailableText();

// Every command of the main window, in the order of the ribbon.
QList<MainCommand> MainCommandTable();

// True when the operator passes the command's test.
bool CommandPermitted(const MainCommand &command);
// True when the command's window or engine exists.
bool CommandAvailable(const MainCommand &command);
// The right test, refusal, and the command itself.
void ExecuteCommand(MainWindow &main, const MainCommand &command);

// The icon of a command's button.
QIcon CommandIcon(const QString &name);

// Lays the actions out on the ribbon's pages and in the application menu "系统".
void BuildMainRibbon(Ribbon &ribbon, QMenu &applicationMenu,
                     const std::function<QAction *(const QString &name)> &action);

// The handlers that do their work here (the others open windows of other areas).
void exitProgram(MainWindow &main);
void openProgramFolder(MainWindow &main);
void openErrorLog(MainWindow &main);
void openCalculator(MainWindow &main);
void openUserManual(MainWindow &main);
void openWebsite(MainWindow &main);
void showAbout(MainWindow &main);
void openItemCategories(MainWindow &main);
void openDictionaries(MainWindow &main);
void openCalendarPanel(MainWindow &main);
void openWebsitePanel(MainWindow &main);
