#include "grids/GridLayout.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

#include <QSqlQuery>

namespace
{

// The defaults of a grid from the grid-configuration file. A failure is dropped without a
// message or a log entry: the grid then has the rows read so far, usually none.
void readDefaults(MemTable &rows, const QString &sql, const QString &gridName)
{
    rows.close();
    try {
        DbConnection conn(GridConfigConnectionDefName);
        QSqlQuery query = conn.exec(sql, {gridName});
        FillMemTable(rows, query);
    } catch (const AppException &) {
        rows.close();
    }
}

QString operatorCondition(const QString &gridName, int staffId)
{
    return "staffid=" + QString::number(staffId) + " and gridname=" + SqlTextLiteral(gridName);
}

// Fields of the editor's rows that are not written: the key (first field) and the four names
// that the save writes itself or leaves out.
bool isWrittenField(const MemTable &rows, int column)
{
    if (column == 0)
        return false;
    static const QStringList skipped = {"gridcfgid", "stafflvcfgid", "staffid", "gridname"};
    return !skipped.contains(rows.fields()[column].name);
}

QVariant storedValue(const MemTable &rows, int row, int column)
{
    const QVariant v = rows.value(row, column);
    switch (rows.fields()[column].type) {
    case FieldType::Text:
    case FieldType::DateTime:
        return v.isNull() ? QString() : v.toString();
    case FieldType::Boolean:
        return v.toBool() ? 1 : 0;
    default:
        // A number left empty has no value to store: the whole save fails.
        if (v.isNull() || v.toString().isEmpty())
            throw AppException(QStringLiteral("empty number in field ") +
                               rows.fields()[column].name);
        return v;
    }
}

} // namespace

namespace
{

// The operator's own layout when there is one, else the default layout, under one filter and
// one order (the grid shows only the shown columns; the column editor lists them all).
GridLayout loadLayout(const QString &gridName, int staffId, const QString &filter,
                      const QString &order)
{
    GridLayout layout;
    OpenQueryIntoTable(layout.rows, QStringLiteral("aa_stafflvcfg"), QStringLiteral("*"), order,
                       QString(), operatorCondition(gridName, staffId) + filter);
    if (layout.rows.rowCount() > 0) {
        layout.state = LayoutStateCustom;
        return layout;
    }
    readDefaults(layout.rows,
                 "select * from xt_gridcfg where gridname=?" + filter + " order by " + order,
                 gridName);
    layout.state = LayoutStateDefault;
    return layout;
}

} // namespace

GridLayout LoadGridColumnConfig(const QString &gridName, int staffId)
{
    return loadLayout(gridName, staffId, QStringLiteral(" and m_showflag=1"),
                      QStringLiteral("m_colno asc"));
}

GridLayout LoadGridColumnConfig(const QString &gridName)
{
    return LoadGridColumnConfig(gridName, OperatorStaffId);
}

GridLayout LoadColumnEditorRows(const QString &gridName, int staffId)
{
    return loadLayout(gridName, staffId, QString(), QStringLiteral("m_showflag asc,m_colno asc"));
}

QString SaveStaffGridConfig(const QString &gridName, const MemTable &rows, int staffId)
{
    QStringList columns = {QStringLiteral("staffid"), QStringLiteral("gridname")};
    QVector<int> written;
    for (int c = 0; c < rows.fieldCount(); ++c)
        if (isWrittenField(rows, c)) {
            columns << rows.fields()[c].name;
            written << c;
        }
    const QString placeholders = QStringList(columns.size(), QStringLiteral("?")).join(',');
    const QString insertSql =
        "insert into aa_stafflvcfg (" + columns.join(',') + ")values(" + placeholders + ")";
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        conn.exec(QStringLiteral("delete from aa_stafflvcfg where staffid=? and gridname=?"),
                  {staffId, gridName});
        for (int row = 0; row < rows.rowCount(); ++row) {
            QVariantList binds = {staffId, gridName};
            for (int c : written)
                binds << storedValue(rows, row, c);
            conn.exec(insertSql, binds);
        }
        tx.commit();
        return {};
    } catch (const AppException &e) {
        return SaveFailureText(e);
    } catch (const std::exception &) {
        return QStringLiteral("保存失败！");
    }
}

QString RestoreDefaultGridConfig(const QString &gridName, int staffId)
{
    return DeleteRows(QStringLiteral("aa_stafflvcfg"), " " + operatorCondition(gridName, staffId));
}
