#pragma once
// Whether the program may run from where it lies. Whoever may write the executable, the folder it
// lies in or any folder above it decides what runs with the rights of every user who starts it:
// he replaces the file, renames a folder on the way and puts his own in its place, or puts a
// qt.conf or a plugin beside the executable, which Qt reads from its folder before the first
// window. So the program refuses to start, before any Qt object exists, when a group or others
// may write one of them, or one belongs to anyone but root or the user running it (as OpenSSH
// refuses a key file on such a path). A folder above the executable's that others may write is
// sound only where it is sticky and the folder below it on the way is root's or the user's: no
// one else may rename or remove that (so /tmp/x). The executable's own folder never is: anyone
// may add a qt.conf to a sticky folder.

#include <QByteArray>
#include <QList>
#include <QString>

#include <sys/types.h>

// One reason the program will not run from its place.
struct ProgramPlaceFault {
    QByteArray path; // the executable or a folder on its way up to /, its own bytes
    QString reason;  // what is wrong with it, in the words the refusal shows
    QString command; // what mends it ("chmod go-w <path>"); empty where no command does
    QString runBy;   // who runs the command: "root", or the user where the path is his own
    bool sharedProgramFolder = false; // the executable's own folder, which its group may write
};

// What is wrong with the executable (its real file, every link resolved) and every folder from
// its own up to / for the user `user`: write bits for a group or for others (see above), an owner
// who is neither root nor the user, or a name that cannot be looked at or is a link. Each name is
// looked at in the folder above it, held open, without following a link. Listed from the
// executable up; empty when the place is sound. The faults are what stops the start and no more:
// their commands, run, let it pass (a sticky folder above that others write is sound once the
// folder below it is mended, and is never told to close).
// The path is its own bytes, as the system gives it: a name in another encoding than UTF-8 is
// looked at as it is and shown as those bytes (ShellWord).
QList<ProgramPlaceFault> ProgramPlaceFaults(const QByteArray &executable, uid_t user);

// The refusal as the program shows it: a line saying why it does not start, then for each fault
// its path, reason, command and who runs it, each name shown as a shell word (ShellWord,
// common/SystemNames.h), so that no name breaks a line or reaches a terminal as a control.
QString ProgramPlaceRefusalText(const QList<ProgramPlaceFault> &faults);
// The refusal without its title ("程序不能启动"), as the desktop's notice shows it below the title.
QString ProgramPlaceRefusalDetails(const QList<ProgramPlaceFault> &faults);

// The running program's real file (/proc/self/exe), every link resolved, as its bytes; empty when
// it cannot be read.
QByteArray RunningExecutable();

// The check of main(): checks the running executable for the effective user. A refusal goes to
// the standard error and to the desktop's notifications, for a start from a menu or a launcher
// (ShowDesktopNotice, app/DesktopNotice.h), without Qt reading anything from the refused place
// and without starting any program: with no session bus named there is no notice. True when the
// program may go on; a refused start ends the process at once (see main).
bool ProgramPlaceIsSound();
