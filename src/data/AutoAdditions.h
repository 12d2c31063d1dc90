#pragma once
// Master data brought up to date with what a saved expense bill names.

#include <QtGlobal>

class DbConnection;

// Mode 0 (header): the key of an ss_sale row; its payment method and approval advice are added
// to aa_chargetype and aa_advice when missing. Any other mode (line): the key of an
// ss_saledetail row; an item that no aa_goods row matches (by the line's code, or by its name
// when it has no code) is added under the line's code or the next code of numbering rule 1, with
// "[系统自动新增]" after the line's remark, and a line without a code gets the new code; then the
// line's unit is added to aa_unit when missing.
// Runs on the caller's connection inside its transaction, under a savepoint: a failure leaves
// none of its rows, is logged with the tag "B_10007" and is swallowed. An item whose numbered
// code comes out empty is not added (also logged). When SQLite ended the caller's transaction
// the failure is raised, so that the save fails rather than going on outside any transaction.
void AutoAddItems(qint64 key, int mode, DbConnection &conn);

// The same as AutoAddItems(key, 1, conn) for every line key from firstKey to lastKey, in key
// order, for lines just written in the caller's transaction. One statement finds the lines that
// name an item or a unit that is missing; only those run the per-line additions.
void AutoAddItemsForLines(qint64 firstKey, qint64 lastKey, DbConnection &conn);
