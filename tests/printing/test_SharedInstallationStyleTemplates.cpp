// The style files the program copies in a program folder a group shares, as its installer left
// it: where another member (A) put a link to B's own files at the template's name or in the
// place of Print_bak, B's 恢复默认 and 新增 copy nothing of B's into Print, the group's folder, and
// say which file they could not read and why; a link A put at a style's name is neither exported
// nor loaded. The installation's links, root's and B's own are followed as before.
#include "FileContents.h"
#include "SharedInstallation.h"
#include "StyleWindowFixture.h"

#include "common/PathRule.h"
#include "common/ReadByRule.h"
#include "printing/PrintStyles.h"
#include "printing/ReportDocument.h"

#include <functional>

namespace
{

const QByteArray PrivateStyle =
    "<QvnReport version=\"1\"><Page name=\"B's private style\"/></QvnReport>";

class SharedInstallationStyleTemplates : public StyleWindowTest
{
  protected:
    void SetUp() override
    {
        StyleWindowTest::SetUp();
        if (!CanShareWithGroup())
            GTEST_SKIP() << "only root can give files away and take other ids";
        installedStyle = BytesOf(style());
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
        secrets = MakeSecretsOfB(home, "Sample_Expense_Y.fr3", PrivateStyle);
    }

    QString templateFile() const { return path("Print_bak/Sample_Expense_Y.fr3"); }
    QString style() const { return path("Print/ss_expense_y1.fr3"); }
    static PrintStyleSaveRequest newStyle()
    {
        PrintStyleSaveRequest r;
        r.nextCurNo = 2;
        r.templateFile = StyleTemplatePath(0);
        r.styleName = "新样式";
        r.typeName = ExpenseStyleTypeName;
        r.printFile = "ss_expense_y2.fr3";
        return r;
    }

    // After A's step, B's 恢复默认 of the shipped style and his 新增 of a style both refuse with
    // the template and the reason given; Print and B's files are as they were, and the log has
    // both refusals.
    void expectTemplateNotRead(const std::function<int()> &asA, const QString &reason)
    {
        ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, asA));
        const QString unread = ReadFailureText(templateFile(), reason);
        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            int failed = 0;
            const QString restored = RestoreDefaultStyle(0, "ss_expense_y1.fr3");
            if (restored != "恢复失败！\n" + unread)
                failed |= ChildStepFailed("恢复默认：" + restored);
            const QString saved = SavePrintStyle(newStyle()).answer;
            if (saved != "保存失败！\n" + unread)
                failed |= ChildStepFailed("新增：" + saved, 2);
            return failed;
        }));
        EXPECT_EQ(BytesOf(style()), installedStyle);
        EXPECT_EQ(OwnerGroupMode(style()), SharedOwnerMode(InstallerId, 0660));
        EXPECT_FALSE(QFileInfo::exists(path("Print/ss_expense_y2.fr3")));
        EXPECT_EQ(scalar("select count(*) from pr_printcfg"), 1);
        ExpectSecretsUntouched(home, secrets);
        for (const char *tag : {"[A_10002] [0_-1_0] ", "[A_10001] [0_-1_0] "})
            EXPECT_TRUE(folder.errorLogText().contains(tag + unread))
                << tag << "\n"
                << folder.errorLogText().toStdString();
    }

    MemberHome home;
    SecretsOfB secrets;
    QByteArray installedStyle;
};

TEST_F(SharedInstallationStyleTemplates, AnotherMembersLinkAtTheTemplateIsNotCopied)
{
    expectTemplateNotRead([&] { return PutLinkAt(templateFile(), secrets.key); }, ForeignLinkText);
}

TEST_F(SharedInstallationStyleTemplates, PrintBakReplacedWithAnotherMembersLinkIsNotRead)
{
    const QString backupFolder = path("Print_bak");
    expectTemplateNotRead(
        [&] {
            return MoveAside(backupFolder, path("Print_bak.old")) |
                   PutLinkAt(backupFolder, secrets.documents);
        },
        backupFolder + "：" + ForeignLinkText);
}

// What the operator sees in 打印配置: 恢复默认 names the template and the reason in its box.
TEST_F(SharedInstallationStyleTemplates, TheRefusalIsWhatTheWindowSays)
{
    ExpectChildSucceeded(
        RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(templateFile(), secrets.key); }));
    auto list = openList();
    focusRow(list->grid()->view(), 0);
    click(list->restoreButton);
    EXPECT_EQ(boxes.texts,
              QStringList({"是否确定恢复默认样式？",
                           "恢复失败！\n" + ReadFailureText(templateFile(), ForeignLinkText)}));
    EXPECT_EQ(BytesOf(style()), installedStyle);
}

// A replaces a style's file with a link to B's private style: B's 导出样式 writes nothing, and
// his print and preview, which load the style, read nothing of it.
TEST_F(SharedInstallationStyleTemplates, AnotherMembersLinkAtAStyleIsNeitherExportedNorLoaded)
{
    const QString own = home.privateFile("私人.fr3", PrivateStyle);
    ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(style(), own); }));
    const QString exported = path("导出.fr3");
    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        int failed = 0;
        if (ExportStyleFile("ss_expense_y1.fr3", exported))
            failed |= ChildStepFailed("导出样式 succeeded");
        const QString loaded = ReportDocument().load(style());
        if (loaded != StyleFileMissingText)
            failed |= ChildStepFailed("载入：" + loaded, 2);
        return failed;
    }));
    EXPECT_FALSE(QFileInfo::exists(exported));
    EXPECT_EQ(BytesOf(own), PrivateStyle);
    EXPECT_EQ(OwnerGroupMode(own), home.privateMode());
}

// A template the installer, root or B himself linked elsewhere is copied from where it lies.
TEST_F(SharedInstallationStyleTemplates, TheInstallationsRootsAndTheUsersOwnLinksAreFollowed)
{
    QTemporaryDir office;
    const QString kept = office.filePath("样板.fr3");
    const QByteArray keptStyle =
        "<QvnReport version=\"1\"><Page name=\"the office's template\"/></QvnReport>";
    WriteFile(kept, keptStyle);
    ASSERT_TRUE(ShareAsInstalled(office.path()));
    const QByteArray ownStyle =
        "<QvnReport version=\"1\"><Page name=\"B's own template\"/></QvnReport>";
    const QString own = home.privateFile("样板.fr3", ownStyle);
    for (const FollowedLink &link : FollowedLinks(kept, keptStyle, own, ownStyle)) {
        SCOPED_TRACE(link.name);
        PutLinkOf(link.owner, templateFile(), link.target);
        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            const QString restored = RestoreDefaultStyle(0, "ss_expense_y1.fr3");
            return restored.isEmpty() ? 0 : ChildStepFailed("恢复默认：" + restored);
        }));
        EXPECT_EQ(BytesOf(style()), link.content);
    }
    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        const QString saved = SavePrintStyle(newStyle()).answer;
        return saved.isEmpty() ? 0 : ChildStepFailed("新增：" + saved);
    }));
    EXPECT_EQ(BytesOf(path("Print/ss_expense_y2.fr3")), ownStyle);
    EXPECT_TRUE(QFileInfo(templateFile()).isSymLink());
}

} // namespace
