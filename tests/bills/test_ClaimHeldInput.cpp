// The bill typed faster than the item picker's search answers: the keys given after an Enter in
// the picker wait for its choice, and then go where they would have gone had the search
// answered at once: into a box that one of them opens, into the cell that a click chose.

#include "ClaimFrameFixture.h"
#include "ClaimKeysHandedOn.h"
#include "HeldListLoad.h"
#include "ShownBoxes.h"
#include "TypedText.h"

#include "common/ui/BusyState.h"
#include "common/ui/HeldInput.h"
#include "common/ui/MnemonicClicks.h"
#include "grids/PickerQuery.h"
#include "grids/ui/ItemBatchPicker.h"
#include "grids/ui/TwoColumnPicker.h"

#include <QHeaderView>
#include <QMessageBox>

#include <functional>
#include <optional>

using namespace claimtest;

namespace
{

class ClaimHeldInputTest : public ClaimFrameTest
{
  protected:
    void SetUp() override
    {
        ClaimFrameTest::SetUp();
        folder.execData("insert into aa_goods(goodsid,tablecode,name,namecode,unit_name,price,"
                        "useflag) values(1,'XM0001','打车费','dcf','次',12.5,0),(2,'XM0002',"
                        "'住宿费','zsf','晚',300,0)");
        ClickButtonsAtOnceOnMnemonics(); // as the program does at its start
    }

    // The bill window, shown and given the keyboard as the window system gives it to a clerk.
    ClaimBillFrame *openActiveBill()
    {
        ClaimBillFrame *frame = openNewBill();
        QApplication::setActiveWindow(window);
        EXPECT_TRUE(WaitForKeyboardIn(window));
        return frame;
    }

    static QStringList lineCodes(ClaimBillFrame *frame)
    {
        QStringList codes;
        for (int r = 0; r < frame->lines().rowCount(); ++r)
            codes << frame->lines().text(r, "tablecode");
        return codes;
    }
};

// How the clerk's keys come: straight to the focused widget (the pop-up's while one is open), or
// from the window system, to the window that has the keyboard, one right after the other (none of
// the program's own work runs between them), meeting there what Qt does with a key typed into it.
// A key the window system hands on while no window has the keyboard reaches none.
bool viaWindowSystem = false;

void windowSystemKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        if (QWindow *window = QGuiApplication::focusWindow())
            qt_handleKeyEvent(window, type, key, modifiers, text);
}

void press(int key, Qt::KeyboardModifiers modifiers = {})
{
    if (viaWindowSystem) {
        const QString text = key == Qt::Key_Return                  ? QStringLiteral("\r")
                             : key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar(key).toLower())
                                                                    : QString();
        windowSystemKey(key, modifiers, text);
        return;
    }
    QWidget *popup = QApplication::activePopupWidget();
    QTest::keyClick(popup ? popup->focusWidget() : QApplication::focusWidget(), Qt::Key(key),
                    modifiers);
}

void typeCode(const QString &code)
{
    if (!viaWindowSystem) {
        TypeIntoFocus(code);
        return;
    }
    for (const QChar c : code)
        windowSystemKey(c.toUpper().unicode(), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier,
                        QString(c));
}

// A new line's item typed in its picker: the line added (Ctrl+A in the lines, Alt+A, 添加's key,
// from anywhere in the bill), Down, the code and Enter.
void typeItem(const QString &code, Qt::KeyboardModifier addKey = Qt::ControlModifier)
{
    press(Qt::Key_A, addKey);
    press(Qt::Key_Down);
    typeCode(code);
    press(Qt::Key_Return);
}

// Types, once, what the clerk types on while a message box opens: the window system hands it to
// the box as soon as the box has the keyboard, before anything the program has posted meanwhile
// has run.
class TypedWhileABoxOpens : public QObject
{
  public:
    explicit TypedWhileABoxOpens(std::function<void()> keys) : keys_(std::move(keys))
    {
        qApp->installEventFilter(this);
    }
    ~TypedWhileABoxOpens() override { qApp->removeEventFilter(this); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!keys_ || event->type() != QEvent::FocusIn || !watched->isWidgetType())
            return false;
        QWidget *window = static_cast<QWidget *>(watched)->window();
        if (!qobject_cast<QMessageBox *>(window) || QApplication::activeWindow() != window)
            return false;
        const std::function<void()> keys = std::move(keys_);
        keys_ = nullptr;
        viaWindowSystem = true;
        keys();
        viaWindowSystem = false;
        return false;
    }

  private:
    std::function<void()> keys_;
};

