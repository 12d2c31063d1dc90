// The item list driven as an operator does: loading, paging, filters, search, rights, delete,
// batch updates and the editor opened from it.
#include "DeletionsOnAPage.h"
#include "GridReading.h"
#include "WindowFixture.h"

#include "grids/ui/ListGrid.h"

#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/ItemBatchUpdateDialog.h"
#include "masterdata/ui/ItemEditor.h"
#include "masterdata/ui/ItemListWindow.h"
#include "masterdata/ui/PopupBox.h"
#include <QFileDialog>
#include <QFileInfo>

namespace
{

// Every test gets the same five items and opens the window itself, so it can change rows or
// PageSize before the first load. Expectations lean on this data: four items are in use, "C1" is
// the one the default list leaves out, and "C2" has no category. The helpers read the grid and the
// pager back as plain text, so a whole state compares in one line.
class ItemListWindowTest : public WindowTest
{
  protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        addCategory(1, -1, "交通", "01");
        addCategory(2, 1, "市内", "0101");
        addCategory(3, -1, "住宿", "02");
        // "出租车" hangs on the child category 2 and "火车" on its parent 1, so listing the branch of 1
        // must bring both, while a match on the category alone would miss "A1".
        addItem(1, "A1", "出租车", 2);
        addItem(2, "A2", "火车", 1);
        addItem(3, "B1", "酒店", 3);
        addItem(4, "C1", "旧项目", 0, 1);
        addItem(5, "C2", "杂费", 0);
    }
    void open()
    {
        window = std::make_unique<ItemListWindow>();
        window->show();
        settle();
    }
    QStringList codes() { return column(window->grid->view(), "tablecode"); }
    QString counters()
    {
        GridPagingBar *bar = window->grid->pagingBar();
        // The three texts are joined by single blanks, for example "总记录：4 总页数：1 当前页：1".
        return bar->recordText() + " " + bar->pageCountText() + " " + bar->currentPageText();
    }
    QString pagerButtons()
    {
        GridPagingBar *bar = window->grid->pagingBar();
        QString s;
        // One digit per button in the order first, previous, next, last, all: "00111" is the first
        // page of several, where only the two backward buttons are off.
        for (QPushButton *b : {bar->firstButton(), bar->previousButton(), bar->nextButton(),
                               bar->lastButton(), bar->allButton()})
            s += b->isEnabled() ? "1" : "0";
        return s;
    }
    void clickNode(int id)
    {
        QTreeWidgetItem *item = FindCategoryNode(window->tree, id);
        // Setting the current item does not emit itemClicked, so the signal is emitted by hand to
        // give what a mouse click would. The id must be in the tree; -1 finds the root node "全部".
        window->tree->setCurrentItem(item);
        emit window->tree->itemClicked(item, 0);
        settle();
    }

    // Empty until open(). A test that changes the table under several windows resets it between
    // them.
    std::unique_ptr<ItemListWindow> window;
};

TEST_F(ItemListWindowTest, FirstLoadListsItemsInUseWithTheirCategories)
{
    open();
    EXPECT_EQ(codes(), QStringList({"A1", "A2", "B1", "C2"}));
    EXPECT_EQ(column(window->grid->view(), "by_goodstype"),
              QStringList({"市内", "交通", "住宿", ""}));
    EXPECT_EQ(counters(), "总记录：4 总页数：1 当前页：1");
    // Four rows fit on one page, so there is nowhere to go and even the button for all rows is
    // off.
    EXPECT_EQ(pagerButtons(), "00000");
    EXPECT_EQ(window->grid->model()->headerData(1, Qt::Horizontal).toString(), "项目编号");
    EXPECT_EQ(window->tree->topLevelItem(0)->text(0), "全部");
    EXPECT_TRUE(window->tree->topLevelItem(0)->isExpanded());
}

