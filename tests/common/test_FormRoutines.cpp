#include "common/ui/FormRoutines.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace
{

class MainTabsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (const char *caption : {"导航", "项目目录", "费用查询", "项目目录"})
            tabs.addTab(new QLabel, QString::fromUtf8(caption));
        tabs.setCurrentIndex(0);
        SetMainTabHost(&tabs);
    }
    void TearDown() override { SetMainTabHost(nullptr); }
    QStringList captions() const
    {
        QStringList list;
        for (int i = 0; i < tabs.count(); ++i)
            list << tabs.tabText(i);
        return list;
    }
    static void deleteLaterNow()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTabWidget tabs;
};

TEST_F(MainTabsTest, ActivationSelectsTheFirstTabOfTheCaption)
{
    SelectOrCloseMainTab(QString::fromUtf8("费用查询"), true);
    EXPECT_EQ(tabs.currentIndex(), 2);
    SelectOrCloseMainTab(QString::fromUtf8("项目目录"), true);
    EXPECT_EQ(tabs.currentIndex(), 1);
}

TEST_F(MainTabsTest, CloseRemovesThatTabAndFreesItsPage)
{
    QPointer<QWidget> page = tabs.widget(1);
    SelectOrCloseMainTab(QString::fromUtf8("项目目录"), false);
    deleteLaterNow();
    EXPECT_TRUE(page.isNull());
    EXPECT_EQ(captions(), (QStringList{"导航", "费用查询", "项目目录"}));
}

TEST_F(MainTabsTest, CaptionMustMatchExactly)
{
    for (const char *caption : {"项目目录 ", "项目", "", "導航"}) {
        SelectOrCloseMainTab(QString::fromUtf8(caption), true);
        SelectOrCloseMainTab(QString::fromUtf8(caption), false);
    }
    SelectOrCloseMainTab("navigation", false);
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_EQ(tabs.count(), 4);
}

TEST_F(MainTabsTest, NothingHappensWithoutAHost)
{
    SetMainTabHost(nullptr);
    SelectOrCloseMainTab(QString::fromUtf8("项目目录"), false);
    EXPECT_EQ(tabs.count(), 4);
    SelectOrCloseMainTab(new QLabel(&tabs), QString::fromUtf8("项目目录"), true);
    EXPECT_EQ(tabs.currentIndex(), 0);
}

TEST(MainTabsMdi, ActivationActivatesTheSubWindowOfTheTitle)
{
    QMdiArea area;
    area.setViewMode(QMdiArea::TabbedView);
    for (const char *title : {"导航", "项目目录"}) {
        auto *child = new QTextEdit;
        child->setWindowTitle(QString::fromUtf8(title));
        area.addSubWindow(child)->show();
    }
    area.show();
    area.setActiveSubWindow(area.subWindowList().first());
    SelectOrCloseMainTab(&area, QString::fromUtf8("项目目录"), true);
    ASSERT_NE(area.activeSubWindow(), nullptr);
    EXPECT_EQ(area.activeSubWindow()->windowTitle(), QString::fromUtf8("项目目录"));
    SelectOrCloseMainTab(&area, QString::fromUtf8("项目目录"), false);
    EXPECT_EQ(area.subWindowList().size(), 2);
}

class DerivedCheckBox : public QCheckBox
{
    Q_OBJECT
  public:
    using QCheckBox::QCheckBox;
};

TEST(CheckAllCheckBoxes, TicksAndClearsTheBoxesDirectlyOnThePanel)
{
    QWidget panel;
    QList<QCheckBox *> boxes;
    for (int i = 0; i < 5; ++i)
        boxes << new QCheckBox(QString::number(i), &panel);
    auto *label = new QLabel("label", &panel);
    auto *inner = new QWidget(&panel);
    auto *nested = new QCheckBox("nested", inner);
    auto *derived = new DerivedCheckBox("derived", &panel);

    CheckAllCheckBoxes(&panel, true);
    for (QCheckBox *box : boxes)
        EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(nested->isChecked());
    EXPECT_FALSE(derived->isChecked());
    EXPECT_EQ(label->text(), "label");

    nested->setChecked(true);
    CheckAllCheckBoxes(&panel, false);
    for (QCheckBox *box : boxes)
        EXPECT_FALSE(box->isChecked());
    EXPECT_TRUE(nested->isChecked());
    CheckAllCheckBoxes(nullptr, true);
}