// The clerk chooses an item and at once gives a shortcut that asks a question or says why it
// refuses, and the Enter that answers it, and goes on typing. The box opens only once the held
// search has answered; the Enter goes to the box, which it answers, and the keys after it go to
// the bill once the box has closed, whether they were typed with the rest while the search loaded
// or are typed on while the box opens (they reach the box before the Enter held for it). The boxes
// are real and take the typed Enter themselves.
TEST_F(ClaimHeldInputTest, AShortcutThatOpensABoxAfterAHeldChoiceHandsTheKeysBehindItToTheBox)
{
    struct Case {
        const char *what;
        std::function<void(ClaimBillFrame *)> before;
        std::function<void()> openBox; // given right after the Enter in the picker
        std::function<void()> after;   // typed after the Enter that answers the box
        QString boxText;
        QStringList codes; // the bill's lines at the end
    };
    const auto nothing = [](ClaimBillFrame *) {};
    const Case cases[] = {
        {"删除 the line, 是 by Enter",
         nothing,
         [] { press(Qt::Key_D, Qt::ControlModifier); },
         [] { typeItem("XM0001"); },
         "是否确定删除数据？",
         {"XM0001"}},
        {"保存 refused, 确定 by Enter",
         [](ClaimBillFrame *frame) { frame->claimantBox->setChoice(QString(), 0); },
         [] { press(Qt::Key_S, Qt::AltModifier); },
         [] { typeItem("XM0001"); },
         "报销人不能为空，请重新选择！",
         {"XM0002", "XM0001"}},
        {"新单, 是 by Enter",
         nothing,
         [] { press(Qt::Key_N, Qt::AltModifier); },
         [] { typeItem("XM0001", Qt::AltModifier); }, // the new bill's focus is in its head
         "是否重新开单？",
         {"XM0001"}},
    };
    for (const bool typedWhileTheBoxOpens : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(typedWhileTheBoxOpens ? "the keys after the answer typed as the box opens"
                                               : "every key typed while the search loads");
            ShownBoxes shown;
            std::optional<TypedWhileABoxOpens> typedOn;
            if (typedWhileTheBoxOpens)
                typedOn.emplace(c.after);
            ClaimBillFrame *frame = openActiveBill();
            c.before(frame);
            {
                HeldListLoad<const GridPageQuery &> held(PickerQueryRunner::ReadPage);
                QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
                press(Qt::Key_Down);
                ASSERT_TRUE(WaitForKeyboardIn(frame->twoColumnPicker));
                TypeIntoFocus("XM0002");
                press(Qt::Key_Return); // waits for the search
                c.openBox();
                press(Qt::Key_Return); // the answer
                if (!typedWhileTheBoxOpens)
                    c.after();
                EXPECT_TRUE(shown.texts.isEmpty()) << "nothing asks before the choice";
                EXPECT_TRUE(IsInputHeld());

                held.release();
                ASSERT_TRUE(ClaimKeysHandedOn(frame));
            }
            settle();
            EXPECT_EQ(shown.texts, QStringList{c.boxText});
            EXPECT_TRUE(shown.unanswered.isEmpty()) << "the typed Enter did not reach the box";
            EXPECT_EQ(lineCodes(frame), c.codes);
            EXPECT_EQ(QApplication::activeWindow(), window) << "the bill has the keyboard back";
            delete window;
        }
}

