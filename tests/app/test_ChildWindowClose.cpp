// Closing one child window, whichever way the operator does it, leaves the others as they were:
// maximised, filling the area, and brought back maximised by their tabs.

#include "MainWindowFixture.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTabBar>

namespace
{

enum class CloseWay { ExitButton, EscapeKey, TabCloseButton };

// Keeps two standing windows, the navigation window and the bill query, beside which a test opens
// a third, closes it through closeChild and checks the rest with expectOthersMaximised. Windows
// are looked up by caption, so a caption must be unique among the open ones.
class ChildWindowCloseTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // the size a maximised main window has on a 1366x768 screen
        main->showNormal();
        main->resize(1366, 705);
        // The order counts: the caption lists compared later name the navigation window first and
        // the query second.
        main->OpenNavigationWindow();
        main->RunCommand("billQuery");
        waitForWorkers();
    }
    // A window's load may start the next one from the steps it hands to the window.
    void waitForWorkers()
    {
        // Each round waits for the threads and then lets settle run what they handed over, which
        // may start another thread; three rounds cover a chain of three loads. A failed ASSERT
        // leaves only this helper, not its caller.
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(WaitForBackgroundThreads(20000));
            settle();
        }
    }
    QMdiSubWindow *subOf(const QString &caption) const
    {
        for (QMdiSubWindow *sub : main->mdiArea()->subWindowList())
            if (sub->widget() && sub->widget()->windowTitle() == caption)
                return sub;
        return nullptr;
    }
    QTabBar *tabBar() const { return main->mdiArea()->findChild<QTabBar *>(); }
    int tabOf(const QString &caption) const
    {
        for (int i = 0; i < tabBar()->count(); ++i)
            if (tabBar()->tabText(i) == caption)
                return i;
        return -1;
    }
    // The child's own 退出, as a mouse click.
    static QAbstractButton *exitButtonOf(QWidget *child)
    {
        // A label may carry its mnemonic in brackets: "退出(&X)" loses "(&X)" and compares as "退出".
        // isVisibleTo passes over buttons hidden within the child.
        for (QAbstractButton *b : child->findChildren<QAbstractButton *>())
            if (b->text().remove(QRegularExpression("\\(&.\\)")).trimmed() == "退出" &&
                b->isVisibleTo(child))
                return b;
        return nullptr;
    }
    void closeChild(const QString &caption, CloseWay way)
    {
        QMdiSubWindow *sub = subOf(caption);
        ASSERT_TRUE(sub);
        QWidget *child = sub->widget();
        switch (way) {
        case CloseWay::ExitButton: {
            QAbstractButton *exit = exitButtonOf(child);
            ASSERT_TRUE(exit) << caption.toStdString();
            QTest::mouseClick(exit, Qt::LeftButton);
            break;
        }
        case CloseWay::EscapeKey: {
            child->activateWindow();
            QWidget *focus = QApplication::focusWidget();
            // The key goes to the focused widget, as a real key press does, so the focus must lie
            // on a descendant of the child. Otherwise Escape would reach another window and the
            // case would prove nothing about this one.
            ASSERT_TRUE(focus && child->isAncestorOf(focus)) << caption.toStdString();
            QTest::keyClick(focus, Qt::Key_Escape);
            break;
        }
        case CloseWay::TabCloseButton: {
            const int tab = tabOf(caption);
            ASSERT_GE(tab, 0);
            // The tab is made current first, so the click closes the active window, and settle
            // lets the tab bar catch up before its button is looked up.
            tabBar()->setCurrentIndex(tab);
            settle();
            auto *close = tabBar()->tabButton(tab, QTabBar::RightSide);
            ASSERT_TRUE(close);
            QTest::mouseClick(close, Qt::LeftButton);
            break;
        }
        }
        settle();
        waitForWorkers();
    }
    // Every window left stands maximised over the whole area, also after its tab is chosen.
    void expectOthersMaximised(const QStringList &expected)
    {
        EXPECT_EQ(captions(), expected);
        // Sub-windows are placed in the viewport's coordinates, so a maximised one must have
        // exactly this rectangle.
        const QRect area = main->mdiArea()->viewport()->rect();
        for (const QString &caption : expected) {
            SCOPED_TRACE(caption.toStdString());
            // The loop leaves the last caption's window active, and the next case starts from
            // there.
            tabBar()->setCurrentIndex(tabOf(caption));
            settle();
            QMdiSubWindow *sub = subOf(caption);
            ASSERT_TRUE(sub);
            EXPECT_EQ(activeCaption(), caption);
            EXPECT_TRUE(sub->isMaximized());
            EXPECT_EQ(sub->geometry(), area);
        }
    }
};

TEST_F(ChildWindowCloseTest, ChildWindowCloseLeavesTheOthersMaximisedWhicheverWayItCloses)
{
    const struct {
        const char *command;
        const char *caption;
        CloseWay way;
    } cases[] = {
        {"itemList", "项目目录", CloseWay::ExitButton},
        {"itemList", "项目目录", CloseWay::EscapeKey},
        {"itemList", "项目目录", CloseWay::TabCloseButton},
        {"staffList", "员工目录", CloseWay::ExitButton},
        {"staffList", "员工目录", CloseWay::EscapeKey},
        {"systemLog", "系统日志", CloseWay::ExitButton},
        {"systemLog", "系统日志", CloseWay::EscapeKey},
        {"summaryStatistics", "单据汇总统计", CloseWay::ExitButton},
        {"summaryStatistics", "单据汇总统计", CloseWay::EscapeKey},
        {"detailStatistics", "单据明细统计", CloseWay::TabCloseButton},
        {"newClaim", "费用报销开单", CloseWay::ExitButton},
        {"newClaim", "费用报销开单", CloseWay::EscapeKey},
    };
    // The cases share one main window, so each must end with just the two standing windows for the
    // next to begin properly.
    for (const auto &c : cases) {
        // The number is the CloseWay value: "项目目录 1" is the item list closed by Escape.
        SCOPED_TRACE(QString("%1 %2").arg(c.caption).arg(int(c.way)).toStdString());
        main->RunCommand(c.command);
        waitForWorkers();
        ASSERT_EQ(captions(), QStringList({"导航窗口", "单据查询", c.caption}));
        closeChild(c.caption, c.way);
        expectOthersMaximised({"导航窗口", "单据查询"});
    }
    // the query itself, closed with its own 退出, leaves the navigation window maximised
    closeChild("单据查询", CloseWay::ExitButton);
    expectOthersMaximised({"导航窗口"});
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

} // namespace
