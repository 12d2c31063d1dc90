// A click outside the item picker of a bill line, in the main window: it closes the picker and
// then does what it does with no picker open, and what the clerk types next goes where it put the
// focus, typed at once behind the click or once the window has settled, whether the picker's
// search has answered or still loads. The bill saved afterwards holds no stray text or item.

#include "ClaimKeysHandedOn.h"
#include "HeldListLoad.h"
#include "MainWindowFixture.h"
#include "PopupClicks.h"
#include "TypedText.h"

#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "common/ui/HeldInput.h"
#include "common/ui/MnemonicClicks.h"
#include "data/Connections.h"
#include "grids/PickerQuery.h"
#include "grids/ui/PickerBox.h"
#include "grids/ui/TwoColumnPicker.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QWindow>

#include <functional>
#include <optional>

namespace
{

enum class Typing { AtOnce, AfterASettle };

// The clerk's keys: at once, from the window system, to the window that has the keyboard then:
// the pop-up's while it has it, and the main window's, as under X11, while Qt has given no window
// the keyboard yet after the pop-up closed. After a settle, to the widget that has the focus.
Typing typing = Typing::AfterASettle;
QPointer<QWindow> keyboardWindow;

class ClickOutsideItemPickerTest : public MainWindowTest
{
  protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        OperatorName = "管理员";
        OperatorStaffId = 1;
        OperatorDefaultPrint = false;
        folder.execData("insert into aa_goods(goodsid,tablecode,name,namecode,unit_name,price,"
                        "useflag) values(1,'XM0001','打车费','dcf','次',12.5,0),(2,'XM0002',"
                        "'住宿费','zsf','晚',300,0)");
        ClickButtonsAtOnceOnMnemonics(); // as the program does at its start
    }

    // A new 费用报销开单 in the main window, which fills the screen, beside the navigation
    // window, with the keyboard.
    ClaimBillFrame *openBill()
    {
        main = std::make_unique<MainWindow>();
        main->showNormal();
        main->setGeometry(main->screen()->availableGeometry());
        main->OpenNavigationWindow();
        main->RunCommand("newClaim");
        waitForWorkers();
        QApplication::setActiveWindow(main.get());
        EXPECT_TRUE(WaitForKeyboardIn(main.get()));
        keyboardWindow = main->windowHandle();
        QWidget *child = main->ActiveChildWindow();
        return child ? child->findChild<ClaimBillFrame *>() : nullptr;
    }
    void waitForWorkers()
    {
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(WaitForBackgroundThreads(20000));
            settle();
        }
    }
    QTabBar *tabBar() const { return main->mdiArea()->findChild<QTabBar *>(); }
    QPoint tabCentre(const QString &caption) const
    {
        for (int i = 0; i < tabBar()->count(); ++i)
            if (tabBar()->tabText(i) == caption)
                return tabBar()->mapToGlobal(tabBar()->tabRect(i).center());
        ADD_FAILURE() << "no tab " << caption.toStdString();
        return {};
    }
    static QMdiSubWindow *subWindowOf(QWidget *w)
    {
        while (w && !qobject_cast<QMdiSubWindow *>(w))
            w = w->parentWidget();
        return static_cast<QMdiSubWindow *>(w);
    }
    int scalarInt(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql);
    }
    QString scalarText(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalar(sql).value_or(QVariant()).toString();
    }
};

void press(int key, Qt::KeyboardModifiers modifiers = {}, const QString &text = {})
{
    if (typing == Typing::AtOnce) {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
            if (QWindow *window = QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()
                                                                 : keyboardWindow.data())
                qt_handleKeyEvent(window, type, key, modifiers, text);
        return;
    }
    QWidget *popup = QApplication::activePopupWidget();
    QWidget *focus = popup ? popup->focusWidget() : QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, Qt::Key(key), modifiers);
}

void type(const QString &text)
{
    for (const QChar c : text) {
        const QChar upper = c.toUpper();
        press(upper.unicode(), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier, QString(c));
    }
}