// The clerk types an item's code in the picker and, without Enter, clicks the line's 备注 cell and
// types the remark. While the pop-up is open the window system gives it every click, at the point
// given; the click closes it, leaves the code cell as a leave without Enter does, and lands in the
// cell clicked, where the remark goes, whether the search has answered or still loads.
TEST_F(ClaimHeldInputTest, AClickOnAnotherCellWhileThePickerIsOpenLandsInThatCell)
{
    for (const bool loading : {false, true}) {
        SCOPED_TRACE(loading ? "the search still loads" : "the search has answered");
        ClaimBillFrame *frame = openActiveBill();
        std::optional<HeldListLoad<const GridPageQuery &>> held;
        if (loading)
            held.emplace(PickerQueryRunner::ReadPage);
        QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
        press(Qt::Key_Down);
        PopupPicker *picker = frame->twoColumnPicker;
        ASSERT_TRUE(WaitForKeyboardIn(picker));
        TypeIntoFocus("XM0002");
        if (!loading)
            ASSERT_TRUE(QTest::qWaitFor([&] { return !picker->isLoading(); }, 20000));

        const QModelIndex remark =
            frame->linesModel->index(0, frame->linesModel->columnOfField("d_remark"));
        frame->linesView->scrollTo(remark);
        QWidget *viewport = frame->linesView->viewport();
        const QPoint at = frame->linesView->visualRect(remark).center();
        QTest::mousePress(picker, Qt::LeftButton, {},
                          picker->mapFromGlobal(viewport->mapToGlobal(at)));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, at); // the pop-up has gone
        EXPECT_FALSE(picker->isVisible());
        EXPECT_EQ(frame->linesView->currentIndex(), remark);
        TypeIntoFocus("r1");
        press(Qt::Key_Return);

        held.reset(); // a search still held answers now, and chooses nothing
        settle();
        EXPECT_EQ(frame->lines().rowCount(), 1);
        EXPECT_EQ(frame->lines().text(0, "d_remark"), "r1");
        EXPECT_EQ(frame->lines().text(0, "tablecode"), "") << "no item was chosen";
        EXPECT_EQ(HeldInputCount(), 0);
        delete window;
    }
}

// Runs, once, what the clerk types as soon as 批量选择报销项目 has the keyboard, from inside its
// own event loop; a picker still open after a long wait is closed, so that a test whose keys went
// astray fails instead of waiting in it for ever.
class TypedIntoTheBatchPicker : public QObject
{
  public:
    explicit TypedIntoTheBatchPicker(std::function<void()> keys) : keys_(std::move(keys))
    {
        qApp->installEventFilter(this);
    }
    ~TypedIntoTheBatchPicker() override { qApp->removeEventFilter(this); }
    bool leftOpen = false;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *picker = qobject_cast<ItemBatchPicker *>(watched);
        if (!picker || !keys_ || event->type() != QEvent::WindowActivate)
            return false;
        const QPointer<ItemBatchPicker> guard(picker);
        QTimer::singleShot(20000, picker, [this, guard] {
            leftOpen = true;
            guard->reject();
        });
        const std::function<void()> keys = std::move(keys_);
        keys_ = nullptr;
        QTimer::singleShot(0, picker, keys);
        return false;
    }

  private:
    std::function<void()> keys_;
};

