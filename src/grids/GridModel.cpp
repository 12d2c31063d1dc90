/*
 * Turns a memory table and a list of column definitions into a tree of model rows that views read
 * through the Qt model interface. rebuild() derives the shared state: order_ is a permutation of
 * table rows, and each group is a half-open range of it, so sorting and grouping never move the
 * table's own data. An index carries the id of its parent group plus one, and nodeOf() turns it
 * back into a record, group row or group footer for the other methods. Changes to columns, rows,
 * grouping or sorting must run rebuild() inside a model reset. Value edits leave order_ alone and
 * only drop the cached summaries.
 */
#include "grids/GridModel.h"

#include "common/DisplayFormats.h"
#include "grids/GridSummaries.h"

#include <QDateTime>

#include <algorithm>
#include <functional>
#include <numeric>
#include <optional>

namespace
{

const QString indicatorCaption = QStringLiteral("序号");

// Packs group and column into one key: the group goes to the upper 32 bits, the column to the
// lower ones. Group 0 with column 3 gives (1 << 32) | 3 = 4294967299.
qint64 cacheKey(int group, int modelColumn)
{
    return (qint64(group + 1) << 32) | quint32(modelColumn);
}

} // namespace

GridModel::GridModel(QObject *parent) : QAbstractItemModel(parent) {}

// Grouping and sorting are dropped because they refer to the old columns. The footer cache must go
// too, since its keys are model column numbers that now mean other columns.
void GridModel::setColumns(QVector<GridColumnDef> columns)
{
    beginResetModel();
    columns_ = std::move(columns);
    groupFields_.clear();
    sortColumn_ = -1;
    invalidateSummaries();
    rebuild();
    endResetModel();
    emit footerChanged();
}

// The match ignores case and the first matching definition wins. The + 1 skips the indicator
// column, so the definition at position 0 answers 1.
int GridModel::columnOfField(const QString &field) const
{
    for (int i = 0; i < columns_.size(); ++i)
        if (columns_[i].field.compare(field, Qt::CaseInsensitive) == 0)
            return i + 1;
    return -1;
}

// A number format decides first, so such a column counts as numeric even when the table lacks its
// field.
bool GridModel::isNumberColumn(int modelColumn) const
{
    if (columnDef(modelColumn).numberFormat)
        return true;
    const int tc = tableColumn(modelColumn);
    if (tc < 0)
        return false;
    const FieldType type = table_.fields()[tc].type;
    return type == FieldType::Integer || type == FieldType::Float;
}

// The table must be in place before rebuild(), which reads its field positions and row count.
// checked_ is sized to the new rows, since ticks are kept by table row and old ones would land on
// other records.
void GridModel::setTable(MemTable table)
{
    beginResetModel();
    table_ = std::move(table);
    checked_ = QVector<bool>(table_.rowCount(), false);
    invalidateSummaries();
    rebuild();
    endResetModel();
    emit checksChanged();
    emit footerChanged();
}

// Neither this nor the other value edits call rebuild(), so a changed record keeps its place and
// its group, even when the value is one it is sorted or grouped by, until the next rebuild.
void GridModel::setCellValue(int sourceRow, const QString &field, const QVariant &value)
{
    table_.setValue(sourceRow, field, value);
    invalidateSummaries();
    const int column = columnOfField(field);
    // A field without a column still needs an index to announce, so column 1 of the record stands
    // in for it.
    const QModelIndex at = indexOfSourceRow(sourceRow, column < 0 ? 1 : column);
    if (at.isValid())
        emit dataChanged(at, at);
    emit footerChanged();
}

void GridModel::setRecordValues(int sourceRow, const QVector<QVariant> &values)
{
    table_.setRowValues(sourceRow, values);
    invalidateSummaries();
    const QModelIndex first = indexOfSourceRow(sourceRow, 1);
    if (first.isValid())
        emit dataChanged(first, first.siblingAtColumn(columnCount() - 1));
    emit footerChanged();
}

void GridModel::setGroupFields(const QStringList &fields)
{
    beginResetModel();
    groupFields_ = fields;
    rebuild();
    endResetModel();
    emit footerChanged();
}

// Needed after any change of a value, because both caches hold finished results and have no way to
// notice that the table changed.
void GridModel::invalidateSummaries()
{
    summaryCache_.clear();
    footerCache_.clear();
}

