/*
 * Checks how the failure lines of a batch are built, split again and shown in a dialog, and which
 * keys close it. The tests of ShowFailureList install a modal dialog handler that receives the
 * dialog in place of a user, while the keyboard test shows the dialog itself and sends it key
 * presses.
 */
#include "common/FailureList.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

class ShowBillInfoTest : public ::testing::Test
{
  protected:
    // The handlers capture locals of their test by reference, so one left installed would refer to
    // variables that are gone.
    void TearDown() override { SetModalDialogHandler({}); }
};

TEST_F(ShowBillInfoTest, FailureLinesOfABatch)
{
    const QString text =
        FailureLine(4, "删除失败！") + FailureLine(2, "删除失败！该资料已被使用！");
    EXPECT_EQ(text, QStringLiteral("序号4：删除失败！\r\n序号2：删除失败！该资料已被使用！\r\n"));
    EXPECT_EQ(FailureLines(text),
              (QStringList{"序号4：删除失败！", "序号2：删除失败！该资料已被使用！"}));
    // A bare line feed separates as well as CR LF does, and empty text gives no lines rather than
    // one empty line.
    EXPECT_EQ(FailureLines("a\nb"), (QStringList{"a", "b"}));
    EXPECT_EQ(FailureLines(""), QStringList());
}

TEST_F(ShowBillInfoTest, TheDialogListsTheLinesReadOnly)
{
    QStringList shown;
    QString caption;
    bool readOnly = false;
    SetModalDialogHandler([&](QDialog *dialog) {
        auto *form = qobject_cast<FailureListDialog *>(dialog);
        caption = form->windowTitle();
        // The editor hands its text back with plain line feeds, whatever line ends went in.
        shown = form->Memo1->toPlainText().split('\n');
        readOnly = form->Memo1->isReadOnly();
        EXPECT_EQ(form->Label3->text(), "以下为");
        EXPECT_EQ(form->Label1->text(), "失败");
        EXPECT_EQ(form->Label2->text(), "的记录：");
        EXPECT_EQ(form->closeButton->text(), "退出(&C)");
        return int(QDialog::Rejected);
    });
    QWidget window;
    ShowFailureList(&window, FailureLine(4, "删除失败！") + FailureLine(2, "删除失败！"));
    EXPECT_EQ(caption, "提示");
    EXPECT_EQ(shown, (QStringList{"序号4：删除失败！", "序号2：删除失败！"}));
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(window.findChildren<FailureListDialog *>().isEmpty()); // freed afterwards
}

TEST_F(ShowBillInfoTest, NoFailuresNoDialog)
{
    int shown = 0;
    SetModalDialogHandler([&](QDialog *) { return ++shown; });
    ShowFailureList(nullptr, QString());
    EXPECT_EQ(shown, 0);
}

TEST_F(ShowBillInfoTest, EscEnterAndAltCCloseTheDialog)
{
    // Opens a fresh dialog for one key press. It must be active first, or focusWidget() and the
    // shortcut could not be relied on; a dialog that does not become active counts as a failure.
    const auto closesWith = [](const std::function<void(FailureListDialog &)> &press) {
        FailureListDialog dialog;
        dialog.setFailureText(FailureLine(1, "删除失败！"));
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            return false;
        press(dialog);
        // a mnemonic clicks its button after a short animation
        return QTest::qWaitFor([&] { return !dialog.isVisible(); }, 20000);
    };
    EXPECT_TRUE(closesWith([](FailureListDialog &d) { QTest::keyClick(&d, Qt::Key_Escape); }));
    EXPECT_TRUE(closesWith([](FailureListDialog &d) {
        // Return closes the dialog through the button, so the button must hold the focus from the
        // start.
        EXPECT_EQ(d.focusWidget(), d.closeButton);
        QTest::keyClick(d.focusWidget(), Qt::Key_Return);
    }));
    EXPECT_TRUE(closesWith([](FailureListDialog &d) {
        QTest::keyClick(d.focusWidget(), Qt::Key_C, Qt::AltModifier);
    }));
}

} // namespace
