// The master-data editors saving a change after another copy of the program removed the row.
#include "WindowFixture.h"

#include "grids/ui/ListGrid.h"
#include "masterdata/ui/CategoryEditor.h"
#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/DepartmentEditor.h"
#include "masterdata/ui/DepartmentListWindow.h"
#include "masterdata/ui/DictionaryEntryEditor.h"
#include "masterdata/ui/DictionaryWindow.h"
#include "masterdata/ui/EmployeeEditor.h"
#include "masterdata/ui/ItemEditor.h"
#include "masterdata/ui/ItemListWindow.h"
#include "masterdata/ui/StaffListWindow.h"

#include <memory>

namespace
{

// Puts the grid's current row on the row of the key.
void focusKey(GridView *grid, const QString &keyField, int key)
{
    // The key gives a row of the underlying table, which is then mapped to the index where the
    // grid displays it; the two can differ.
    GridModel *m = grid->gridModel();
    grid->setCurrentIndex(m->indexOfSourceRow(m->table().locate(keyField, key)));
}

// Owns a list window of whichever kind. The button belongs to that window and is valid only as
// long as it lives.
struct ListWindow {
    std::unique_ptr<QWidget> window;
    QPushButton *editButton = nullptr;
};

// The box a change typed into and the button that saves it.
struct TypedChange {
    QLineEdit *box = nullptr;
    QPushButton *save = nullptr;
};

// Opens five kinds of list through one helper, so that a single loop can run the same steps on
// each of their editors.
class SaveOfRemovedRowMasterData : public WindowTest
{
  protected:
    template <class Window> static ListWindow shown(std::unique_ptr<Window> window)
    {
        window->show();
        settle();
        // Read before the return, because the window has left the local pointer once it is moved
        // into the result.
        QPushButton *edit = window->editButton;
        return {std::move(window), edit};
    }
};

TEST_F(SaveOfRemovedRowMasterData, EditorsSayTheRowIsGoneLogItAndStayOpen)
{
    addCategory(1, -1, "交通", "01");
    addItem(7, "JT001", "出租车", 1);
    exec("insert into aa_department(departmentid,name) values(5,'Z组')");
    raiseKey("aa_department", 5);
    exec("insert into aa_staff(staffid,tablecode,name,useflag) values(2,'YG0002','张三',0)");
    raiseKey("aa_staff", 2);
    exec("insert into aa_unit(unitid,name,namecode,defaultflag,useflag) values(3,'次','C',0,0)");
    raiseKey("aa_unit", 3);

    // One editor to try. The steps that differ are callbacks, so the loop below needs no knowledge
    // of the window types.
    struct Case {
        const char *what;
        std::function<ListWindow()> open; // shows the list with the row current
        // Types the change but does not save it, as the row has to disappear between the two.
        std::function<TypedChange(QDialog *)> change;
        const char *removal;
        // The full message with table and key, so an entry logged for an earlier case cannot pass
        // for this one.
        const char *logged;
    };
    const auto typed = [](QLineEdit *box, QPushButton *save) {
        // Appending makes the text differ from the loaded one whatever it was: "出租车" becomes
        // "出租车（改）", and an empty phone becomes "（改）".
        box->setText(box->text() + "（改）");
        return TypedChange{box, save};
    };
    const Case cases[] = {
        {"item",
         [] {
             auto list = shown(std::make_unique<ItemListWindow>());
             // The list holds the window as a plain QWidget, so it is cast back to the type
             // created just above to reach its grid.
             focusKey(static_cast<ItemListWindow *>(list.window.get())->grid->view(), "goodsid", 7);
             return list;
         },
         [&](QDialog *d) {
             auto *e = qobject_cast<ItemEditor *>(d);
             return typed(e->nameBox, e->saveCloseButton);
         },
         "delete from aa_goods where goodsid=7",
         "[A_10002] [0_-1_0] 保存失败！该资料不存在！（aa_goods：goodsid=7）"},
        {"category",
         [] {
             auto list = shown(std::make_unique<CategoryTreeWindow>());
             auto *tree = static_cast<CategoryTreeWindow *>(list.window.get())->tree;
             // Categories are shown in a tree, so the row to edit is chosen as the tree's current
             // item and not through focusKey().
             tree->setCurrentItem(FindCategoryNode(tree, 1));
             return list;
         },
         [&](QDialog *d) {
             auto *e = qobject_cast<CategoryEditor *>(d);
             return typed(e->nameBox, e->saveCloseButton);
         },
         "delete from aa_goodstype where goodstypeid=1",
         "[A_10002] [0_-1_0] 保存失败！该资料不存在！（aa_goodstype：goodstypeid=1）"},
        {"department",
         [] {
             auto list = shown(std::make_unique<DepartmentListWindow>());
             focusKey(static_cast<DepartmentListWindow *>(list.window.get())->grid()->view(),
                      "departmentid", 5);
             return list;
         },
         [&](QDialog *d) {
             auto *e = qobject_cast<DepartmentEditor *>(d);
             return typed(e->nameBox, e->saveCloseButton);
         },
         "delete from aa_department where departmentid=5",
         "[A_10002] [0_-1_0] 保存失败！该资料不存在！（aa_department：departmentid=5）"},
        {"employee",
         [] {
             auto list = shown(std::make_unique<StaffListWindow>());
             focusKey(static_cast<StaffListWindow *>(list.window.get())->grid()->view(), "staffid",
                      2);
             return list;
         },
         [&](QDialog *d) {
             auto *e = qobject_cast<EmployeeEditor *>(d);
             // This case changes the phone number where the others change the name. Its log entry
             // also carries a code of its own, B_10013 instead of A_10002.
             return typed(e->box("phone"), e->saveCloseButton);
         },
         "delete from aa_staff where staffid=2",
         "[B_10013] [0_-1_0] 保存失败！该资料不存在！（aa_staff：staffid=2）"},
        {"unit",
         [] {
             auto list = shown(std::make_unique<DictionaryWindow>());
             // The unit is found without choosing a dictionary first, so the window must open on
             // the units.
             focusKey(static_cast<DictionaryWindow *>(list.window.get())->grid, "unitid", 3);
             return list;
         },
         [&](QDialog *d) {
             auto *e = qobject_cast<DictionaryEntryEditor *>(d);
             return typed(e->nameBox, e->saveCloseButton);
         },
         "delete from aa_unit where unitid=3",
         "[A_10002] [0_-1_0] 保存失败！该资料不存在！（aa_unit：unitid=3）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The boxes are compared as a whole list below, so those of the previous case must go.
        boxes.texts.clear();
        ListWindow list = c.open();
        // Starts as false, so a case whose editor never opened fails as well.
        bool stayedOpen = false;
        QString kept;
        QString typedText;
        // Runs while the editor is open, and the order matters: the editor has loaded the row and
        // taken the change before the row is deleted, and only then is the save clicked.
        onModal = [&](QDialog *d) {
            const TypedChange change = c.change(d);
            typedText = change.box->text();
            exec(c.removal);
            click(change.save);
            // Read before the handler returns, while the refusal alone could have closed the
            // editor.
            stayedOpen = d->isVisible();
            kept = change.box->text();
            return 0;
        };
        click(list.editButton);
        // One dialog, the editor itself, may have opened. The titles are cleared so that the next
        // case counts from zero.
        EXPECT_EQ(modalTitles.size(), 1);
        modalTitles.clear();
        EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！"});
        EXPECT_TRUE(stayedOpen);
        // The typed text must survive the refusal, so that the operator does not lose it.
        EXPECT_EQ(kept, typedText);
        EXPECT_TRUE(folder.errorLogText().contains(QString::fromUtf8(c.logged)))
            << folder.errorLogText().toStdString();
    }
}

} // namespace
