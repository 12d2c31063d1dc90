// The xlsx side of the workbook reader: the zip parts of the workbook, read with libzip and
// the XML stream reader. Only what a sheet's cell texts need is read: the sheet list and its
// relationships, the shared strings, the number formats of the cell styles and the sheet itself.
#include <QFile>
#include <QHash>
#include <QSet>
#include <QXmlStreamReader>

#include <zip.h>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

[[noreturn]] void RaiseDamaged(const QString &detail)
{
    throw AppException(QStringLiteral("Excel文件已损坏或格式不受支持：%1").arg(detail));
}

class ZipArchive
{
  public:
    explicit ZipArchive(const QString &path)
    {
        int error = 0;
        archive_ = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
        if (!archive_)
            RaiseDamaged(QStringLiteral("无法读取压缩包"));
    }
    ~ZipArchive() { zip_discard(archive_); }
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    bool has(const QString &name) const
    {
        return zip_name_locate(archive_, name.toUtf8().constData(), 0) >= 0;
    }

    QByteArray read(const QString &name) const
    {
        const QByteArray utf8 = name.toUtf8();
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat(archive_, utf8.constData(), 0, &st) != 0)
            RaiseDamaged(QStringLiteral("缺少部件 %1").arg(name));
        if ((st.valid & ZIP_STAT_SIZE) && st.size > quint64(WorkbookLimits::MaxPartBytes))
            RaiseDamaged(QStringLiteral("部件过大 %1").arg(name));
        zip_file_t *file = zip_fopen(archive_, utf8.constData(), 0);
        if (!file)
            RaiseDamaged(QStringLiteral("无法读取部件 %1").arg(name));
        QByteArray data;
        char buffer[65536];
        for (;;) {
            const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
            if (n < 0) {
                zip_fclose(file);
                RaiseDamaged(QStringLiteral("无法解压部件 %1").arg(name));
            }
            if (n == 0)
                break;
            // The stated size may lie: the limit holds for what is really unpacked.
            if (data.size() + n > WorkbookLimits::MaxPartBytes) {
                zip_fclose(file);
                RaiseDamaged(QStringLiteral("部件过大 %1").arg(name));
            }
            data.append(buffer, int(n));
        }
        zip_fclose(file);
        return data;
    }

  private:
    zip_t *archive_ = nullptr;
};

struct SheetEntry {
    QString name;
    QString part; // path inside the archive
};

struct WorkbookParts {
    QVector<SheetEntry> sheets;
    bool date1904 = false;
};

void CheckXml(const QXmlStreamReader &xml, const QString &part)
{
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        RaiseDamaged(QStringLiteral("%1：%2").arg(part, xml.errorString()));
}

QString ResolveTarget(const QString &target)
{
    QString t = target;
    if (t.startsWith(u'/'))
        return t.mid(1);
    QStringList parts = QStringLiteral("xl/%1").arg(t).split(u'/');
    QStringList out;
    for (const QString &p : parts) {
        if (p == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
        } else if (!p.isEmpty() && p != QLatin1String("."))
            out << p;
    }
    return out.join(u'/');
}

WorkbookParts ReadWorkbookParts(const ZipArchive &zip)
{
    QHash<QString, QString> targets;
    if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        QXmlStreamReader rels(zip.read(QStringLiteral("xl/_rels/workbook.xml.rels")));
        while (!rels.atEnd()) {
            rels.readNext();
            if (rels.isStartElement() && rels.name() == QLatin1String("Relationship"))
                targets.insert(rels.attributes().value(QLatin1String("Id")).toString(),
                               rels.attributes().value(QLatin1String("Target")).toString());
        }
        CheckXml(rels, QStringLiteral("workbook.xml.rels"));
    }
    WorkbookParts parts;
    QXmlStreamReader xml(zip.read(QStringLiteral("xl/workbook.xml")));
    int ordinal = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            const QString v = attrs.value(QLatin1String("date1904")).toString();
            parts.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            ++ordinal;
            QString rid;
            for (const auto &a : attrs)
                if (a.name() == QLatin1String("id"))
                    rid = a.value().toString();
            const QString target =
                targets.value(rid, QStringLiteral("worksheets/sheet%1.xml").arg(ordinal));
            parts.sheets.push_back(
                {attrs.value(QLatin1String("name")).toString(), ResolveTarget(target)});
        }
    }
    CheckXml(xml, QStringLiteral("workbook.xml"));
    return parts;
}

// The text of an <si> or <is> element: its <t> texts, phonetic runs (<rPh>) left out.
QString ReadRichText(QXmlStreamReader &xml)
{
    QString text;
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

QStringList ReadSharedStrings(const ZipArchive &zip)
{
    QStringList strings;
    const QString part = QStringLiteral("xl/sharedStrings.xml");
    if (!zip.has(part))
        return strings;
    QXmlStreamReader xml(zip.read(part));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("si"))
            strings << ReadRichText(xml);
    }
    CheckXml(xml, part);
    return strings;
}

