#pragma once
// The lists of the pop-up pickers and of the item batch picker: the conditions made from the
// typed search text, the pager's page and buttons, and the load of one page on a worker thread
// where the newest request wins. No widgets: the forms in grids/ui use these.

#include <QObject>
#include <QString>

#include "grids/GridPager.h"

// What a picker lists, by its source table: the expense items (aa_goods or the joined item
// source), the staff (aa_staff), or a name list (departments and dictionaries).
enum class PickerListKind { Items, Staff, Other };
PickerListKind PickerListKindOf(const QString &table);

// The search part of a picker's condition for a typed text: " 1=1" for an empty text, else the
// kind's "like" terms over the text, which goes through QuoteSqlText and is not trimmed ("%"
// and "_" are searched as typed).
QString PickerSearchCondition(PickerListKind kind, const QString &typed);
// The item batch picker's search part: code, name, mnemonic code or remark; " 1=1" when empty.
QString ItemBatchSearchCondition(const QString &typed);

// A picker's whole condition: the search part, the in-use filter, and the caller's own
// condition (a role such as "zg_flag=1", or a further filter) when it is not empty.
QString PickerQueryCondition(const QString &search, const QString &callerCondition);
// The item batch picker's condition: the search part, the chosen category with the categories
// below it (levelcode prefix; empty for none or "全部"), and the in-use filter.
QString ItemBatchCondition(const QString &search, const QString &levelCode);
// The table a picker's query reads: a joined source as it stands, a table with its alias "a".
QString PickerTableExpression(const QString &table);

// The pickers' lists show a zero in grey in the columns of numbers: a field whose name holds
// qty, price, amt, rate, marea, stock or fuserdef, or is profit or barcodecnt, but not printqty.
bool ShowsZeroInGrey(const QString &field, const QVariant &value);

// What started a load: a new list (opening, a search, 首页) or one of the pager buttons.
enum class PagerAction { First = 0, Prior = 1, Next = 2, Last = 3, All = 4 };

// The paging state of one list.
struct PickerPaging {
    int currentPage = 1;
    bool allRows = false; // 全部: every row on one page
    PagerAction action = PagerAction::First;
    int pageTotal = 0;
    int recordTotal = 0;

    // A new list from page 1 (opening, a search, 首页).
    void restart() { request(PagerAction::First); }
    // The page and mode that a pager button asks for, within the pages of the last count.
    void request(PagerAction pagerAction);
    // The page to ask the query for (GridPager::AllRows for 全部).
    int queryPage() const { return allRows ? GridPager::AllRows : currentPage; }
    // Takes the counters of a finished load.
    void takeCounts(const GridPageResult &result);
};

// Which pager buttons are enabled.
struct PagerButtons {
    bool first = false, prior = false, next = false, last = false, all = false;
    bool operator==(const PagerButtons &) const = default;
};
// The buttons after a load, from their state before it: the rules by the current page and the
// action that started the load; a button no rule touches keeps its state. A page beyond the
// ends is brought back onto them.
PagerButtons UpdatePagerButtons(PickerPaging &paging, PagerButtons before);
// The pop-up pickers' page label: "第2/5[131]页", or "第0/0[0]页" when a count is 0.
QString PagerLabelText(const PickerPaging &paging);
bool PagerLabelEnabled(const PickerPaging &paging);

// Runs the page queries of one list on worker threads. Each start supersedes the loads before
// it: only the newest load's rows are delivered (by loaded(), on the GUI thread), older ones
// are dropped when they arrive, so typing never waits and the list always ends with the newest
// text. busyChanged(true) comes with the first start, busyChanged(false) when the newest load
// has been delivered.
class PickerQueryRunner : public QObject {
    Q_OBJECT
public:
    explicit PickerQueryRunner(QObject *parent = nullptr);
    void start(const GridPageQuery &query);
    bool isLoading() const { return delivered_ != latest_; }
    // Forgets the running loads: nothing more is delivered for them.
    void cancel();

signals:
    void busyChanged(bool busy);
    void loaded(const GridPageResult &page);

private:
    void deliver(quint64 sequence, GridPageResult page);

    quint64 latest_ = 0;
    quint64 delivered_ = 0;
};
