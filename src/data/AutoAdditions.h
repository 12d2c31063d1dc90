#pragma once
// Master data brought up to date with what a saved expense bill names.

#include <QtGlobal>

class DbConnection;

// Mode 1: the key of an ss_saledetail row; adds its missing item (and unit). Mode 0: the key of
// an ss_sale row; adds its missing payment method and approval advice. Runs on the caller's
// connection inside its transaction; failures are logged and swallowed.
void AutoAddItems(qint64 key, int mode, DbConnection &conn);
