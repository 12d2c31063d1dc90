#include "common/Globals.h"
#include "common/WaitOverlay.h"
#include "common/ui/BusyState.h"
#include "common/ui/HeldInput.h"
#include "common/ui/WaitBox.h"

#include "WaitBoxes.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

TEST(WaitDotsTest, DotsGrowToSixAndStartAgain)
{
    const QString base = QStringLiteral("正在加载数据，请稍候");
    QString caption = base + "......";
    QString suffix;
    QStringList seen;
    for (int tick = 0; tick < 8; ++tick) {
        const WaitDots next = NextWaitDots(caption, suffix);
        caption = next.caption;
        suffix = next.suffix;
        seen << QString::number(caption.size() - base.size());
    }
    EXPECT_EQ(seen, (QStringList{"1", "2", "3", "4", "5", "6", "1", "2"}));
    EXPECT_EQ(caption, base + "..");
}

TEST(WaitDotsTest, TextsWithoutWordsStayAndInnerDotsGo)
{
    EXPECT_EQ(NextWaitDots("", "").caption, "");
    EXPECT_EQ(NextWaitDots("...", "..").caption, "...");
    EXPECT_EQ(NextWaitDots("...", "..").suffix, "..");
    EXPECT_EQ(NextWaitDots("正在导出a.pdf", "").caption, "正在导出apdf.");
    EXPECT_EQ(NextWaitDots("正在处理", "......").caption, "正在处理.");
}

TEST(WaitDotsTest, PanelSizeInSmallWindows)
{
    struct Case {
        QSize client;
        bool mdi;
        QSize panel;
    } cases[] = {
        {{400, 150}, false, {320, 144}}, {{500, 150}, false, {450, 75}},
        {{400, 300}, false, {320, 144}}, {{800, 600}, false, {450, 180}},
        {{400, 150}, true, {450, 180}},  {{451, 182}, false, {450, 180}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WaitPanelSize(c.client, c.mdi), c.panel)
            << c.client.width() << "x" << c.client.height();
}

// The overlays themselves, shown as the busy state begins.
class BusyStateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetWaitBoxDelay(0);
        SetStartupValues(programFolder.path());
        auto *layout = new QVBoxLayout(&window);
        edit = new QLineEdit(&window);
        button = new QPushButton("保存", &window);
        layout->addWidget(edit);
        layout->addWidget(button);
        window.resize(800, 600);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        edit->setFocus();
    }
    void TearDown() override
    {
        ShowBusyState(nullptr, false, QString());
        SetWaitBoxDelay(WaitBoxDelayMs);
    }

    QTemporaryDir programFolder;
    QWidget window;
    QLineEdit *edit = nullptr;
    QPushButton *button = nullptr;
};

TEST_F(BusyStateTest, OverlaysCoverTheWindowAndTakeItsInput)
{
    ShowBusyState(edit, true, WaitTextLoading);
    ASSERT_TRUE(WaitCover);
    ASSERT_TRUE(WaitMessageBox);
    EXPECT_TRUE(IsBusy());
    for (WaitBox *overlay : {WaitCover.data(), WaitMessageBox.data()}) {
        EXPECT_EQ(overlay->parentWidget(), &window);
        EXPECT_EQ(overlay->geometry(), window.rect());
        EXPECT_TRUE(overlay->isVisible());
    }
    EXPECT_FALSE(WaitCover->contentPanel->isVisible());
    EXPECT_TRUE(WaitMessageBox->contentPanel->isVisible());
    EXPECT_EQ(WaitMessageBox->contentPanel->size(), QSize(450, 180));
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextLoading);
    EXPECT_TRUE(WaitMessageBox->activityIndicator->isAnimating());
    EXPECT_EQ(WaitMessageBox->contentPanel->geometry().center(), window.rect().center());

    // the button is under the overlays and the focus left the edit box
    QWidget *top = window.childAt(button->geometry().center());
    EXPECT_TRUE(top && (top == WaitMessageBox || WaitMessageBox->isAncestorOf(top)));
    EXPECT_EQ(window.focusWidget(), WaitCover.data());
    QTest::keyClicks(window.focusWidget(), "abc");
    EXPECT_EQ(edit->text(), "");

    // the window grows: the overlays follow and the panel stays centred
    window.resize(900, 700);
    EXPECT_EQ(WaitCover->geometry(), window.rect());
    EXPECT_EQ(WaitMessageBox->contentPanel->geometry().center(), window.rect().center());

    ShowBusyState(edit, false, QString());
    EXPECT_FALSE(WaitCover);
    EXPECT_FALSE(WaitMessageBox);
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(window.childAt(button->geometry().center()), button);
    EXPECT_EQ(window.focusWidget(), edit);
}