// Derives everything that depends on columns, rows, grouping and sorting, in a fixed sequence:
// field positions, then the row order, then the groups cut from that order. Callers wrap it in a
// model reset, as existing indexes lose their meaning here.
void GridModel::rebuild()
{
    // The groups are made anew, so are their summaries; the grid's own totals cover the same
    // rows and values however they are grouped or sorted, and stay.
    summaryCache_.clear();
    tableColumn_.clear();
    for (const auto &c : columns_)
        tableColumn_ << table_.fieldIndex(c.field);
    groupColumns_.clear();
    for (const QString &f : groupFields_) {
        const int c = table_.fieldIndex(f);
        // A grouping field must be in the table and also have a column, because groupText() takes
        // the caption and format of the group row from that column.
        if (c >= 0 && columnOfField(f) > 0)
            groupColumns_ << c;
    }

    order_.resize(table_.rowCount());
    std::iota(order_.begin(), order_.end(), 0);
    // Column 0 and -1 both mean unsorted and leave the rows in table order, as does a sort column
    // whose field the table lacks.
    if (sortColumn_ > 0 && tableColumn_[sortColumn_ - 1] >= 0) {
        const GridSortKey key(table_, tableColumn_[sortColumn_ - 1]);
        const bool descending = sortOrder_ == Qt::DescendingOrder;
        std::stable_sort(order_.begin(), order_.end(), [&](int a, int b) {
            const int c = key.compare(a, b);
            // Descending order turns the comparison round instead of reversing the result, so rows
            // with equal values keep their table order in both directions.
            return descending ? c > 0 : c < 0;
        });
    }
    groups_.clear();
    topGroups_.clear();
    groupFooter_ = false;
    if (groupColumns_.isEmpty())
        return;
    QVector<GridSortKey> keys;
    for (int c : groupColumns_)
        keys.push_back(GridSortKey(table_, c));
    // Compares level by level: a later grouping field counts only when all earlier ones are equal.
    const auto groupOrder = [&](int a, int b) {
        for (const auto &k : std::as_const(keys)) {
            const int c = k.compare(a, b);
            if (c != 0)
                return c < 0;
        }
        return false;
    };
    // Rows that come already ordered by the grouping, either way, keep the query's order (the
    // summary by month comes newest month first); other rows are sorted by the grouping.
    const auto reverseGroupOrder = [&](int a, int b) { return groupOrder(b, a); };
    // Either direction leaves equal keys side by side, which is all buildGroups() needs: months 3,
    // 3, 2 stay as they are, while 3, 2, 3 must be sorted. Both sorts below are stable, so within
    // a group the rows keep the order of the column sort made above.
    if (!std::is_sorted(order_.begin(), order_.end(), groupOrder) &&
        !std::is_sorted(order_.begin(), order_.end(), reverseGroupOrder)) {
        // One group level (the usual grouping) compares through its key alone.
        if (keys.size() == 1) {
            const GridSortKey &key = keys.constFirst();
            std::stable_sort(order_.begin(), order_.end(),
                             [&](int a, int b) { return key.compare(a, b) < 0; });
        } else {
            std::stable_sort(order_.begin(), order_.end(), groupOrder);
        }
    }
    groupKeys_ = std::move(keys);
    buildGroups(-1, 0, 0, int(order_.size()));
    groupKeys_.clear();
    groupFooter_ = std::any_of(columns_.begin(), columns_.end(),
                               [](const GridColumnDef &c) { return c.groupFooterSummary(); });
}

// Cuts the range [first, last) of order_ into runs of equal keys at this level, then splits each
// run by the next level. Keys A, A, B in positions 0 to 2 give the groups [0, 2) and [2, 3). It
// relies on equal keys being adjacent; a key that came back later would open a second group.
void GridModel::buildGroups(int parent, int level, int first, int last)
{
    const GridSortKey &key = groupKeys_[level];
    int start = first;
    while (start < last) {
        int end = start + 1;
        while (end < last && key.compare(order_[start], order_[end]) == 0)
            ++end;
        const int id = int(groups_.size());
        Group g;
        g.level = level;
        g.parent = parent;
        g.first = start;
        g.last = end;
        if (parent < 0) {
            g.rowInParent = int(topGroups_.size());
            topGroups_ << id;
        } else {
            g.rowInParent = int(groups_[parent].children.size());
            // The parent is reached by its id each time, because push_back may move groups_ and
            // would leave a held reference dangling.
            groups_[parent].children << id;
        }
        // The group has to be stored before the recursion, since its subgroups register themselves
        // in groups_[id].children. This also gives a parent a lower id than its subgroups.
        groups_.push_back(g);
        if (level + 1 < groupColumns_.size())
            buildGroups(id, level + 1, start, end);
        start = end;
    }
}

