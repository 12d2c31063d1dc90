/*
 * Looks a name up in a dictionary table and inserts it when missing, both inside one savepoint.
 */
#include "data/LookupEntries.h"

#include "common/Pinyin.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/GuardedAddition.h"

void EnsureLookupEntry(const QString &name, DbConnection &conn, const QString &table,
                       const QString &keyColumn)
{
    RunLoggedUnderSavepoint(conn, QStringLiteral("lookup_entry"), QStringLiteral("B_10009"), [&] {
        if (conn.scalar("select " + keyColumn + " from " + table + " where name=?", {name}))
            return;
        // The key is drawn only after the lookup found nothing, so a known name leaves the counter
        // alone.
        const int key = TableKeyGenerator(conn, table);
        conn.exec("insert into " + table + "(" + keyColumn + ",name,namecode)values(?,?,?)",
                  {key, name, PinyinInitials(name)});
    });
}
