// Names with dots inside are plain file names: an operator "A..B" and print styles such as
// "样式 v1..2.fr3" go through a backup and back through 数据恢复 whole, and what the restore
// cannot offer is named in its window with the reason.
#include "RestoreWindowFixture.h"
#include "StoredNameCases.h"

#include "backup/BackupFiles.h"

#include <QFileDialog>

namespace
{

class InstallsAsSetUpNames : public RestoreWindowTest
{
  protected:
    void setMarker(const QString &value)
    {
        folder.execData("delete from aa_unit where unitid=999");
        if (!value.isEmpty())
            folder.execData("insert into aa_unit(unitid,name) values(999,'" + value + "')");
    }
    QString marker() const
    {
        DbConnection conn(DataConnectionDefName);
        const auto v = conn.scalar("select name from aa_unit where unitid=999");
        return v ? v->toString() : QString();
    }
    // 选择备份文件 answered with the archive, as the operator picks it.
    void chooseInWindow(RestoreDialog &dialog, const QString &archive)
    {
        SetModalDialogHandler([&](QDialog *d) {
            qobject_cast<QFileDialog *>(d)->selectFile(archive);
            return int(QDialog::Accepted);
        });
        dialog.chooseBackup();
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
        SetModalDialogHandler({});
    }
    void restoreInWindow(RestoreDialog &dialog)
    {
        dialog.restoreTicked();
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
    }
};

// The operator's name and the styles keep their dots in the archive, and 数据恢复 offers and
// restores every entry: the data file and all four styles.
TEST_F(InstallsAsSetUpNames, TheProgramsOwnBackupComesBackWhole)
{
    OperatorName = QStringLiteral("A..B");
    const QStringList styles = {"样式 v1..2.fr3", "报销..fr3", "等等...fr3", "a.fr3"};
    for (const QString &style : styles)
        WriteTestFile(folder.file("Print/" + style), TestStyle(style.toUtf8()));
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    setMarker("备份时");
    const QString archive = folder.file("b.zip");
    ASSERT_EQ(RunManualBackup(archive, Now(), OperatorName), "备份成功！");
    const QString dataEntry = "16.1_A..B_手动备份_20250314093015_data.bak";
    EXPECT_EQ(ZipEntryNames(archive), QStringList({dataEntry, "Print/a.fr3", "Print/报销..fr3",
                                                   "Print/样式 v1..2.fr3", "Print/等等...fr3"}));
    setMarker("之后");
    for (const QString &style : styles)
        WriteTestFile(folder.file("Print/" + style), TestStyle("changed"));

    RestoreDialog dialog;
    dialog.show();
    chooseInWindow(dialog, archive);
    EXPECT_EQ(listed(dialog),
              QStringList({dataEntry + "|数据文件|v", "Print/a.fr3|打印样式|v",
                           "Print/报销..fr3|打印样式|v", "Print/样式 v1..2.fr3|打印样式|v",
                           "Print/等等...fr3|打印样式|v"}));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    restoreInWindow(dialog);

    EXPECT_EQ(boxes.texts.mid(1), QStringList{"恢复成功！系统将重启！"});
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(marker(), "备份时");
    for (const QString &style : styles)
        EXPECT_EQ(ReadTestFile(folder.file("Print/" + style)), TestStyle(style.toUtf8()))
            << style.toStdString();
    EXPECT_EQ(FolderEntries(folder.file("Print")),
              QStringList({"a.fr3", "报销..fr3", "样式 v1..2.fr3", "等等...fr3"}));
}

// An archive in the stored format of an operator whose name holds "..": its data file is offered
// and restored.
TEST_F(InstallsAsSetUpNames, AStoredArchiveOfAnOperatorWithDotsKeepsItsDataFile)
{
    setMarker("旧版备份");
    const QString copy = folder.file("copy.bak");
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), copy), "");
    setMarker("");
    const QString dataEntry = "16.1_A..B_手动备份_20240105173000_data.bak";
    MakeTestZip(folder.file("old.zip"),
                {{dataEntry, ReadTestFile(copy)}, {"Print/v1..2.fr3", TestStyle("v1..2")}});

    RestoreDialog dialog;
    dialog.show();
    chooseInWindow(dialog, folder.file("old.zip"));
    EXPECT_EQ(listed(dialog),
              QStringList({dataEntry + "|数据文件|v", "Print/v1..2.fr3|打印样式|v"}));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join("|").toStdString();
    restoreInWindow(dialog);

    EXPECT_EQ(boxes.texts.mid(1), QStringList{"恢复成功！系统将重启！"});
    EXPECT_EQ(marker(), "旧版备份");
    EXPECT_EQ(ReadTestFile(folder.file("Print/v1..2.fr3")), TestStyle("v1..2"));
}

