#pragma once
// Writing one expense item of the item editor into aa_goods: the insert of a new item (with its
// key, and its number from numbering rule 1 when none is typed) or the update of the changed
// columns of an item, each followed by the read-back of the saved row.

#include <QString>

#include "common/MemTable.h"

// 0 save and new, 1 save and close a new item, 2 save and close a changed item.
enum class ItemSaveAction { SaveAndNew = 0, SaveNewAndClose = 1, SaveChangeAndClose = 2 };

// What the editor's boxes hold, taken as they stand (not trimmed).
struct ItemInput {
    QString name;
    QString nameCode;
    QString code; // tablecode; empty: numbered on insert
    int categoryId = 0;
    QString unitName;
    double price = 0;
    QString userDefined[6];
    QString remark;
    bool stopped = false;
};

struct ItemSaveResult {
    QString answer; // empty when saved
    MemTable saved; // the saved row through the item query (when saved)
};

inline const QString ItemNumberLabel = QStringLiteral("项目编号");

// Inserts for SaveAndNew and SaveNewAndClose, else updates the item `key`, comparing with the
// row as loaded (`loaded`, one row of the item query). Runs on any thread.
ItemSaveResult SaveItem(const ItemInput &input, ItemSaveAction action, int key,
                        const MemTable &loaded);

// One row of the item query by key (empty when there is none).
MemTable LoadItemRow(int key);

// The price a save writes: below 0 becomes 0 unless negative amounts are allowed.
double ClampItemPrice(double price, bool negativeAllowed);
