#include "GroupShare.h"

#include "data/DatabaseGate.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

bool CanShareWithGroup()
{
    return ::geteuid() == 0;
}

namespace
{

// The mode a file or folder of the share gets from the one it had.
using ShareMode = mode_t (*)(const struct stat &info);

// Folders 2770, files 0660.
mode_t setGroupIdMode(const struct stat &info)
{
    return S_ISDIR(info.st_mode) ? 02770 : 0660;
}

// What "chmod g+rwX" leaves: the group's read and write added, and its search where a folder or
// a program is searched or run by its owner.
mode_t groupWriteMode(const struct stat &info)
{
    const mode_t mode = info.st_mode & 07777;
    const bool searched = S_ISDIR(info.st_mode) || (mode & S_IXUSR);
    return mode | S_IRGRP | S_IWGRP | (searched ? S_IXGRP : 0);
}

bool share(const QString &path, uid_t owner, ShareMode modeOf)
{
    const QByteArray raw = QFile::encodeName(path);
    struct stat info {
    };
    if (::lstat(raw.constData(), &info) != 0)
        return false;
    if (::lchown(raw.constData(), owner, SharedGroupId) != 0)
        return false;
    if (S_ISLNK(info.st_mode))
        return true;
    return ::chmod(raw.constData(), modeOf(info)) == 0;
}

bool shareAll(const QString &folder, uid_t owner, ShareMode modeOf = setGroupIdMode)
{
    bool all = share(folder, owner, modeOf);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        all = share(it.next(), owner, modeOf) && all;
    return all;
}

} // namespace

QString HomeOfMember(uid_t member)
{
    // One folder of homes per test: what a member's program left in his home (his folders for
    // each installation, his notes) never meets a later test.
    static QTemporaryDir homes;
    static QHash<QString, int> testNumbers;
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString testName =
        test ? QString::fromUtf8(test->test_suite_name()) + '.' + QString::fromUtf8(test->name())
             : QString();
    const int number = testNumbers.contains(testName)
                           ? testNumbers.value(testName)
                           : testNumbers.insert(testName, int(testNumbers.size())).value();
    ::chmod(QFile::encodeName(homes.path()).constData(), 0755);
    const QString ofTest = homes.filePath(QStringLiteral("test-%1").arg(number));
    ::mkdir(QFile::encodeName(ofTest).constData(), 0755);
    const QString home = ofTest + QStringLiteral("/home-%1").arg(member);
    const QByteArray raw = QFile::encodeName(home);
    if (::mkdir(raw.constData(), 0700) == 0)
        ::chown(raw.constData(), member, member);
    return home;
}

bool ShareWithGroup(const QString &folder)
{
    return shareAll(folder, FirstMemberId);
}

bool ShareAsInstalled(const QString &folder)
{
    return shareAll(folder, InstallerId);
}

bool ShareAsInstalledWithoutSetGid(const QString &folder)
{
    return shareAll(folder, InstallerId, groupWriteMode);
}

namespace
{

// Every connection of this process closed, so that a child opens the data files afresh under his
// ids. False when the gate could not be had.
bool closeEveryConnection()
{
    ExclusiveDatabaseAccess closeAll;
    return closeAll.acquire(30000);
}

// In the child: the member's home and ids, as a login gives them. False when the ids could not be
// taken.
bool becomeMember(uid_t member, const QByteArray &home)
{
    // His folders follow his home, as a user's do who sets none of them.
    ::setenv("HOME", home.constData(), 1);
    for (const char *variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        ::unsetenv(variable);
    ::setenv("XDG_RUNTIME_DIR", home.constData(), 1); // his alone, 0700
    // As a login gives them: a group of his own first, the share's among his groups.
    const gid_t own = member;
    const gid_t groups[] = {own, SharedGroupId};
    return ::setgroups(2, groups) == 0 && ::setresgid(own, own, own) == 0 &&
           ::setresuid(member, member, member) == 0;
}

constexpr int MemberChildSeconds = 120;

} // namespace

ChildOutcome RunAsGroupMember(uid_t member, const std::function<int()> &body)
{
    if (!closeEveryConnection())
        return {};
    const QByteArray home = QFile::encodeName(HomeOfMember(member));
    return RunInChild([&] { return becomeMember(member, home) ? body() : 99; });
}

MemberAtWork::MemberAtWork(uid_t member, const Body &body)
{
    int heard[2];
    int release[2];
    if (!closeEveryConnection() || ::pipe2(heard, O_CLOEXEC) != 0)
        return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
        ::close(heard[0]);
        ::close(heard[1]);
        return;
    }
    const QByteArray home = QFile::encodeName(HomeOfMember(member));
    child_ = ::fork();
    if (child_ == 0) {
        ::close(heard[0]);
        ::close(release[1]);
        const auto hold = [&] {
            char byte = 'h';
            if (::write(heard[1], &byte, 1) == 1 && ::read(release[0], &byte, 1) < 0)
                std::perror("hold");
        };
        int code = 99;
        try {
            if (becomeMember(member, home))
                code = body(hold);
        } catch (...) {
            code = 124;
        }
        ::_exit(code);
    }
    ::close(heard[1]);
    ::close(release[0]);
    heard_ = heard[0];
    release_ = release[1];
    if (child_ < 0)
        finish();
}

MemberAtWork::~MemberAtWork()
{
    finish();
}

bool MemberAtWork::holding()
{
    if (heard_ < 0)
        return false;
    pollfd wait{heard_, POLLIN, 0};
    char byte = 0;
    return ::poll(&wait, 1, MemberChildSeconds * 1000) == 1 && ::read(heard_, &byte, 1) == 1;
}

ChildOutcome MemberAtWork::finish()
{
    if (release_ >= 0)
        ::close(std::exchange(release_, -1));
    if (heard_ >= 0)
        ::close(std::exchange(heard_, -1));
    if (child_ <= 0)
        return outcome_;
    int status = 0;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(MemberChildSeconds);
    while (::waitpid(child_, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    child_ = -1;
    if (WIFEXITED(status)) {
        outcome_.exited = true;
        outcome_.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome_.signal = WTERMSIG(status);
    }
    return outcome_;
}

ChildOutcome MemberAtWork::kill()
{
    if (child_ > 0)
        ::kill(child_, SIGKILL);
    return finish();
}

QString OwnerGroupMode(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2:%3")
        .arg(info.st_uid)
        .arg(info.st_gid)
        .arg(info.st_mode & 07777, 0, 8);
}
