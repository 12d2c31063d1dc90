/*
 * Builds the SET list of a batch change and applies it to aa_goods one item at a time, so a single
 * list with a single time stamp can serve many keys, each with its own answer.
 */
#include "masterdata/ItemBatch.h"

#include "data/DataAccess.h"

QString ItemPatchAssignments(const ItemPatch &patch, const QString &timeText,
                             const QString &operatorName)
{
    // Category and StopFlag have negative kind values, so they write the bare number: StopFlag
    // with valueId 1 gives useflag=1. Unit writes its text as a literal instead.
    const QString value =
        patch.writesId() ? QString::number(patch.valueId) : SqlTextLiteral(patch.text);
    const QString column = patch.writesId() ? patch.idColumn : patch.textColumn;
    return column + "=" + value + ",updatetime=" + SqlTextLiteral(timeText) +
           ",updateop=" + SqlTextLiteral(operatorName);
}

QString PatchOneItem(int key, const QString &assignments)
{
    const QString keyCondition = "goodsid=" + QString::number(key);
    // Keys are positive: the duplicate test finds nothing.
    return UpdateWithDuplicateCheck(QStringLiteral("aa_goods"), assignments, keyCondition,
                                    QStringLiteral("goodsid<0"), keyCondition,
                                    QStringLiteral("goodsid"));
}

QString DeleteOneItem(int key)
{
    return DeleteRows(QStringLiteral("aa_goods"), "goodsid=" + QString::number(key));
}
