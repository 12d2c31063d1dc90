// config.ini holds account names, servers and the backup folder: in a program folder a group
// shares a new one is the group's (0660), never everyone's, and a rewrite keeps the permission
// bits the file had, adding none, whatever the umask of the member who writes it.
#include "SharedInstallation.h"

#include "common/IniFile.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

class SharedSettingsMode : public GroupShareTest
{
  protected:
    void setUpShare() override
    {
        ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkpath(share()));
        ASSERT_TRUE(ShareAsInstalled(share()));
    }
    QString share() const { return dir.filePath("share"); }

    QTemporaryDir dir;
};

// As B, with a umask that would let everyone read and write what he makes.
int WriteSettingAsB(const QString &file)
{
    ::umask(0);
    IniFile ini(file);
    return ini.writeString("Other", "key", "value") ? 0 : ChildStepFailed(ini.failureText());
}

TEST_F(SharedSettingsMode, ANewFileIsTheGroupsAndARewriteAddsNoBit)
{
    const struct {
        const char *name;
        uid_t owner; // of the file there before; 0 for none
        int mode;    // its mode
        int written; // the mode after B's write
    } cases[] = {
        {"a new file", 0, 0, 0660},
        {"the installer's, the group's", InstallerId, 0660, 0660},
        {"the installer's, everyone may read it", InstallerId, 0664, 0664},
        {"B's own, the group may only read it", MemberB, 0640, 0640},
        {"B's own, his alone", MemberB, 0600, 0600},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = share() + "/config.ini";
        QFile::remove(file);
        if (c.owner) {
            WriteFile(file, "[Other]\nkey=old\n");
            ASSERT_EQ(::chown(QFile::encodeName(file).constData(), c.owner, SharedGroupId), 0);
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), c.mode), 0);
        }
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] { return WriteSettingAsB(file); }));
        EXPECT_EQ(OwnerGroupMode(file).toStdString(),
                  SharedOwnerMode(MemberB, c.written).toStdString());
        EXPECT_TRUE(BytesOf(file).contains("key=value")) << BytesOf(file).toStdString();
    }
}

// Outside a share a new config.ini is the user's alone.
TEST_F(SharedSettingsMode, ANewFileInAFolderOfTheUsersOwnIsHisAlone)
{
    MemberHome home(MemberB);
    const QString file = home.privateFolder("program") + "/config.ini";
    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] { return WriteSettingAsB(file); }));
    EXPECT_EQ(OwnerGroupMode(file).toStdString(), home.privateMode().toStdString());
}

} // namespace
