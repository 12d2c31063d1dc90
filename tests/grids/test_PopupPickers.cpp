// The one- and two-column pickers driven as an operator drives them: a box's Down arrow opens
// the picker, typing searches, the pager pages, Enter or a double click chooses into the box or
// into the current line of a grid, 清空数据 and 退出 close it.
#include "BoxRecorder.h"
#include "DamagedTablePage.h"
#include "GridReading.h"
#include "HeldListLoad.h"
#include "PickerFixtures.h"
#include "PopupClicks.h"
#include "TypedText.h"

#include "common/ui/HeldInput.h"

#include "grids/PickerEditorHooks.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/PickerBox.h"
#include "grids/ui/TwoColumnPicker.h"

#include <QAction>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>

namespace
{

QStringList listColumn(PopupPicker &picker, int modelColumn = 1)
{
    QStringList texts;
    const GridModel *model = picker.list()->gridModel();
    for (int row : model->recordOrder())
        texts << model->cellText(row, modelColumn);
    return texts;
}

class PickerBoxTest : public PickerFixture
{
  protected:
    void SetUp() override
    {
        PickerFixture::SetUp();
        host.resize(500, 300);
        box = new PickerBox(&host);
        box->resize(200, 24);
        other = new QLineEdit(&host);
        other->move(0, 100);
        one = new OneColumnPicker(&host);
        one->attach(box, {"aa_department", "departmentid"});
        host.show();
    }
    void openBox()
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
    }

    QWidget host;
    PickerBox *box;
    QLineEdit *other;
    OneColumnPicker *one;
};