TEST_F(ItemListWindowTest, PagerMovesThroughPagesAndAll)
{
    // Must be set before open(), as the first load already uses it: four items in use at three a
    // page give two pages, the second holding only "C2". PageSize outlives the test, hence the 30
    // put back at the end.
    PageSize = 3;
    open();
    EXPECT_EQ(codes(), QStringList({"A1", "A2", "B1"}));
    EXPECT_EQ(pagerButtons(), "00111");
    window->grid->pagingBar()->nextButton()->click();
    settle();
    EXPECT_EQ(codes(), QStringList({"C2"}));
    // On the last page next and last go off, while the button for all rows stays on because the
    // list is still split.
    EXPECT_EQ(pagerButtons(), "11001");
    EXPECT_EQ(counters(), "总记录：4 总页数：2 当前页：2");
    window->refreshAction->trigger();
    settle();
    EXPECT_EQ(codes(), QStringList({"C2"})) << "刷新 reloads the page shown";
    window->grid->pagingBar()->allButton()->click();
    settle();
    EXPECT_EQ(codes().size(), 4);
    EXPECT_EQ(pagerButtons(), "00000");
    PageSize = 30;
}

// After 全部 every pager button stays off, also when a deletion takes rows out of the list.
TEST_F(ItemListWindowTest, PagerButtonsStayOffAfterAllAndADeletion)
{
    PageSize = 3;
    open();
    window->grid->pagingBar()->allButton()->click();
    settle();
    EXPECT_EQ(pagerButtons(), "00000");
    // All four rows now count as one page, although a page size of 3 would give two.
    EXPECT_EQ(counters(), "总记录：4 总页数：1 当前页：1");
    tick(window->grid->view(), {0});
    window->deleteButton->click();
    settle();
    EXPECT_EQ(codes(), QStringList({"A2", "B1", "C2"}));
    EXPECT_EQ(pagerButtons(), "00000");
    EXPECT_EQ(counters(), "总记录：3 总页数：1 当前页：1");
    PageSize = 30;
}

// 删除 on a page of a longer list: the page shown is read again where it was left short, so that
// it holds the rows its counters give it, and the pager's buttons follow.
TEST_F(ItemListWindowTest, ThePageShownFollowsADeletion)
{
    for (const DeletionOnAPage &deletion : DeletionsOnAPage()) {
        SCOPED_TRACE(deletion.name);
        // Each case builds its own table, so the five items of SetUp go first.
        exec("delete from aa_goods");
        QStringList list; // in the window's order, by key
        for (int id = 1; id <= deletion.rows; ++id) {
            // Three padded digits, as in "X007", keep the order of the codes the same as the order
            // of the keys.
            list << QString("X%1").arg(id, 3, 10, QChar('0'));
            addItem(id, list.last(), "项目" + list.last());
        }
        open();
        // The window opens on page 1, so page n takes n-1 clicks: two for page 3, none for page 1.
        for (int page = 1; page < deletion.page; ++page)
            click(window->grid->pagingBar()->nextButton());
        GridModel *model = window->grid->model();
        // The positions count rows as displayed, while setChecked() takes a row of the underlying
        // table; recordOrder() translates one into the other.
        for (int position : deletion.positions)
            model->setChecked(model->recordOrder()[position], true);
        click(window->deleteButton);
        // Deleting may be followed by another read of the page, so the rows are compared only
        // after the window is no longer busy. A timeout ends the test here instead of comparing
        // half-loaded rows.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isBusy(); }, 10000));
        settle();
        EXPECT_EQ(codes(), PageLeft(list, deletion));
        EXPECT_EQ(PagerState(window->grid->pagingBar()), deletion.pager);
        EXPECT_EQ(count("select count(*) from aa_goods"),
                  deletion.rows - deletion.positions.size());
        // The window goes before the next case empties the table, and the next open() starts again
        // on page 1.
        window.reset();
    }
}

// A zero price is grey like every zero of a number column; another price keeps its colour.
TEST_F(ItemListWindowTest, ZeroPriceIsGrey)
{
    // Done before open(), since the window shows the prices it read when loading.
    exec("update aa_goods set price=0 where goodsid=2");
    open();
    GridView *view = window->grid->view();
    GridModel *model = window->grid->model();
    const int price = model->columnOfField("price");
    ASSERT_GT(price, 0);
    // Asks the delegate for the style it would paint the cell with, so the text colour is known
    // without reading pixels from the screen.
    auto colour = [&](int row) {
        return view->cellDelegate()
            ->styleFor(model->index(row, price), view->viewport())
            .palette.color(QPalette::Text);
    };
    EXPECT_EQ(colour(1), QColor(128, 128, 128)); // 火车
    EXPECT_NE(colour(0), QColor(128, 128, 128));
}

