/*
 * Runs the batch editor and the gallery modally for the bill windows. Both openers build their
 * window on the stack and set its public fields before ExecModal; the editor's rows are read back
 * afterwards, while the editor still exists.
 */
#include "attachments/ui/AttachmentOpeners.h"

#include "attachments/AttachmentRows.h"
#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentGallery.h"
#include "attachments/ui/AttachmentViewers.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"

bool EditPendingAttachments(QWidget *parent, MemTable &pending)
{
    AttachmentEditor editor(parent);
    editor.ReferBillType = 2;
    editor.SaveOnConfirm = false;
    editor.EditExisting = false;
    editor.LoadCondition = QStringLiteral("picfileid<0");
    if (pending.isActive() && !pending.isEmpty())
        editor.rows() = pending;
    ExecModal(&editor);
    // Nothing has been written to pending so far, so leaving without a confirm keeps the caller's
    // rows.
    if (!editor.confirmed())
        return false;
    pending = editor.rows();
    // After a confirm the caller gets an opened table even when the editor's own was not active.
    if (!pending.isActive())
        OpenAttachmentTable(pending);
    return true;
}

void OpenBillAttachments(QWidget *parent, int saleId)
{
    if (!HasRight(QStringLiteral("0101802"))) {
        ShowHint(parent, AttachmentRightRefusal(QStringLiteral("浏览")));
        return;
    }
    AttachmentGallery gallery(parent);
    gallery.ReferBillType = 2;
    gallery.ReferMasterId = saleId;
    gallery.ReferDetailId = saleId;
    ExecModal(&gallery);
}
