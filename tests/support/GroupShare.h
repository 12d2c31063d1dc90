#pragma once
// A program folder shared by a group, as an installation sets one up: every folder belongs to
// the first member of the group (or the installer), is group-writable and set-group-ID (2770),
// every file is 0660; or, as an installer who left set-group-ID out leaves it, the group may read
// and write all of it. A second and a third member work in it from child processes under their
// own user and group ids. None needs an entry in /etc/passwd. Only root can give files away and
// take other ids: the tests skip where they do not run as root.

#include "ChildProcess.h"

#include <QString>

#include <functional>

#include <sys/types.h>

inline constexpr gid_t SharedGroupId = 61000;
inline constexpr uid_t FirstMemberId = 61001;
inline constexpr uid_t SecondMemberId = 61002;
inline constexpr uid_t ThirdMemberId = 61003;
// The user who installed a shared program folder: he owns it and its files, and is none of the
// members who work in it.
inline constexpr uid_t InstallerId = 61004;

// True when this process may set a group share up (it runs as root).
bool CanShareWithGroup();

// Gives the folder and everything below it (links themselves, never what they name) to the first
// member and the group: folders 2770, files 0660. False when a step fails.
bool ShareWithGroup(const QString &folder);

// Leaves the folder as an installer leaves a shared installation: everything below it (links
// themselves, never what they name) belongs to the installer and the group, folders 2770, files
// 0660. No member owns anything in it yet. False when a step fails.
bool ShareAsInstalled(const QString &folder);

// Leaves the folder as an installer who forgot set-group-ID leaves it ("chgrp -R <group>" and
// "chmod -R g+rwX"): everything below it belongs to the installer and the group, which may read
// and write every file and folder of it; no folder is set-group-ID. False when a step fails.
bool ShareAsInstalledWithoutSetGid(const QString &folder);

// Runs the body in a child process as the member, with the ids a login gives him: a primary group
// of his own (its id his user id) and the share's group beside it, and a home of his own (HOME,
// and the user's folders of XDG in it). Every connection of this process is closed first, so that
// the child opens the data files afresh under his ids. The child answers 99 when it could not take
// the ids, else the body's answer.
ChildOutcome RunAsGroupMember(uid_t member, const std::function<int()> &body);

// A member's program that works beside the test: the body runs in a child as the member, with the
// ids and home RunAsGroupMember gives him (every connection of this process closed first). When it
// calls `hold` the test hears of it, and the child waits there, with everything it holds open,
// until the test lets it go; then the body goes on to its end. The child is killed when it takes
// longer than two minutes to hold or, once let go, to end.
class MemberAtWork
{
  public:
    using Body = std::function<int(const std::function<void()> &hold)>;
    MemberAtWork(uid_t member, const Body &body);
    ~MemberAtWork(); // lets it go and waits for its end
    MemberAtWork(const MemberAtWork &) = delete;
    MemberAtWork &operator=(const MemberAtWork &) = delete;

    // Waits until the body holds: false when the child ended (or could not start) first.
    bool holding();
    // Lets it go and waits for its end: the body's answer (99 when the ids could not be taken).
    ChildOutcome finish();
    // Kills it where it holds (SIGKILL, as a crash ends a program: no destructor runs, nothing
    // more is written) and waits for its end.
    ChildOutcome kill();

  private:
    pid_t child_ = -1;
    int heard_ = -1;   // the child says here that it holds
    int release_ = -1; // closed to let it go
    ChildOutcome outcome_;
};

// The member's home in his child processes: a folder of his own (0700) in a folder of root's
// that only root may write, outside every program folder; the same for the whole of one test,
// and a fresh one for each test, so that tests in one process never see one another's work.
QString HomeOfMember(uid_t member);

// The owner, the group and the mode (07777) of a file, "61002:61000:660"; empty when missing.
QString OwnerGroupMode(const QString &path);
