#pragma once
// The lists of the pop-up pickers and of the item batch picker: the conditions made from the
// typed search text and the load of one page on a worker thread where the newest request wins
// (the pager's rules are GridPager's). No widgets: the forms in grids/ui use these.

#include <QObject>
#include <QString>

#include <functional>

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

// Runs the page queries of one list on the kept pool's threads (Closures.h), whose connections
// stay open from keystroke to keystroke. Each start supersedes the loads before it: only the
// newest load's rows are delivered (by loaded(), on the GUI thread), older ones are dropped when
// they arrive, so typing never waits and the list always ends with the newest text.
// busyChanged(true) comes with the first start, busyChanged(false) when the newest load has been
// delivered.
class PickerQueryRunner : public QObject
{
    Q_OBJECT
  public:
    explicit PickerQueryRunner(QObject *parent = nullptr);
    // The read of one page on a worker (LoadGridPage; tests hold it).
    static std::function<GridPageResult(const GridPageQuery &)> ReadPage;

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
