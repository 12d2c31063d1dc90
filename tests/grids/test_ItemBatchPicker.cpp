// The item batch picker driven as an operator drives it: the category tree, the ticked list
// with its default layout, search, paging, and "选择" writing lines through their post cycle.
#include "BoxRecorder.h"
#include "PickerFixtures.h"

#include "common/ui/BusyState.h"
#include "grids/PickerEditorHooks.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/ItemBatchPicker.h"

namespace
{

// Drives a real picker over a small catalogue. SetUp fills the tables and ties the picker to the
// fixture's lines, open() shows it and waits for the load, and the tests then click its widgets,
// reading the list through codes() and the written lines through lineCodes().
class ItemBatchPickerTest : public PickerFixture
{
  protected:
    void SetUp() override
    {
        PickerFixture::SetUp();
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        // Both tables are emptied first, so the totals the tests expect come only from the rows
        // below.
        conn.exec("delete from aa_goods");
        conn.exec("delete from aa_goodstype");
        // 市内 lies below 交通, and its levelcode 0101 starts with its parent's 01; the category
        // filter matches by that prefix.
        conn.exec("insert into aa_goodstype(goodstypeid,parentid,name,tablecode,levelcode) values"
                  "(1,-1,'交通','01','01'),(2,1,'市内','0101','0101'),(3,-1,'餐饮','02','02')");
        // XM01 to XM31 all belong to 市内 and cost 10 + i, so XM01 costs 11 and XM02 costs 12. They
        // alone overfill a page of 30.
        for (int i = 1; i <= 31; ++i)
            conn.exec("insert into aa_goods(goodsid,tablecode,name,namecode,goodstypeid,unit_name,"
                      "price,useflag) values(?,?,?,?,2,'次',?,0)",
                      {i, QString("XM%1").arg(i, 2, 10, QChar('0')), QString("市内%1").arg(i),
                       QString("sn%1").arg(i), 10.0 + i});
        // Three special rows: a name with a quote in it, an item whose useflag of 1 keeps it out
        // of the list, and one whose category 99 does not exist. That leaves 33 items to list, 30
        // on page 1 and three on page 2.
        conn.exec("insert into aa_goods(goodsid,tablecode,name,goodstypeid,unit_name,price,useflag)"
                  " values(32,'CY01','O''Brien餐',3,'份',30,0),(33,'XM99','停用',2,'次',1,1),"
                  "(34,'QT01','无类别',99,'次',2,0)");
        // Committed before the picker loads anything: its loads run in the background, and another
        // connection would not see uncommitted rows.
        tx.commit();
        makeLines();
        picker = std::make_unique<ItemBatchPicker>();
        // A plain pointer to lines the fixture owns, so makeLines comes first and the picker has
        // to go before them.
        picker->TargetLines = lines.get();
    }
    void TearDown() override
    {
        picker.reset();
        // The hook is global, and a test may set one that captures its own locals; left in place,
        // it would outlive them.
        ItemEditorHook = nullptr;
        PickerFixture::TearDown();
    }
    void open()
    {
        // show() returns while the load is still running, so nothing may be read from the list
        // until Loaded has answered.
        picker->show();
        ASSERT_TRUE(Loaded(*picker));
    }
    GridModel *model() const { return picker->itemGrid()->model(); }
    QStringList codes() const
    {
        QStringList c;
        const int col = model()->columnOfField("tablecode");
        // Walks the rows in the order shown, so the tests compare sequence as well as content.
        for (int row : model()->recordOrder())
            c << model()->cellText(row, col);
        return c;
    }
    QStringList lineCodes() const
    {
        QStringList c;
        // Code and quantity in one text, such as XM02×2, so one comparison shows the order of the
        // lines and whether a line was raised or added.
        for (int r = 0; r < lineTable.rowCount(); ++r)
            c << lineTable.text(r, "tablecode") + "×" + lineTable.text(r, "qty");
        return c;
    }
    void clickNode(const QString &name)
    {
        QTreeWidget *tree = picker->categoryTree();
        // The recursive flag is needed to find nodes below the top level. A name found twice or
        // not at all stops the helper before it clicks.
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        // Opens collapsed parents and brings the node into view; without that its rectangle could
        // be empty or outside the viewport and the click would miss.
        tree->scrollToItem(found.first());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                          tree->visualItemRect(found.first()).center());
        ASSERT_TRUE(Loaded(*picker));
    }

