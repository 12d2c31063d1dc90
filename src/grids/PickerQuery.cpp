/*
 * Turns the text typed into a picker into SQL conditions and loads the matching page off the GUI
 * thread. The table name decides which columns are searched, and the conditions rely on the table
 * aliases a and b. The runner numbers its loads and posts each page back to the main thread, where
 * a page with an outdated number is dropped.
 */
#include "grids/PickerQuery.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "data/DataAccess.h"

#include <QPointer>

PickerListKind PickerListKindOf(const QString &table)
{
    // An empty ItemQuerySource is ruled out first, or an empty table name would count as the
    // items.
    if (table == QLatin1String("aa_goods") ||
        (!ItemQuerySource.isEmpty() && table == ItemQuerySource))
        return PickerListKind::Items;
    if (table == QLatin1String("aa_staff"))
        return PickerListKind::Staff;
    return PickerListKind::Other;
}

namespace
{

// "a.name like '%t%'" with the text already quoted.
QString like(const QString &column, const QString &quoted)
{
    return column + " like '%" + quoted + "%'";
}

} // namespace

QString PickerSearchCondition(PickerListKind kind, const QString &typed)
{
    if (typed.isEmpty())
        return QStringLiteral(" 1=1");
    const QString t = QuoteSqlText(typed);
    switch (kind) {
    case PickerListKind::Items:
        // The b columns need a source that joins a table under the alias b. The outer brackets
        // hold the or terms together when more conditions follow with and.
        return " (" + like("a.tablecode", t) + " or  (" + like("a.name", t) + " or " +
               like("a.namecode", t) + ") or (" + like("b.name", t) + " or " +
               like("b.namecode", t) + ") or " + like("a.unit_name", t) + " or " +
               like("a.remark", t) + ")";
    case PickerListKind::Staff:
        return " ((" + like("a.name", t) + " or " + like("a.namecode", t) + ") or " +
               like("a.tablecode", t) + " or " + like("a.phone", t) + " or " + like("a.adr", t) +
               " or " + like("a.remark", t) + ")";
    case PickerListKind::Other:
        break;
    }
    return " (" + like("a.name", t) + " or " + like("a.namecode", t) + ")";
}

QString ItemBatchSearchCondition(const QString &typed)
{
    if (typed.isEmpty())
        return QStringLiteral(" 1=1");
    const QString t = QuoteSqlText(typed);
    return " (" + like("a.tablecode", t) + " or  (" + like("a.name", t) + " or " +
           like("a.namecode", t) + ") or " + like("a.remark", t) + ")";
}

QString PickerQueryCondition(const QString &search, const QString &callerCondition)
{
    QString condition = search + QStringLiteral(" and a.useflag=0");
    // The caller's condition goes in without brackets, so one with an or at its top level has to
    // bring its own.
    if (!callerCondition.isEmpty())
        condition += " and " + callerCondition;
    return condition;
}

QString ItemBatchCondition(const QString &search, const QString &levelCode)
{
    QString condition = search;
    if (!levelCode.isEmpty())
        condition += " and b.levelcode like '" + QuoteSqlText(levelCode) + "%'";
    return condition + QStringLiteral(" and a.useflag=0");
}

QString PickerTableExpression(const QString &table)
{
    return table.contains(QLatin1String("left join")) ? table : table + QStringLiteral(" a");
}

std::function<GridPageResult(const GridPageQuery &)> PickerQueryRunner::ReadPage = LoadGridPage;

PickerQueryRunner::PickerQueryRunner(QObject *parent) : QObject(parent) {}

void PickerQueryRunner::start(const GridPageQuery &query)
{
    // Read before latest_ moves on, because isLoading() is true from then on.
    const bool wasLoading = isLoading();
    const quint64 sequence = ++latest_;
    if (!wasLoading)
        emit busyChanged(true);
    // The runner may be deleted while the page is read; the pointer is then null and the page is
    // dropped.
    QPointer<PickerQueryRunner> self(this);
    StartOnKeptPool([self, sequence, query] {
        GridPageResult page = ReadPage(query);
        PostToMainThread([self, sequence, page] {
            if (self)
                self->deliver(sequence, page);
        });
    });
}

void PickerQueryRunner::cancel()
{
    if (!isLoading())
        return;
    // Both counters take a new number: after loads 1 and 2 they become 3, so isLoading() is false
    // and neither page matches latest_ any more.
    delivered_ = ++latest_;
    emit busyChanged(false);
}

void PickerQueryRunner::deliver(quint64 sequence, GridPageResult page)
{
    if (sequence != latest_)
        return; // a newer load is on its way
    delivered_ = sequence;
    emit loaded(page);
    emit busyChanged(false);
}