TEST_F(BusyStateTest, TheWindowsShortcutsWaitUnderTheCover)
{
    int saves = 0;
    QShortcut save(QKeySequence("Ctrl+S"), &window);
    QObject::connect(&save, &QShortcut::activated, [&] { ++saves; });
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(saves, 1);
    ShowBusyState(&window, true, WaitTextSaving);
    QTest::keyClick(window.focusWidget(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saves, 1);
}

TEST_F(BusyStateTest, DotsAdvanceEveryHalfSecond)
{
    ShowBusyState(&window, true, WaitTextDeleting);
    const QString bare = QStringLiteral("正在删除数据，请稍候");
    QLabel *label = WaitMessageBox->messageLabel;
    // The dots go round every three seconds: a step a busy machine lets pass comes round again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == bare + "."; }, 30000))
        << label->text().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == bare + ".."; }, 30000))
        << label->text().toStdString();
    WaitMessageBox->animationTick();
    EXPECT_EQ(label->text(), bare + "...");
}

TEST_F(BusyStateTest, CloseButtonHidesTheOverlaysUntilTheSwitchOff)
{
    ShowBusyState(&window, true, WaitTextLoading);
    QTest::mouseClick(WaitMessageBox->cancelButton, Qt::LeftButton);
    ASSERT_TRUE(WaitCover);
    ASSERT_TRUE(WaitMessageBox);
    EXPECT_FALSE(WaitCover->isVisible());
    EXPECT_FALSE(WaitMessageBox->isVisible());
    EXPECT_TRUE(IsBusy());
    EXPECT_EQ(window.childAt(button->geometry().center()), button);
    ShowBusyState(&window, false, QString());
    EXPECT_FALSE(IsBusy());
    ShowBusyState(&window, false, QString()); // switching off while idle does nothing
}

TEST_F(BusyStateTest, ASecondSwitchOnReplacesTheFirstPair)
{
    ShowBusyState(&window, true, WaitTextLoading);
    QPointer<WaitBox> firstCover = WaitCover;
    QPointer<WaitBox> firstBox = WaitMessageBox;
    ShowBusyState(&window, true, WaitTextSaving);
    EXPECT_FALSE(firstCover);
    EXPECT_FALSE(firstBox);
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextSaving);
    ShowBusyState(&window, false, QString());
    EXPECT_EQ(window.findChildren<WaitBox *>().size(), 0);
    EXPECT_EQ(window.focusWidget(), edit);
}

TEST_F(BusyStateTest, AWindowClosedWhileBusyTakesItsOverlaysAlong)
{
    auto *dialog = new QDialog;
    dialog->resize(600, 400);
    dialog->show();
    ShowBusyState(dialog, true, WaitTextLoading);
    delete dialog;
    EXPECT_FALSE(WaitCover);
    EXPECT_FALSE(WaitMessageBox);
    ShowBusyState(nullptr, false, QString());
}

TEST_F(BusyStateTest, SmallDialogsGetASmallerPanel)
{
    QDialog dialog;
    dialog.resize(400, 150);
    dialog.show();
    ShowBusyState(&dialog, true, WaitTextLoading);
    EXPECT_EQ(WaitMessageBox->contentPanel->size(), QSize(320, 144));
    EXPECT_EQ(WaitCover->parentWidget(), &dialog);
    ShowBusyState(&dialog, false, QString());
}