// Group -1 stands for the top level. An innermost group counts its records, an outer one its
// subgroups, and each adds one row when group footers are shown: the range [5, 8) has 3 records
// and answers 4 with a footer.
int GridModel::childCount(int group) const
{
    if (groupColumns_.isEmpty())
        return group < 0 ? int(order_.size()) : 0;
    if (group < 0)
        return int(topGroups_.size());
    const Group &g = groups_[group];
    const int footer = groupFooter_ ? 1 : 0;
    if (g.level + 1 < groupColumns_.size())
        return int(g.children.size()) + footer;
    return g.last - g.first + footer;
}

// Decodes a valid index; callers check validity first where it can fail. The internal id is the
// parent group plus one, so 0 means top level. In an innermost group with the range [5, 8), row 1
// is the record order_[6] and row 3, just past the records, is the footer.
GridModel::Node GridModel::nodeOf(const QModelIndex &index) const
{
    const int parentGroup = int(index.internalId()) - 1;
    const int row = index.row();
    if (groupColumns_.isEmpty())
        return {RowKind::Data, -1, order_[row]};
    if (parentGroup < 0)
        return {RowKind::Group, topGroups_[row], -1};
    const Group &g = groups_[parentGroup];
    if (g.level + 1 < groupColumns_.size()) {
        if (row < g.children.size())
            return {RowKind::Group, g.children[row], -1};
        return {RowKind::GroupFooter, parentGroup, -1};
    }
    if (row < g.last - g.first)
        return {RowKind::Data, parentGroup, order_[g.first + row]};
    return {RowKind::GroupFooter, parentGroup, -1};
}

QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    // hasIndex() has already refused parents without children, so the parent is a group row here
    // and p.group is its own id.
    const Node p = nodeOf(parent);
    return createIndex(row, column, quintptr(p.group + 1));
}

// The internal id names the parent group, and that group's stored rowInParent and parent give the
// index directly, without a search. Parents are in column 0, the only column that has children.
QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const int parentGroup = int(child.internalId()) - 1;
    if (parentGroup < 0)
        return {};
    const Group &g = groups_[parentGroup];
    return createIndex(g.rowInParent, 0, quintptr(g.parent + 1));
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return childCount(-1);
    if (parent.column() != 0)
        return 0;
    const Node n = nodeOf(parent);
    return n.kind == RowKind::Group ? childCount(n.group) : 0;
}

int GridModel::columnCount(const QModelIndex &) const
{
    return 1 + int(columns_.size());
}

GridModel::RowKind GridModel::rowKind(const QModelIndex &index) const
{
    return nodeOf(index).kind;
}

int GridModel::sourceRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const Node n = nodeOf(index);
    return n.kind == RowKind::Data ? n.source : -1;
}

// Looks the record up in order_ by a linear search, then finds the innermost group whose range
// holds that position. With position 6 in the group [5, 8) the row is 1. A row that is not in
// order_ gives an invalid index.
QModelIndex GridModel::indexOfSourceRow(int sourceRow, int modelColumn) const
{
    const int position = int(std::find(order_.begin(), order_.end(), sourceRow) - order_.begin());
    if (position >= order_.size())
        return {};
    if (groupColumns_.isEmpty())
        return index(position, modelColumn);
    for (int id = 0; id < groups_.size(); ++id) {
        const Group &g = groups_[id];
        if (g.level + 1 == groupColumns_.size() && position >= g.first && position < g.last)
            return createIndex(position - g.first, modelColumn, quintptr(id + 1));
    }
    return {};
}