bool IsDateFormatCode(const QString &code)
{
    bool quoted = false;
    bool bracket = false;
    for (int i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\\' || c == u'_' || c == u'*')
            ++i; // the next character is literal
        else if (c == u'[')
            bracket = true;
        else if (c == u']')
            bracket = false;
        else if (!bracket && QStringLiteral("dmyhsDMYHS").contains(c))
            return true;
    }
    return false;
}

bool IsBuiltInDateFormat(int id)
{
    return (id >= 14 && id <= 22) || (id >= 45 && id <= 47) || (id >= 27 && id <= 36) ||
           (id >= 50 && id <= 58);
}

// Whether each cell style (index of cellXfs) shows a date.
QVector<bool> ReadDateStyles(const ZipArchive &zip)
{
    QVector<bool> dateStyles;
    const QString part = QStringLiteral("xl/styles.xml");
    if (!zip.has(part))
        return dateStyles;
    QSet<int> customDates;
    QXmlStreamReader xml(zip.read(part));
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto attrs = xml.attributes();
            if (xml.name() == QLatin1String("numFmt")) {
                if (IsDateFormatCode(attrs.value(QLatin1String("formatCode")).toString()))
                    customDates.insert(attrs.value(QLatin1String("numFmtId")).toInt());
            } else if (xml.name() == QLatin1String("cellXfs")) {
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = attrs.value(QLatin1String("numFmtId")).toInt();
                dateStyles << (customDates.contains(id) || IsBuiltInDateFormat(id));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    CheckXml(xml, part);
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
    const QStringList &shared;
    const QVector<bool> &dateStyles;
    bool date1904;
};

QString CellText(const QString &type, const QString &value, const QString &inlineText, int style,
                 const CellContext &ctx)
{
    if (type == QLatin1String("s")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        return ok && index >= 0 && index < ctx.shared.size() ? ctx.shared.at(index) : QString();
    }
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
    if (style >= 0 && style < ctx.dateStyles.size() && ctx.dateStyles.at(style))
        return DateCellText(ctx.date1904 ? number + 1462 : number);
    return NumberCellText(number);
}

QVector<QStringList> ReadSheetGrid(const QByteArray &data, const CellContext &ctx)
{
    QVector<QStringList> grid;
    qint64 cells = 0;
    QXmlStreamReader xml(data);
    int currentRow = -1;
    int nextRow = 0;
    int nextColumn = 0;
    while (!xml.atEnd()) {
        xml.readNext();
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
        const QString type = attrs.value(QLatin1String("t")).toString();
        const int style =
            attrs.hasAttribute(QLatin1String("s")) ? attrs.value(QLatin1String("s")).toInt() : -1;
        QString value;
        QString inlineText;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) {
                if (xml.name() == QLatin1String("v"))
                    value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
                else if (xml.name() == QLatin1String("is"))
                    inlineText = ReadRichText(xml);
            } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                break;
            }
        }
        nextColumn = column + 1;
        nextRow = row;
        const QString text = CellText(type, value, inlineText, style, ctx);
        if (text.isEmpty())
            continue;
        if (row >= grid.size()) {
            cells += row + 1 - grid.size();
            if (cells > WorkbookLimits::MaxCells)
                RaiseDamaged(QStringLiteral("单元格过多"));
            grid.resize(row + 1);
        }
        QStringList &cellsOfRow = grid[row];
        cells += std::max<qint64>(0, column + 1 - cellsOfRow.size());
        if (cells > WorkbookLimits::MaxCells)
            RaiseDamaged(QStringLiteral("单元格过多"));
        while (cellsOfRow.size() <= column)
            cellsOfRow << QString();
        cellsOfRow[column] = text;
    }
    CheckXml(xml, QStringLiteral("sheet"));
    return grid;
}

} // namespace

QStringList XlsxSheetNames(const QString &path)
{
    ZipArchive zip(path);
    QStringList names;
    for (const SheetEntry &s : ReadWorkbookParts(zip).sheets)
        names << s.name;
    return names;
}

SheetTable ReadXlsxSheet(const QString &path, const QString &sheetName)
{
    ZipArchive zip(path);
    const WorkbookParts parts = ReadWorkbookParts(zip);
    const auto sheet = std::find_if(parts.sheets.begin(), parts.sheets.end(),
                                    [&](const SheetEntry &s) { return s.name == sheetName; });
    if (sheet == parts.sheets.end())
        throw AppException(QStringLiteral("工作簿中没有工作表“%1”。").arg(sheetName));
    const QStringList shared = ReadSharedStrings(zip);
    const QVector<bool> dateStyles = ReadDateStyles(zip);
    const CellContext ctx{shared, dateStyles, parts.date1904};
    return TableFromGrid(ReadSheetGrid(zip.read(sheet->part), ctx));
}