// F2 opens 批量选择报销项目, which covers its list while its items load. The clerk leaves it by Esc
// and types the next line at once: whether he types while the items load or once they are shown,
// straight to the focused widget or through the window system, the Esc closes the picker and the
// line goes into the bill, with nothing lost and nothing typed into another cell.
TEST_F(ClaimHeldInputTest, KeysTypedWhileTheBatchPickerLoadsGoWhereTheyWouldHaveGoneAtOnce)
{
    for (const bool whileLoading : {true, false})
        for (const bool throughWindowSystem : {false, true}) {
            SCOPED_TRACE(whileLoading ? "typed while the items load" : "typed once they are shown");
            SCOPED_TRACE(throughWindowSystem ? "through the window system" : "to the focus");
            ShownBoxes shown;
            ClaimBillFrame *frame = openActiveBill();
            frame->linesView->setFocus();
            HeldListLoad<const GridPageQuery &> held(PickerQueryRunner::ReadPage);
            if (!whileLoading)
                held.release();
            // The next line: 添加, Down, its code in the item picker and Enter; typed slowly, the
            // code waits until the picker has the keyboard, as a slow clerk's keys come behind
            // its activation.
            const auto typeNextLine = [&] {
                viaWindowSystem = throughWindowSystem;
                press(Qt::Key_A, Qt::AltModifier);
                press(Qt::Key_Down);
                if (!whileLoading)
                    EXPECT_TRUE(WaitForKeyboardIn(frame->twoColumnPicker));
                typeCode("XM0001");
                press(Qt::Key_Return);
                viaWindowSystem = false;
            };
            TypedIntoTheBatchPicker typed([&] {
                auto *picker = qobject_cast<ItemBatchPicker *>(QApplication::activeWindow());
                ASSERT_TRUE(picker);
                if (whileLoading) {
                    EXPECT_TRUE(IsBusy()) << "the picker covers its list while its items load";
                } else {
                    ASSERT_TRUE(
                        QTest::qWaitFor([&] { return !picker->isLoading() && !IsBusy(); }, 20000));
                }
                viaWindowSystem = throughWindowSystem;
                press(Qt::Key_Escape);
                viaWindowSystem = false;
                if (whileLoading) {
                    typeNextLine();
                    held.release();
                }
            });
            press(Qt::Key_F2); // returns once the picker has closed
            EXPECT_FALSE(typed.leftOpen) << "the Esc did not reach the picker";
            if (!whileLoading) {
                window->activateWindow(); // as the window manager does when a box has closed
                ASSERT_TRUE(WaitForKeyboardIn(window));
                typeNextLine();
            }
            ASSERT_TRUE(ClaimKeysHandedOn(frame));
            settle();
            EXPECT_EQ(lineCodes(frame), QStringList{"XM0001"});
            EXPECT_EQ(frame->lines().text(0, "name"), "打车费");
            EXPECT_EQ(
                DbConnection(DataConnectionDefName).scalarInt("select count(*) from aa_goods"), 2)
                << "no item was added to 项目目录";
            EXPECT_TRUE(shown.texts.isEmpty()) << shown.texts.join(' ').toStdString();
            EXPECT_EQ(QApplication::activeWindow(), window) << "the bill has the keyboard back";
            delete window;
        }
}

// The clerk types each line's code, clicks the line's 备注 where he sees it and types the remark,
// at a machine's speed while the item searches are held: the keys and clicks wait in one queue,
// and each click lands after the Enter typed before it and before the remark typed after it.
TEST_F(ClaimHeldInputTest, ACodeAClickOnTheRemarkAndTheRemarkKeepTheirOrder)
{
    const QStringList codes{"XM0001", "XM0002", "XM0002", "XM0001"};
    ClaimBillFrame *frame = openActiveBill();
    std::optional<HeldListLoad<const GridPageQuery &>> held;
    held.emplace(PickerQueryRunner::ReadPage);
    const int remarkColumn = frame->linesModel->columnOfField("d_remark");
    QWidget *viewport = frame->linesView->viewport();
    QPoint firstRemark;
    for (int line = 0; line < codes.size(); ++line) {
        press(Qt::Key_A, Qt::AltModifier); // 添加
        if (line == 0) {
            const QModelIndex remark = frame->linesModel->index(0, remarkColumn);
            frame->linesView->scrollTo(remark);
            firstRemark = frame->linesView->visualRect(remark).center();
        }
        press(Qt::Key_Down);
        if (line == 0)
            ASSERT_TRUE(WaitForKeyboardIn(frame->twoColumnPicker));
        typeCode(codes[line]);
        press(Qt::Key_Return); // waits for its search
        // Where the line's 备注 shows on an idle machine, one row below the one before.
        const QPoint at =
            firstRemark +
            QPoint(0, line * frame->linesView->verticalHeader()->defaultSectionSize());
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        typeCode(QStringLiteral("r%1").arg(line + 1));
        press(Qt::Key_Return);
    }
    EXPECT_TRUE(IsInputHeld());
    EXPECT_EQ(frame->lines().rowCount(), 1);

    held.reset(); // the searches answer, this one and those to come
    ASSERT_TRUE(ClaimKeysHandedOn(frame));
    settle();
    ASSERT_EQ(frame->lines().rowCount(), codes.size());
    for (int line = 0; line < codes.size(); ++line) {
        SCOPED_TRACE(line + 1);
        EXPECT_EQ(frame->lines().text(line, "tablecode"), codes[line]);
        EXPECT_EQ(frame->lines().text(line, "d_remark"), QStringLiteral("r%1").arg(line + 1));
    }
    delete window;
}

} // namespace
