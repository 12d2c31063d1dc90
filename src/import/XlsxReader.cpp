// The xlsx side of the workbook reader: the parts of the workbook's zip package (XlsxPackage.h),
// found through its relationships and parsed piece by piece (PartXml.h), each by a reader of
// its events. Only what a sheet's cell texts need is read: the sheet list and its
// relationships, the number formats of the cell styles, the sheet itself and then those of the
// shared strings that its cells use; the workbook opened keeps what its listing read for the
// reads of its sheets. The cell texts are gathered in UTF-8 as the parser hands them over
// (XlsxCellTexts.h); references and numbers are read from those bytes, and only texts that are
// kept become QStrings.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "import/NumberFormats.h"
#include "import/PartXml.h"
#include "import/WorkbookReaderInternal.h"
#include "import/XlsxCellTexts.h"
#include "import/XlsxPackage.h"

namespace
{

template <size_t N> bool Is(std::string_view text, const char (&literal)[N])
{
    return text == std::string_view(literal, N - 1);
}

bool Is(const char *value, const char *literal)
{
    return value && std::strcmp(value, literal) == 0;
}

// Whole numbers of ASCII digits alone, as the format writes them, are read here; -1 for any
// other text, which the QString conversions then read as they always did.
qint64 PlainDigits(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

int ToInt(const char *text, bool *ok = nullptr)
{
    const qint64 plain = PlainDigits(text);
    if (plain >= 0) {
        if (ok)
            *ok = true;
        return int(plain);
    }
    return QString::fromUtf8(text).toInt(ok);
}

// A number as QString::toDouble reads the trimmed text. Decimals of the plain form the format
// writes ("-12.5", "4.25E-3") are read from the bytes, rounded as correctly as Qt rounds them;
// anything else (spaces, signs, overflow, underflow) goes through Qt itself.
double ToDouble(std::string_view text, bool *ok)
{
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = text.size() <= 64 && !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t digitsStart = i;
    bool nonZero = false;
    const auto digits = [&](bool mantissa) {
        const size_t start = i;
        for (; i < text.size() && isDigit(text[i]); ++i)
            nonZero = nonZero || (mantissa && text[i] != '0');
        return i > start;
    };
    bool plain = text.size() <= 64 && digits(true);
    if (plain && i < text.size() && text[i] == '.')
        plain = (++i, digits(true));
    if (plain && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        plain = digits(false);
    }
    if (plain && i == text.size() && i > digitsStart) {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error == std::errc() && end == text.data() + text.size() && std::isfinite(value) &&
            (value != 0 || !nonZero)) {
            *ok = true;
            return value;
        }
    }
    return TextOf(text).trimmed().toDouble(ok);
}

// Column (from 0) and row (from 0) of a reference such as "AB12"; -1 parts when malformed.
std::pair<int, int> CellPosition(std::string_view ref)
{
    int column = 0;
    size_t i = 0;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'));
         ++i) {
        column = column * 26 + ((ref[i] & ~0x20) - 'A' + 1);
        if (column > WorkbookLimits::MaxColumns)
            return {-1, -1};
    }
    const std::string_view digits = ref.substr(i);
    qint64 row = PlainDigits(digits);
    bool ok = row >= 0;
    if (!ok)
        row = TextOf(digits).toInt(&ok);
    if (column == 0 || !ok || row < 1 || row > WorkbookLimits::MaxRows)
        return {-1, -1};
    return {column - 1, int(row - 1)};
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
bool InMainNamespace(const PartXml &part, const XmlName &name)
{
    const std::string_view uri = part.namespaceOf(name.prefix);
    return uri.empty() || uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
           uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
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

// A sheet as the workbook lists it: its name and the Id of its relationship.
struct ListedSheet {
    QString name;
    QString relationship;
};

// The workbook part: its sheet list and its date system.
class SheetListReader : public PartReader
{
  public:
    SheetListReader(const PartXml &part, QVector<ListedSheet> &sheets, bool &date1904)
        : part_(part), sheets_(sheets), date1904_(date1904)
    {
    }

    void startElement(const XmlName &name, const XmlAttributes &attributes) override
    {
        if (Is(name.local, "workbookPr")) {
            // The workbook's own properties, not those an extension keeps under the same name
            // (Excel for Mac writes an x14:workbookPr into extLst).
            if (part_.depth() != 2 || !InMainNamespace(part_, name))
                return;
            const char *v = attributes.value("date1904");
            date1904_ = Is(v, "1") || Is(v, "true");
        } else if (Is(name.local, "sheet")) {
            if (sheets_.size() >= WorkbookLimits::MaxSheets)
                part_.refuse(QStringLiteral("工作表过多"));
            QString rid;
            attributes.forEach([&](const XmlName &attribute, const char *value) {
                if (Is(attribute.local, "id"))
                    rid = QString::fromUtf8(value).left(MaxNameChars);
            });
            const char *sheetName = attributes.value("name");
            sheets_.push_back(
                {sheetName ? QString::fromUtf8(sheetName).left(MaxNameChars) : QString(), rid});
        }
    }
    void endElement(const XmlName &) override {}
    void characters(std::string_view) override {}

  private:
    const PartXml &part_;
    QVector<ListedSheet> &sheets_;
    bool &date1904_;
};

// The parts of the workbook, each taken in its role before it is parsed.
WorkbookParts ReadWorkbookParts(const XlsxPackage &package)
{
    PartRoles roles(package);
    roles.take(RelationshipsPartName(QString()), QStringLiteral("包关系"));
    QString workbookName =
        Relationships(package, QString()).partOfKind(QLatin1String("officeDocument"));
    if (workbookName.isEmpty())
        workbookName = QStringLiteral("xl/workbook.xml"); // a package without relationships
    roles.take(workbookName, QStringLiteral("工作簿"));
    roles.take(RelationshipsPartName(workbookName), QStringLiteral("工作簿关系"));
    const Relationships relationships(package, workbookName);
    WorkbookParts parts;
    parts.relationships = relationships.partName();
    parts.sharedStrings =
        WorkbookPart(package, relationships, workbookName, QLatin1String("sharedStrings"),
                     QStringLiteral("sharedStrings.xml"));
    parts.styles = WorkbookPart(package, relationships, workbookName, QLatin1String("styles"),
                                QStringLiteral("styles.xml"));
    roles.take(parts.styles, QStringLiteral("样式"));
    roles.take(parts.sharedStrings, QStringLiteral("共享字符串"));
    QVector<ListedSheet> listed;
    {
        PartXml workbook(package, workbookName);
        SheetListReader reader(workbook, listed, parts.date1904);
        workbook.read(reader);
    }
    for (const ListedSheet &sheet : std::as_const(listed)) {
        parts.sheets.push_back({sheet.name, relationships.partOf(sheet.relationship)});
        roles.take(parts.sheets.constLast().part, QStringLiteral("工作表“%1”").arg(sheet.name));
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
    RaiseDamagedWorkbook(QStringLiteral("无法确定工作表“%1”的部件，%2").arg(sheet, reason));
}

// The shared strings that the grid's cells use, handed to it in their order; the table is read
// only as far as the last of them.
class SharedStringsReader : public PartReader
{
  public:
    SharedStringsReader(PartXml &part, SheetGrid &grid)
        : part_(part), grid_(grid), wanted_(grid.wantedSharedStrings()), rich_(part), text_(part),
          texts_(grid)
    {
    }

    void startElement(const XmlName &name, const XmlAttributes &) override
    {
        if (rich_.active()) {
            rich_.startElement(name);
        } else if (Is(name.local, "si")) {
            if (wanted_.at(next_) == index_)
                rich_.begin("si", text_);
            ++index_;
        }
    }
    void endElement(const XmlName &name) override
    {
        if (!rich_.active())
            return;
        rich_.endElement(name);
        if (!rich_.active())
            take();
    }
    void characters(std::string_view text) override { rich_.characters(text); }
    // The part ended: a text it cut short is taken as far as it goes.
    void finish()
    {
        if (rich_.active()) {
            rich_.cutShort();
            take();
        }
    }

  private:
    void take()
    {
        grid_.addSharedStringId(texts_.id(text_.cellText()));
        if (++next_ == wanted_.size())
            part_.stop();
    }

    PartXml &part_;
    SheetGrid &grid_;
    const QVector<quint32> &wanted_;
    RichText rich_;
    GatheredText text_;
    RepeatedTexts texts_;
    quint32 index_ = 0;
    qsizetype next_ = 0;
};

void ReadSharedStrings(const XlsxPackage &package, const QString &name, SheetGrid &grid)
{
    if (grid.wantedSharedStrings().isEmpty() || name.isEmpty())
        return;
    PartXml part(package, name);
    SharedStringsReader reader(part, grid);
    part.read(reader);
    reader.finish();
}

// How the cells of each style (index of cellXfs) show numbers. The number formats are those of
// <numFmts>; a <numFmt> elsewhere (in the differential formats of conditional formatting)
// belongs to no cell style.
struct StyleShows {
    NumberFormats formats;
    QVector<NumberFormats::Show> shows; // by cell style
};

class StyleShowsReader : public PartReader
{
  public:
    explicit StyleShowsReader(StyleShows &styles) : styles_(styles) {}

    void startElement(const XmlName &name, const XmlAttributes &attributes) override
    {
        if (Is(name.local, "numFmts")) {
            ++inNumFmts_;
        } else if (inNumFmts_ > 0 && Is(name.local, "numFmt")) {
            const char *code = attributes.value("formatCode");
            if (!styles_.formats.define(NumberFormatOf(attributes),
                                        code ? QString::fromUtf8(code) : QString()) ||
                styles_.formats.definedCount() > WorkbookLimits::MaxCellStyles)
                RaiseDamagedWorkbook(QStringLiteral("styles.xml：数字格式过多"));
        } else if (Is(name.local, "cellXfs")) {
            inCellXfs_ = true;
        } else if (inCellXfs_ && Is(name.local, "xf")) {
            if (formatIds_.size() >= WorkbookLimits::MaxCellStyles)
                RaiseDamagedWorkbook(QStringLiteral("styles.xml：单元格样式过多"));
            formatIds_ << NumberFormatOf(attributes);
        }
    }
    void endElement(const XmlName &name) override
    {
        if (Is(name.local, "cellXfs"))
            inCellXfs_ = false;
        else if (Is(name.local, "numFmts"))
            inNumFmts_ = std::max(0, inNumFmts_ - 1);
    }
    void characters(std::string_view) override {}
    // The part is read: each style's format, defined anywhere in <numFmts>, tells its show.
    void finish()
    {
        styles_.shows.reserve(formatIds_.size());
        for (const int id : std::as_const(formatIds_))
            styles_.shows << styles_.formats.showOf(id);
    }

  private:
    static int NumberFormatOf(const XmlAttributes &attributes)
    {
        const char *id = attributes.value("numFmtId");
        return id ? ToInt(id) : 0;
    }

    StyleShows &styles_;
    QVector<int> formatIds_;
    int inNumFmts_ = 0;
    bool inCellXfs_ = false;
};

void ReadStyleShows(const XlsxPackage &package, const QString &name, StyleShows &styles)
{
    if (name.isEmpty())
        return;
    PartXml part(package, name);
    StyleShowsReader reader(styles);
    part.read(reader);
    reader.finish();
}

struct CellContext {
    const StyleShows &styles;
    bool date1904;
};

// The texts of the numbers and dates read last, by their value and how their style shows it:
// a sheet repeats its dates and amounts, and the cells of one value share its text.
class NumberTexts
{
  public:
    NumberTexts(SheetGrid &grid, const CellContext &ctx)
        : grid_(grid), ctx_(ctx), entries_(1 << Bits)
    {
    }

    // The grid's id of the number's text.
    quint32 id(double number, NumberFormats::Show show)
    {
        quint64 bits = 0;
        std::memcpy(&bits, &number, sizeof bits);
        Entry &entry = entries_[qHash(bits, QHashSeed::globalSeed() + show) & ((1 << Bits) - 1)];
        if (!entry.used || entry.bits != bits || entry.show != show)
            entry = {bits, show, true,
                     grid_.addText(ctx_.styles.formats.text(number, show, ctx_.date1904))};
        return entry.id;
    }

  private:
    // Room for many more values than a sheet repeats in turn; the hash is seeded per process, so
    // that no file can choose values that take one entry by turns.
    static constexpr int Bits = 13;
    struct Entry {
        quint64 bits = 0;
        NumberFormats::Show show = NumberFormats::General;
        bool used = false;
        quint32 id = SheetGrid::NoText;
    };
    SheetGrid &grid_;
    const CellContext &ctx_;
    std::vector<Entry> entries_;
};

// The kinds of cell by their type attribute; any other type is read as a number.
enum class CellType { Number, Shared, Inline, Formula, Boolean, Error, Date };

CellType CellTypeOf(const char *type)
{
    if (!type || Is(type, "n"))
        return CellType::Number;
    if (Is(type, "s"))
        return CellType::Shared;
    if (Is(type, "inlineStr"))
        return CellType::Inline;
    if (Is(type, "str"))
        return CellType::Formula;
    if (Is(type, "b"))
        return CellType::Boolean;
    if (Is(type, "e"))
        return CellType::Error;
    if (Is(type, "d"))
        return CellType::Date;
    return CellType::Number;
}

// The cells of a sheet, handed to the grid as each ends.
class SheetReader : public PartReader
{
  public:
    SheetReader(const PartXml &part, const CellContext &ctx, SheetGrid &grid)
        : ctx_(ctx), grid_(grid), numberTexts_(grid, ctx), texts_(grid), value_(part),
          inline_(part), valueText_(part), rich_(part)
    {
    }

    void startElement(const XmlName &name, const XmlAttributes &attributes) override
    {
        if (inCell_)
            startWithinCell(name);
        else if (Is(name.local, "row"))
            startRow(attributes);
        else if (Is(name.local, "c"))
            startCell(attributes);
    }
    void endElement(const XmlName &name) override
    {
        if (!inCell_)
            return;
        if (valueText_.active())
            valueText_.endElement();
        else if (rich_.active())
            rich_.endElement(name);
        else if (Is(name.local, "c"))
            endCell();
    }
    void characters(std::string_view text) override
    {
        if (valueText_.active())
            valueText_.characters(text);
        else if (rich_.active())
            rich_.characters(text);
    }
    // The part ended: a cell it cut short is taken as far as it goes.
    void finish()
    {
        if (inCell_)
            endCell();
    }

  private:
    void startRow(const XmlAttributes &attributes)
    {
        bool ok = false;
        const char *r = attributes.value("r");
        const int number = r ? ToInt(r, &ok) : 0;
        currentRow_ =
            ok && number >= 1 && number <= WorkbookLimits::MaxRows ? number - 1 : currentRow_ + 1;
        if (currentRow_ >= WorkbookLimits::MaxRows)
            RaiseDamagedWorkbook(QStringLiteral("行数过多"));
        nextRow_ = currentRow_;
        nextColumn_ = 0;
    }

    void startCell(const XmlAttributes &attributes)
    {
        column_ = nextColumn_;
        row_ = nextRow_;
        if (const char *ref = attributes.value("r")) {
            const auto [column, row] = CellPosition(ref);
            if (column < 0)
                RaiseDamagedWorkbook(QStringLiteral("单元格位置无效"));
            column_ = column;
            row_ = row;
        }
        if (column_ >= WorkbookLimits::MaxColumns)
            RaiseDamagedWorkbook(QStringLiteral("列数过多"));
        type_ = CellTypeOf(attributes.value("t"));
        const char *style = attributes.value("s");
        style_ = style ? ToInt(style) : -1;
        value_.clear();
        inline_.clear();
        inCell_ = true;
    }

    // Within a cell: its value (<v>) and its inline text (<is>), wherever they lie in it.
    void startWithinCell(const XmlName &name)
    {
        if (valueText_.active())
            valueText_.startElement();
        else if (rich_.active())
            rich_.startElement(name);
        else if (Is(name.local, "v"))
            valueText_.begin(value_);
        else if (Is(name.local, "is"))
            rich_.begin("is", inline_);
    }

    void endCell()
    {
        inCell_ = false;
        rich_.cutShort();
        nextColumn_ = column_ + 1;
        nextRow_ = row_;
        switch (type_) {
        case CellType::Shared:
            return endSharedCell();
        case CellType::Number:
            return endNumberCell();
        case CellType::Inline:
            return grid_.setTextId(row_, column_, texts_.id(inline_.cellText()));
        case CellType::Formula:
            return grid_.setTextId(row_, column_, texts_.id(value_.cellText()));
        case CellType::Boolean:
            return grid_.setTextId(row_, column_,
                                   texts_.id(value_.toString().trimmed() == QLatin1String("1")
                                                 ? QStringLiteral("TRUE")
                                                 : QStringLiteral("FALSE")));
        case CellType::Error:
            return;
        case CellType::Date:
            return grid_.setTextId(row_, column_,
                                   texts_.id(value_.toString().left(19).replace(u'T', u' ')));
        }
    }

    void endSharedCell()
    {
        if (value_.bytes().empty())
            return; // no index
        const qint64 plain = PlainDigits(value_.bytes());
        bool ok = plain >= 0;
        const uint index = ok ? uint(plain) : value_.toString().trimmed().toUInt(&ok);
        if (ok)
            grid_.setShared(row_, column_, index);
    }

    void endNumberCell()
    {
        if (value_.bytes().empty())
            return; // an empty text
        bool ok = false;
        const double number = ToDouble(value_.bytes(), &ok);
        if (!ok)
            return grid_.setTextId(row_, column_, texts_.id(value_.writtenCellText()));
        const QVector<NumberFormats::Show> &shows = ctx_.styles.shows;
        const NumberFormats::Show show =
            style_ >= 0 && style_ < shows.size() ? shows.at(style_) : NumberFormats::General;
        grid_.setTextId(row_, column_, numberTexts_.id(number, show));
    }

    const CellContext &ctx_;
    SheetGrid &grid_;
    NumberTexts numberTexts_;
    RepeatedTexts texts_;
    int currentRow_ = -1;
    int nextRow_ = 0;
    int nextColumn_ = 0;
    // The cell being read.
    bool inCell_ = false;
    int row_ = 0;
    int column_ = 0;
    CellType type_ = CellType::Number;
    int style_ = -1;
    GatheredText value_;
    GatheredText inline_;
    ElementText valueText_;
    RichText rich_;
};

void ReadSheetGrid(const XlsxPackage &package, const QString &name, const CellContext &ctx,
                   SheetGrid &grid)
{
    PartXml part(package, name);
    SheetReader reader(part, ctx, grid);
    part.read(reader);
    reader.finish();
}

} // namespace

namespace
{

// An xlsx opened to read its sheets: the package, its zip directory read, and the parts that the
// listing parsed.
class OpenedXlsx : public OpenedWorkbookFormat
{
  public:
    OpenedXlsx(const QString &path, WorkbookReadWork *work)
        : package_(path, work), parts_(ReadWorkbookParts(package_))
    {
    }

    QStringList sheetNames() const override { return SheetNamesOf(parts_.sheets); }

    SheetTable readSheet(const QString &sheetName) override
    {
        const SheetEntry &sheet = SheetOfName(parts_.sheets, sheetName);
        if (sheet.part.isEmpty())
            RaiseUnknownSheetPart(package_, parts_, sheet.name);
        StyleShows styles;
        ReadStyleShows(package_, parts_.styles, styles);
        const CellContext ctx{styles, parts_.date1904};
        SheetGrid grid;
        ReadSheetGrid(package_, sheet.part, ctx, grid);
        ReadSharedStrings(package_, parts_.sharedStrings, grid);
        return grid.take();
    }

  private:
    const XlsxPackage package_;
    const WorkbookParts parts_;
};

} // namespace

std::unique_ptr<OpenedWorkbookFormat> OpenXlsxWorkbook(const QString &path, WorkbookReadWork *work)
{
    return std::make_unique<OpenedXlsx>(path, work);
}
