// The xlsx side of the workbook reader: the parts of the workbook's zip package (XlsxPackage.h),
// found through its relationships and read with the XML stream reader piece by piece. Only what
// a sheet's cell texts need is read: the sheet list and its relationships, the number formats of
// the cell styles, the sheet itself and then those of the shared strings that its cells use.
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"
#include "import/XlsxPackage.h"

namespace
{

[[noreturn]] void RaiseDamaged(const QString &detail)
{
    RaiseDamagedWorkbook(detail);
}

// The text of the element just started, the texts of elements within it included, read without
// recursion: deeper nesting than a cell text has and texts longer than a cell holds are refused.
// A text of elements of another kind is appended to `text`.
void AppendElementText(PartXml &part, QString &text)
{
    QXmlStreamReader &xml = part.xml();
    int depth = 1;
    while (depth > 0 && part.readNext()) {
        if (xml.isStartElement()) {
            if (++depth > WorkbookLimits::MaxNesting)
                RaiseDamaged(QStringLiteral("%1：单元格内容嵌套过深").arg(part.name()));
        } else if (xml.isEndElement()) {
            --depth;
        } else if (xml.isCharacters()) {
            text += xml.text();
            if (text.size() > WorkbookLimits::MaxCellChars)
                RaiseDamaged(QStringLiteral("%1：单元格文字过长").arg(part.name()));
        }
    }
}

struct SheetEntry {
    QString name;
    QString part; // its part's name in the package; empty when the relationships name none
};

struct WorkbookParts {
    QVector<SheetEntry> sheets;
    bool date1904 = false;
    QString sharedStrings; // the part's name; empty when the workbook has none
    QString styles;
    QString relationships; // the workbook's relationships part
};

// Whether an element is of the spreadsheet's main namespace (of either edition of the format),
// or of none, as parts written by hand have it.
bool InMainNamespace(const QXmlStreamReader &xml)
{
    const QStringView uri = xml.namespaceUri();
    return uri.isEmpty() ||
           uri == QLatin1String("http://schemas.openxmlformats.org/spreadsheetml/2006/main") ||
           uri == QLatin1String("http://purl.oclc.org/ooxml/spreadsheetml/main");
}

// The part of a kind that the workbook's relationships name; for a workbook without such a
// relationship, the part of the name Excel gives it, when the package has one.
QString WorkbookPart(const XlsxPackage &package, const Relationships &relationships,
                     const QString &workbook, QLatin1String kind, const QString &usualName)
{
    const QString named = relationships.partOfKind(kind);
    if (!named.isEmpty())
        return named;
    const QString usual = ResolvePartName(workbook, usualName);
    return package.has(usual) ? usual : QString();
}

WorkbookParts ReadWorkbookParts(const XlsxPackage &package)
{
    QString workbookName =
        Relationships(package, QString()).partOfKind(QLatin1String("officeDocument"));
    if (workbookName.isEmpty())
        workbookName = QStringLiteral("xl/workbook.xml"); // a package without relationships
    const Relationships relationships(package, workbookName);
    WorkbookParts parts;
    parts.relationships = relationships.partName();
    parts.sharedStrings =
        WorkbookPart(package, relationships, workbookName, QLatin1String("sharedStrings"),
                     QStringLiteral("sharedStrings.xml"));
    parts.styles = WorkbookPart(package, relationships, workbookName, QLatin1String("styles"),
                                QStringLiteral("styles.xml"));
    PartXml workbook(package, workbookName);
    while (workbook.readNext()) {
        const QXmlStreamReader &xml = workbook.xml();
        if (!xml.isStartElement())
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            // The workbook's own properties, not those an extension keeps under the same name
            // (Excel for Mac writes an x14:workbookPr into extLst).
            if (workbook.depth() != 2 || !InMainNamespace(xml))
                continue;
            const QStringView v = attrs.value(QLatin1String("date1904"));
            parts.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            if (parts.sheets.size() >= WorkbookLimits::MaxSheets)
                RaiseDamaged(QStringLiteral("%1：工作表过多").arg(workbookName));
            QString rid;
            for (const auto &a : attrs)
                if (a.name() == QLatin1String("id"))
                    rid = a.value().left(MaxNameChars).toString();
            QString part = relationships.partOf(rid);
            parts.sheets.push_back(
                {attrs.value(QLatin1String("name")).left(MaxNameChars).toString(), part});
        }
    }
    return parts;
}