IndicatorCell GridModel::indicatorCell(const QModelIndex &index) const
{
    IndicatorCell cell;
    const Node node = nodeOf(index);
    cell.levelCount = int(groupColumns_.size());
    cell.hasRecords = !order_.isEmpty();
    cell.rowIndex = index.row();
    switch (node.kind) {
    case RowKind::Data:
        break;
    case RowKind::GroupFooter:
        cell.kind = IndicatorCell::Footer;
        break;
    case RowKind::Group:
        cell.isGroupRow = true;
        cell.groupLevel = groups_[node.group].level;
        cell.dataGroupIndex = node.group;
        cell.parentDataGroupIndex = groups_[node.group].parent;
        break;
    }
    return cell;
}

QString GridModel::valueText(const GridColumnDef &c, const QVariant &v) const
{
    if (v.isNull())
        return {};
    switch (c.kind) {
    case GridColumnKind::ImageCombo:
        // The text is compared as well as the number, because toInt() answers 0 for text that is
        // no number: an empty string would otherwise show the item of value 0.
        for (const auto &item : c.comboItems)
            if (v.toInt() == item.value && v.toString() == QString::number(item.value))
                return item.text;
        return {};
    case GridColumnKind::CheckBox:
    case GridColumnKind::Picture:
        return {};
    case GridColumnKind::Date:
        if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
            return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
        // Dates kept as text are cut to their first ten characters, so "2024-05-06 12:30:00" shows
        // as "2024-05-06".
        return v.toString().left(10);
    default:
        break;
    }
    // A value that does not convert to a number falls through and is shown as its plain text.
    if (c.numberFormat) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok)
            return FormatNumberByPattern(d, c.displayFormat);
    }
    // Binary contents have no display text; without this check toString() would show the raw bytes
    // as characters.
    if (v.typeId() == QMetaType::QByteArray)
        return {};
    return v.toString();
}

QString GridModel::cellText(int sourceRow, int modelColumn) const
{
    const int tc = tableColumn(modelColumn);
    if (tc < 0)
        return {};
    return valueText(columns_[modelColumn - 1], table_.value(sourceRow, tc));
}

QString GridModel::cellTextOf(int modelColumn, const QVariant &value) const
{
    if (tableColumn(modelColumn) < 0)
        return {};
    return valueText(columns_[modelColumn - 1], value);
}

QVariant GridModel::storedValue(const Node &node, int column) const
{
    const int tc = tableColumn_[column - 1];
    return tc < 0 ? QVariant() : table_.value(node.source, tc);
}

// dataCell() and multiData() both ask this before they read the table. A role added to
// cellRoleData() must be listed here too, or it never gets there.
bool GridModel::servesCellRole(int role)
{
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::CheckStateRole:
    case Qt::TextAlignmentRole:
    case ImageIndexRole:
    case ColorKindRole:
        return true;
    default:
        return false;
    }
}

QVariant GridModel::dataCell(const Node &node, int column, int role) const
{
    if (!servesCellRole(role))
        return {};
    return cellRoleData(column, role, storedValue(node, column));
}

// Works on a value already read, so that multiData() can answer several roles from one table read.
// The column must be 1 or higher.
QVariant GridModel::cellRoleData(int column, int role, const QVariant &v) const
{
    const GridColumnDef &c = columns_[column - 1];
    switch (role) {
    case Qt::DisplayRole:
        return valueText(c, v);
    case Qt::EditRole:
        return v;
    case Qt::CheckStateRole:
        if (c.kind == GridColumnKind::CheckBox)
            return v.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (isNumberColumn(column))
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    case ImageIndexRole:
        for (const auto &item : c.comboItems)
            if (!v.isNull() && v.toInt() == item.value)
                return item.picture;
        return -1;
    case ColorKindRole:
        if (!c.colorKind || !CellIsColoured(*c.colorKind, v.toString()))
            return {};
        return *c.colorKind;
    default:
        return {};
    }
}

