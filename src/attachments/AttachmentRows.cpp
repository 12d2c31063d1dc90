/*
 * Keeps pending attachments as rows of a memory table with the columns of aa_picfile. A table is
 * opened empty or loaded by a condition, rows are added from a file path or by copying another
 * row, and AttachmentFromRow turns a row into the value that StoreNewAttachment takes. Nothing
 * here writes to the database or copies files.
 */
#include "attachments/AttachmentRows.h"

#include <QFileInfo>

#include "attachments/AttachmentNames.h"
#include "common/FileNames.h"
#include "data/DataAccess.h"

namespace
{

// The other functions address the columns by these names, so a renamed column must be changed
// there too.
const QVector<MemField> AttachmentFields = {
    {"picfileid", FieldType::Integer},     {"opid", FieldType::Integer},
    {"opdate", FieldType::Text},           {"referbilltype", FieldType::Integer},
    {"refermasterid", FieldType::Integer}, {"referdetailid", FieldType::Integer},
    {"defaultflag", FieldType::Integer},   {"bm", FieldType::Integer},
    {"username", FieldType::Text},         {"filename", FieldType::Text},
    {"remark", FieldType::Text},           {"filetype", FieldType::Text},
    {"filesize", FieldType::Text},         {"filepath", FieldType::Text},
    {"dfileuid", FieldType::Text},         {"upstatus", FieldType::Integer},
    {"showflag", FieldType::Integer}};

bool flag(const MemTable &table, int row, const char *field)
{
    // True is stored as -1 in defaultflag and bm, so the test is for nonzero, not for 1.
    return table.value(row, field).toInt() != 0;
}

} // namespace

void OpenAttachmentTable(MemTable &table)
{
    table.open(AttachmentFields);
}

void LoadAttachmentRows(MemTable &table, const QString &condition)
{
    OpenQueryIntoTable(table, QStringLiteral("aa_picfile a"), QStringLiteral("*"),
                       QStringLiteral("picfileid asc"), QString(), condition);
    // After a failed query the table may be closed or lack its columns; opening it afresh lets
    // callers append rows either way.
    if (!table.isActive() || !table.hasField(QStringLiteral("picfileid")))
        OpenAttachmentTable(table);
}

int AppendAttachmentRow(MemTable &table, const QString &path, int referBillType,
                        const QString &dfileuid)
{
    if (path.isEmpty())
        return -1;
    if (!table.isActive())
        OpenAttachmentTable(table);
    const QFileInfo info(path);
    // The stored name takes the chosen file's extension: only what a plain file name may hold.
    const QString type = SafeFileNamePart(FileExtensionOf(path));
    const bool picture = IsPictureFileType(type);
    // A missing file still gets a row, with the size text "-1 B"; StoreNewAttachment later answers
    // SourceMissing for it.
    const qint64 size = info.isFile() ? info.size() : -1;
    const int row = table.appendRow();
    table.setValue(row, "referbilltype", referBillType);
    // The owner stays zero here because StoreNewAttachment receives it separately, as it does the
    // operator; the key is generated at that point.
    table.setValue(row, "refermasterid", 0);
    table.setValue(row, "referdetailid", 0);
    // For "Photo.JPG" of 2048 bytes the row gets type ".jpg", size "2.00 K", defaultflag -1 and
    // showflag 1.
    table.setValue(row, "defaultflag", picture ? -1 : 0);
    table.setValue(row, "bm", 0);
    table.setValue(row, "username", info.fileName());
    table.setValue(row, "filename", NewAttachmentFileName() + type);
    table.setValue(row, "remark", QString());
    table.setValue(row, "filetype", type);
    table.setValue(row, "filesize", FileSizeText(size));
    table.setValue(row, "filepath", path);
    table.setValue(row, "dfileuid", dfileuid);
    table.setValue(row, "upstatus", int(RowNotStored));
    table.setValue(row, "showflag", picture ? 1 : 0);
    return row;
}

int CopyAttachmentRow(MemTable &table, int row)
{
    const QString path = table.text(row, "filepath");
    // Tested before anything is appended, so a failure leaves the table unchanged. An empty path
    // fails here too, so the append below cannot answer -1.
    if (!QFileInfo(path).isFile())
        return -1;
    const int copy = AppendAttachmentRow(table, path, table.intValue(row, "referbilltype"),
                                         table.text(row, "dfileuid"));
    // AppendAttachmentRow marks each picture as default; a copy must not become another default.
    // Type and size come afresh from the file, while the texts and the confidential mark come from
    // the row.
    table.setValue(copy, "defaultflag", 0);
    table.setValue(copy, "username", table.text(row, "username"));
    table.setValue(copy, "remark", table.text(row, "remark"));
    table.setValue(copy, "bm", table.value(row, "bm"));
    return copy;
}

NewAttachment AttachmentFromRow(const MemTable &table, int row)
{
    NewAttachment a;
    a.sourcePath = table.text(row, "filepath");
    a.storedName = table.text(row, "filename");
    a.userName = table.text(row, "username");
    a.remark = table.text(row, "remark");
    a.fileType = table.text(row, "filetype");
    a.fileSize = table.text(row, "filesize");
    a.defaultFlag = flag(table, row, "defaultflag");
    a.confidential = flag(table, row, "bm");
    a.showFlag = table.intValue(row, "showflag");
    return a;
}
