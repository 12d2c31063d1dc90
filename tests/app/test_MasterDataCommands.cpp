// The ribbon's master-data commands open their windows: the item list as a tab, the category
// tree and the dictionaries modally, and closing the dictionaries reloads the bill defaults.
#include "MainWindowFixture.h"

#include "app/ui/NavigatorView.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/DictionaryWindow.h"

namespace
{

TEST_F(MainWindowTest, ItemListOpensOnceAsATab)
{
    main->RunCommand("itemList");
    main->RunCommand("itemList");
    EXPECT_EQ(captions(), QStringList({"项目目录"}));
    WaitForBackgroundThreads(20000);
    settle();
}

TEST_F(MainWindowTest, CategoriesAndDictionariesOpenModally)
{
    QStringList shown;
    SetModalDialogHandler([&](QDialog *dialog) {
        shown << dialog->windowTitle() + ":" + dialog->metaObject()->className();
        dialog->show();
        WaitForBackgroundThreads(20000);
        if (qobject_cast<DictionaryWindow *>(dialog))
            folder.execData("insert into aa_chargetype(chargetypeid,name,defaultflag,useflag) "
                            "values(1,'转账',1,0)");
        return int(QDialog::Rejected);
    });
    DefaultPaymentMethod = "现金";
    main->RunCommand("itemCategories");
    main->RunCommand("dictionaries");
    SetModalDialogHandler({});
    EXPECT_EQ(shown, QStringList({"项目分类:CategoryTreeWindow", "系统字典:DictionaryWindow"}));
    EXPECT_EQ(DefaultPaymentMethod, "转账") << "the bill defaults follow the dictionary";
}

} // namespace
