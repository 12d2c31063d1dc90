// The relay of keys the window system hands to a window that no longer takes them: a clerk types
// on while a box opens over the bill, and the window system, which sends each key to the window
// that has the keyboard as it is typed, still sends the first of them to the bill. The relay keeps
// them and has the window system give them again, in their order, to the window that has the
// keyboard now; a click made meanwhile waits behind them. The window system here is a fake that
// records what it is asked to give again.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <memory>
#include <vector>

#include "common/ui/StrayKeys.h"

namespace
{

struct GivenAgain {
    quint32 scanCode; // a click's: its time
    WId window;
    bool click = false;
    bool operator==(const GivenAgain &) const = default;
};

class StrayKeysTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        bill = std::make_unique<QWidget>();
        bill->resize(300, 200);
        bill->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(bill.get()));
        relay = std::make_unique<StrayKeyRelay>([this](const WindowSystemInput &input, WId to) {
            given.push_back({input.click ? quint32(input.time) : input.scanCode, to, input.click});
            return true;
        });
        relay->keyboardIn(billId());
    }

    WId billId() const { return bill->windowHandle()->winId(); }

    // A box opened over the bill, modal as a question is; the window system has not yet given
    // it the keyboard.
    QDialog *openBox()
    {
        box = std::make_unique<QDialog>(bill.get());
        box->setModal(true);
        box->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(box.get()));
        QApplication::processEvents(); // the bill is told it is blocked
        return box.get();
    }

    WId boxId() const { return box->windowHandle()->winId(); }

    static WindowSystemInput typed(quint32 scanCode, WId window, bool givenAgain = false)
    {
        WindowSystemInput key;
        key.window = window;
        key.scanCode = scanCode;
        key.time = scanCode;
        key.givenAgain = givenAgain;
        return key;
    }

    // A click made on a window at a point of it, told apart by its time.
    static WindowSystemInput clicked(ulong time, QWindow *window, bool givenAgain = false)
    {
        WindowSystemInput click;
        click.click = true;
        click.window = window->winId();
        click.time = time;
        click.global = window->geometry().center();
        click.givenAgain = givenAgain;
        return click;
    }

    std::unique_ptr<QWidget> bill;
    std::unique_ptr<QDialog> box;
    std::unique_ptr<StrayKeyRelay> relay;
    std::vector<GivenAgain> given;
};

TEST_F(StrayKeysTest, KeysSentToTheBillAfterABoxOpenedOverItGoToTheBoxInTheirOrder)
{
    openBox();
    EXPECT_TRUE(relay->take(typed(2, billId())));
    EXPECT_TRUE(relay->take(typed(3, billId())));
    EXPECT_TRUE(given.empty()) << "no window has the keyboard that takes keys";
    EXPECT_EQ(relay->keptCount(), 2);

    relay->keyboardIn(boxId());
    EXPECT_EQ(given, (std::vector<GivenAgain>{{2, boxId()}, {3, boxId()}}));
    // Typed at the box while the kept keys are on their way back: after them.
    EXPECT_TRUE(relay->take(typed(4, boxId())));
    EXPECT_EQ(given.back(), (GivenAgain{4, boxId()}));
    // Back from the window system, they are read as typed at the box.
    for (quint32 k : {2u, 3u, 4u})
        EXPECT_FALSE(relay->take(typed(k, boxId(), true))) << k;
    EXPECT_FALSE(relay->take(typed(5, boxId()))) << "nothing is on its way: read as it comes";
    EXPECT_EQ(given.size(), 3u);
    EXPECT_EQ(relay->keptCount(), 0);
}

TEST_F(StrayKeysTest, AKeyReadForTheBillThatABoxBlocksBeforeItIsHandedOnGoesToTheBoxFirst)
{
    EXPECT_FALSE(relay->take(typed(1, billId())));
    openBox(); // Qt would drop key 1 now: the bill is blocked
    EXPECT_TRUE(relay->take(typed(2, billId())));
    relay->keyboardIn(boxId());
    EXPECT_EQ(given, (std::vector<GivenAgain>{{1, boxId()}, {2, boxId()}}));
}

