// The ribbon's master-data commands open their windows: the item list as a tab, the category
// tree and the dictionaries modally, and closing the dictionaries reloads the bill defaults.
#include "MainWindowFixture.h"

#include "app/ui/NavigatorView.h"
#include "grids/PickerEditorHooks.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/DictionaryWindow.h"
#include "masterdata/ui/ItemListWindow.h"

#include <QLineEdit>
#include <QPushButton>

namespace
{

// Running the command twice must leave one caption, so the second run reuses the tab the first one
// opened.
TEST_F(MainWindowTest, ItemListOpensOnceAsATab)
{
    main->RunCommand("itemList");
    main->RunCommand("itemList");
    EXPECT_EQ(captions(), QStringList({"项目目录"}));
    // Background work is drained before the window is touched, so the click on 退出 meets a window
    // that has finished opening.
    WaitForBackgroundThreads(20000);
    settle();
    auto *list = qobject_cast<ItemListWindow *>(main->ChildWindows().first());
    ASSERT_TRUE(list);
    list->closeButton->click();
    settle();
    EXPECT_TRUE(captions().isEmpty()) << "退出 closes the list and its tab";
}

TEST_F(MainWindowTest, CategoriesAndDictionariesOpenModally)
{
    QStringList shown;
    // The handler takes the place of a modal run. It notes the title and class, shows the dialog
    // and answers Rejected. While the dictionaries are up it also adds a default payment method,
    // as a user could, so the reload after closing has something new to find.
    SetModalDialogHandler([&](QDialog *dialog) {
        shown << dialog->windowTitle() + ":" + dialog->metaObject()->className();
        dialog->show();
        WaitForBackgroundThreads(20000);
        if (qobject_cast<DictionaryWindow *>(dialog))
            folder.execData("insert into aa_chargetype(chargetypeid,name,defaultflag,useflag) "
                            "values(1,'转账',1,0)");
        return int(QDialog::Rejected);
    });
    // The start value differs from the row the handler inserts, so 转账 at the end can only come
    // from a reload.
    DefaultPaymentMethod = "现金";
    main->RunCommand("itemCategories");
    main->RunCommand("dictionaries");
    // The handler holds a reference to the local list, so it is removed before that list goes out
    // of scope.
    SetModalDialogHandler({});
    EXPECT_EQ(shown, QStringList({"项目分类:CategoryTreeWindow", "系统字典:DictionaryWindow"}));
    EXPECT_EQ(DefaultPaymentMethod, "转账") << "the bill defaults follow the dictionary";
}

} // namespace

namespace
{

// The pickers' 新增 and 修改 reach the master-data editors once the main window is up.
TEST_F(MainWindowTest, PickerHooksOpenTheMasterDataEditors)
{
    folder.execData("insert into aa_goods(goodsid,tablecode,name) values(9,'A9','旧名')");
    // One handler serves all three editors. Only a box holding 旧名 is rewritten, so the two add
    // dialogs keep their initial names and save them, while the change dialog saves 新名.
    SetModalDialogHandler([](QDialog *dialog) {
        dialog->show();
        WaitForBackgroundThreads(20000);
        QCoreApplication::processEvents();
        for (QLineEdit *box : dialog->findChildren<QLineEdit *>()) {
            if (box->text() == "旧名")
                box->setText("新名");
        }
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == "保存退出(&A)")
                b->click();
        }
        // Saving may go on in the background, so its work and the events it posts are drained
        // before the hook returns.
        WaitForBackgroundThreads(20000);
        QCoreApplication::processEvents();
        return 0;
    });
    QStringList records;
    PickerAddRequest unit;
    unit.parent = main.get();
    unit.table = "aa_unit";
    unit.initialName = "箱";
    // The three requests share this callback, so the list shows in call order which row each
    // editor handed back.
    unit.addRow = [&](const QVariantHash &r) { records << r.value("name").toString(); };
    DictionaryEntryEditorHook(unit);
    PickerAddRequest item;
    item.parent = main.get();
    item.table = "aa_goods";
    item.initialName = "打车";
    item.addRow = unit.addRow;
    ItemEditorHook(item);
    ItemChangeRequest change;
    change.parent = main.get();
    change.goodsId = 9;
    change.updateRow = unit.addRow;
    ItemChangeEditorHook(change);
    SetModalDialogHandler({});
    EXPECT_EQ(records, QStringList({"箱", "打车", "新名"}));
}

} // namespace
