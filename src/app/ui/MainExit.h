#pragma once
// Leaving the program: the question on closing the main window, the exit thread (busy state,
// backup on exit, the work folder "Tmp" removed, a failed backup's text shown in a 提示 box) and
// the end of the application, with the start of an updater that the online update downloaded.

class MainWindow;

// The main window's close: never closes it directly. Asks "是否确定退出系统？" unless a
// downloaded updater is waiting; Yes starts the exit thread, No resumes the idle lock.
void requestExit(MainWindow &main);

// Starts the exit thread once; later calls do nothing.
void StartExitWorker(MainWindow &main);

// Empties and removes AppFolder/Tmp (a symbolic link in it is removed, never followed).
void DeleteTmpFolder();

// Ends the application and, when an updater was downloaded in this run, starts it.
void TerminateAndRunUpdater();

// True when the updater file exists and the online update has cleared ExitConfirmRequired.
bool UpdaterReady();
