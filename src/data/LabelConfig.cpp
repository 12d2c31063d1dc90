/*
 * Reads the caption rows of a grid and turns them into label texts. The operator's own rows come
 * first and the default layout is only a fallback, so the two are never mixed. The lookups work on
 * the loaded table alone and touch no database, which lets them run apart from the load.
 */
#include "data/LabelConfig.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

// The default layout; a failure leaves the table empty and is not logged.
void loadDefaultLayout(MemTable &table, const QString &gridName)
{
    table.close();
    try {
        DbConnection conn(GridConfigConnectionDefName);
        conn.selectInto(table,
                        QStringLiteral("select * from xt_gridcfg where gridname=? "
                                       "order by m_showflag asc,m_colno asc"),
                        {gridName});
    } catch (const AppException &) {
        // A read that breaks off may leave some rows behind; closing again gives the caller
        // nothing rather than part of a layout.
        table.close();
    }
}

} // namespace

MemTable LoadLabelConfig(const QString &gridName)
{
    MemTable table;
    const QString condition = "staffid=" + QString::number(OperatorStaffId) +
                              " and gridname=" + SqlTextLiteral(gridName) + " and m_showflag=1";
    OpenQueryIntoTable(table, QStringLiteral("aa_stafflvcfg"), QStringLiteral("*"),
                       QStringLiteral("m_colno asc"), QString(), condition);
    if (table.isEmpty())
        loadDefaultLayout(table, gridName);
    return table;
}

QString LabelCaptionFor(const MemTable &config, const QString &labelText)
{
    // A table closed after a failed load has neither column and ends here, before any row is read.
    if (!config.hasField(QStringLiteral("d_colcaption")) ||
        !config.hasField(QStringLiteral("m_colcaption")))
        return QString();
    for (int row = 0; row < config.rowCount(); ++row) {
        if (config.text(row, QStringLiteral("d_colcaption")) + LabelSuffix == labelText)
            return config.text(row, QStringLiteral("m_colcaption")) + LabelSuffix;
    }
    return QString();
}

int LabelFontSizeFor(const QString &labelText)
{
    // The suffix counts too: a caption of six characters plus the colon makes 7 and gets size 8.
    const qsizetype length = labelText.size();
    if (length <= 6)
        return 9;
    if (length <= 12)
        return 8;
    return 7;
}

bool IsFixedLabelName(const QString &objectName)
{
    static const QStringList fixed = {"LB_UpdateLog", "LB_GoodsItem", "LB_BillTitle",
                                      "LB_RightMsg"};
    return fixed.contains(objectName) || objectName.contains(QLatin1String("LB_Fixed"));
}