TEST(CheckAllCheckBoxes, BoxesAddedWhileTickingAreReached)
{
    QWidget panel;
    auto *first = new QCheckBox("first", &panel);
    QCheckBox *added = nullptr;
    QObject::connect(first, &QCheckBox::toggled, &panel, [&] {
        if (!added)
            added = new QCheckBox("added", &panel);
    });
    CheckAllCheckBoxes(&panel, true);
    ASSERT_NE(added, nullptr);
    EXPECT_TRUE(added->isChecked());
}

// A window whose line edit, placed directly on it or in a frame of it, reaches the window with
// editingFinished, as the editing dialogs' boxes do; the handler only counts, so that it is safe
// to call even where it should not be called. The window cuts its children off in its
// destructor when told to.
class EditingWindow : public QWidget
{
  public:
    EditingWindow(bool inFrame, bool disconnects) : disconnects_(disconnects)
    {
        box = new QLineEdit(inFrame ? new QFrame(this) : static_cast<QWidget *>(this));
        connect(box, &QLineEdit::editingFinished, this, [] { ++FinishedCalls; });
    }
    ~EditingWindow() override
    {
        if (disconnects_)
            DisconnectChildrenFrom(this);
    }
    QLineEdit *box;
    static inline int FinishedCalls = 0;

  private:
    bool disconnects_;
};

// A shown window destroyed while its box has the focus: the box loses it, and finishes its
// editing, while the base class destroys the children. Cut off first, the window hears nothing
// of it; not cut off, it would (the case that shows the box does finish then).
TEST(DisconnectChildrenFrom, AFocusedBoxFinishingAsTheWindowGoesReachesNothingOfIt)
{
    for (const bool inFrame : {false, true}) {
        for (const bool disconnects : {true, false}) {
            SCOPED_TRACE(std::string(inFrame ? "in a frame" : "on the window") +
                         (disconnects ? ", cut off" : ", not cut off"));
            auto *window = new EditingWindow(inFrame, disconnects);
            window->show();
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            window->box->setFocus();
            ASSERT_TRUE(window->box->hasFocus());
            window->box->setText(QStringLiteral("12"));
            EditingWindow::FinishedCalls = 0;
            delete window;
            EXPECT_EQ(EditingWindow::FinishedCalls, disconnects ? 0 : 1);
        }
    }
}

TEST(WindowPlacement, ThreeQuartersOfTheWorkAreaAndNeverBelowTheMinimum)
{
    EXPECT_EQ(MostOfScreenSize({1024, 728}), QSize(768, 546));
    EXPECT_EQ(MostOfScreenSize({1918, 1038}), QSize(1437, 777));
    EXPECT_EQ(MostOfScreenSize({1366, 768}), QSize(1023, 576));
    // The window's own minimum size holds where three quarters would be less.
    for (const QSize minimum : {QSize(100, 80), QSize(835, 500), QSize(4000, 100)}) {
        QDialog dialog;
        dialog.setMinimumSize(minimum);
        SizeToMostOfScreen(&dialog);
        const QSize most = MostOfScreenSize(dialog.screen()->availableGeometry().size());
        EXPECT_EQ(dialog.size(), most.expandedTo(minimum)) << minimum.width();
    }
}

// A dialog that takes its size once shown (after Qt placed it at its first size) still stands
// over its owner and wholly inside the screen.
class GrowingDialog : public QDialog
{
  public:
    using QDialog::QDialog;

  protected:
    void showEvent(QShowEvent *event) override
    {
        QDialog::showEvent(event);
        SizeToMostOfScreen(this);
    }
};

TEST(WindowPlacement, ADialogSizedOnShowStandsInsideTheScreen)
{
    QWidget owner;
    const QRect area = owner.screen()->availableGeometry();
    owner.setGeometry(area.right() - 500, area.top() + 40, 480, 300); // near the right edge
    owner.show();
    GrowingDialog dialog(&owner);
    dialog.resize(200, 100);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.size(), MostOfScreenSize(area.size()));
    EXPECT_TRUE(area.contains(dialog.frameGeometry()))
        << dialog.frameGeometry().x() << "," << dialog.frameGeometry().y();
}

} // namespace

#include "test_FormRoutines.moc"