// The three structural roles are answered first and for any column, including the indicator. After
// that the indicator column, group rows and group footers each answer on their own, and only cells
// of records reach dataCell().
QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node node = nodeOf(index);
    switch (role) {
    case RowKindRole:
        return int(node.kind);
    case SourceRowRole:
        return node.kind == RowKind::Data ? node.source : -1;
    case GroupLevelRole:
        return node.kind == RowKind::Group ? groups_[node.group].level : -1;
    default:
        break;
    }
    if (index.column() == IndicatorColumn) {
        if (role == Qt::DisplayRole || role == IndicatorTextRole)
            return IndicatorCellText(indicatorCell(index));
        if (role == Qt::CheckStateRole && checksVisible_ && node.kind == RowKind::Data)
            return checked_.value(node.source) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (node.kind == RowKind::Group) {
        // The whole text of a group row is given in column 1; its other columns stay empty.
        if (role == Qt::DisplayRole && index.column() == 1)
            return groupText(node.group);
        return {};
    }
    if (node.kind == RowKind::GroupFooter) {
        if (role == Qt::DisplayRole)
            return groupFooterText(node.group, index.column());
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    return dataCell(node, index.column(), role);
}

void GridModel::multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const
{
    // A cell drawn asks for many roles at once: the value of a record's cell is read from the
    // table once for all of them.
    const Node node = index.isValid() ? nodeOf(index) : Node{RowKind::Group, -1, -1};
    if (!index.isValid() || index.column() == IndicatorColumn || node.kind != RowKind::Data) {
        QAbstractItemModel::multiData(index, roleDataSpan);
        return;
    }
    std::optional<QVariant> value;
    for (QModelRoleData &roleData : roleDataSpan) {
        const int role = roleData.role();
        if (role == RowKindRole || role == SourceRowRole || role == GroupLevelRole) {
            roleData.setData(data(index, role));
            continue;
        }
        if (!servesCellRole(role)) {
            // The span belongs to the caller and may still hold data from an earlier cell, so a
            // role without an answer has to be cleared, not skipped.
            roleData.clearData();
            continue;
        }
        // Read at the first role that needs it, so a request for structural roles alone does not
        // touch the value.
        if (!value)
            value = storedValue(node, index.column());
        roleData.setData(cellRoleData(index.column(), role, *value));
    }
}

// Only records take changes. In the indicator column that is the tick, which lives in checked_ and
// not in the table; in other columns the value goes to the table, then the row rule runs, then the
// caches are dropped and the views told.
bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    const Node node = nodeOf(index);
    if (node.kind != RowKind::Data)
        return false;
    if (index.column() == IndicatorColumn) {
        if (role != Qt::CheckStateRole || !checksVisible_)
            return false;
        setChecked(node.source, value.toInt() == Qt::Checked);
        return true;
    }
    const GridColumnDef &c = columns_[index.column() - 1];
    const int tc = tableColumn_[index.column() - 1];
    if (!editable_ || c.readOnly || tc < 0)
        return false;
    QVariant stored = value;
    // A tick is stored as the column's checkedValue and an unticked box as 0. For roles other than
    // this and EditRole nothing is written.
    if (role == Qt::CheckStateRole && c.kind == GridColumnKind::CheckBox)
        stored = value.toInt() == Qt::Checked ? c.checkedValue : 0;
    else if (role != Qt::EditRole)
        return false;
    table_.setValue(node.source, tc, stored);
    // The rule has to run before the summaries are invalidated and the signals sent, so that views
    // reading back see totals that include its changes.
    if (rowRule_)
        rowRule_(table_, node.source);
    invalidateSummaries();
    // A row rule may have changed any value of the row.
    if (rowRule_)
        emit dataChanged(index.siblingAtColumn(1), index.siblingAtColumn(columnCount() - 1));
    else
        emit dataChanged(index, index);
    emit footerChanged();
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > columns_.size())
        return {};
    if (role == Qt::DisplayRole)
        return section == 0 ? indicatorCaption : columns_[section - 1].caption;
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    if (role == Qt::CheckStateRole && section == 0 && checksVisible_)
        return headerCheckState();
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const Node node = nodeOf(index);
    if (node.kind != RowKind::Data)
        return f;
    if (index.column() == IndicatorColumn) {
        if (checksVisible_)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    const GridColumnDef &c = columns_[index.column() - 1];
    // These are the same conditions under which setData() accepts a value; the two must stay in
    // step, or a view would open an editor whose result is refused.
    if (editable_ && !c.readOnly && tableColumn_[index.column() - 1] >= 0) {
        f |= Qt::ItemIsEditable;
        if (c.kind == GridColumnKind::CheckBox)
            f |= Qt::ItemIsUserCheckable;
    }
    return f;
}