TEST_F(ItemListWindowTest, CategoryBranchStateAndSearchNarrowTheList)
{
    open();
    clickNode(1);
    EXPECT_EQ(codes(), QStringList({"A1", "A2"})) << "the branch of 交通";
    // The chosen branch stays in force when the state changes: the only item out of use, "C1", has
    // no category, so the branch of "交通" comes out empty.
    window->stoppedButton->click();
    settle();
    EXPECT_EQ(codes(), QStringList());
    window->allButton->click();
    settle();
    // The root lifts the category filter and the state is already set to all, so "C1" appears as
    // the fifth row.
    clickNode(-1);
    EXPECT_EQ(codes().size(), 5);
    window->modeBox->setCurrentIndex(2); // by name
    // Matches inside the name: "出租车" and "火车" both contain it.
    window->searchBox->setText("车");
    window->searchButton->click();
    settle();
    EXPECT_EQ(codes(), QStringList({"A1", "A2"}));
    // "酒店" does not contain the searched text, so a search still in force would leave this list
    // empty instead of showing "B1".
    clickNode(3);
    EXPECT_EQ(codes(), QStringList({"B1"})) << "a tree click drops the search";
    // With every state allowed, a search that did run would bring all five items; the single "B1"
    // shows the list was left as it was.
    window->modeBox->setCurrentIndex(5);
    window->searchBox->setText("x");
    window->searchButton->click();
    settle();
    EXPECT_EQ(codes(), QStringList({"B1"})) << "显示全部 with a text runs nothing";
}

TEST_F(ItemListWindowTest, CommandsWithoutTheirRightAreRefused)
{
    open();
    // The rights change after the window is open, so this covers the check made when a command is
    // given.
    setRights("0100502");
    const auto refusal = [](const char *operation) {
        return QString("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->"
                       "员工资料->项目目录中添加【%1】权限！")
            .arg(QString::fromUtf8(operation));
    };
    // No row is ticked or chosen, yet each command answers with the missing right. The boxes are
    // compared as one list, so their order is the order of these calls, and the batch update asks
    // for the same right as the edit button.
    window->addButton->click();
    window->editButton->click();
    window->deleteButton->click();
    window->exportAction->trigger();
    window->patchUnitAction->trigger();
    EXPECT_EQ(boxes.texts, QStringList({refusal("新增"), refusal("修改"), refusal("删除"),
                                        refusal("导出"), refusal("修改")}));
    EXPECT_EQ(count("select count(*) from aa_goods"), 5);
}

TEST_F(ItemListWindowTest, DeleteRemovesTickedRowsAndListsRefusedOnes)
{
    // The trigger makes the database itself refuse item 3 while other rows can still go, which
    // gives a deletion that succeeds in part.
    exec("create trigger keep_b1 before delete on aa_goods when old.goodsid=3 "
         "begin select raise(abort, 'kept'); end");
    open();
    // Rows 0, 2 and 3 are "A1", "B1" and "C2"; only "B1" is refused. Its message says "序号3"
    // because it stood third in the list before the others left.
    tick(window->grid->view(), {0, 2, 3});
    window->deleteButton->click();
    settle();
    EXPECT_EQ(boxes.texts, QStringList({"是否确定删除？"}));
    EXPECT_EQ(codes(), QStringList({"A2", "B1"}));
    EXPECT_TRUE(
        window->grid->model()->isChecked(window->grid->model()->table().locate("goodsid", 3)))
        << "a refused row stays ticked";
    EXPECT_EQ(failureTexts, QStringList({"序号3：删除失败！"}));
    // Five rows less the two deleted: "A2", "B1" and "C1", which the window does not list.
    EXPECT_EQ(count("select count(*) from aa_goods"), 3);
    EXPECT_EQ(counters(), "总记录：2 总页数：1 当前页：1") << "the refused row is still counted";
}