    // Held by pointer so that a test can destroy the picker in the middle of a load.
    std::unique_ptr<ItemBatchPicker> picker;
};

TEST_F(ItemBatchPickerTest, OpensWithTreeDefaultColumnsAndTheFirstRowTicked)
{
    open();
    EXPECT_EQ(picker->windowTitle(), "批量选择报销项目");
    QTreeWidget *tree = picker->categoryTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem *root = tree->topLevelItem(0);
    EXPECT_EQ(root->text(0), "全部");
    EXPECT_TRUE(root->isExpanded());
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->child(0)->text(0), "交通");
    EXPECT_EQ(root->child(0)->child(0)->text(0), "市内");
    EXPECT_FALSE(root->child(0)->isExpanded());

    QStringList captions;
    for (const GridColumnDef &c : model()->columns())
        captions << c.caption;
    EXPECT_EQ(captions,
              (QStringList{"项目编号", "项目名称", "助记码", "类别", "单位", "单价", "备注"}));
    EXPECT_EQ(codes().size(), 30);
    EXPECT_EQ(codes().first(), "XM01");
    GridPagingBar *bar = picker->itemGrid()->pagingBar();
    EXPECT_EQ(bar->recordText(), "总记录：33");
    EXPECT_EQ(bar->pageCountText(), "总页数：2");
    EXPECT_EQ(bar->currentPageText(), "当前页：1");
    // Ticked by the load itself: no test code has touched a box yet, so choosing at once takes the
    // first item.
    EXPECT_EQ(model()->checkedRows(), QVector<int>{0});

    QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(lineCodes(), QStringList{"XM01×1"});
    EXPECT_EQ(lineTable.text(0, "goodstype_name"), "市内");
    EXPECT_DOUBLE_EQ(lineTable.floatValue(0, "amt"), 11.0); // posted: the amount follows
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(picker->result(), QDialog::Accepted);
}

TEST_F(ItemBatchPickerTest, KeepOpenCopiesTheTicksRaisesKnownCodesAndUnticks)
{
    // XM02 is already among the lines with quantity 1, so ticking it again has to raise that line
    // and not add a second one.
    lineTable.appendLoadedRow({"XM02", "市内2", "市内", "次", 1.0, 12.0, 12.0, "", ""});
    // New lines go in front of the current line, so the expected order depends on which line is
    // current here.
    lineView->setCurrentIndex(lineModel->index(0, 0));
    open();
    picker->keepOpenBox()->setChecked(true);
    // Row 0 is still ticked from the load, so with these two there are three ticks.
    model()->setChecked(1, true);
    model()->setChecked(2, true);
    QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);

    // From the last tick back: XM03 in front of XM02, XM02 raised (and now current), XM01 in
    // front of it.
    EXPECT_EQ(lineCodes(), (QStringList{"XM03×1", "XM01×1", "XM02×2"}));
    // Two lines added and one raised, each posted once.
    EXPECT_EQ(posts, 3);
    EXPECT_TRUE(model()->checkedRows().isEmpty());
    EXPECT_TRUE(picker->isVisible());

    BoxRecorder boxes;
    QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.texts, QStringList{"请先勾选！"});
    EXPECT_TRUE(picker->isVisible());

    // XM01 became a line in the first round, so this time its quantity goes to 2 and the lines
    // keep their order.
    model()->setChecked(0, true);
    QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);
    EXPECT_EQ(lineCodes(), (QStringList{"XM03×1", "XM01×2", "XM02×2"}));
}