TEST_F(PickerBoxTest, DownArrowOpensPageOneAndThePagerWalksThePages)
{
    openBox();
    ASSERT_TRUE(one->isVisible());
    EXPECT_TRUE(one->busyIndicator()->isVisible()); // until the first page is in
    ASSERT_TRUE(Loaded(*one));
    EXPECT_FALSE(one->busyIndicator()->isVisible());
    EXPECT_EQ(one->width(), 400);
    const QPoint underBox = box->mapToGlobal(QPoint(0, box->height())); // drops down under it
    EXPECT_NEAR(one->geometry().top(), underBox.y(), 3);
    EXPECT_NEAR(one->geometry().left(), underBox.x(), 3);
    EXPECT_EQ(one->pageLabel()->text(), "第1/2[31]页");
    EXPECT_TRUE(one->pageLabel()->isEnabled());
    EXPECT_EQ(listColumn(*one).size(), 30);
    EXPECT_EQ(listColumn(*one).first(), "部门01");
    EXPECT_EQ(listColumn(*one, 2).first(), "bm01");
    EXPECT_FALSE(one->firstButton()->isEnabled());
    EXPECT_FALSE(one->priorButton()->isEnabled());
    EXPECT_TRUE(one->nextButton()->isEnabled());
    EXPECT_TRUE(one->lastButton()->isEnabled());
    EXPECT_TRUE(one->allButton()->isEnabled());
    EXPECT_GT(BluePixels(one->nextButton()), 0) << "a clickable button reads blue";
    EXPECT_EQ(BluePixels(one->firstButton()), 0) << "a disabled one does not look clickable";
    EXPECT_TRUE(one->list()->isColumnHidden(0)); // no indicator column
    EXPECT_TRUE(one->list()->header()->isHidden());

    QTest::mouseClick(one->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(one->pageLabel()->text(), "第2/2[31]页");
    EXPECT_EQ(listColumn(*one), QStringList{"O'Neil部"}); // the stopped one never shows
    EXPECT_TRUE(one->firstButton()->isEnabled());
    EXPECT_TRUE(one->priorButton()->isEnabled());
    EXPECT_FALSE(one->nextButton()->isEnabled());
    EXPECT_FALSE(one->lastButton()->isEnabled());

    QTest::mouseClick(one->allButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(one->pageLabel()->text(), "第1/1[31]页");
    EXPECT_EQ(listColumn(*one).size(), 31);
    for (QPushButton *b : {one->firstButton(), one->priorButton(), one->nextButton(),
                           one->lastButton(), one->allButton()}) {
        EXPECT_FALSE(b->isEnabled());
        EXPECT_EQ(BluePixels(b), 0) << b->text().toStdString();
    }
}

TEST_F(PickerBoxTest, TypingSearchesAtEveryKeyAndEnterChoosesTheFirstMatch)
{
    openBox();
    TypeText(one->searchBox(), "bm1");
    EXPECT_FALSE(one->searchBox()->isReadOnly()); // typing goes on while a search loads
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(listColumn(*one).size(), 10); // 部门10 to 部门19
    EXPECT_EQ(one->pageLabel()->text(), "第1/1[10]页");
    EXPECT_EQ(one->lastCondition(),
              " (a.name like '%bm1%' or a.namecode like '%bm1%') and a.useflag=0");

    QTest::keyClick(one->searchBox(), Qt::Key_Down);
    QTest::keyClick(one->searchBox(), Qt::Key_Return);
    EXPECT_FALSE(one->isVisible());
    EXPECT_EQ(box->text(), "部门11");
    EXPECT_EQ(box->tag(), 11);
    EXPECT_EQ(box->cursorPosition(), box->text().size());

    // The next opening starts again with an empty search on page 1.
    openBox();
    EXPECT_TRUE(one->searchBox()->text().isEmpty());
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(one->pageLabel()->text(), "第1/2[31]页");
}

TEST_F(PickerBoxTest, EnterRightAfterTypingChoosesFromTheNewestSearch)
{
    openBox();
    ASSERT_TRUE(Loaded(*one));
    TypeText(one->searchBox(), "部门07");
    QTest::keyClick(one->searchBox(), Qt::Key_Return); // before the search has answered
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(box->text(), "部门07");
    EXPECT_EQ(box->tag(), 7);
}

// An Enter given before the search has answered takes the row it settles on; the keys and clicks
// given after it wait for that choice and then go where it leaves the focus, in their order, as
// they would have gone had the search answered at once. Held: every search of the picker.
TEST_F(PickerBoxTest, InputAfterAnEnterWhileTheSearchLoadsWaitsForTheChoice)
{
    int shortcuts = 0;
    auto *action = new QAction(&host);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    host.addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++shortcuts; });
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    const auto typeToFocus = [](const QString &keys) {
        TypeText(QApplication::focusWidget(), keys);
    };
    const auto key = [](int k, Qt::KeyboardModifiers m = {}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(k), m);
    };
    struct Case {
        const char *what;
        QString search;
        std::function<void()> after; // given once Enter waits
        QString box, other;
        int shortcuts;
    };
    const Case cases[] = {
        {"a match, then Tab and typing", "bm07", [&] { key(Qt::Key_Tab), typeToFocus("xyz"); },
         "部门07", "xyz", 0},
        {"no match empties the box", "无此部门", [&] { key(Qt::Key_Tab), typeToFocus("xyz"); }, "",
         "xyz", 0},
        {"a click into another box", "bm07",
         [&] { QTest::mouseClick(other, Qt::LeftButton), typeToFocus("abc"); }, "部门07", "abc", 0},
        {"a shortcut", "bm07", [&] { key(Qt::Key_K, Qt::ControlModifier); }, "部门07", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        box->setChoice("部门01", 1);
        other->clear();
        shortcuts = 0;
        HeldListLoad<const GridPageQuery &> held(PickerQueryRunner::ReadPage);
        // The keys go where a clerk's go: to the window once it has the keyboard back from the
        // last case's pop-up, to the pop-up once the window system has handed it the keyboard.
        ASSERT_TRUE(WaitForKeyboardIn(&host));
        openBox();
        ASSERT_TRUE(WaitForKeyboardIn(one));
        typeToFocus(c.search);
        key(Qt::Key_Return);
        c.after();
        EXPECT_TRUE(one->isVisible());
        EXPECT_EQ(one->searchBox()->text(), c.search) << "nothing more went into the search";
        EXPECT_EQ(box->text(), "部门01");
        EXPECT_EQ(other->text(), "");
        EXPECT_EQ(shortcuts, 0);
        EXPECT_GT(HeldInputCount(), 0);

        held.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !IsInputHeld() && !one->isLoading(); }, 10000));
        EXPECT_FALSE(one->isVisible());
        EXPECT_EQ(box->text(), c.box);
        EXPECT_EQ(other->text(), c.other);
        EXPECT_EQ(shortcuts, c.shortcuts);
        EXPECT_EQ(HeldInputCount(), 0);
    }
}

