// The xlsx side of the workbook reader: the zip parts of the workbook, read with libzip and
// the XML stream reader, each part unpacked piece by piece. Only what a sheet's cell texts need
// is read: the sheet list and its relationships, the number formats of the cell styles, the
// sheet itself and then those of the shared strings that its cells use.
#include <QFile>
#include <QHash>
#include <QtEndian>
#include <QSet>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>

#include "common/AppException.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

[[noreturn]] void RaiseDamaged(const QString &detail)
{
    RaiseDamagedWorkbook(detail);
}

// A text kept from the workbook's structure (a sheet name, a part's path) is cut to this length;
// both the listing and the reading of a sheet cut it alike.
constexpr int MaxNameChars = 1024;

// A workbook has a few dozen parts. libzip reads the whole central directory when it opens a
// file, a few hundred bytes for each entry, so the count it declares is checked first.
constexpr quint64 MaxZipEntries = 100000;

// The entry count of the end-of-central-directory record (or of its zip64 form); 0 when none
// is found, which libzip then refuses on its own.
quint64 DeclaredZipEntries(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 tailSize = std::min<qint64>(file.size(), 22 + 65535);
    file.seek(file.size() - tailSize);
    const QByteArray tail = file.read(tailSize);
    const qsizetype end = tail.lastIndexOf(QByteArray("PK\x05\x06", 4));
    if (end < 0 || end + 22 > tail.size())
        return 0;
    quint64 entries = qFromLittleEndian<quint16>(tail.constData() + end + 10);
    const qsizetype locator = end - 20;
    if (locator >= 0 && tail.mid(locator, 4) == QByteArray("PK\x06\x07", 4)) {
        const qint64 record = qint64(qFromLittleEndian<quint64>(tail.constData() + locator + 8));
        if (record >= 0 && file.seek(record)) {
            const QByteArray zip64 = file.read(56);
            if (zip64.size() == 56 && zip64.startsWith(QByteArray("PK\x06\x06", 4)))
                entries = std::max(entries, qFromLittleEndian<quint64>(zip64.constData() + 32));
        }
    }
    return entries;
}

class ZipArchive
{
  public:
    explicit ZipArchive(const QString &path)
    {
        if (DeclaredZipEntries(path) > MaxZipEntries)
            RaiseDamaged(QStringLiteral("压缩包条目过多"));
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
    zip_t *get() const { return archive_; }

  private:
    zip_t *archive_ = nullptr;
};

// One part of the archive, unpacked piece by piece into the XML stream reader: memory stays at
// a piece and the token being read, whatever the part unpacks to.
class PartXml
{
  public:
    PartXml(const ZipArchive &zip, const QString &name) : name_(name)
    {
        file_ = zip_fopen(zip.get(), name.toUtf8().constData(), 0);
        if (!file_)
            RaiseDamaged(QStringLiteral("缺少部件 %1").arg(name));
    }
    ~PartXml() { zip_fclose(file_); }
    PartXml(const PartXml &) = delete;
    PartXml &operator=(const PartXml &) = delete;

    QXmlStreamReader &xml() { return xml_; }
    const QString &name() const { return name_; }

    // Reads the next token; false at the end of the part (a part cut short ends where it stops).
    bool readNext()
    {
        qint64 fedForToken = 0;
        for (;;) {
            xml_.readNext();
            if (!xml_.hasError())
                return !xml_.atEnd();
            if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError)
                RaiseDamaged(QStringLiteral("%1：%2").arg(name_, xml_.errorString()));
            if (!feed())
                return false;
            // The reader holds a token whole until it ends; a token this long is no workbook's.
            fedForToken += ChunkSize;
            if (fedForToken > MaxTokenBytes)
                RaiseDamaged(QStringLiteral("%1：内容过长").arg(name_));
        }
    }

  private:
    static constexpr int ChunkSize = 64 * 1024;
    static constexpr qint64 MaxTokenBytes = 4 * 1024 * 1024;