TEST_F(ItemListWindowTest, BatchUpdatesWriteTheChosenValue)
{
    // The quote in "O'箱" would break an SQL text that did not escape it, and unit 3 is out of use,
    // so the dialog must not offer it.
    folder.execData("insert into aa_unit(unitid,name,useflag) values (1,'次',0),(2,'O''箱',0),"
                    "(3,'停',1)");
    open();
    tick(window->grid->view(), {0, 1});
    QStringList offered;
    onModal = [&](QDialog *d) {
        auto *dialog = qobject_cast<ItemBatchUpdateDialog *>(d);
        for (int i = 0; i < dialog->valueBox->count(); ++i)
            offered << dialog->valueBox->itemText(i);
        // Index 0 is the empty choice; index 1 is "O'箱", which is listed before "次" despite its
        // higher id.
        dialog->valueBox->setCurrentIndex(1);
        dialog->okButton->click();
        return 1;
    };
    window->patchUnitAction->trigger();
    settle();
    EXPECT_EQ(offered, QStringList({"", "O'箱", "次"}));
    EXPECT_EQ(column(window->grid->view(), "unit_name").mid(0, 2), QStringList({"O'箱", "O'箱"}));
    // The update also has to stamp time and operator, so the count is 2 only if both ticked rows
    // carry all three values.
    EXPECT_EQ(count("select count(*) from aa_goods where unit_name='O''箱' and "
                    "updatetime='2024-05-06 10:20:30' and updateop='管理员'"),
              2);
    onModal = [&](QDialog *d) {
        auto *chooser = qobject_cast<CategoryTreeWindow *>(d);
        chooser->tree->setCurrentItem(FindCategoryNode(chooser->tree, 3));
        chooser->chooseButton->click();
        return 1;
    };
    // Nothing is ticked again: the two rows ticked for the unit must still be ticked after that
    // update.
    window->patchCategoryAction->trigger();
    settle();
    EXPECT_EQ(column(window->grid->view(), "by_goodstype").mid(0, 2),
              QStringList({"住宿", "住宿"}));
    // "A1" and "A2" join "B1", which was in category 3 from the start.
    EXPECT_EQ(count("select count(*) from aa_goods where goodstypeid=3"), 3);
    EXPECT_TRUE(failureTexts.isEmpty());
}

TEST_F(ItemListWindowTest, AddAppendsEverySavedItemAndEditRewritesTheRow)
{
    open();
    // The category chosen in the tree becomes the preset of the editor opened from the list.
    clickNode(3);
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<ItemEditor *>(d);
        EXPECT_EQ(editor->categoryBox->text(), "住宿");
        // Focus moves only inside an active window, and the mnemonic code is filled when the name
        // box loses focus.
        QApplication::setActiveWindow(editor);
        for (const char *name : {"早餐", "晚餐"}) {
            editor->nameBox->setFocus();
            editor->nameBox->setText(QString::fromUtf8(name));
            editor->codeBox->setFocus(); // leaving the name fills the mnemonic code
            editor->saveNewButton->click();
            settle();
        }
        EXPECT_EQ(editor->nameBox->text(), "");
        EXPECT_EQ(editor->categoryBox->text(), "住宿") << "the preset comes back";
        return 0;
    };
    EXPECT_EQ(counters(), "总记录：1 总页数：1 当前页：1");
    window->addButton->click();
    // Neither item was given a number, so both were numbered automatically, and both rows follow
    // "B1" in the order they were saved.
    EXPECT_EQ(codes(), QStringList({"B1", "XM0001", "XM0002"}));
    EXPECT_EQ(counters(), "总记录：3 总页数：1 当前页：1");
    EXPECT_EQ(column(window->grid->view(), "namecode").mid(1), QStringList({"ZC", "WC"}));
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<ItemEditor *>(d);
        EXPECT_EQ(editor->nameBox->text(), "晚餐");
        editor->priceBox->setValue(-5);
        editor->saveCloseButton->click();
        settle();
        return 0;
    };
    // Source row 2 is the last item added, "晚餐", which the handler above checks when the editor
    // opens.
    window->grid->view()->setCurrentIndex(window->grid->model()->indexOfSourceRow(2));
    window->editButton->click();
    EXPECT_EQ(column(window->grid->view(), "price").last(), "0") << "a negative price becomes 0";
    EXPECT_EQ(count("select count(*) from aa_goods where name='晚餐' and price=0"), 1);
}

