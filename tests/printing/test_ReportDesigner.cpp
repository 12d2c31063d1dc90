// The designer driven as an operator would: a text object bound to a print field is added,
// dragged on the page, undone and redone, saved, and the next print shows it.
#include "StyleWindowFixture.h"

#include "printing/BillPrintJob.h"
#include "printing/ReportRenderer.h"
#include "printing/ui/PrintStyleListWindow.h"
#include "printing/ui/ReportDesigner.h"

#include <QListWidget>
#include <QMouseEvent>
#include <QTreeWidget>

namespace
{

// Each test starts with a style open and the designer shown, then works mainly through its widgets
// and canvas, so their signals and event handlers run too.
class ReportDesignerTest : public StyleWindowTest
{
  protected:
    void SetUp() override
    {
        StyleWindowTest::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a
        // designer without a style.
        ASSERT_EQ(designer.open(path("Print/ss_expense_y1.fr3"), 1), "");
        designer.show();
        settle();
    }
    // Takes the first item whose text is the whole name, or the name followed by a full-width
    // colon; asking for "Claimant" therefore cannot pick "Claimant2".
    void selectTreeItem(const QString &startsWith)
    {
        for (QTreeWidgetItemIterator it(designer.tree); *it; ++it)
            if ((*it)->text(0) == startsWith || (*it)->text(0).startsWith(startsWith + "：")) {
                designer.tree->setCurrentItem(*it);
                return;
            }
        FAIL() << startsWith.toStdString();
    }
    // Enter on a field, as a double click does.
    void insertField(const QString &name)
    {
        // value(0) is null when the list has no such field, which the assertion below reports.
        QListWidgetItem *item = designer.fieldList->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr);
        designer.fieldList->setCurrentItem(item);
        designer.fieldList->setFocus();
        QTest::keyClick(designer.fieldList, Qt::Key_Return);
    }
    // A mouse drag on the page between two points in millimetres from the paper's corner.
    void drag(QPointF fromMm, QPointF toMm)
    {
        // sendEvent delivers synchronously, so the canvas has handled the whole gesture on return
        // and the caller can check the object at once.
        ReportCanvas *c = designer.canvas;
        const QPointF from = c->toWidget(fromMm), to = c->toWidget(toMm);
        QMouseEvent press(QEvent::MouseButtonPress, from, c->mapToGlobal(from), Qt::LeftButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(c, &press);
        const QPointF middle = (from + to) / 2;
        // No button changes state in a move, hence NoButton, while the held left button is passed
        // as pressed; the release is the reverse.
        QMouseEvent move1(QEvent::MouseMove, middle, c->mapToGlobal(middle), Qt::NoButton,
                          Qt::LeftButton, {});
        QCoreApplication::sendEvent(c, &move1);
        QMouseEvent move2(QEvent::MouseMove, to, c->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                          {});
        QCoreApplication::sendEvent(c, &move2);
        QMouseEvent release(QEvent::MouseButtonRelease, to, c->mapToGlobal(to), Qt::LeftButton,
                            Qt::NoButton, {});
        QCoreApplication::sendEvent(c, &release);
    }
    // Looked up afresh for each check, since adding, deleting or undoing can leave an earlier
    // pointer dangling. Null when no object has the name.
    ReportObject *object(const QString &name)
    {
        return const_cast<ReportDocument &>(designer.document()).findObject(name);
    }

    ReportDesigner designer;
};

TEST_F(ReportDesignerTest, AFieldObjectAddedAndMovedIsSavedAndPrinted)
{
    selectTreeItem(BandTypeName(BandType::ReportTitle));
    insertField("开单人");
    const QString name = designer.nameEdit->text();
    ASSERT_NE(object(name), nullptr);
    EXPECT_EQ(object(name)->text, "[开单人]");
    EXPECT_EQ(designer.tree->currentItem()->text(0), name);

    // Page margins are 15 (left) and 12 (top); the drag lands off the grid and snaps to it.
    drag({15 + 5, 12 + 3}, {15 + 5 + 21.1, 12 + 3 + 29.2});
    // From 0, 0 in its band the object moves by 21.1 and 29.2: one coordinate snaps down to 20,
    // the other up to 30.
    EXPECT_DOUBLE_EQ(object(name)->left, 20);
    EXPECT_DOUBLE_EQ(object(name)->top, 30);
    EXPECT_EQ(designer.leftBox->value(), 20);

    // One undo takes back the whole drag, though it arrived as two moves; the next takes back the
    // insertion.
    designer.undo();
    EXPECT_DOUBLE_EQ(object(name)->left, 0);
    EXPECT_DOUBLE_EQ(object(name)->top, 0);
    designer.undo();
    EXPECT_EQ(object(name), nullptr);

    insertField("开单人");
    const QString again = designer.nameEdit->text();
    drag({15 + 5, 12 + 3}, {15 + 5 + 21.1, 12 + 3 + 29.2});
    // The panel's width takes the object wider.
    designer.widthBox->setValue(60);
    click(designer.saveButton);
    EXPECT_FALSE(designer.isModified());

    addBill(7, "B007", 1);
    PreparedReport report;
    // The designer's document is not passed in, so the new object can reach the print only through
    // the style saved above.
    ASSERT_EQ(PrepareBillWithStyle(1, 7, PrintLogKind::Print, report), "");
    const auto &items = report.pages.at(0).items;
    const auto it = std::find_if(items.begin(), items.end(),
                                 [&](const DisplayItem &i) { return i.name == again; });
    ASSERT_NE(it, items.end());
    EXPECT_EQ(it->text, "张开单");
    // Positions in the print count from the paper's corner, so the margins are added to the
    // object's place in its band.
    EXPECT_DOUBLE_EQ(it->rect.left(), 15 + 20);
    EXPECT_DOUBLE_EQ(it->rect.top(), 12 + 30);
    EXPECT_DOUBLE_EQ(it->rect.width(), 60);
}

TEST_F(ReportDesignerTest, ResizeFromTheCornerAndDeleteAreUndoneStepByStep)
{
    selectTreeItem(BandTypeName(BandType::ReportTitle));
    designer.addTextButton->click();
    const QString name = designer.nameEdit->text();
    // The new object is 30 × 6 at the band's corner; its handle is its lower right corner.
    drag({15 + 30 - 0.5, 12 + 6 - 0.5}, {15 + 50, 12 + 10});
    // The handle was grabbed half a millimetre inside the corner, and that offset must not remain
    // in the size.
    EXPECT_DOUBLE_EQ(object(name)->width, 50);
    EXPECT_DOUBLE_EQ(object(name)->height, 10);
    designer.deleteButton->click();
    EXPECT_EQ(object(name), nullptr);
    designer.undo();
    ASSERT_NE(object(name), nullptr);
    EXPECT_DOUBLE_EQ(object(name)->width, 50);
    designer.undo();
    EXPECT_DOUBLE_EQ(object(name)->width, 30);
}

TEST_F(ReportDesignerTest, FunctionsGoIntoTheSelectedTextAndTheListsNameThePrintFields)
{
    EXPECT_FALSE(designer.fieldList->findItems("报销人", Qt::MatchExactly).isEmpty());
    EXPECT_FALSE(designer.fieldList->findItems("单据编号", Qt::MatchExactly).isEmpty());
    selectTreeItem("Claimant");
    designer.insertFunction(designer.functionList->item(0)->text());
    // The function goes in after the field, in brackets of its own. The test relies on AmtToCN()
    // being first in the function list.
    EXPECT_EQ(object("Claimant")->text, "[报销人][AmtToCN()]");
}

TEST_F(ReportDesignerTest, PreviewWithABillAndClosingAsksToSave)
{
    addBill(7, "B007", 2);
    QStringList shown;
    SetModalDialogHandler([&](QDialog *d) {
        shown << d->windowTitle();
        return 0;
    });
    designer.chooseBillCode = [](QWidget *) { return QStringLiteral("B007"); };
    click(designer.previewBillButton);
    designer.chooseBillCode = [](QWidget *) { return QStringLiteral("无此单"); };
    click(designer.previewBillButton);
    click(designer.previewButton);
    // Three clicks give two dialogs: the unknown bill code brings up the message box instead of a
    // preview. None of them may write to the log.
    EXPECT_EQ(shown.size(), 2);
    EXPECT_EQ(boxes.texts, QStringList{BillMissingText});
    EXPECT_TRUE(logTexts().isEmpty());

    designer.addTextButton->click();
    // The answer is set before reject() because the question is asked inside that call. Cancel
    // keeps the designer open, No closes it.
    boxes.answerWith(QMessageBox::Cancel);
    designer.reject();
    EXPECT_TRUE(designer.isVisible());
    boxes.answerWith(QMessageBox::No);
    designer.reject();
    EXPECT_FALSE(designer.isVisible());
    EXPECT_EQ(boxes.texts.last(), "样式已修改，是否保存？");
}

TEST_F(StyleWindowTest, EditStyleOpensTheDesignerBehindItsRight)
{
    PrintStyleListWindow list;
    list.show();
    settle();
    click(list.designButton);
    EXPECT_EQ(modalTitles, QStringList{"报表设计"});
    // The rights change while the same list window stays open, so the second click shows that they
    // are checked at the click.
    setRights("0101202");
    click(list.designButton);
    EXPECT_EQ(boxes.texts, QStringList{RefusalOf("修改")});
}

} // namespace