TEST_F(BusyStateTest, AnMdiChildIsCoveredTogetherWithItsMainWindow)
{
    QMainWindow main;
    auto *area = new QMdiArea(&main);
    main.setCentralWidget(area);
    auto *child = new QWidget;
    auto *frame = new QLineEdit(child); // a control inside the child window
    QMdiSubWindow *sub = area->addSubWindow(child);
    sub->resize(300, 120);
    main.resize(1000, 700);
    main.show();
    sub->show();

    ShowBusyState(frame, true, WaitTextLoading);
    EXPECT_EQ(WaitCover->parentWidget(), &main);
    EXPECT_EQ(WaitMessageBox->parentWidget(), &main);
    EXPECT_EQ(WaitCover->geometry(), main.rect());
    EXPECT_EQ(WaitMessageBox->contentPanel->size(), QSize(450, 180));
    ShowBusyState(frame, false, QString());

    ShowMainFormBusyState(WaitTextBackup, true, &main);
    EXPECT_EQ(WaitCover->parentWidget(), &main);
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextBackup);
    ShowMainFormBusyState(QString(), false, &main);
    EXPECT_FALSE(IsBusy());
}

// Counts the paints of a widget.
class PaintCount : public QObject
{
  public:
    explicit PaintCount(QWidget *watched) { watched->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

TEST_F(BusyStateTest, ListWindowsFreezeTheirGridAndFocusItsFirstRow)
{
    QStandardItemModel rows(50, 2);
    auto *grid = new QTableView(&window);
    window.layout()->addWidget(grid);
    grid->setModel(&rows);
    PaintCount drawn(grid->viewport());
    grid->show();
    // its first load, whose rows are drawn under it
    ShowListBusyState(&window, grid, true, WaitTextLoading, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.paints > 0; }, 20000));
    ShowListBusyState(&window, grid, false, QString(), 1);
    grid->selectRow(30);
    grid->scrollTo(rows.index(30, 0));
    edit->setFocus();

    ShowListBusyState(&window, grid, true, WaitTextDeleting, 1);
    EXPECT_FALSE(grid->viewport()->updatesEnabled());
    ShowListBusyState(&window, grid, false, QString(), 1); // a deletion keeps the place
    EXPECT_TRUE(grid->viewport()->updatesEnabled());
    EXPECT_EQ(grid->currentIndex().row(), 30);
    EXPECT_EQ(window.focusWidget(), edit);

    ShowListBusyState(&window, grid, true, WaitTextLoading, 0);
    ShowListBusyState(&window, grid, false, QString(), 0);
    EXPECT_EQ(grid->currentIndex().row(), 0);
    EXPECT_TRUE(grid->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_FALSE(grid->selectionModel()->isRowSelected(30, QModelIndex()));
    EXPECT_EQ(window.focusWidget(), grid);
    EXPECT_EQ(grid->rowAt(0), 0);

    QStandardItemModel empty(0, 2);
    grid->setModel(&empty);
    edit->setFocus();
    ShowListBusyState(&window, grid, true, WaitTextLoading, 0);
    ShowListBusyState(&window, grid, false, QString(), 0);
    EXPECT_EQ(window.focusWidget(), edit);
}

// A list that loads its first rows while its window opens has drawn nothing yet: it is drawn
// (empty) on the screen rather than frozen unpainted, and frozen by the loads that follow.
TEST_F(BusyStateTest, RowsNeverDrawnAreDrawnBeforeTheyFreeze)
{
    QWidget list;
    auto *layout = new QVBoxLayout(&list);
    QStandardItemModel rows(0, 2);
    auto *grid = new QTableView(&list);
    layout->addWidget(grid);
    grid->setModel(&rows);
    PaintCount drawn(grid->viewport());
    list.resize(600, 400);
    list.show();
    ShowListBusyState(&list, grid, true, WaitTextLoading, 0);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.paints > 0; }, 20000));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(list.winId()).toImage();
    // beside the wait box, under the nearly invisible cover
    const QPoint inside = grid->viewport()->mapTo(&list, QPoint(10, 10));
    const QColor shown = screen.pixelColor(inside * screen.devicePixelRatio());
    const QColor base = grid->palette().color(QPalette::Base);
    EXPECT_LE(std::abs(shown.lightness() - base.lightness()), 8) << shown.name().toStdString();
    ShowListBusyState(&list, grid, false, QString(), 0);

    ShowListBusyState(&list, grid, true, WaitTextLoading, 0);
    EXPECT_FALSE(grid->viewport()->updatesEnabled());
    ShowListBusyState(&list, grid, false, QString(), 0);
    EXPECT_TRUE(grid->viewport()->updatesEnabled());
}

