#pragma once
// The two parts of the start-up that the main window runs again and again: a start-up run
// (the loading on a worker thread, then on the GUI thread the values, the navigation window on
// the first run, the caption and status bar, the idle lock) and the login form of the idle lock
// and the change of operator.

#include "app/MainStartup.h"

#include <QString>

#include <functional>

class QWidget;

// The main window's own steps of a run, called on the GUI thread.
struct MainStartupRunSteps {
    std::function<void()> openNavigationWindow;                // first run only
    std::function<void(const StatusBarTexts &)> showStatusBar; // caption and panels 1 to 4
    std::function<void()> armIdleLock;
};

// Starts one run over the main window behind its busy state and returns at once. A failed step
// is logged and the later steps still run; the busy state always ends. A window closed
// meanwhile is not touched.
void StartMainStartupRun(QWidget *mainWindow, bool firstRun, MainStartupRunSteps steps);

// Shows the login form modally in a mode (1 start-up, 2 change of operator, 3 idle lock) over
// the owner and answers LoginSucceeded. In mode 3 a confirmed 退出 calls startExit.
bool ShowLoginForm(QWidget *owner, int loginMode, std::function<void()> startExit = {});
