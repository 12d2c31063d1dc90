/*
 * Asks the numbering rule for a number with an empty current code; nothing is reserved, so the
 * result is only a preview.
 */
#include "data/ProvisionalBillNumber.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"

namespace
{
constexpr int ExpenseClaimRule = 4;
}

QString FetchNextBillNumber()
{
    try {
        DbConnection conn(DataConnectionDefName);
        return BillNumberGenerator(conn, ExpenseClaimRule, QString());
    } catch (const AppException &) {
        return QString();
    }
}