// A pop-up list opened anew for another line loads again at once: the rows it drew for the line
// before went with it, and its rows now (none yet) are drawn rather than the old ones kept.
TEST_F(BusyStateTest, RowsHiddenSinceTheyWereDrawnAreDrawnAgainBeforeTheyFreeze)
{
    QStandardItemModel rows(1, 2);
    for (int column = 0; column < 2; ++column) {
        rows.setItem(0, column, new QStandardItem("TX0003"));
        rows.item(0, column)->setBackground(Qt::red);
    }
    QTableView popup;
    popup.setModel(&rows);
    PaintCount drawn(popup.viewport());
    popup.resize(400, 200);
    popup.show();
    FreezeListRows(&popup, true); // its first search, for the line before
    FreezeListRows(&popup, false);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.paints > 0; }, 20000));
    popup.hide();

    rows.removeRows(0, 1); // the next search starts from no rows
    drawn.paints = 0;
    popup.show();
    FreezeListRows(&popup, true);
    EXPECT_TRUE(popup.viewport()->updatesEnabled());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popup));
    ASSERT_TRUE(QTest::qWaitFor([&] { return drawn.paints > 0; }, 20000));
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(popup.winId()).toImage();
    const QRect firstRow = popup.visualRect(popup.model()->index(0, 0, {}));
    const QPoint inside = popup.viewport()->mapTo(&popup, QPoint(20, 8));
    const QColor shown = screen.pixelColor(inside * screen.devicePixelRatio());
    EXPECT_TRUE(firstRow.isEmpty());
    EXPECT_EQ(shown, popup.palette().color(QPalette::Base)) << shown.name().toStdString();

    // drawn again, it freezes as before
    FreezeListRows(&popup, true);
    EXPECT_FALSE(popup.viewport()->updatesEnabled());
    FreezeListRows(&popup, false);
    EXPECT_TRUE(popup.viewport()->updatesEnabled());
}

// The busy state with its delay: quick work makes no overlay at all, yet what the window cannot
// take while it runs waits for its end; work that runs on gets the overlays once the delay has
// passed.
class BusyStateDelayTest : public BusyStateTest
{
  protected:
    void SetUp() override
    {
        BusyStateTest::SetUp();
        SetWaitBoxDelay(WaitBoxDelayMs);
    }
    // Waits until what the busy state kept has been handed on.
    static bool handedOn()
    {
        return QTest::qWaitFor([] { return !IsInputHeld() && HeldInputCount() == 0; }, 10000);
    }
};

TEST_F(BusyStateDelayTest, QuickWorkShowsNoOverlayAndWhatComesMeanwhileWaitsForItsEnd)
{
    SetWaitBoxDelay(60000); // longer than the test takes on the slowest machine
    int saves = 0, clicks = 0;
    QShortcut save(QKeySequence("Ctrl+S"), &window);
    QObject::connect(&save, &QShortcut::activated, [&] { ++saves; });
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    ShowBusyState(edit, true, WaitTextLoading);
    EXPECT_TRUE(IsBusy());
    QTest::keyClicks(edit, "abc");
    QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(window.findChildren<WaitBox *>().isEmpty());
    EXPECT_FALSE(WaitMessageBox);

    ShowBusyState(edit, false, QString());
    EXPECT_FALSE(IsBusy());
    ASSERT_TRUE(handedOn());
    EXPECT_EQ(edit->text(), "abc");
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(clicks, 1);
}

