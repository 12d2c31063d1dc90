/*
 * Checks the about box in two ways: opened by the main window's command, with a handler reading
 * its labels in place of a modal run, and built directly, with clicks on its labels followed to
 * the clipboard and the recording shell opener.
 */
#include "MainWindowFixture.h"

#include "app/ui/AboutBox.h"

#include <QClipboard>
#include <QLabel>

namespace
{

TEST_F(MainWindowTest, AboutBoxShowsTheVersionAndContacts)
{
    QStringList shown;
    SetModalDialogHandler([&](QDialog *dialog) {
        dialog->show();
        auto *about = qobject_cast<AboutBox *>(dialog);
        EXPECT_TRUE(about);
        shown << about->windowTitle() << about->versionLabel->text() << about->websiteLabel->text()
              << about->copyrightLongLabel->text();
        return 0;
    });
    main->RunCommand("showAbout");
    // The handler refers to a local of this test and the fixture's TearDown leaves it in place, so
    // it is removed here.
    SetModalDialogHandler({});
    EXPECT_EQ(shown, QStringList({"关于我们", "V16.1(Build2026103001)[A4-S1]Linux64位",
                                  MakerSiteAddress, MakerNoticeShort}));
}

TEST_F(MainWindowTest, AboutBoxLinksCopyAndOpen)
{
    AboutBox about(main.get());
    about.show();
    QTest::mouseClick(about.websiteLabel, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), MakerSiteAddress);
    SetShellOpener([this](const QString &target) {
        opened << target;
        return false; // nothing answers: the box stays, the address is on the clipboard
    });
    QTest::mouseClick(about.chatLabel, Qt::LeftButton);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromLatin1(MakerChatNumber));
    // The first address was recorded by the fixture's opener, the second by the one set above.
    EXPECT_EQ(opened, QStringList({MakerSiteAddress, MakerChatAddress()}));
    EXPECT_TRUE(about.isVisible());
    QTest::keyClick(&about, Qt::Key_Escape);
    EXPECT_FALSE(about.isVisible());
}

} // namespace