TEST_F(PickerBoxTest, AnApostropheFindsItsRowAndChangesNothingElse)
{
    openBox();
    TypeText(one->searchBox(), "O'Ne");
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(listColumn(*one), QStringList{"O'Neil部"});
    const QPoint cell = one->list()->visualRect(one->list()->gridModel()->index(0, 1)).center();
    QTest::mouseClick(one->list()->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(one->list()->viewport(), Qt::LeftButton, {}, cell);
    EXPECT_EQ(box->text(), "O'Neil部");
    EXPECT_EQ(box->tag(), 31);
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from aa_department"), 32);
    EXPECT_TRUE(folder.errorLogText().isEmpty());
}

TEST_F(PickerBoxTest, NoMatchWritesEmptyOrTheTypedTextByTheSetting)
{
    for (bool keep : {false, true}) {
        KeepUnmatchedPickerText = keep;
        box->setChoice("部门01", 1);
        openBox();
        TypeText(one->searchBox(), "无此部门");
        ASSERT_TRUE(Loaded(*one));
        EXPECT_EQ(one->pageLabel()->text(), "第0/0[0]页");
        EXPECT_FALSE(one->pageLabel()->isEnabled());
        EXPECT_FALSE(one->allButton()->isEnabled());
        QTest::keyClick(one->searchBox(), Qt::Key_Return);
        EXPECT_EQ(box->text(), keep ? "无此部门" : "") << keep;
        EXPECT_EQ(box->tag(), 0) << keep;
    }
}

TEST_F(PickerBoxTest, AFailedQueryShowsAnEmptyListAndGoesToTheErrorLog)
{
    box->setChoice("部门05", 5);
    one->openForBox(box, {"aa_nosuchtable", "nosuchid"});
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(one->list()->gridModel()->recordCount(), 0);
    EXPECT_EQ(one->pageLabel()->text(), "第0/0[0]页");
    EXPECT_FALSE(one->nextButton()->isEnabled());
    EXPECT_TRUE(folder.errorLogText().contains("A_10000"));
    QTest::keyClick(one->searchBox(), Qt::Key_Return);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(box->tag(), 0);
}

TEST_F(PickerBoxTest, ClearEmptiesTheBoxAndCloseLeavesIt)
{
    box->setChoice("部门05", 5);
    openBox();
    ASSERT_TRUE(Loaded(*one));
    QTest::mouseClick(one->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(one->isVisible());
    EXPECT_EQ(box->text(), "部门05");
    EXPECT_EQ(box->tag(), 5);
    EXPECT_EQ(host.focusWidget(), box);

    openBox();
    ASSERT_TRUE(Loaded(*one));
    QTest::mouseClick(one->clearButton(), Qt::LeftButton);
    EXPECT_FALSE(one->isVisible());
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(box->tag(), 0);
}

// A click outside the open picker closes it and does what it does with no picker open: a box
// clicked takes the focus and the keys typed next, a button clicked is clicked; a window a modal
// box keeps the input from takes none of it, as with no picker open.
TEST_F(PickerBoxTest, AClickOutsideGoesOnToWhatLiesUnderItUnlessAModalBoxKeepsItFrom)
{
    // beside the pop-up, which opens under the box
    auto *beside = new QLineEdit(&host);
    beside->setGeometry(420, 40, 70, 24);
    auto *button = new QPushButton("按钮", &host);
    button->setGeometry(420, 200, 70, 30);
    beside->show();
    button->show();
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    host.move(host.screen()->availableGeometry().topLeft());
    const auto centreOf = [](QWidget *w) { return w->mapToGlobal(w->rect().center()); };

    openBox();
    ASSERT_TRUE(Loaded(*one));
    ClickWhileAPopupIsOpen(one, &host, centreOf(beside));
    EXPECT_FALSE(one->isVisible());
    EXPECT_EQ(host.focusWidget(), beside);
    TypeIntoFocus("ab");
    EXPECT_EQ(beside->text(), "ab");

    openBox();
    ASSERT_TRUE(Loaded(*one));
    ClickWhileAPopupIsOpen(one, &host, centreOf(button));
    EXPECT_FALSE(one->isVisible());
    EXPECT_EQ(clicks, 1);

    QDialog modal(&host);
    modal.setModal(true);
    modal.setGeometry(QRect(host.geometry().bottomLeft() + QPoint(0, 20), QSize(250, 60)));
    auto *modalBox = new PickerBox(&modal);
    modalBox->resize(200, 24);
    auto *modalPicker = new OneColumnPicker(&modal);
    modalPicker->attach(modalBox, {"aa_department", "departmentid"});
    modal.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&modal));
    modalBox->setFocus();
    QTest::keyClick(modalBox, Qt::Key_Down);
    ASSERT_TRUE(Loaded(*modalPicker));
    ClickWhileAPopupIsOpen(modalPicker, &host, centreOf(button));
    EXPECT_FALSE(modalPicker->isVisible());
    EXPECT_EQ(clicks, 1) << "the modal box keeps the click from the window behind it";
    QApplication::processEvents();
    EXPECT_EQ(modal.focusWidget(), modalBox);
    EXPECT_NE(QGuiApplication::focusWindow(), host.windowHandle()) << "nor the keyboard";
}

