/*
 * Checks the desktop launcher and its icon: where they are written, what they contain, their file
 * modes and the message for each failure. CreateDesktopLauncher takes the desktop folder, the icon
 * folder, the program path and an icon resource, and answers with the text the user sees. Tests
 * that ask for the user's own folders, directly or through the login form, need a FreshHome alive,
 * which points the environment at a temporary folder; without it they would write to the real
 * desktop. The others pass temporary folders themselves.
 */
#include "BoxRecorder.h"
#include "FileModes.h"
#include "FullDisk.h"
#include "ProgramFolder.h"

#include "app/DesktopShortcut.h"
#include "app/ui/LoginForm.h"
#include "app/ui/ProgramLook.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// An unreadable file and an empty one both give an empty array, so comparing two results proves
// nothing unless one is also known to be non-empty.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A home of its own: no desktop folder yet, as on a fresh account.
class FreshHome
{
  public:
    FreshHome()
    {
        for (const char *name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            saved_ << qMakePair(QByteArray(name), qgetenv(name));
        qputenv("HOME", dir.path().toUtf8());
        // HOME alone is not enough: Qt's standard paths look at the XDG variables first, and these
        // may point to the real account.
        qputenv("XDG_CONFIG_HOME", dir.filePath(".config").toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath(".local/share").toUtf8());
    }
    ~FreshHome()
    {
        // Runs before dir is destroyed, so the environment no longer names the folder when it is
        // removed. A variable that was unset comes back as an empty one.
        for (const auto &[name, value] : saved_)
            qputenv(name.constData(), value);
    }
    QTemporaryDir dir;

  private:
    QList<QPair<QByteArray, QByteArray>> saved_;
};

TEST(DesktopShortcut, AFreshAccountGetsItsDesktopFolderTheLauncherAndTheIcon)
{
    FreshHome home;
    // The folder is only named here; it is CreateDesktopLauncher that makes it.
    EXPECT_EQ(UserDesktopFolder(), home.dir.filePath("Desktop"));
    // The last part of the program path also names the files: /opt/qv/quorvane gives
    // quorvane.desktop and quorvane.svg.
    const DesktopLauncher launcher{UserDesktopFolder(), UserIconFolder(), "/opt/qv/quorvane",
                                   ProgramIconResource()};
    ASSERT_EQ(CreateDesktopLauncher(launcher), "创建快捷方式成功！");
    const QString entry =
        QString::fromUtf8(fileBytes(home.dir.filePath("Desktop/quorvane.desktop")));
    const QString icon = home.dir.filePath(".local/share/icons/hicolor/scalable/apps/quorvane.svg");
    EXPECT_TRUE(entry.contains("Exec=\"/opt/qv/quorvane\"\n"));
    EXPECT_TRUE(entry.contains("\nIcon=" + icon + "\n")) << entry.toStdString();
    EXPECT_EQ(fileBytes(icon), fileBytes(ProgramIconResource()));
    EXPECT_FALSE(fileBytes(icon).isEmpty());
    // a second run replaces the launcher
    EXPECT_EQ(CreateDesktopLauncher(launcher), "创建快捷方式成功！");
}

TEST(DesktopShortcut, FailuresSayWhy)
{
    QTemporaryDir dir;
    // A plain file where the desktop folder should be keeps the folder from being created.
    QFile blocker(dir.filePath("notafolder"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QDir().mkpath(dir.filePath("desk/app.desktop")); // a folder where the launcher goes
    struct Case {
        QString desktop;
        QString reason;
    };
    const Case cases[] = {
        {dir.filePath("notafolder"), "原因：无法创建桌面文件夹 " + dir.filePath("notafolder")},
        {dir.filePath("desk"), "原因：无法写入文件 " + dir.filePath("desk/app.desktop")},
        {QString(), "原因：找不到桌面文件夹"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        EXPECT_EQ(CreateDesktopLauncher({c.desktop, dir.filePath("icons"), "/opt/app", ""}),
                  "创建快捷方式失败！\r\n" + c.reason);
    }
}

// The launcher gains its owner's execute bit and no wider access: one kept elsewhere through a
// link as a 0640 file (a desktop an office manages) becomes 0740 there and stays a link; one the
// user made 0600 becomes 0700; a new one takes the umask's mode with it.
TEST(InstallsAsSetUpLauncher, ALauncherGainsItsOwnersExecuteBitAndNothingMore)
{
    // Fixes the mode of a new file at 0644 whatever the umask of the test run, so the expected
    // 0744 holds.
    const ScopedUmask umask(022);
    QTemporaryDir dir;
    const QString desk = dir.filePath("desk");
    ASSERT_TRUE(QDir().mkpath(desk));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("kept")));
    const QString real = dir.filePath("kept/app.desktop");
    const struct {
        const char *name;
        int before; // -1: no launcher yet
        bool linked;
        int after;
    } cases[] = {
        {"through a link to a 0640 file", 0640, true, 0740},
        {"over a 0600 file", 0600, false, 0700},
        {"a new launcher", -1, false, 0744},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Removing a link takes away the link and not its target, hence the second remove for the
        // real file.
        QFile::remove(desk + "/app.desktop");
        QFile::remove(real);
        // Where the bytes end up: the file behind the link, or the launcher itself.
        const QString written = c.linked ? real : desk + "/app.desktop";
        if (c.before >= 0) {
            QFile old(written);
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.close();
            // Set explicitly, because a file created under this umask would have 0644 and not the
            // mode of the case.
            ASSERT_EQ(::chmod(QFile::encodeName(written).constData(), mode_t(c.before)), 0);
        }
        if (c.linked)
            ASSERT_TRUE(QFile::link(real, desk + "/app.desktop"));
        ASSERT_EQ(CreateDesktopLauncher({desk, dir.filePath("icons"), "/opt/app", ""}),
                  "创建快捷方式成功！");
        // The old mode plus 0100: 0640 gives 0740, 0600 gives 0700, and the 0644 of a new file
        // gives 0744.
        EXPECT_EQ(ModeOf(written), c.after);
        EXPECT_TRUE(fileBytes(written).contains("Exec=\"/opt/app\"\n"));
        EXPECT_EQ(QFileInfo(desk + "/app.desktop").isSymLink(), c.linked);
    }
}

// A disk that fills while the launcher is written: the failure is said, an older launcher stays.
TEST(DesktopShortcut, AFullDiskFailsTheLauncherAndKeepsTheOldOne)
{
    QTemporaryDir dir;
    // Written once with room to spare, to learn the launcher's size; the amounts of free room
    // tried below are derived from it. Program and icon folder are the same as in the later
    // launcher, so the text is too.
    const DesktopLauncher whole{dir.filePath("whole"), dir.filePath("icons"), "/opt/app", ""};
    ASSERT_EQ(CreateDesktopLauncher(whole), "创建快捷方式成功！");
    QDir().mkpath(dir.filePath("desk"));
    const QString path = dir.filePath("desk/app.desktop");
    const DesktopLauncher launcher{dir.filePath("desk"), dir.filePath("icons"), "/opt/app", ""};
    for (const long long room :
         FullDiskRooms(QFileInfo(dir.filePath("whole/app.desktop")).size())) {
        // The lambda says whether the expected failure was reported; an empty result means no
        // fault was found for this amount of room.
        EXPECT_EQ(FullDiskFault(path, room,
                                [&] {
                                    return CreateDesktopLauncher(launcher) ==
                                           "创建快捷方式失败！\r\n原因：无法写入文件 " + path;
                                }),
                  "")
            << room;
    }
}

TEST(DesktopShortcut, TheExecLineQuotesWhatTheShellWouldRead)
{
    // Two layers of escaping: quote, backquote and dollar get a backslash, then each backslash is
    // doubled for the desktop file's own string rules. So $ ends up as two backslashes and $ in
    // the file.
    EXPECT_EQ(DesktopExecText("/opt/my \"app\"/run$.x"), "\"/opt/my \\\\\"app\\\\\"/run\\\\$.x\"");
    // A percent sign would start a field code in an Exec line, so 100% is written as 100%%.
    EXPECT_EQ(DesktopExecText("/opt/100%/a`b"), "\"/opt/100%%/a\\\\`b\"");
}

TEST(DesktopShortcut, TheLoginFormsLabelAsksThenWrites)
{
    ProgramFolder folder;
    FreshHome home;
    BoxRecorder boxes(QMessageBox::No);
    LoginForm form;
    // The shortcut label is shown in the startup mode only.
    form.LoginMode = 1;
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isBusy(); }, 10000));
    QTest::mouseClick(form.shortcutLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList({"是否确定创建桌面快捷方式？"}));
    // After No not even the desktop folder has been made.
    EXPECT_FALSE(QDir(home.dir.filePath("Desktop")).exists());

    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(form.shortcutLabel, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "创建快捷方式成功！");
    // The label writes a launcher for the running program, which here is the test binary, so the
    // file bears that name.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    EXPECT_TRUE(QFile::exists(home.dir.filePath("Desktop/" + name + ".desktop")));
}

} // namespace
