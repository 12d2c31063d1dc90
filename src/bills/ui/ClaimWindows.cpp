/*
 * Puts the bill frame into two windows, one for entering new bills and one for changing or viewing
 * a stored bill. Neither constructor builds the frame: the first show does, so that the opener's
 * SaleId, BillType and ReadOnlyFlag are set by then. The bill's mode and id go onto the frame
 * before InitBillFrame runs, and later shows keep the same frame with its input.
 */
#include "bills/ui/ClaimWindows.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "bills/BillOperations.h"
#include "bills/ui/ClaimBillFrame.h"
#include "common/Globals.h"
#include "common/ui/FormRoutines.h"

namespace
{

constexpr int MinimumWidth = 835;
constexpr int MinimumHeight = 500;

// Called from resizeEvent, and its resize brings a second resizeEvent; that one finds both sides
// at the minimum, so the calls end. A window of 742 by 441 becomes 835 by 500, one of 900 by 441
// becomes 900 by 500.
void keepMinimumSize(QWidget *window)
{
    const QSize s = window->size();
    if (s.width() < MinimumWidth || s.height() < MinimumHeight)
        window->resize(qMax(s.width(), MinimumWidth), qMax(s.height(), MinimumHeight));
}

ClaimBillFrame *placeFrame(QWidget *host, int billMode)
{
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *frame = new ClaimBillFrame(host);
    frame->BillMode = billMode;
    layout->addWidget(frame);
    return frame;
}

} // namespace

NewClaimWindow::NewClaimWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("NewClaimWindow"));
    setWindowTitle(QStringLiteral("新增单据"));
    setAttribute(Qt::WA_DeleteOnClose);
    if (MainClientWidth > 0 && MainClientHeight > 0)
        resize(MainClientWidth, MainClientHeight);
    else
        resize(742, 441);
    copyMenu = new QMenu(this);
    copyMenu->setObjectName(QStringLiteral("Pop_CopyData"));
    copyAction = copyMenu->addAction(QStringLiteral("复制单据"));
    connect(copyAction, &QAction::triggered, this, &NewClaimWindow::CopyBill);
}

void NewClaimWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (BillFrame)
        return;
    setWindowTitle(NewClaimCaption);
    BillFrame = placeFrame(this, 0);
    BillFrame->SaleId = 0;
    BillFrame->InitBillFrame();
}

void NewClaimWindow::CopyBill()
{
    if (!BillFrame)
        return;
    // The copy replaces the bill on the frame: input not saved yet goes only when the operator
    // agrees, as for 新单. A refused copy is dropped, so the next new bill starts plain.
    if (BillFrame->HoldsUnsavedInput() && !BillFrame->ConfirmNewBill()) {
        ClearBillCopySource();
        return;
    }
    BillFrame->InitBillFrame();
}

void NewClaimWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    keepMinimumSize(this);
}

void NewClaimWindow::keyPressEvent(QKeyEvent *event)
{
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NewClaimWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange comes on losing activation too, so the tab is selected only when this
    // window is the active one.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        SelectOrCloseMainTab(windowTitle(), true);
}

void NewClaimWindow::closeEvent(QCloseEvent *event)
{
    SelectOrCloseMainTab(windowTitle(), false);
    QWidget::closeEvent(event);
}

EditClaimDialog::EditClaimDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("EditClaimDialog"));
    setWindowTitle(QStringLiteral("修改单据"));
    resize(751, 417);
}

void EditClaimDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // With any other BillType the dialog stays without a frame, and Saved keeps its value.
    if (!BillFrame && BillType == 0) {
        BillFrame = placeFrame(this, 1);
        BillFrame->SaleId = SaleId;
        BillFrame->ReadOnlyFlag = ReadOnlyFlag;
        BillFrame->InitBillFrame();
    }
    setWindowTitle(ReadOnlyFlag != 0 ? QStringLiteral("单据明细") : QStringLiteral("修改单据"));
    SizeToMostOfScreen(this);
}

void EditClaimDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    keepMinimumSize(this);
}

void EditClaimDialog::done(int result)
{
    // Accepting, rejecting and closing a dialog all end here, so the flag is taken from the frame
    // whichever way the operator leaves.
    if (BillType == 0 && BillFrame)
        Saved = BillFrame->SavedFlag;
    QDialog::done(result);
}