TEST_F(PickerBoxTest, AddNeedsItsEditorAndItsRight)
{
    BoxRecorder boxes;
    openBox();
    ASSERT_TRUE(Loaded(*one));
    EXPECT_TRUE(one->addButton()->isVisible());
    EXPECT_FALSE(one->addButton()->isEnabled()); // no department editor yet

    QStringList names;
    DepartmentEditorHook = [&](const PickerAddRequest &r) {
        names << r.initialName;
        r.addRow({{"departmentid", 40}, {"name", "新部门"}, {"namecode", "xbm"}});
    };
    openBox();
    TypeText(one->searchBox(), "新部门");
    ASSERT_TRUE(Loaded(*one));
    ASSERT_TRUE(one->addButton()->isEnabled());
    QTest::mouseClick(one->addButton(), Qt::LeftButton);
    EXPECT_TRUE(names.isEmpty());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0],
              "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->"
              "员工资料->部门目录中添加【新增】权限！");

    OperatorRights = "0100203";
    QTest::mouseClick(one->addButton(), Qt::LeftButton);
    EXPECT_EQ(names, QStringList{"新部门"});
    QTest::keyClick(one->list(), Qt::Key_Return); // the added row is current
    EXPECT_EQ(box->text(), "新部门");
    EXPECT_EQ(box->tag(), 40);
    DepartmentEditorHook = nullptr;
}

TEST_F(PickerBoxTest, TwoColumnStaffBoxListsTheRoleAndWritesTheEmployee)
{
    auto *two = new TwoColumnPicker(&host);
    two->openForBox(box, {"aa_staff", "staffid", StaffPickerFields, "zg_flag=1"});
    ASSERT_TRUE(Loaded(*two));
    EXPECT_EQ(two->width(), 400);
    EXPECT_EQ(listColumn(*two, 1), (QStringList{"YG01", "YG03"}));
    EXPECT_EQ(listColumn(*two, 2), (QStringList{"张主管", "王主管"}));
    EXPECT_EQ(two->list()->gridModel()->columns().size(), 3);
    EXPECT_TRUE(two->addButton()->isVisible());
    TypeText(two->searchBox(), "wzg");
    ASSERT_TRUE(Loaded(*two));
    QTest::keyClick(two->searchBox(), Qt::Key_Return);
    EXPECT_EQ(box->text(), "王主管");
    EXPECT_EQ(box->tag(), 3);

    // The login list: no 新增, a 管理员 column; an unmatched name never stays in a staff box.
    KeepUnmatchedPickerText = true;
    two->openForBox(box,
                    {"aa_staff", "staffid", StaffPickerFields + ",gly_flag", LoginListCondition});
    ASSERT_TRUE(Loaded(*two));
    EXPECT_FALSE(two->addButton()->isVisible());
    EXPECT_EQ(two->list()->gridModel()->columns().last().caption, "管理员");
    EXPECT_EQ(listColumn(*two, 2), (QStringList{"张主管", "李会计"}));
    TypeText(two->searchBox(), "无此人");
    ASSERT_TRUE(Loaded(*two));
    QTest::keyClick(two->searchBox(), Qt::Key_Return);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(box->tag(), 0);
}