TEST_F(ItemListWindowTest, ExportWritesTheTickedRowsUnderTheListsName)
{
    open();
    // Rows 1 and 3 are "A2" and "C2", the two data lines expected in the file.
    tick(window->grid->view(), {1, 3});
    QString proposed;
    onModal = [&](QDialog *d) {
        auto *dialog = qobject_cast<QFileDialog *>(d);
        proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
        dialog->selectNameFilter(dialog->nameFilters().value(2));
        // The name is given without an ending; the path in the closing message shows ".txt" added
        // for the chosen filter.
        dialog->selectFile(folder.file("项目"));
        return int(QDialog::Accepted);
    };
    window->exportAction->trigger();
    // The list's name followed by the test clock, 2024-05-06 10:20:30, written as digits.
    EXPECT_EQ(proposed, "项目目录_20240506102030");
    ASSERT_EQ(boxes.texts.size(), 1);
    const QString done = "导出成功！已保存到本机电脑上：";
    ASSERT_TRUE(boxes.texts[0].startsWith(done));
    EXPECT_EQ(boxes.texts[0].mid(done.size()), folder.file("项目.txt"));
    QFile txt(folder.file("项目.txt"));
    ASSERT_TRUE(txt.open(QIODevice::ReadOnly));
    const QByteArray bytes = txt.readAll();
    // The text is UTF-16 behind a two-byte mark, so reading starts at byte 2 and the length is
    // halved: 2 + 2n bytes give n code units.
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split("\r\n", Qt::SkipEmptyParts);
    // One heading line and the two ticked rows.
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_TRUE(lines[1].startsWith("A2,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("C2,")) << lines[2].toStdString();
}

} // namespace

namespace
{

// "总记录：" and "总页数：" follow the rows that 新增 and 删除 bring and take, with the pages of
// the page size; the pager's buttons stay as the load left them.
class ClerkReadsCountsItemList : public ItemListWindowTest
{
  protected:
    // Restoring the page size here covers a test that a failed ASSERT leaves early, which a last
    // line in the test body would not.
    void TearDown() override
    {
        PageSize = 30;
        ItemListWindowTest::TearDown();
    }
};

TEST_F(ClerkReadsCountsItemList, TheCountersFollowAddedAndDeletedItems)
{
    PageSize = 3;
    open();
    ASSERT_EQ(counters(), "总记录：4 总页数：2 当前页：1");
    const QString buttons = pagerButtons();
    onModal = [&](QDialog *d) {
        auto *editor = qobject_cast<ItemEditor *>(d);
        QApplication::setActiveWindow(editor);
        for (const char *name : {"早餐", "晚餐", "夜宵"}) {
            editor->nameBox->setText(QString::fromUtf8(name));
            editor->saveNewButton->click();
            settle();
        }
        return 0;
    };
    window->addButton->click();
    EXPECT_EQ(codes().size(), 6);
    // The three new rows join the three on the page, so the grid holds six, while the total is 4 +
    // 3 = 7 and seven rows at three a page make three pages.
    EXPECT_EQ(counters(), "总记录：7 总页数：3 当前页：1");
    EXPECT_EQ(pagerButtons(), buttons);

    // Takes five of the six rows shown. What remains is "夜宵" and "C2", which had been waiting on
    // the second page, hence two records on one page.
    tick(window->grid->view(), {0, 1, 2, 3, 4});
    window->deleteButton->click();
    settle();
    EXPECT_EQ(codes().size(), 2) << "the item of the second page moved up";
    EXPECT_EQ(counters(), "总记录：2 总页数：1 当前页：1");

    window->refreshAction->trigger(); // the count read again agrees
    settle();
    EXPECT_EQ(counters(), "总记录：2 总页数：1 当前页：1");
}

} // namespace