// A sheet whose part the workbook's relationships do not name is refused: where it stands in
// the sheet list says nothing of which part holds it.
[[noreturn]] void RaiseUnknownSheetPart(const XlsxPackage &package, const WorkbookParts &parts,
                                        const QString &sheet)
{
    const QString reason = package.has(parts.relationships)
                               ? QStringLiteral("%1 中没有它的关系").arg(parts.relationships)
                               : QStringLiteral("缺少部件 %1").arg(parts.relationships);
    RaiseDamaged(QStringLiteral("无法确定工作表“%1”的部件，%2").arg(sheet, reason));
}

// The text of an <si> or <is> element: its <t> texts, phonetic runs (<rPh>) left out.
QString ReadRichText(PartXml &part)
{
    QXmlStreamReader &xml = part.xml();
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (part.readNext()) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                AppendElementText(part, text);
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// Hands the grid the texts of the shared strings its cells use; the table is read only as far
// as the last of them.
void ReadSharedStrings(const XlsxPackage &package, const QString &name, SheetGrid &grid)
{
    const QVector<quint32> &wanted = grid.wantedSharedStrings();
    if (wanted.isEmpty() || name.isEmpty())
        return;
    PartXml part(package, name);
    quint32 index = 0;
    qsizetype next = 0;
    while (next < wanted.size() && part.readNext()) {
        if (!part.xml().isStartElement() || part.xml().name() != QLatin1String("si"))
            continue;
        if (wanted.at(next) == index) {
            grid.addSharedString(ReadRichText(part));
            ++next;
        }
        ++index;
    }
}

// Whether each cell style (index of cellXfs) shows a date.
QVector<bool> ReadDateStyles(const XlsxPackage &package, const QString &name)
{
    QVector<bool> dateStyles;
    if (name.isEmpty())
        return dateStyles;
    QSet<int> customDates;
    PartXml part(package, name);
    const QXmlStreamReader &xml = part.xml();
    bool inCellXfs = false;
    while (part.readNext()) {
        if (xml.isStartElement()) {
            const auto attrs = xml.attributes();
            if (xml.name() == QLatin1String("numFmt")) {
                if (IsDateFormatCode(attrs.value(QLatin1String("formatCode")).toString()))
                    customDates.insert(attrs.value(QLatin1String("numFmtId")).toInt());
                if (customDates.size() > WorkbookLimits::MaxCellStyles)
                    RaiseDamaged(QStringLiteral("styles.xml：数字格式过多"));
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                if (dateStyles.size() >= WorkbookLimits::MaxCellStyles)
                    RaiseDamaged(QStringLiteral("styles.xml：单元格样式过多"));
                const int id = attrs.value(QLatin1String("numFmtId")).toInt();
                dateStyles << (customDates.contains(id) || IsBuiltInDateFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return dateStyles;
}

// Column (from 0) and row (from 0) of a reference such as "AB12"; -1 parts when malformed.
std::pair<int, int> CellPosition(QStringView ref)
{
    int column = 0;
    int i = 0;
    while (i < ref.size() && ref.at(i).isLetter() && ref.at(i).unicode() < 128) {
        column = column * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        if (column > WorkbookLimits::MaxColumns)
            return {-1, -1};
        ++i;
    }
    bool ok = false;
    const int row = ref.mid(i).toInt(&ok);
    if (column == 0 || !ok || row < 1 || row > WorkbookLimits::MaxRows)
        return {-1, -1};
    return {column - 1, row - 1};
}

struct CellContext {
    const QVector<bool> &dateStyles;
    bool date1904;
};

QString CellText(const QString &type, const QString &value, const QString &inlineText, int style,
                 const CellContext &ctx)
{
    if (type == QLatin1String("inlineStr"))
        return inlineText;
    if (type == QLatin1String("str"))
        return value;
    if (type == QLatin1String("b"))
        return value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE")
                                                     : QStringLiteral("FALSE");
    if (type == QLatin1String("e"))
        return {};
    if (type == QLatin1String("d"))
        return value.left(19).replace(u'T', u' ');
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok)
        return value;
    const bool dateStyle = style >= 0 && style < ctx.dateStyles.size() && ctx.dateStyles.at(style);
    return NumberCellText(number, dateStyle, ctx.date1904);
}

// The cell just started: its value and inline text, up to its end.
void ReadCellContent(PartXml &part, QString &value, QString &inlineText)
{
    QXmlStreamReader &xml = part.xml();
    while (part.readNext()) {
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("v"))
                AppendElementText(part, value);
            else if (xml.name() == QLatin1String("is"))
                inlineText = ReadRichText(part);
        } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
            break;
        }
    }
}

void ReadSheetGrid(PartXml &part, const CellContext &ctx, SheetGrid &grid)
{
    QXmlStreamReader &xml = part.xml();
    int currentRow = -1;
    int nextRow = 0;
    int nextColumn = 0;
    while (part.readNext()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            currentRow = ok && r >= 1 && r <= WorkbookLimits::MaxRows ? r - 1 : currentRow + 1;
            if (currentRow >= WorkbookLimits::MaxRows)
                RaiseDamaged(QStringLiteral("行数过多"));
            nextRow = currentRow;
            nextColumn = 0;
            continue;
        }
        if (xml.name() != QLatin1String("c"))
            continue;
        const auto attrs = xml.attributes();
        int column = nextColumn;
        int row = nextRow;
        if (attrs.hasAttribute(QLatin1String("r"))) {
            const auto pos = CellPosition(attrs.value(QLatin1String("r")));
            if (pos.first < 0)
                RaiseDamaged(QStringLiteral("单元格位置无效"));
            column = pos.first;
            row = pos.second;
        }
        if (column >= WorkbookLimits::MaxColumns)
            RaiseDamaged(QStringLiteral("列数过多"));
        const QString type = attrs.value(QLatin1String("t")).left(16).toString();
        const int style =
            attrs.hasAttribute(QLatin1String("s")) ? attrs.value(QLatin1String("s")).toInt() : -1;
        QString value;
        QString inlineText;
        ReadCellContent(part, value, inlineText);
        nextColumn = column + 1;
        nextRow = row;
        if (type == QLatin1String("s")) {
            bool ok = false;
            const uint index = value.trimmed().toUInt(&ok);
            if (ok)
                grid.setShared(row, column, index);
        } else {
            grid.setText(row, column, CellText(type, value, inlineText, style, ctx));
        }
    }
}

} // namespace

QStringList XlsxSheetNames(const QString &path)
{
    const XlsxPackage package(path);
    QStringList names;
    for (const SheetEntry &s : ReadWorkbookParts(package).sheets)
        names << s.name;
    return names;
}

SheetTable ReadXlsxSheet(const QString &path, const QString &sheetName)
{
    const XlsxPackage package(path);
    const WorkbookParts parts = ReadWorkbookParts(package);
    const auto sheet = std::find_if(parts.sheets.begin(), parts.sheets.end(),
                                    [&](const SheetEntry &s) { return s.name == sheetName; });
    if (sheet == parts.sheets.end())
        throw AppException(QStringLiteral("工作簿中没有工作表“%1”。").arg(sheetName));
    if (sheet->part.isEmpty())
        RaiseUnknownSheetPart(package, parts, sheet->name);
    const QVector<bool> dateStyles = ReadDateStyles(package, parts.styles);
    const CellContext ctx{dateStyles, parts.date1904};
    SheetGrid grid;
    {
        PartXml part(package, sheet->part);
        ReadSheetGrid(part, ctx, grid);
    }
    ReadSharedStrings(package, parts.sharedStrings, grid);
    return grid.take();
}