TEST_F(PickerBoxTest, AWindowClosedWhileItsPickerSearchesIsNeverTouched)
{
    auto *window = new QWidget;
    auto *ownBox = new PickerBox(window);
    auto *picker = new OneColumnPicker(window);
    window->show();
    picker->openForBox(ownBox, {"aa_department", "departmentid"});
    TypeText(picker->searchBox(), "部门");
    EXPECT_TRUE(picker->isLoading());
    QTest::keyClick(picker->searchBox(), Qt::Key_Return); // the choice waits, and so does input
    TypeText(picker->searchBox(), "x");
    EXPECT_TRUE(IsInputHeld());
    delete window;
    EXPECT_FALSE(IsInputHeld()) << "what was meant for the window goes with it";
    EXPECT_EQ(HeldInputCount(), 0);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    QCoreApplication::processEvents(); // the answers arrive for a window that is gone
}

// A page the picker cannot read is said over its list, without a box to take the keys typed on,
// and never as a list of none.
TEST_F(PickerBoxTest, ADamagedPageIsSaidOverThePickersList)
{
    BoxRecorder boxes;
    CloseThreadConnections();
    DamageLastRowsPage(folder.dataFile(), "aa_department");
    openBox();
    ASSERT_TRUE(Loaded(*one));
    EXPECT_EQ(ShownEmptyListText(one->list()),
              "数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件中的"
              ".bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");
    EXPECT_TRUE(listColumn(*one).isEmpty());
    EXPECT_EQ(one->pageLabel()->text(), "第0/0[0]页");
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST_F(PickerBoxTest, AWideBoxWidensThePopup)
{
    box->resize(450, 24);
    openBox();
    EXPECT_EQ(one->width(), 450);
}

class PickerCellTest : public PickerFixture
{
  protected:
    void SetUp() override
    {
        PickerFixture::SetUp();
        makeLines({{"JT01", "打车", "交通", "箱", 2.0, 10.0, 20.0, "", ""}});
    }
    void openOnCell(PopupPicker &picker, const QString &field, const PickerSource &source)
    {
        const QModelIndex cell = lineModel->index(0, column(field));
        lineView->setCurrentIndex(cell);
        lineView->edit(cell); // the cell's editor is open, as when its button is pressed
        picker.openForCell({lines.get(), lineView.get(), field, cell.column()}, source);
    }
};

TEST_F(PickerCellTest, UnitCellTakesTheNamePostsTheLineAndTheEditorMovesOn)
{
    OneColumnPicker picker(lineView.get());
    openOnCell(picker, "unit_name", {"aa_unit", "unitid"});
    TypeText(picker.searchBox(), "个");
    ASSERT_TRUE(Loaded(picker));
    QTest::keyClick(picker.searchBox(), Qt::Key_Return);

    EXPECT_FALSE(picker.isVisible());
    EXPECT_EQ(lineTable.text(0, "unit_name"), "个"); // not the editor's old "箱"
    EXPECT_EQ(posts, 1);
    EXPECT_FALSE(lines->isPending(0));
    EXPECT_EQ(lineView->currentIndex(), lineModel->index(0, column("qty")));
    EXPECT_NE(lineView->indexWidget(lineView->currentIndex()), nullptr); // its editor is open
}

TEST_F(PickerCellTest, ItemCellWritesTheItemIntoTheLine)
{
    TwoColumnPicker picker(lineView.get());
    openOnCell(picker, "tablecode", {ItemQuerySource, "goodsid", ItemQueryFields});
    ASSERT_TRUE(Loaded(picker));
    EXPECT_EQ(picker.width(), 600);
    EXPECT_EQ(listColumn(picker, 1), (QStringList{"JT01", "CY01"}));
    EXPECT_EQ(listColumn(picker, 3), (QStringList{"交通", "餐饮"}));
    TypeText(picker.searchBox(), "餐饮"); // the category's name finds its items
    ASSERT_TRUE(Loaded(picker));
    QTest::keyClick(picker.list(), Qt::Key_Return);

    EXPECT_EQ(lineTable.text(0, "tablecode"), "CY01");
    EXPECT_EQ(lineTable.text(0, "name"), "午餐");
    EXPECT_EQ(lineTable.text(0, "goodstype_name"), "餐饮");
    EXPECT_EQ(lineTable.text(0, "unit_name"), "份");
    EXPECT_DOUBLE_EQ(lineTable.floatValue(0, "qty"), 1.0);
    EXPECT_DOUBLE_EQ(lineTable.floatValue(0, "amt"), 30.0);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(lineView->currentIndex(), lineModel->index(0, column("name")));
}

// The pop-up has the keyboard while it is open, so the window system may still send its window
// the keys typed just before it closed; here they are sent to that window as it sends them. They
// belong where the choice left the focus, the name cell's editor, and a shortcut among them goes
// off there as typed; none goes into the closed pop-up, where an Enter would choose the item
// again and write it over what the clerk typed since.
TEST_F(PickerCellTest, KeysThatStillComeToTheClosedPickerGoWhereTheChoiceLeftTheFocus)
{
    int shortcuts = 0;
    auto *action = new QAction(lineView.get());
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
    lineView->addAction(action);
    QObject::connect(action, &QAction::triggered, [&] { ++shortcuts; });
    QApplication::setActiveWindow(lineView.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(lineView.get()));
    TwoColumnPicker picker(lineView.get());
    const auto typeIntoFocus = [](const QString &text) {
        TypeText(QApplication::focusWidget(), text);
    };
    const auto enterIntoFocus = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    };
    const auto lateKeys = [&](const QString &keys) { // typed just before the pop-up closed
        for (const QChar c : keys)
            QTest::keyClick(picker.windowHandle(), c.toLatin1());
    };
    const auto lateKey = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        QTest::keyClick(picker.windowHandle(), key, modifiers);
    };
    struct Case {
        const char *what;
        std::function<void()> after; // once the Enter in the pop-up has chosen 午餐
        QString name;
        int shortcuts;
    };
    const Case cases[] = {
        {"late text into the name", [&] { lateKeys("abc"), enterIntoFocus(); }, "abc", 0},
        {"a late Enter after a typed name", [&] { typeIntoFocus("晚餐"), lateKey(Qt::Key_Return); },
         "晚餐", 0},
        {"a late shortcut", [&] { lateKey(Qt::Key_K, Qt::ControlModifier); }, "午餐", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shortcuts = 0;
        openOnCell(picker, "tablecode", {ItemQuerySource, "goodsid", ItemQueryFields});
        TypeText(picker.searchBox(), "CY01");
        ASSERT_TRUE(Loaded(picker));
        QTest::keyClick(picker.searchBox(), Qt::Key_Return);
        ASSERT_FALSE(picker.isVisible());
        ASSERT_EQ(lineView->currentIndex(), lineModel->index(0, column("name")));
        const int postsOfTheChoice = posts;

        c.after();
        // The name cell's editor hands its text on once its Enter has been handled.
        EXPECT_TRUE(QTest::qWaitFor([&] { return lineTable.text(0, "name") == c.name; }, 20000))
            << lineTable.text(0, "name").toStdString();
        EXPECT_EQ(picker.searchBox()->text(), "CY01") << "nothing more went into the search";
        EXPECT_EQ(posts, postsOfTheChoice) << "the item was not chosen again";
        EXPECT_EQ(shortcuts, c.shortcuts);
    }
}