TEST_F(BusyStateDelayTest, WorkThatRunsOnGetsTheOverlaysOnceTheDelayHasPassed)
{
    ShowBusyState(edit, true, WaitTextSaving);
    EXPECT_FALSE(WaitMessageBox); // nothing is made before the delay
    ASSERT_TRUE(WaitBoxShows());
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextSaving);
    ASSERT_TRUE(WaitCover);
    EXPECT_EQ(WaitCover->geometry(), window.rect());
    EXPECT_EQ(window.focusWidget(), WaitCover.data());

    // Shown once, the box is replaced at once by the next switch-on of the same work.
    ShowBusyState(edit, true, WaitTextLoading);
    ASSERT_TRUE(WaitMessageBox);
    EXPECT_EQ(WaitMessageBox->messageLabel->text(), WaitTextLoading);

    ShowBusyState(edit, false, QString());
    EXPECT_TRUE(window.findChildren<WaitBox *>().isEmpty());
    EXPECT_EQ(window.focusWidget(), edit);
}

// What reaches a window before its overlays show, by the kind of its work: a load lets the
// clerk's keys into its fields and his clicks onto its fields and what starts another load;
// work that must not run twice takes nothing. No shortcut fires under either: from the first
// input the window cannot take, all that comes waits, in its order, for the end of the work.
class InputKeptWhileBusyState : public BusyStateDelayTest
{
  protected:
    void SetUp() override
    {
        BusyStateDelayTest::SetUp();
        SetWaitBoxDelay(60000); // longer than the test takes on the slowest machine
        starter = new QPushButton("查询", &window);
        window.layout()->addWidget(starter);
        starter->show();
        window.layout()->activate(); // a click kept goes where it was given
        MarkStartsLoad(starter);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
    }
    static Qt::CursorShape cursorShown()
    {
        const QCursor *cursor = QApplication::overrideCursor();
        return cursor ? cursor->shape() : Qt::ArrowCursor;
    }
    QPushButton *starter = nullptr;
};

TEST_F(InputKeptWhileBusyState, ALoadTakesKeysIntoFieldsAndClicksThatStartALoad)
{
    struct Case {
        BusyKind kind;
        QString typed;
        int starts, others, shortcuts; // while the window works
        Qt::CursorShape cursor;
    } cases[] = {
        {BusyKind::Load, "ab", 1, 0, 0, Qt::BusyCursor},
        {BusyKind::Work, "", 0, 0, 0, Qt::WaitCursor},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind == BusyKind::Load ? "load" : "work");
        edit->clear();
        edit->setFocus(); // where the click of the case before left it
        int starts = 0, others = 0, shortcuts = 0;
        QShortcut save(QKeySequence("Ctrl+S"), &window);
        const auto counting = [](int &n) { return [&n] { ++n; }; };
        QObject::connect(&save, &QShortcut::activated, counting(shortcuts));
        const QMetaObject::Connection s =
            QObject::connect(starter, &QPushButton::clicked, counting(starts));
        const QMetaObject::Connection o =
            QObject::connect(button, &QPushButton::clicked, counting(others));

        ShowBusyState(&window, true, WaitTextLoading, c.kind);
        EXPECT_EQ(cursorShown(), c.cursor);
        QTest::keyClicks(edit, "ab");
        QTest::mouseClick(starter, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(edit->text(), c.typed);
        EXPECT_EQ(starts, c.starts);
        EXPECT_EQ(others, c.others);
        EXPECT_EQ(shortcuts, c.shortcuts);
        EXPECT_FALSE(WaitMessageBox);

        ShowBusyState(&window, false, QString(), c.kind);
        EXPECT_FALSE(IsBusy());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        ASSERT_TRUE(handedOn());
        EXPECT_EQ(edit->text(), "ab");
        EXPECT_EQ(starts, 1);
        EXPECT_EQ(others, 1);
        EXPECT_EQ(shortcuts, 1);
        QObject::disconnect(s);
        QObject::disconnect(o);
    }
}

