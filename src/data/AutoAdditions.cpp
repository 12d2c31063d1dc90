#include "data/AutoAdditions.h"

void AutoAddItems(qint64, int, DbConnection &)
{
}