TEST_F(PickerCellTest, ChoosingOnEmptyLinesAppendsTheFirstLine)
{
    lineTable.deleteRow(0);
    TwoColumnPicker picker(lineView.get());
    picker.openForCell({lines.get(), lineView.get(), "tablecode", column("tablecode")},
                       {ItemQuerySource, "goodsid", ItemQueryFields});
    ASSERT_TRUE(Loaded(picker));
    QTest::keyClick(picker.searchBox(), Qt::Key_Return);
    ASSERT_EQ(lineTable.rowCount(), 1);
    EXPECT_EQ(lineTable.text(0, "tablecode"), "JT01");
    EXPECT_DOUBLE_EQ(lineTable.floatValue(0, "amt"), 25.5);
}

TEST_F(PickerCellTest, UnmatchedItemCodeIsKeptOnlyWithTheSetting)
{
    for (bool keep : {false, true}) {
        KeepUnmatchedPickerText = keep;
        TwoColumnPicker picker(lineView.get());
        openOnCell(picker, "tablecode", {ItemQuerySource, "goodsid", ItemQueryFields});
        TypeText(picker.searchBox(), "XX'9");
        ASSERT_TRUE(Loaded(picker));
        QTest::keyClick(picker.searchBox(), Qt::Key_Return);
        EXPECT_EQ(lineTable.text(0, "tablecode"), keep ? "XX'9" : "JT01") << keep;
        EXPECT_EQ(lineTable.text(0, "name"), "打车") << keep;
        EXPECT_EQ(posts, keep ? 1 : 0) << keep;
    }
}

