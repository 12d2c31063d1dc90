#pragma once
// The field mapping of the Excel import: one line per system field of the import kind, each
// paired with a sheet column or with none. A key that begins with "*" is required.
#include <QString>
#include <QStringList>
#include <QVector>

enum class ImportKind { Items = 0, Claims = 1 };

struct MappingLine {
    QString key;    // the system field's label ("*项目编号")
    QString column; // the chosen sheet column, empty when none
};
using FieldMapping = QVector<MappingLine>;

// The keys of a kind in their fixed order; for claims "*明细行数" is first.
QStringList MappingKeys(ImportKind kind);
// The aa_goods field of each item mapping line, in line order.
QStringList ItemFieldNames();
// The first sheet column that names the key: equal to it, to it with "*", or holding it or its
// bare form (without "*") in (), （）, [] or 【】; an empty text when none does.
QString MatchColumn(const QString &key, const QStringList &columns);
// The lines of the kind, each pre-matched against the sheet's columns.
FieldMapping BuildMapping(ImportKind kind, const QStringList &columns);
// True when every line whose key holds "*" has a column.
bool RequiredLinesFilled(const FieldMapping &mapping);
// The column of the line with the given key, or an empty text.
QString MappedColumn(const FieldMapping &mapping, const QString &key);