TEST_F(ItemBatchPickerTest, CategoriesAndSearchNarrowTheList)
{
    open();
    clickNode("餐饮");
    EXPECT_EQ(codes(), QStringList{"CY01"});
    // The clicked node adds a prefix test on its levelcode, which takes in the categories below it
    // too.
    EXPECT_EQ(picker->itemCondition(), "1=1 and b.levelcode like '02%' and a.useflag=0");

    clickNode("全部");
    QTest::keyClicks(picker->searchBox(), "O'Brien");
    QTest::keyClick(picker->searchBox(), Qt::Key_Return);
    ASSERT_TRUE(Loaded(*picker));
    EXPECT_EQ(codes(), QStringList{"CY01"});
    // The quote typed by the operator is doubled in the condition, so it stays inside the SQL
    // text.
    EXPECT_TRUE(picker->itemCondition().contains("a.name like '%O''Brien%'"));

    // A category below 交通 lists its items; the search is dropped but stays in its box.
    clickNode("交通");
    EXPECT_EQ(codes().size(), 30);
    EXPECT_EQ(picker->itemGrid()->pagingBar()->recordText(), "总记录：31");
    EXPECT_EQ(picker->searchBox()->text(), "O'Brien");

    QTest::keyClick(picker->searchBox(), Qt::Key_Return); // the search keeps the category
    ASSERT_TRUE(Loaded(*picker));
    // The only match, CY01, belongs to 餐饮, so the search inside 交通 finds nothing.
    EXPECT_TRUE(codes().isEmpty());
    EXPECT_EQ(picker->itemGrid()->pagingBar()->recordText(), "总记录：0");

    picker->searchBox()->clear();
    clickNode("全部");
    picker->itemGrid()->view()->setFocus();
    // QT01 is the last of the 33 items, so it can only be seen on page 2.
    QTest::mouseClick(picker->itemGrid()->pagingBar()->lastButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*picker));
    EXPECT_TRUE(codes().contains("QT01")); // an item without a category, under 全部 only
}

TEST_F(ItemBatchPickerTest, PagerFollowsItsRules)
{
    open();
    GridPagingBar *bar = picker->itemGrid()->pagingBar();
    EXPECT_FALSE(bar->firstButton()->isEnabled());
    EXPECT_FALSE(bar->previousButton()->isEnabled());
    EXPECT_TRUE(bar->nextButton()->isEnabled());
    EXPECT_TRUE(bar->allButton()->isEnabled());

    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*picker));
    // Page 2 holds what is left of 33 after 30. The list does not run by code, or CY01 would stand
    // before XM31.
    EXPECT_EQ(codes(), (QStringList{"XM31", "CY01", "QT01"}));
    EXPECT_EQ(bar->currentPageText(), "当前页：2");
    EXPECT_FALSE(bar->nextButton()->isEnabled());
    EXPECT_FALSE(bar->lastButton()->isEnabled());
    EXPECT_TRUE(bar->firstButton()->isEnabled());
    EXPECT_TRUE(bar->previousButton()->isEnabled());

    QTest::mouseClick(bar->previousButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*picker));
    EXPECT_EQ(bar->currentPageText(), "当前页：1");
    EXPECT_FALSE(bar->previousButton()->isEnabled());

    QTest::mouseClick(bar->allButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*picker));
    EXPECT_EQ(codes().size(), 33);
    // All rows count as a single page, so the total drops from 2 to 1 and no button has anywhere
    // to go.
    EXPECT_EQ(bar->pageCountText(), "总页数：1");
    EXPECT_EQ(bar->currentPageText(), "当前页：1");
    for (QPushButton *b : {bar->firstButton(), bar->previousButton(), bar->nextButton(),
                           bar->lastButton(), bar->allButton()})
        EXPECT_FALSE(b->isEnabled());
}

TEST_F(ItemBatchPickerTest, AFailingLineIsCancelledAndShown)
{
    BoxRecorder boxes;
    // Replaces the fixture's post step: XM01 throws as a failed write would, and other lines are
    // counted as usual.
    lines->postStep = [this](int line) {
        if (lineTable.text(line, "tablecode") == "XM01")
            throw std::runtime_error("写入错误");
        ++posts;
    };
    open();
    model()->setChecked(1, true); // XM02 goes in first, then XM01 fails
    QTest::mouseClick(picker->chooseButton(), Qt::LeftButton);
    // XM02 was posted before the failure and stays; only the line for XM01 is taken back.
    EXPECT_EQ(lineCodes(), QStringList{"XM02×1"});
    EXPECT_FALSE(lines->isPending(0));
    EXPECT_EQ(boxes.texts, QStringList{"操作失败：写入错误！"});
    EXPECT_EQ(model()->checkedRows(), QVector<int>{0}); // the failed item stays ticked
}