TEST_F(PickerCellTest, LastColumnMovesToTheNextLine)
{
    lineTable.appendLoadedRow({"CY01", "午餐", "餐饮", "份", 1.0, 30.0, 30.0, "", ""});
    for (int c = column("unit_name") + 1; c < lineTable.fieldCount(); ++c)
        lineView->setColumnHidden(c, true);
    OneColumnPicker picker(lineView.get());
    openOnCell(picker, "unit_name", {"aa_unit", "unitid"});
    ASSERT_TRUE(Loaded(picker));
    QTest::keyClick(picker.searchBox(), Qt::Key_Return);
    EXPECT_EQ(lineTable.text(0, "unit_name"), "个");
    EXPECT_EQ(lineView->currentIndex(), lineModel->index(1, column("unit_name")));
}

TEST_F(PickerCellTest, ClearEmptiesOnlyTheServedFieldWithoutPosting)
{
    TwoColumnPicker picker(lineView.get());
    openOnCell(picker, "tablecode", {ItemQuerySource, "goodsid", ItemQueryFields});
    ASSERT_TRUE(Loaded(picker));
    QTest::mouseClick(picker.clearButton(), Qt::LeftButton);
    EXPECT_EQ(lineTable.text(0, "tablecode"), "");
    EXPECT_EQ(lineTable.text(0, "name"), "打车");
    EXPECT_DOUBLE_EQ(lineTable.floatValue(0, "price"), 10.0);
    EXPECT_EQ(posts, 0);
    EXPECT_TRUE(lines->isPending(0));
    EXPECT_EQ(lineView->currentIndex(), lineModel->index(0, column("name")));
}

TEST_F(PickerCellTest, CloseLeavesTheLineAndMovesTheEditorOn)
{
    OneColumnPicker picker(lineView.get());
    openOnCell(picker, "unit_name", {"aa_unit", "unitid"});
    TypeText(picker.searchBox(), "个");
    ASSERT_TRUE(Loaded(picker));
    QTest::mouseDClick(picker.searchBox(), Qt::LeftButton); // empties the search: all units
    ASSERT_TRUE(Loaded(picker));
    EXPECT_EQ(listColumn(picker).size(), 3);
    QTest::mouseClick(picker.closeButton(), Qt::LeftButton);
    EXPECT_EQ(lineTable.text(0, "unit_name"), "箱");
    EXPECT_FALSE(lines->isPending(0));
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(lineView->currentIndex(), lineModel->index(0, column("qty")));
}

TEST_F(PickerCellTest, AFailingPostCancelsTheChoiceAndSaysSo)
{
    BoxRecorder boxes;
    lines->postStep = [](int) { throw std::runtime_error("数量无效"); };
    OneColumnPicker picker(lineView.get());
    openOnCell(picker, "unit_name", {"aa_unit", "unitid"});
    ASSERT_TRUE(Loaded(picker));
    QTest::keyClick(picker.searchBox(), Qt::Key_Return);
    EXPECT_EQ(lineTable.text(0, "unit_name"), "箱");
    EXPECT_EQ(boxes.texts, QStringList{"操作失败：数量无效！"});
}

} // namespace
