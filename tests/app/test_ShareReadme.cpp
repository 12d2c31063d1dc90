// The README's set-up of a program folder several users share, run as an installer reads it: its
// commands on the built program, in a folder of the test's in place of / (the lines that make
// users and groups change the machine and are left to the share's own ids). The program it
// installs may run, the share it makes is the group's alone, and the members start on it.
#include "SharedInstallation.h"

#include "app/ProgramFolderCheck.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The command lines of the README's section on shared program folders, in their order.
QStringList ReadmeShareCommands()
{
    QFile readme(QStringLiteral(QV_SOURCE_DIR "/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype start = text.indexOf("## Several users of one program folder");
    const qsizetype end = text.indexOf("\n## ", start + 1);
    QStringList commands;
    for (const QString &line : text.mid(start, end - start).split('\n'))
        if (line.startsWith("    ") && !line.trimmed().isEmpty())
            commands << line.trimmed();
    return commands;
}

// What the README's lines did, under the root given in place of /.
struct ReadmeSetUp {
    QStringList failed;  // lines that failed, with their errors
    QStringList starts;  // the lines that start the program, as they stand
    QStringList unknown; // lines this test does not know how to run
};

ReadmeSetUp RunReadmeSetUp(const QString &root, const QString &source)
{
    ReadmeSetUp done;
    static const QRegularExpression path("(^|\\s)/(opt|srv)/");
    for (const QString &line : ReadmeShareCommands()) {
        const QString first = line.section(' ', 0, 0);
        if (first == "groupadd" || first == "usermod" || first == "adduser")
            continue; // the share's group and members are the tests' own ids
        if (first == "scripts/setup" || first == "scripts/build")
            continue; // this test runs on the tree they set up and built
        if (line.contains("--app-folder")) {
            done.starts << line;
            continue;
        }
        if (!QStringList{"install", "mkdir", "cp", "rm", "chgrp", "chmod", "find"}.contains(
                first)) {
            done.unknown << line;
            continue;
        }
        QString command = line;
        command.replace(path, "\\1" + root + "/\\2/");
        command.replace(QRegularExpression("\\boffice\\b"), QString::number(SharedGroupId));
        QProcess shell;
        shell.setWorkingDirectory(source);
        shell.setProcessChannelMode(QProcess::MergedChannels);
        shell.start("bash", {"-c", command});
        if (!shell.waitForFinished(60000) || shell.exitCode() != 0)
            done.failed << command + ": " + QString::fromUtf8(shell.readAll());
    }
    return done;
}

// Every entry below the folder, links not followed, the folder itself first.
QStringList EntriesBelow(const QString &folder)
{
    QStringList entries{folder};
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    return entries;
}

class ShareReadme : public GroupShareTest
{
  protected:
    void setUpShare() override
    {
        ASSERT_EQ(::chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
        // The source folder, whose build/program is the built one.
        ASSERT_TRUE(QDir().mkpath(source.filePath("build")));
        ASSERT_TRUE(QFile::link(QStringLiteral(QV_PROGRAM_DIR), source.filePath("build/program")));
    }

    // The exit probe started as the user with the groups given, on the share: what it told.
    QString startAs(uid_t user, const QList<gid_t> &groups) const
    {
        const QString out = root.filePath(QStringLiteral("start-%1.txt").arg(user));
        WriteFile(out, "");
        ::chown(QFile::encodeName(out).constData(), user, user);
        const QByteArray share = QFile::encodeName(root.filePath("srv/quorvane"));
        const QByteArray home = QFile::encodeName(HomeOfMember(user));
        const ChildOutcome outcome = RunInChild([&] {
            const std::vector<gid_t> ids(groups.begin(), groups.end());
            ::setenv("HOME", home.constData(), 1);
            ::setenv("XDG_RUNTIME_DIR", home.constData(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            for (const char *variable :
                 {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
                ::unsetenv(variable);
            if (::setgroups(ids.size(), ids.data()) != 0 || ::setresgid(user, user, user) != 0 ||
                ::setresuid(user, user, user) != 0)
                return 99;
            const int fd = ::open(QFile::encodeName(out).constData(), O_WRONLY | O_TRUNC);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                return 98;
            ::execl(QV_EXIT_PROBE, QV_EXIT_PROBE, "--app-folder", share.constData(), "--probe",
                    "close", static_cast<char *>(nullptr));
            return 97;
        });
        EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << outcome.describe().toStdString();
        return QString::fromUtf8(BytesOf(out));
    }

    QTemporaryDir root;   // in place of /
    QTemporaryDir source; // the source folder after scripts/build
};

// The program lies where only root writes, and the share holds what the built program folder
// holds but the executable, every entry the group's (folders set-group-ID) and nobody else's. A
// member starts on it with the README's line and nothing stops him; one whose login is older than
// his joining the group is told the data file is missing, as the README says.
TEST_F(ShareReadme, TheSetUpInstallsTheProgramWhereOnlyRootWritesAndSharesTheDataWithTheGroupAlone)
{
    const ReadmeSetUp done = RunReadmeSetUp(root.path(), source.path());
    EXPECT_EQ(done.failed, QStringList());
    EXPECT_EQ(done.unknown, QStringList());
    EXPECT_EQ(done.starts, QStringList{"/opt/quorvane/quorvane --app-folder /srv/quorvane"});

    const QString program = root.filePath("opt/quorvane/quorvane");
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    for (const uid_t member : {MemberA, MemberB}) {
        const QList<ProgramPlaceFault> faults =
            ProgramPlaceFaults(QFile::encodeName(program), member);
        EXPECT_TRUE(faults.isEmpty()) << ProgramPlaceRefusalText(faults).toStdString();
    }

    const QString share = root.filePath("srv/quorvane");
    QStringList built =
        QDir(QStringLiteral(QV_PROGRAM_DIR)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    built.removeAll("quorvane");
    EXPECT_EQ(QDir(share).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), built);
    for (const QString &entry : EntriesBelow(share)) {
        struct stat info {
        };
        ASSERT_EQ(::lstat(QFile::encodeName(entry).constData(), &info), 0);
        const mode_t needed = S_ISDIR(info.st_mode) ? (S_ISGID | S_IRWXG) : (S_IRGRP | S_IWGRP);
        EXPECT_EQ(info.st_gid, SharedGroupId) << entry.toStdString();
        EXPECT_EQ(info.st_mode & needed, needed) << entry.toStdString();
        EXPECT_EQ(info.st_mode & S_IRWXO, 0u) << entry.toStdString();
    }

    const QString started = startAs(MemberB, {MemberB, SharedGroupId});
    EXPECT_TRUE(started.endsWith("box: 是否确定退出系统？\nevent loop ended\n"))
        << started.toStdString();
    EXPECT_EQ(started.count("box: "), 1) << started.toStdString();
    EXPECT_EQ(OwnerGroupMode(share), QStringLiteral("0:%1:2770").arg(SharedGroupId));
    EXPECT_EQ(OwnerGroupMode(share + "/config.ini").section(':', 2), "660");

    const QString notYet = startAs(MemberA, {MemberA});
    EXPECT_TRUE(notYet.contains("box: 数据文件丢失！")) << notYet.toStdString();
}

} // namespace