TEST_F(StrayKeysTest, KeysForAWindowThatHasGoneWaitForTheNextWindowWithTheKeyboard)
{
    openBox();
    const WId gone = boxId();
    relay->keyboardIn(gone);
    box.reset(); // the box closed; the window system still sends to it
    QApplication::processEvents();
    EXPECT_TRUE(relay->take(typed(1, gone)));
    EXPECT_TRUE(relay->take(typed(2, gone)));
    relay->keyboardIn(billId());
    EXPECT_EQ(given, (std::vector<GivenAgain>{{1, billId()}, {2, billId()}}));
}

// Keys and clicks are one queue: a click made while keys are kept waits behind them, and one made
// while they are on their way back comes back behind them; the click goes to the window it was
// made on, the keys to the window with the keyboard.
TEST_F(StrayKeysTest, AClickMadeAfterKeysKeptComesAfterThemInItsOrder)
{
    openBox();
    QWindow *billWindow = bill->windowHandle();
    EXPECT_TRUE(relay->take(typed(2, billId())));
    EXPECT_TRUE(relay->take(clicked(100, billWindow))) << "a click after a kept key waits";
    EXPECT_TRUE(relay->take(typed(3, billId())));
    EXPECT_TRUE(given.empty());

    relay->keyboardIn(boxId());
    EXPECT_EQ(given, (std::vector<GivenAgain>{{2, boxId()}, {100, billId(), true}, {3, boxId()}}));
    // Made while they are on their way back: behind them too.
    EXPECT_TRUE(relay->take(clicked(101, box->windowHandle())));
    EXPECT_EQ(given.back(), (GivenAgain{101, boxId(), true}));
    EXPECT_FALSE(relay->take(typed(2, boxId(), true)));
    EXPECT_FALSE(relay->take(clicked(100, billWindow, true))) << "back: read as made";
    EXPECT_FALSE(relay->take(typed(3, boxId(), true)));
    EXPECT_FALSE(relay->take(clicked(101, box->windowHandle(), true)));
    EXPECT_FALSE(relay->take(clicked(102, box->windowHandle()))) << "nothing ahead: at once";
    EXPECT_EQ(relay->keptCount(), 0);
}

// A click on its way back when a read key is stranded (the box opened before Qt handed the key
// on) waits behind that key, which was typed before it.
TEST_F(StrayKeysTest, AClickOnItsWayBackWaitsBehindAKeyTypedBeforeIt)
{
    QWindow *billWindow = bill->windowHandle();
    EXPECT_FALSE(relay->take(typed(1, billId())));
    openBox(); // key 1, read for the bill, is stranded
    EXPECT_TRUE(relay->take(clicked(100, billWindow)));
    EXPECT_TRUE(given.empty()) << "no window has the keyboard for key 1";
    relay->keyboardIn(boxId());
    EXPECT_EQ(given, (std::vector<GivenAgain>{{1, boxId()}, {100, billId(), true}}));
}

// A click made on a window that has gone by the time it is given again (a pop-up the keys ahead
// of it closed) goes to the window under its point, as the window system would give it then.
TEST_F(StrayKeysTest, AClickWhoseWindowHasGoneGoesToTheWindowUnderItsPoint)
{
    auto popup = std::make_unique<QWidget>(nullptr, Qt::Popup);
    popup->setGeometry(
        QRect(bill->windowHandle()->geometry().center() - QPoint(20, 20), QSize(40, 40)));
    popup->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.get()));
    QWindow *popupWindow = popup->windowHandle();
    const WId popupId = popupWindow->winId();
    openBox();
    EXPECT_TRUE(relay->take(typed(2, billId())));
    EXPECT_TRUE(relay->take(clicked(100, popupWindow)));
    popup.reset();
    box.reset(); // the box answered: the bill takes keys again
    QApplication::processEvents();
    relay->keyboardIn(billId());
    EXPECT_EQ(given, (std::vector<GivenAgain>{{2, billId()}, {100, billId(), true}}));
    EXPECT_NE(given.back().window, popupId);
}

} // namespace
