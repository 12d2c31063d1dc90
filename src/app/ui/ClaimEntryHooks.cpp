#include "app/ui/ClaimEntryHooks.h"

#include "attachments/ui/AttachmentOpeners.h"
#include "bills/ui/ClaimBillFrame.h"
#include "common/ui/MessageBoxes.h"
#include "printing/ui/BillPrinting.h"

void InstallClaimEntryHooks()
{
    // 打印单据: the bill just saved, with the chosen style, in the preview or on the printer as
    // the operator prefers; a failure is shown, the bill stays saved.
    ClaimHooks.printBill = [](QWidget *frame, int saleId, int styleId) {
        const QString failure =
            PrintBillWithStyle(saleId, styleId, BillPrintOutput::OperatorChoice, nullptr, frame);
        if (!failure.isEmpty())
            ShowHint(frame, failure);
    };
    // 图文管理: the gallery of a stored bill, the batch editor of a new bill's pending rows.
    ClaimHooks.editAttachments = [](QWidget *frame, MemTable &attachments) {
        auto *bill = qobject_cast<ClaimBillFrame *>(frame);
        if (bill && bill->BillMode == 1 && bill->SaleId > 0) {
            OpenBillAttachments(frame, bill->SaleId);
            return false;
        }
        return EditPendingAttachments(frame, attachments);
    };
}