// Once the box shows, a load leaves the keys to the window's fields, also one that follows work
// whose cover held the focus (a load kept until a deletion ended); under the cover of work they
// wait for its end. No shortcut fires under either (it waits too), and the focus is in the field
// at the end.
TEST_F(InputKeptWhileBusyState, AShownBoxLeavesTheKeysOfALoadToTheFields)
{
    SetWaitBoxDelay(0);
    const struct {
        const char *name;
        QList<BusyKind> kinds;
        QString typed;
    } cases[] = {
        {"a load", {BusyKind::Load}, "ab"},
        {"a load after work", {BusyKind::Work, BusyKind::Load}, "ab"},
        {"work", {BusyKind::Work}, ""}, // until its end
    };
    // A field after the first in the focus chain: the focus a freed cover passes on goes to the
    // first.
    auto *field = new QLineEdit(&window);
    window.layout()->addWidget(field);
    field->show();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        edit->clear();
        field->clear();
        field->setFocus();
        int shortcuts = 0;
        QShortcut save(QKeySequence("Ctrl+S"), &window);
        QObject::connect(&save, &QShortcut::activated, [&shortcuts] { ++shortcuts; });
        for (BusyKind kind : c.kinds)
            ShowBusyState(&window, true, WaitTextLoading, kind);
        ASSERT_TRUE(WaitMessageBox && WaitMessageBox->isVisible());
        QTest::keyClicks(QApplication::focusWidget(), "ab");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(field->text(), c.typed);
        EXPECT_EQ(edit->text(), "");
        EXPECT_EQ(shortcuts, 0);

        ShowBusyState(&window, false, QString(), c.kinds.back());
        EXPECT_FALSE(IsBusy());
        ASSERT_TRUE(handedOn());
        EXPECT_EQ(window.focusWidget(), field);
        EXPECT_EQ(field->text(), "ab");
        EXPECT_EQ(shortcuts, 1);
    }
}