TEST_F(ItemBatchPickerTest, AddNeedsTheEditorAndTheRightAndPresetsTheCategory)
{
    BoxRecorder boxes;
    open();
    // No editor hook is set yet, and without one the picker offers neither adding nor changing.
    EXPECT_FALSE(picker->addItemAction()->isEnabled());
    EXPECT_FALSE(picker->changeItemAction()->isEnabled());

    QList<PickerAddRequest> requests;
    // Stands in for the item editor: it keeps the request for checking and hands a new row back at
    // once through addRow.
    ItemEditorHook = [&](const PickerAddRequest &r) {
        requests << r;
        r.addRow({{"goodsid", 50}, {"tablecode", "NEW1"}, {"name", "新项目"}});
    };
    clickNode("餐饮");
    picker->addItem();
    // The right is checked before the editor is asked, so a refused operator never reaches the
    // hook.
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(boxes.texts.value(0),
              "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在基础数据->"
              "员工资料->项目目录中添加【新增】权限！");

    OperatorRights = "0100503";
    picker->addItem();
    ASSERT_EQ(requests.size(), 1);
    // The category clicked in the tree travels with the request: 餐饮 has the id 3.
    EXPECT_EQ(requests[0].categoryId, 3);
    EXPECT_EQ(requests[0].categoryName, "餐饮");
    EXPECT_EQ(codes(), (QStringList{"CY01", "NEW1"}));
}

TEST_F(ItemBatchPickerTest, ChangedColumnLayoutRebuildsTheListOnItsPage)
{
    BoxRecorder boxes;
    // Column layouts are stored per staff member; this has to match the staffid of the rows
    // inserted below.
    OperatorStaffId = 1;
    open();
    // Moves to page 2 first, so that the last check can tell a rebuild that keeps the page from
    // one that returns to page 1.
    QTest::mouseClick(picker->itemGrid()->pagingBar()->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(Loaded(*picker));

    picker->columnConfigAction()->trigger();
    EXPECT_EQ(boxes.texts.value(0),
              "操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在员工目录->"
              "员工资料->表格列配置中添加【新增】权限！");

    OperatorRights = "0101603";
    // Answers the modal dialog in place of an operator, so the trigger below returns without
    // anyone closing a window.
    SetModalDialogHandler([](QDialog *dialog) {
        // The operator keeps two columns of his own and saves.
        DbConnection conn(DataConnectionDefName);
        conn.exec(
            "insert into aa_stafflvcfg(staffid,gridname,m_colno,m_showflag,m_colcaption,"
            "m_colwidth,d_colcaption,d_colproperties,s_truecolname) values"
            "(1,?,1,1,'名称',100,'项目名称',0,'name'),(1,?,2,1,'编号',80,'项目编号',0,'tablecode')",
            {ItemBatchGridName, ItemBatchGridName});
        // Together with Accepted this reports a changed layout to the picker, which then builds
        // its columns and list again.
        static_cast<GridColumnEditor *>(dialog)->LayoutChanged = 1;
        return int(QDialog::Accepted);
    });
    picker->columnConfigAction()->trigger();
    // The handler is global as well, so it is cleared before another dialog can be answered by it.
    SetModalDialogHandler({});
    ASSERT_TRUE(Loaded(*picker));
    QStringList captions;
    for (const GridColumnDef &c : model()->columns())
        captions << c.caption;
    EXPECT_EQ(captions, (QStringList{"名称", "编号"}));
    EXPECT_EQ(codes(), (QStringList{"XM31", "CY01", "QT01"}));
}

TEST_F(ItemBatchPickerTest, ClosingWhileItLoadsDropsTheLoads)
{
    // Not open(), which would wait for the load to finish; the picker has to be destroyed while it
    // is still loading.
    picker->show();
    EXPECT_TRUE(picker->isLoading());
    picker.reset();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    // The threads are done by now, but their results may still be queued; this delivers them with
    // the picker already gone, and the checks below show that the busy state has ended and no line
    // was written.
    QCoreApplication::processEvents();
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(lineTable.rowCount(), 0);
}

} // namespace