TEST_F(ClickOutsideItemPickerTest, AClickOutsideThePickerDoesWhatItDoesWithNoPickerOpen)
{
    struct Case {
        const char *what;
        std::function<QPoint(ClaimBillFrame *)> where;
        std::function<void()> typed; // after the click
        std::function<void(ClaimBillFrame *)> expect;
        QString savedRemark;
        QString savedLines; // code|name|remark, line after line
    };
    const auto centreOf = [](QWidget *w) { return w->mapToGlobal(w->rect().center()); };
    const Case cases[] = {
        {"header 报销人", [&](ClaimBillFrame *f) { return centreOf(f->claimantBox); },
         [] { type("zz"); },
         [](ClaimBillFrame *f) {
             EXPECT_EQ(QApplication::focusWidget(), f->claimantBox);
             EXPECT_EQ(f->claimantBox->text(), "管理员"); // a box chosen in its own picker
         },
         "", "XM0002|住宿费|"},
        {"header 备注", [&](ClaimBillFrame *f) { return centreOf(f->remarkBox); },
         [] { type("zz"); },
         [](ClaimBillFrame *f) {
             EXPECT_EQ(QApplication::focusWidget(), f->remarkBox); // its line's focus proxy
             EXPECT_EQ(f->remarkBox->currentText(), "zz");
         },
         "zz", "XM0002|住宿费|"},
        {"添加", [&](ClaimBillFrame *f) { return centreOf(f->addLineButton); },
         [] { // the new line's item, in its own picker
             press(Qt::Key_Down);
             type("XM0001");
             press(Qt::Key_Return);
         },
         [](ClaimBillFrame *f) {
             ASSERT_EQ(f->lines().rowCount(), 2) << "添加 added a line";
             EXPECT_EQ(f->lines().text(1, "tablecode"), "XM0001");
         },
         "", "XM0002|住宿费|;XM0001|打车费|"},
        {"导航窗口 tab", [this](ClaimBillFrame *) { return tabCentre(NavigatorCaption); },
         [] { type("zz"); },
         [this](ClaimBillFrame *f) {
             EXPECT_EQ(activeCaption(), NavigatorCaption);
             QWidget *focus = QApplication::focusWidget();
             EXPECT_FALSE(focus && f->isAncestorOf(focus)) << "the bill keeps no focus";
             EXPECT_EQ(f->remarkBox->currentText(), "");
         },
         "", "XM0002|住宿费|"},
    };
    int bills = 0;
    for (const Typing speed : {Typing::AtOnce, Typing::AfterASettle})
        for (const bool loading : {false, true})
            for (const Case &c : cases) {
                SCOPED_TRACE(c.what);
                SCOPED_TRACE(loading ? "the search still loads" : "the search has answered");
                SCOPED_TRACE(speed == Typing::AtOnce ? "typed at once" : "typed after a settle");
                ClaimBillFrame *frame = openBill();
                ASSERT_TRUE(frame);
                typing = Typing::AfterASettle;
                {
                    std::optional<HeldListLoad<const GridPageQuery &>> held;
                    if (loading)
                        held.emplace(PickerQueryRunner::ReadPage);
                    QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
                    press(Qt::Key_Down);
                    PopupPicker *picker = frame->twoColumnPicker;
                    ASSERT_TRUE(WaitForKeyboardIn(picker));
                    TypeIntoFocus("XM0002"); // and no Enter
                    if (!loading)
                        ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 20000));

                    ClickWhileAPopupIsOpen(picker, main.get(), c.where(frame));
                    typing = speed;
                    if (speed == Typing::AfterASettle)
                        settle();
                    c.typed();
                    typing = Typing::AfterASettle;
                    held.reset(); // a search still held answers now
                    ASSERT_TRUE(ClaimKeysHandedOn(frame));
                }
                settle();
                c.expect(frame);
                EXPECT_EQ(frame->lines().text(0, "tablecode"), "") << "the picker chose nothing";
                EXPECT_EQ(frame->lines().text(0, "d_remark"), "");

                // The clerk chooses the first line's item after all, and saves.
                main->mdiArea()->setActiveSubWindow(subWindowOf(frame));
                settle();
                const QModelIndex code =
                    frame->linesModel->index(0, frame->linesModel->columnOfField("tablecode"));
                frame->linesView->setFocus();
                frame->linesView->setCurrentIndex(code);
                frame->linesView->edit(code);
                press(Qt::Key_Down);
                ASSERT_TRUE(WaitForKeyboardIn(frame->twoColumnPicker));
                type("XM0002");
                press(Qt::Key_Return);
                ASSERT_TRUE(ClaimKeysHandedOn(frame));
                QTest::mouseClick(frame->saveButton, Qt::LeftButton);
                waitForWorkers();

                EXPECT_EQ(scalarInt("select count(*) from ss_sale"), ++bills)
                    << boxes.texts.join('|').toStdString();
                EXPECT_EQ(scalarText("select ifnull(m_remark,'') from ss_sale order by saleid desc "
                                     "limit 1"),
                          c.savedRemark);
                EXPECT_EQ(scalarText("select group_concat(line,';') from (select ifnull(tablecode,"
                                     "'')||'|'||ifnull(name,'')||'|'||ifnull(d_remark,'') as line "
                                     "from ss_saledetail where saleid=(select max(saleid) from "
                                     "ss_sale) order by saledetailid)"),
                          c.savedLines);
                EXPECT_EQ(scalarInt("select count(*) from aa_goods"), 2) << "no item added";
                boxes.texts.clear();
                main.reset();
                settle();
            }
}

} // namespace