// Work begun while a load runs (by another window, or by the same one) is not ended by the load's
// switch-off: it goes on taking no input until its own.
TEST_F(InputKeptWhileBusyState, ALoadsSwitchOffLeavesWorkBegunMeanwhile)
{
    QDialog other;
    other.show();
    for (QWidget *worker : {static_cast<QWidget *>(&window), static_cast<QWidget *>(&other)}) {
        ShowBusyState(&window, true, WaitTextLoading, BusyKind::Load);
        ShowBusyState(worker, true, WaitTextSaving);
        ShowBusyState(&window, false, QString(), BusyKind::Load);
        EXPECT_TRUE(IsBusy());
        EXPECT_EQ(cursorShown(), Qt::WaitCursor);
        ShowBusyState(worker, false, QString());
        EXPECT_FALSE(IsBusy());
    }
    // Nor does a load's switch-off end another window's load.
    ShowBusyState(&other, true, WaitTextLoading, BusyKind::Load);
    ShowBusyState(&window, false, QString(), BusyKind::Load);
    EXPECT_TRUE(IsBusy());
    ShowBusyState(&other, false, QString(), BusyKind::Load);
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// The cursor through a busy state: the busy cursor of a load, the wait cursor once the box shows
// and takes the input, the busy cursor again once "X" gives it back, none at the end; a window
// destroyed while busy takes its busy state, and the cursor, along.
TEST_F(InputKeptWhileBusyState, TheBusyCursorFollowsWhatTheWindowTakes)
{
    SetWaitBoxDelay(0);
    ShowBusyState(&window, true, WaitTextLoading, BusyKind::Load);
    EXPECT_EQ(cursorShown(), Qt::WaitCursor); // the box shows at once
    HideBusyOverlays();
    EXPECT_EQ(cursorShown(), Qt::BusyCursor);
    ShowBusyState(&window, false, QString(), BusyKind::Load);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    SetWaitBoxDelay(60000);
    auto *dialog = new QDialog;
    dialog->show();
    ShowBusyState(dialog, true, WaitTextLoading, BusyKind::Load);
    EXPECT_EQ(cursorShown(), Qt::BusyCursor);
    delete dialog;
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A list whose load the clerk typed into keeps the focus in the field typed into; without keys
// the list takes it as it always does.
TEST_F(InputKeptWhileBusyState, KeysTypedIntoAFieldKeepTheFocusWhenAListLoadEnds)
{
    QStandardItemModel rows(5, 2);
    auto *grid = new QTableView(&window);
    window.layout()->addWidget(grid);
    grid->setModel(&rows);
    grid->show();
    for (const QString &typed : QStringList{"ab", ""}) {
        edit->setFocus();
        ShowListBusyState(&window, grid, true, WaitTextLoading, 0, BusyKind::Load);
        QTest::keyClicks(edit, typed);
        ShowListBusyState(&window, grid, false, QString(), 0, BusyKind::Load);
        EXPECT_EQ(window.focusWidget(), typed.isEmpty() ? static_cast<QWidget *>(grid) : edit)
            << typed.toStdString();
        EXPECT_EQ(grid->currentIndex().row(), 0);
    }
}

// "X" before the overlays show (a test's, or work that lets the window go on) gives the window
// its input back and keeps the overlays from coming; the busy state stays on until switched off.
TEST_F(BusyStateDelayTest, HidingBeforeTheDelayGivesTheInputBack)
{
    SetWaitBoxDelay(60000);
    ShowBusyState(edit, true, WaitTextLoading);
    HideBusyOverlays();
    QTest::keyClicks(edit, "ab");
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_TRUE(IsBusy());
    ShowBusyState(edit, false, QString());
    EXPECT_FALSE(IsBusy());
}

// A window closed before its overlays show ends its busy state.
TEST_F(BusyStateDelayTest, AWindowClosedBeforeTheDelayEndsTheBusyState)
{
    auto *dialog = new QDialog;
    dialog->show();
    ShowBusyState(dialog, true, WaitTextLoading);
    EXPECT_TRUE(IsBusy());
    delete dialog;
    EXPECT_FALSE(IsBusy());
    ShowBusyState(nullptr, false, QString());
}

} // namespace

namespace
{

// A busy state that ends in one tab leaves that tab in front: the focus it found in another tab
// is not given back there.
TEST(BusyStateTabsTest, TheTabWorkedInStaysInFront)
{
    QMainWindow main;
    auto *area = new QMdiArea;
    area->setViewMode(QMdiArea::TabbedView);
    main.setCentralWidget(area);
    auto *editA = new QLineEdit;
    auto *editB = new QLineEdit;
    QMdiSubWindow *tabA = area->addSubWindow(editA);
    QMdiSubWindow *tabB = area->addSubWindow(editB);
    main.show();
    area->setActiveSubWindow(tabA);
    editA->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), editA);

    ShowBusyState(editB, true, QStringLiteral("正在加载数据，请稍候......"));
    area->setActiveSubWindow(tabB);
    QApplication::processEvents();
    ShowBusyState(editB, false, QString());
    QApplication::processEvents();
    EXPECT_EQ(area->activeSubWindow(), tabB);

    // Within one tab the focus still comes back to where it was.
    editB->setFocus();
    QApplication::processEvents();
    ShowBusyState(editB, true, QStringLiteral("正在加载数据，请稍候......"));
    ShowBusyState(editB, false, QString());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), editB);
}

} // namespace
