#include "app/ui/ClaimEntryHooks.h"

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
}
