#include "grids/PickerQuery.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "data/DataAccess.h"

#include <QPointer>

PickerListKind PickerListKindOf(const QString &table)
{
    if (table == QLatin1String("aa_goods") ||
        (!ItemQuerySource.isEmpty() && table == ItemQuerySource))
        return PickerListKind::Items;
    if (table == QLatin1String("aa_staff"))
        return PickerListKind::Staff;
    return PickerListKind::Other;
}

namespace {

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

bool ShowsZeroInGrey(const QString &field, const QVariant &value)
{
    if (value.isNull() || value.toString() != QLatin1String("0") ||
        field == QLatin1String("printqty"))
        return false;
    static const char *const parts[] = {"qty",   "price", "amt",     "rate",
                                        "marea", "stock", "fuserdef"};
    for (const char *part : parts)
        if (field.contains(QLatin1String(part)))
            return true;
    return field == QLatin1String("profit") || field == QLatin1String("barcodecnt");
}

void PickerPaging::request(PagerAction pagerAction)
{
    action = pagerAction;
    allRows = pagerAction == PagerAction::All;
    switch (pagerAction) {
    case PagerAction::First:
    case PagerAction::All:
        currentPage = 1;
        break;
    // Two quick clicks before a load has answered never leave the pages of the last count.
    case PagerAction::Prior:
        currentPage = qMax(currentPage - 1, 1);
        break;
    case PagerAction::Next:
        currentPage = qMin(currentPage + 1, qMax(pageTotal, 1));
        break;
    case PagerAction::Last:
        currentPage = qMax(pageTotal, 1);
        break;
    }
}

void PickerPaging::takeCounts(const GridPageResult &result)
{
    pageTotal = result.pageCount;
    recordTotal = result.recordCount;
}

PagerButtons UpdatePagerButtons(PickerPaging &paging, PagerButtons before)
{
    PagerButtons b = before;
    if (paging.currentPage == 1) {
        b.first = b.prior = false;
        b.next = b.last = b.all = paging.pageTotal > 1;
    }
    switch (paging.action) {
    case PagerAction::First:
        b.first = b.prior = false;
        if (paging.pageTotal > paging.currentPage)
            b.next = b.last = true;
        break;
    case PagerAction::Prior:
        if (paging.currentPage <= 1) {
            b.first = b.prior = false;
            paging.currentPage = qMax(paging.currentPage, 1);
        }
        if (paging.pageTotal > paging.currentPage)
            b.next = b.last = true;
        break;
    case PagerAction::Next:
        if (paging.currentPage >= paging.pageTotal) {
            b.next = b.last = false;
            // Never past the last page, nor below the first when nothing is left.
            paging.currentPage = qMax(qMin(paging.currentPage, paging.pageTotal), 1);
        }
        if (paging.currentPage >= 2)
            b.first = b.prior = true;
        break;
    case PagerAction::Last:
        b.next = b.last = false;
        if (paging.currentPage >= 2)
            b.first = b.prior = true;
        break;
    case PagerAction::All:
        b = PagerButtons();
        break;
    }
    return b;
}

bool PagerLabelEnabled(const PickerPaging &paging)
{
    return paging.recordTotal != 0 && paging.pageTotal != 0;
}

QString PagerLabelText(const PickerPaging &paging)
{
    if (!PagerLabelEnabled(paging))
        return QStringLiteral("第0/0[0]页");
    return QStringLiteral("第%1/%2[%3]页")
        .arg(paging.currentPage)
        .arg(paging.pageTotal)
        .arg(paging.recordTotal);
}

PickerQueryRunner::PickerQueryRunner(QObject *parent) : QObject(parent) {}

void PickerQueryRunner::start(const GridPageQuery &query)
{
    const bool wasLoading = isLoading();
    const quint64 sequence = ++latest_;
    if (!wasLoading)
        emit busyChanged(true);
    QPointer<PickerQueryRunner> self(this);
    StartBackgroundThread([self, sequence, query] {
        GridPageResult page = LoadGridPage(query);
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