// Column 0 takes the column sort away and returns to table order. footerChanged is not sent,
// because the totals cover the same records in any order. Ticks stay with their records, as they
// are kept by table row.
void GridModel::sort(int column, Qt::SortOrder order)
{
    if (column < 0 || column > columns_.size())
        return;
    beginResetModel();
    sortColumn_ = column;
    sortOrder_ = order;
    rebuild();
    endResetModel();
}

void GridModel::setRowChecksVisible(bool visible)
{
    if (checksVisible_ == visible)
        return;
    checksVisible_ = visible;
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

void GridModel::setChecked(int sourceRow, bool checked)
{
    // Besides bad row numbers this stops a call that changes nothing, so that no signals go out
    // for it.
    if (sourceRow < 0 || sourceRow >= checked_.size() || checked_[sourceRow] == checked)
        return;
    checked_[sourceRow] = checked;
    const QModelIndex at = indexOfSourceRow(sourceRow, 0);
    if (at.isValid())
        emit dataChanged(at, at, {Qt::CheckStateRole});
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    emit checksChanged();
}

void GridModel::setAllChecked(bool checked)
{
    checked_.fill(checked);
    const QList<int> roles = {Qt::CheckStateRole};
    // One dataChanged range must lie under a single parent. Ungrouped rows therefore need one
    // signal, while grouped ones need one for each innermost group.
    if (groupColumns_.isEmpty()) {
        if (rowCount() > 0)
            emit dataChanged(index(0, 0), index(rowCount() - 1, 0), roles);
    } else {
        for (int id = 0; id < groups_.size(); ++id) {
            const Group &g = groups_[id];
            if (g.level + 1 == groupColumns_.size() && g.last > g.first)
                emit dataChanged(createIndex(0, 0, quintptr(id + 1)),
                                 createIndex(g.last - g.first - 1, 0, quintptr(id + 1)), roles);
        }
    }
    emit headerDataChanged(Qt::Horizontal, 0, 0);
    emit checksChanged();
}

Qt::CheckState GridModel::headerCheckState() const
{
    const auto ticked = std::count(checked_.begin(), checked_.end(), true);
    // Tested first so that a table without rows, where 0 ticked equals 0 in all, shows an empty
    // box and not a ticked one. With 2 of 3 rows ticked the state is partial.
    if (ticked == 0)
        return Qt::Unchecked;
    return ticked == checked_.size() ? Qt::Checked : Qt::PartiallyChecked;
}

QVector<int> GridModel::checkedRows() const
{
    QVector<int> rows;
    for (int r : order_)
        if (checked_.value(r))
            rows << r;
    return rows;
}

bool GridModel::hasFooter() const
{
    return std::any_of(columns_.begin(), columns_.end(),
                       [](const GridColumnDef &c) { return c.footerSummary.has_value(); });
}

// The total is computed on the first request and kept until a value changes. A summary that is
// only a label has no value and answers an invalid one.
QVariant GridModel::footerValue(int modelColumn) const
{
    if (modelColumn < 1 || modelColumn > columns_.size())
        return {};
    const GridColumnDef &c = columns_[modelColumn - 1];
    if (!c.footerSummary || c.footerSummary->label)
        return {};
    auto it = footerCache_.constFind(modelColumn);
    if (it != footerCache_.constEnd())
        return *it;
    const QVariant v = SummaryValue(c.footerSummary->kind, table_, tableColumn_[modelColumn - 1],
                                    order_.constData(), int(order_.size()));
    footerCache_.insert(modelColumn, v);
    return v;
}

QString GridModel::footerText(int modelColumn) const
{
    if (modelColumn < 1 || modelColumn > columns_.size())
        return {};
    const GridColumnDef &c = columns_[modelColumn - 1];
    if (!c.footerSummary)
        return {};
    return SummaryText(*c.footerSummary, footerValue(modelColumn));
}

QVariant GridModel::groupSummaryValue(int group, int modelColumn, const GridSummary &s) const
{
    if (s.label)
        return {};
    // Bit 62 keeps the summary in the group row apart from the one in the group footer, which may
    // be of another kind for the same group and column.
    const qint64 key =
        cacheKey(group, modelColumn) ^ (qint64(s.position == SummaryPosition::GroupRow) << 62);
    auto it = summaryCache_.constFind(key);
    if (it != summaryCache_.constEnd())
        return *it;
    const Group &g = groups_[group];
    // An outer group's range spans those of its subgroups, so the same call serves all levels
    // without adding up partial results.
    const QVariant v = SummaryValue(s.kind, table_, tableColumn_[modelColumn - 1],
                                    order_.constData() + g.first, g.last - g.first);
    summaryCache_.insert(key, v);
    return v;
}

QVariant GridModel::groupFooterValue(int group, int modelColumn) const
{
    if (group < 0 || group >= groups_.size() || modelColumn < 1 || modelColumn > columns_.size())
        return {};
    const GridSummary *s = columnDef(modelColumn).groupFooterSummary();
    return s ? groupSummaryValue(group, modelColumn, *s) : QVariant();
}

QString GridModel::groupFooterText(int group, int modelColumn) const
{
    if (group < 0 || group >= groups_.size() || modelColumn < 1 || modelColumn > columns_.size())
        return {};
    const GridSummary *s = columnDef(modelColumn).groupFooterSummary();
    return s ? SummaryText(*s, groupSummaryValue(group, modelColumn, *s)) : QString();
}

// The records of a group were put together by this value, so the first one can supply it. With the
// caption Month, the value 3 and one summary text 12 under the caption Amount, the text is
// "Month：3  (Amount：12)".
QString GridModel::groupText(int group) const
{
    const Group &g = groups_[group];
    const int groupColumn = groupColumns_[g.level];
    const int modelColumn = columnOfField(table_.fields()[groupColumn].name);
    const GridColumnDef &c = columns_[modelColumn - 1];
    QString text =
        c.caption + QStringLiteral("：") + valueText(c, table_.value(order_[g.first], groupColumn));
    QStringList parts;
    for (int col = 1; col <= columns_.size(); ++col)
        for (const auto &s : columns_[col - 1].groupSummaries)
            if (s.position == SummaryPosition::GroupRow && !s.label)
                parts << columns_[col - 1].caption + QStringLiteral("：") +
                             SummaryText(s, groupSummaryValue(group, col, s));
    if (!parts.isEmpty())
        text += "  (" + parts.join(QStringLiteral("  ")) + ")";
    return text;
}

QString GridModel::groupRowText(const QModelIndex &index) const
{
    const Node n = nodeOf(index);
    return n.kind == RowKind::Group ? groupText(n.group) : QString();
}

// Without onlyRows all records are taken. With it, the result still follows view order and not the
// order of the list; a row listed twice appears once and rows outside the table are ignored.
QVector<GridModel::WalkRow> GridModel::walkRows(const QVector<int> *onlyRows) const
{
    QVector<bool> included;
    if (onlyRows) {
        // One flag for each table row makes the test in take() a plain lookup, instead of a search
        // through the list for each record.
        included = QVector<bool>(table_.rowCount(), false);
        for (int r : *onlyRows)
            if (r >= 0 && r < included.size())
                included[r] = true;
    }
    auto take = [&](int source) { return !onlyRows || included[source]; };
    QVector<WalkRow> out;
    if (groupColumns_.isEmpty()) {
        for (int r : order_)
            if (take(r))
                out.push_back({RowKind::Data, -1, -1, r});
        return out;
    }
    // Groups are stored parents first, so their ids are already in view order.
    auto groupHasRows = [&](const Group &g) {
        for (int p = g.first; p < g.last; ++p)
            if (take(order_[p]))
                return true;
        return false;
    };
    std::function<void(int)> walk = [&](int id) {
        const Group &g = groups_[id];
        // A group without a taken record is left out whole, with its row, subgroups and footer.
        // One that stays keeps its id, so the text and totals asked for by that id still cover all
        // its records, not just the taken ones.
        if (!groupHasRows(g))
            return;
        out.push_back({RowKind::Group, g.level, id, -1});
        if (g.level + 1 < groupColumns_.size()) {
            for (int child : g.children)
                walk(child);
        } else {
            for (int p = g.first; p < g.last; ++p)
                if (take(order_[p]))
                    out.push_back({RowKind::Data, g.level + 1, id, order_[p]});
        }
        // Added after the contents, so the footers of subgroups come before the footer of the
        // group around them.
        if (groupFooter_)
            out.push_back({RowKind::GroupFooter, g.level, id, -1});
    };
    for (int id : topGroups_)
        walk(id);
    return out;
}