    bool feed()
    {
        if (ended_)
            return false;
        QByteArray chunk(ChunkSize, Qt::Uninitialized);
        const zip_int64_t n = zip_fread(file_, chunk.data(), ChunkSize);
        if (n < 0)
            RaiseDamaged(QStringLiteral("无法解压部件 %1").arg(name_));
        if (n == 0) {
            ended_ = true;
            return false;
        }
        unpacked_ += n;
        // The stated size may lie: the limit holds for what is really unpacked.
        if (unpacked_ > WorkbookLimits::MaxPartBytes)
            RaiseDamaged(QStringLiteral("部件过大 %1").arg(name_));
        chunk.truncate(int(n));
        xml_.addData(chunk);
        return true;
    }

    QString name_;
    zip_file_t *file_ = nullptr;
    QXmlStreamReader xml_;
    qint64 unpacked_ = 0;
    bool ended_ = false;
};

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
    QString part; // path inside the archive
};

struct WorkbookParts {
    QVector<SheetEntry> sheets;
    bool date1904 = false;
};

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

QString AttributeText(const QXmlStreamAttributes &attrs, QLatin1String name)
{
    return attrs.value(name).left(MaxNameChars).toString();
}

WorkbookParts ReadWorkbookParts(const ZipArchive &zip)
{
    QHash<QString, QString> targets;
    if (zip.has(QStringLiteral("xl/_rels/workbook.xml.rels"))) {
        PartXml rels(zip, QStringLiteral("xl/_rels/workbook.xml.rels"));
        while (rels.readNext()) {
            const QXmlStreamReader &xml = rels.xml();
            if (!xml.isStartElement() || xml.name() != QLatin1String("Relationship"))
                continue;
            if (targets.size() >= WorkbookLimits::MaxSheets * 2)
                RaiseDamaged(QStringLiteral("workbook.xml.rels：关系过多"));
            targets.insert(AttributeText(xml.attributes(), QLatin1String("Id")),
                           AttributeText(xml.attributes(), QLatin1String("Target")));
        }
    }
    WorkbookParts parts;
    PartXml workbook(zip, QStringLiteral("xl/workbook.xml"));
    while (workbook.readNext()) {
        const QXmlStreamReader &xml = workbook.xml();
        if (!xml.isStartElement())
            continue;
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("workbookPr")) {
            const QString v = attrs.value(QLatin1String("date1904")).toString();
            parts.date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            if (parts.sheets.size() >= WorkbookLimits::MaxSheets)
                RaiseDamaged(QStringLiteral("workbook.xml：工作表过多"));
            QString rid;
            for (const auto &a : attrs)
                if (a.name() == QLatin1String("id"))
                    rid = a.value().left(MaxNameChars).toString();
            const QString target = targets.value(
                rid, QStringLiteral("worksheets/sheet%1.xml").arg(parts.sheets.size() + 1));
            parts.sheets.push_back(
                {AttributeText(attrs, QLatin1String("name")), ResolveTarget(target)});
        }
    }
    return parts;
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
void ReadSharedStrings(const ZipArchive &zip, SheetGrid &grid)
{
    const QVector<quint32> &wanted = grid.wantedSharedStrings();
    const QString name = QStringLiteral("xl/sharedStrings.xml");
    if (wanted.isEmpty() || !zip.has(name))
        return;
    PartXml part(zip, name);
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
QVector<bool> ReadDateStyles(const ZipArchive &zip)
{
    QVector<bool> dateStyles;
    const QString name = QStringLiteral("xl/styles.xml");
    if (!zip.has(name))
        return dateStyles;
    QSet<int> customDates;
    PartXml part(zip, name);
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
    const QVector<bool> dateStyles = ReadDateStyles(zip);
    const CellContext ctx{dateStyles, parts.date1904};
    SheetGrid grid;
    {
        PartXml part(zip, sheet->part);
        ReadSheetGrid(part, ctx, grid);
    }
    ReadSharedStrings(zip, grid);
    return grid.take();
}
