/*
 * Pairs the labels of an import kind with a sheet's columns by comparing their texts. BuildMapping
 * takes the keys in their fixed order and asks MatchColumn for each; the last two functions only
 * read the finished mapping. An empty column stands for no match throughout.
 */
#include "import/ImportMapping.h"

QStringList MappingKeys(ImportKind kind)
{
    static const QStringList items = {"*项目编号", "*项目名称", "类别",    "单位",
                                      "单价",      "自定义1",   "自定义2", "自定义3",
                                      "自定义4",   "自定义5",   "自定义6", "备注"};
    static const QStringList claims = {
        "*明细行数", "单据编号", "开单日期", "开单人",  "主管",      "会计",      "出纳",
        "报销人",    "业务部门", "支付方式", "备注",    "*项目编号", "*项目名称", "类别",
        "单位",      "数量",     "单价",     "金额",    "说明",      "日期",      "自定义1",
        "自定义2",   "自定义3",  "自定义4",  "自定义5", "自定义6"};
    return kind == ImportKind::Items ? items : claims;
}

QStringList ItemFieldNames()
{
    // Paired by index with the item list in MappingKeys: entry 4, price, belongs to 单价. Reordering
    // one list alone would send cells to the wrong field.
    static const QStringList names = {"tablecode", "name",      "goodstypeid", "unit_name",
                                      "price",     "suserdef1", "suserdef2",   "suserdef3",
                                      "suserdef4", "suserdef5", "suserdef6",   "remark"};
    return names;
}

namespace
{

bool Matches(const QString &column, const QString &key, const QString &bare)
{
    // A column 项目编号 meets the key *项目编号, but a column *单价 does not meet the key 单价.
    if (column == key || u'*' + column == key)
        return true;
    static const QList<QPair<QString, QString>> brackets = {
        {"(", ")"}, {"（", "）"}, {"[", "]"}, {"【", "】"}};
    for (const auto &[open, close] : brackets)
        if (column.contains(open + key + close) || column.contains(open + bare + close))
            return true;
    return false;
}

} // namespace

QString MatchColumn(const QString &key, const QStringList &columns)
{
    const QString bare = key.startsWith(u'*') ? key.mid(1) : key;
    // Sheet order decides: 价格(单价) standing before 单价 wins for the key 单价. No column is marked as
    // taken, so two keys may get the same one.
    for (const QString &column : columns)
        if (!column.isEmpty() && Matches(column, key, bare))
            return column;
    return {};
}

FieldMapping BuildMapping(ImportKind kind, const QStringList &columns)
{
    FieldMapping mapping;
    for (const QString &key : MappingKeys(kind))
        mapping.push_back({key, MatchColumn(key, columns)});
    return mapping;
}

bool RequiredLinesFilled(const FieldMapping &mapping)
{
    // An empty mapping passes too, as no line fails the test.
    return std::none_of(mapping.begin(), mapping.end(), [](const MappingLine &line) {
        return line.key.contains(u'*') && line.column.isEmpty();
    });
}

QString MappedColumn(const FieldMapping &mapping, const QString &key)
{
    for (const MappingLine &line : mapping)
        if (line.key == key)
            return line.column;
    return {};
}
