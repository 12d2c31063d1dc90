#pragma once
// Whether the program may run from where it lies. Whoever may write the executable, or the folder
// it lies in, decides what runs with the rights of every user who starts it: he replaces the
// file, or puts a qt.conf or a plugin beside it, which Qt reads from the executable's folder
// before the first window. So the program refuses to start, before any Qt object exists, when a
// group or others may write either of them, or either belongs to anyone but root or the user
// running it (as OpenSSH refuses a key file others may write).

#include <QList>
#include <QString>

#include <sys/types.h>

// One reason the program will not run from its place.
struct ProgramPlaceFault {
    QString path;    // the executable or the folder holding it
    QString reason;  // what is wrong with it, in the words the refusal shows
    QString command; // what root runs to change it ("chmod go-w <path>")
};

// What is wrong with the executable (its real file, every link resolved) and its folder for the
// user `user`: write bits for its group or for others, an owner who is neither root nor the user,
// or a place that cannot be looked at. Empty when both are sound.
QList<ProgramPlaceFault> ProgramPlaceFaults(const QString &executable, uid_t user);

// The refusal as the program prints it on the standard error: a line saying why it does not
// start, then for each fault its path, reason and command.
QString ProgramPlaceRefusalText(const QList<ProgramPlaceFault> &faults);

// The running program's real file (/proc/self/exe), every link resolved; empty when it cannot be
// read.
QString RunningExecutable();

// The check of main(): checks the running executable for the effective user and prints the
// refusal on the standard error. True when the program may go on.
bool ProgramPlaceIsSound();