// Entries whose names lead out of the work folder, hold control characters or are links are
// neither unpacked nor offered, and the window names each of them with the reason; files of no
// use to a restore are not named.
TEST_F(InstallsAsSetUpNames, EntriesLeftOutAreNamedWithTheReason)
{
    MakeTestZip(folder.file("b.zip"), {{"16.1_a_手动备份_1_data.bak", TestDataCopy()},
                                       {"Print/ok..fr3", TestStyle("ok")},
                                       {"../escaped.bak", "x"},
                                       {"Print/../../escaped2.fr3", "x"},
                                       {"Print/./dot.fr3", "x"},
                                       {"Print\\win.fr3", "x"},
                                       {"C:/drive.bak", "x"},
                                       {"Print/a\nb.fr3", "x"},
                                       {"link.bak", "->" + folder.dataFile().toUtf8()},
                                       {"../notes.txt", "x"},
                                       {"Print/logo.png", "png"}});
    RestoreDialog dialog;
    dialog.show();
    chooseInWindow(dialog, folder.file("b.zip"));
    EXPECT_EQ(listed(dialog),
              QStringList({"16.1_a_手动备份_1_data.bak|数据文件|v", "Print/ok..fr3|打印样式|v"}));
    EXPECT_EQ(boxes.texts, QStringList{"以下备份文件不能恢复，未列出：\r\n"
                                       "文件名无效：../escaped.bak\r\n"
                                       "文件名无效：Print/../../escaped2.fr3\r\n"
                                       "文件名无效：Print/./dot.fr3\r\n"
                                       "文件名无效：Print\\win.fr3\r\n"
                                       "文件名无效：C:/drive.bak\r\n"
                                       "文件名无效：Print/a\\x0Ab.fr3\r\n"
                                       "link.bak：是符号链接"});
    EXPECT_EQ(boxes.captions, QStringList{"提示"});
    EXPECT_EQ(FolderEntries(RestoreWorkFolder()),
              QStringList({"16.1_a_手动备份_1_data.bak", "Print"}));
    EXPECT_EQ(FolderEntries(RestoreWorkFolder() + "/Print"), QStringList{"ok..fr3"});
}

// An archive with entries left out by the hundred, some with names of hundreds of characters:
// the box names the first ten, each cut in its middle, and how many there are, so that it and
// its 确定 stay on the screen.
TEST_F(InstallsAsSetUpNames, EntriesLeftOutByTheHundredAreCounted)
{
    QList<QPair<QString, QByteArray>> entries = {{"16.1_a_手动备份_1_data.bak", TestDataCopy()}};
    QStringList named;
    for (int i = 0; i < 150; ++i) {
        // the third a long name of characters outside the basic plane: both cuts fall between
        // two of them
        const QString middle = i == 1   ? QString("很长的打印样式名称").repeated(30)
                               : i == 2 ? "x" + QString("𠀀").repeated(200)
                                        : QString();
        entries.append({QString("../样式%1%2.fr3").arg(i).arg(middle), "x"});
    }
    named << "文件名无效：../样式0.fr3"
          << "文件名无效：../样式1很长的打印样式名称很长的打印样式名称…"
             "的打印样式名称很长的打印样式名称很长的打印样式名称.fr3"
          << "文件名无效：../样式2x" + QString("𠀀").repeated(8) + "…" +
                 QString("𠀀").repeated(12) + ".fr3";
    for (int i = 3; i < 10; ++i)
        named << QString("文件名无效：../样式%1.fr3").arg(i);
    MakeTestZip(folder.file("many.zip"), entries);
    RestoreDialog dialog;
    dialog.show();
    chooseInWindow(dialog, folder.file("many.zip"));
    EXPECT_EQ(listed(dialog), QStringList{"16.1_a_手动备份_1_data.bak|数据文件|v"});
    EXPECT_EQ(boxes.texts, QStringList{"以下备份文件不能恢复，未列出：\r\n" + named.join("\r\n") +
                                       "\r\n……（共 150 个）"});
}

} // namespace
