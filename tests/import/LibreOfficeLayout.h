/*
 * LibreOfficeXlsx builds the whole package in memory and returns its bytes. It renders the sheets
 * first: SheetPart enters each text in a StringTable and each number format in a FormatTable, and
 * writes only their indices into the cells. The styles and shared strings parts are rendered from
 * these tables afterwards, so they are complete only once the last sheet is done. The order of the
 * zip entries is a separate matter, fixed by the calls to add at the end.
 */
#pragma once
// Workbooks laid out as LibreOffice Calc writes an xlsx: its parts in its order and with its
// markup, deflated behind data descriptors in blocks of 128 KiB packed on their own (each with
// the 32 KiB before it as its dictionary), as Calc packs its parts in parallel. A text that mixes
// Chinese with Latin letters or digits is written as rich-text runs, one for each stretch of one
// script, each with the font properties of its script, as Calc writes the texts of a sheet read
// from a CSV file. A number in a format of its own (NumberInFormat) has a style of that format,
// its code written whole, as Calc writes the codes typed into it, of any length.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVector>

#include "WorkbookFiles.h"
#include "ZipBytes.h"

struct LibreOfficeSheet {
    QString name;
    CellRows rows; // texts, numbers and numbers in formats of their own
};

namespace LibreOfficeDetail
{
// Works on single UTF-16 units. The surrogates (0xD800 to 0xDFFF) lie outside all three ranges, so
// both halves of a character beyond the BMP count as not Asian and a run never splits the pair.
// Fullwidth letters and digits (from 0xFF00) count as Asian, plain spaces and ASCII digits do not.
inline bool IsAsian(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x2E80 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

// Double quotes are escaped as well as the angle brackets and the ampersand, because the result
// also goes into attributes (sheet names, format codes).
inline QByteArray Escaped(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

inline QByteArray RunProperties(bool asian)
{
    return QByteArray("<rPr><sz val=\"10\"/><rFont val=\"") +
           (asian ? "Noto Sans CJK SC" : "DejaVu Sans") + "\"/><family val=\"2\"/></rPr>";
}

// A shared string: one run for each stretch of one script when the text mixes them.
inline QByteArray StringItem(const QString &text)
{
    // Each run is its script (true for Asian) and its text. For example, 张三A1 gives two runs, 张三
    // with true and A1 with false; 张A三 gives three, since only neighbours are joined.
    QVector<QPair<bool, QString>> runs;
    for (QChar c : text) {
        // The test for an empty list must come first, as last() needs an element.
        if (runs.isEmpty() || runs.last().first != IsAsian(c))
            runs.push_back({IsAsian(c), QString()});
        runs.last().second += c;
    }
    // An empty text has no run at all and also takes this plain form, so it still yields an item
    // and keeps its place in the table.
    if (runs.size() < 2)
        return "<si><t xml:space=\"preserve\">" + Escaped(text) + "</t></si>";
    // Each run needs its own xml:space, because a split can leave a space at the edge of a run: 张
    // A becomes 张 and a run that starts with the space.
    QByteArray item = "<si>";
    for (const auto &run : runs)
        item += "<r>" + RunProperties(run.first) + "<t xml:space=\"preserve\">" +
                Escaped(run.second) + "</t></r>";
    return item + "</si>";
}

// Takes a column counted from 0. The letters are digits from 1 to 26 with no zero, hence the 1
// taken off before each division. For column 27, c starts at 28: 27 % 26 = 1 gives B, then c = 27
// / 26 = 1 gives A in front, so the name is AB. Column 25 gives Z and column 26 gives AA.
inline QByteArray ColumnName(int column)
{
    QByteArray name;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        name.prepend(char('A' + (c - 1) % 26));
    return name;
}

const QByteArray Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Written without the standalone attribute, so Declaration cannot serve here. The Relationships
// element is left open; whoever appends the relationships must close it.
const QByteArray RelationshipsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

// Holds each distinct text once, in the order of first use. items_ grows in step with the indices
// handed out, so the item at position n is the text of index n; adding to one without the other
// would shift the texts of later cells.
class StringTable
{
  public:
    int indexOf(const QString &text)
    {
        // Counted before the lookup, so repeats count too: the texts A, B, A get the indices 0, 1,
        // 0 and end with a count of 3 and a uniqueCount of 2.
        ++count_;
        auto at = indices_.constFind(text);
        if (at != indices_.cend())
            return *at;
        items_ += StringItem(text);
        // The size is taken before the insertion, so the first text gets index 0.
        return int(indices_.insert(text, int(indices_.size())).value());
    }
    QByteArray part() const
    {
        return Declaration + "<sst xmlns=\"" + MainNamespace + "\" count=\"" +
               QByteArray::number(count_) + "\" uniqueCount=\"" +
               QByteArray::number(indices_.size()) + "\">" + items_ + "</sst>";
    }

  private:
    QHash<QString, int> indices_;
    QByteArray items_;
    int count_ = 0;
};

// The number formats of the cells, each with a cell style after the default one (style 0):
// Calc numbers its own formats from 165 on.
class FormatTable
{
  public:
    // The position i of a code in codes_ fixes both its format id, 165 + i, and its cell style, i
    // + 1. The second distinct code has i = 1, so format 166 and style 2. A code seen before gets
    // its old style back.
    int styleOf(const QString &code)
    {
        if (!codes_.contains(code))
            codes_ << code;
        return int(codes_.indexOf(code)) + 1;
    }
    QByteArray numFmts() const
    {
        QByteArray formats;
        for (int i = 0; i < codes_.size(); ++i)
            formats += "<numFmt numFmtId=\"" + QByteArray::number(165 + i) + "\" formatCode=\"" +
                       Escaped(codes_[i]) + "\"/>";
        return formats;
    }
    // A cell refers to its style by position alone, so these must come out in the order of codes_
    // and directly after the default style.
    QByteArray cellXfs() const
    {
        QByteArray xfs;
        for (int i = 0; i < codes_.size(); ++i)
            xfs += "<xf numFmtId=\"" + QByteArray::number(165 + i) +
                   "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"false\" "
                   "applyBorder=\"false\" applyAlignment=\"false\" applyProtection=\"false\">"
                   "<alignment horizontal=\"general\" vertical=\"bottom\" textRotation=\"0\" "
                   "wrapText=\"false\" indent=\"0\" shrinkToFit=\"false\"/><protection "
                   "locked=\"true\" hidden=\"false\"/></xf>";
        return xfs;
    }
    // Leaves out the default format and style; StylesPart adds 1 for them in both of its counts.
    int count() const { return int(codes_.size()); }

  private:
    QStringList codes_;
};

// Adds to strings and formats as it goes, so the indices a sheet gets depend on the sheets
// rendered before it.
inline QByteArray SheetPart(const CellRows &rows, StringTable &strings, FormatTable &formats,
                            bool selected)
{
    // Rows may differ in length, and the widest sets the dimension: 3 rows of at most 4 cells give
    // A1:D3. Starting from 1 keeps the column passed to ColumnName from falling to -1, for which
    // it returns an empty name.
    int width = 1;
    for (const auto &row : rows)
        width = std::max(width, int(row.size()));
    QByteArray sheet =
        Declaration + "<worksheet xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
        RelationshipsNamespace +
        "\" xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
        "xmlns:x14=\"http://schemas.microsoft.com/office/spreadsheetml/2009/9/main\" "
        "xmlns:xr2=\"http://schemas.microsoft.com/office/spreadsheetml/2015/revision2\" "
        "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><sheetPr "
        "filterMode=\"false\"><pageSetUpPr fitToPage=\"false\"/></sheetPr><dimension ref=\"A1:" +
        ColumnName(width - 1) + QByteArray::number(rows.size()) +
        "\"/><sheetViews><sheetView showFormulas=\"false\" showGridLines=\"true\" "
        "showRowColHeaders=\"true\" showZeros=\"true\" rightToLeft=\"false\" tabSelected=\"" +
        (selected ? "true" : "false") +
        "\" showOutlineSymbols=\"true\" defaultGridColor=\"true\" view=\"normal\" "
        "topLeftCell=\"A1\" colorId=\"64\" zoomScale=\"100\" zoomScaleNormal=\"100\" "
        "zoomScalePageLayoutView=\"60\" workbookViewId=\"0\"><selection pane=\"topLeft\" "
        "activeCell=\"A1\" activeCellId=\"0\" sqref=\"A1\"/></sheetView></sheetViews>"
        "<sheetFormatPr defaultColWidth=\"10.08203125\" defaultRowHeight=\"12.8\" "
        "zeroHeight=\"false\" outlineLevelRow=\"0\" outlineLevelCol=\"0\"></sheetFormatPr>"
        "<sheetData>";
    for (int r = 0; r < rows.size(); ++r) {
        const QByteArray rowNumber = QByteArray::number(r + 1);
        sheet += "<row r=\"" + rowNumber +
                 "\" customFormat=\"false\" ht=\"12.8\" hidden=\"false\" customHeight=\"false\" "
                 "outlineLevel=\"0\" collapsed=\"false\">";
        for (int c = 0; c < rows[r].size(); ++c) {
            // An invalid QVariant writes no cell, but the cells after it keep their columns, as
            // each carries its own reference. An empty text is still a valid value and does get a
            // cell.
            const QVariant &v = rows[r][c];
            const QByteArray ref = ColumnName(c) + rowNumber;
            if (v.typeId() == QMetaType::QString)
                sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"s\"><v>" +
                         QByteArray::number(strings.indexOf(v.toString())) + "</v></c>";
            else if (const NumberInFormat *number = NumberInFormatOf(v))
                sheet += "<c r=\"" + ref + "\" s=\"" +
                         QByteArray::number(formats.styleOf(number->code)) + "\" t=\"n\"><v>" +
                         QByteArray::number(number->value, 'g', 15) + "</v></c>";
            else if (v.isValid())
                sheet += "<c r=\"" + ref + "\" s=\"0\" t=\"n\"><v>" +
                         QByteArray::number(v.toDouble(), 'g', 15) + "</v></c>";
        }
        sheet += "</row>";
    }
    // The ampersands of the header and footer codes are escaped in the literals themselves, as
    // this text does not pass through Escaped.
    return sheet +
           "</sheetData><printOptions headings=\"false\" gridLines=\"false\" "
           "gridLinesSet=\"true\" horizontalCentered=\"false\" verticalCentered=\"false\"/>"
           "<pageMargins left=\"0.7875\" right=\"0.7875\" top=\"1.05277777777778\" "
           "bottom=\"1.05277777777778\" header=\"0.7875\" footer=\"0.7875\"/><pageSetup "
           "paperSize=\"9\" scale=\"100\" fitToWidth=\"1\" fitToHeight=\"1\" "
           "pageOrder=\"downThenOver\" orientation=\"portrait\" blackAndWhite=\"false\" "
           "draft=\"false\" cellComments=\"none\" firstPageNumber=\"1\" "
           "useFirstPageNumber=\"true\" horizontalDpi=\"300\" verticalDpi=\"300\" "
           "copies=\"1\"/><headerFooter differentFirst=\"false\" differentOddEven=\"false\">"
           "<oddHeader>&amp;C&amp;&quot;DejaVu Serif,Book&quot;&amp;12&amp;A</oddHeader>"
           "<oddFooter>&amp;C&amp;&quot;DejaVu Serif,Book&quot;&amp;12Page &amp;P</oddFooter>"
           "</headerFooter></worksheet>";
}

// Call it after the last SheetPart: a style added later would be used by a cell but not declared
// here. Both counts include the default entry written out by hand, so two codes give counts of 3.
inline QByteArray StylesPart(const FormatTable &formats)
{
    return Declaration + "<styleSheet xmlns=\"" + MainNamespace + "\"><numFmts count=\"" +
           QByteArray::number(formats.count() + 1) +
           "\"><numFmt numFmtId=\"164\" formatCode=\"General\"/>" + formats.numFmts() +
           "</numFmts><fonts "
           "count=\"2\"><font><sz val=\"10\"/><name val=\"DejaVu Sans\"/><family val=\"2\"/></font>"
           "<font><sz val=\"10\"/><name val=\"Noto Sans CJK SC\"/><family "
           "val=\"2\"/></font></fonts>"
           "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill><fill><patternFill "
           "patternType=\"gray125\"/></fill></fills><borders count=\"1\"><border "
           "diagonalUp=\"false\" "
           "diagonalDown=\"false\"><left/><right/><top/><bottom/><diagonal/></border></borders>"
           "<cellStyleXfs count=\"1\"><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\" "
           "applyFont=\"true\" applyBorder=\"true\" applyAlignment=\"true\" "
           "applyProtection=\"true\">"
           "<alignment horizontal=\"general\" vertical=\"bottom\" textRotation=\"0\" "
           "wrapText=\"false\" "
           "indent=\"0\" shrinkToFit=\"false\"/><protection locked=\"true\" hidden=\"false\"/></xf>"
           "</cellStyleXfs><cellXfs count=\"" +
           QByteArray::number(formats.count() + 1) +
           "\"><xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" "
           "borderId=\"0\" xfId=\"0\" applyFont=\"false\" applyBorder=\"false\" "
           "applyAlignment=\"false\" "
           "applyProtection=\"false\"><alignment horizontal=\"general\" vertical=\"bottom\" "
           "textRotation=\"0\" wrapText=\"false\" indent=\"0\" shrinkToFit=\"false\"/><protection "
           "locked=\"true\" hidden=\"false\"/></xf>" +
           formats.cellXfs() +
           "</cellXfs><cellStyles count=\"1\"><cellStyle "
           "name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
}
} // namespace LibreOfficeDetail

// The package of the sheets, as Calc writes it.
inline QByteArray LibreOfficeXlsx(const QVector<LibreOfficeSheet> &sheets)
{
    using namespace LibreOfficeDetail;
    const auto relationship = [](int id, const char *type, const QByteArray &target) {
        return "<Relationship Id=\"rId" + QByteArray::number(id) + "\" Type=\"" + type +
               "\" Target=\"" + target + "\"/>";
    };
    const QByteArray officeDocument = RelationshipType("officeDocument");
    QByteArray sheetList;
    // The ids in this part are given out in a fixed pattern: 1 for the styles, i + 2 for sheet i,
    // and the number of sheets + 2 for the shared strings. Two sheets thus take rId2 and rId3, and
    // the strings rId4.
    QByteArray workbookRelationships =
        relationship(1, RelationshipType("styles").constData(), "styles.xml");
    QByteArray sheetTypes;
    // One table of each kind serves all the sheets, because the package has a single shared
    // strings part and a single styles part.
    StringTable strings;
    FormatTable formats;
    QVector<QByteArray> sheetParts;
    for (int i = 0; i < sheets.size(); ++i) {
        const QByteArray number = QByteArray::number(i + 1);
        // The r:id here must equal the id of the relationship added below, since it alone leads
        // from the sheet's name to its part. The first sheet has sheetId 1, rId2 and sheet1.xml.
        sheetList += "<sheet name=\"" + Escaped(sheets[i].name) + "\" sheetId=\"" + number +
                     "\" state=\"visible\" r:id=\"rId" + QByteArray::number(i + 2) + "\"/>";
        workbookRelationships += relationship(i + 2, RelationshipType("worksheet").constData(),
                                              "worksheets/sheet" + number + ".xml");
        // Part names start at the root of the package with a slash, while the relationship's
        // target is relative to xl/. Both must lead to the entry added to the zip.
        sheetTypes += "<Override PartName=\"/xl/worksheets/sheet" + number +
                      ".xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
        // Only the first sheet is selected, in agreement with activeTab 0 in the workbook part.
        sheetParts << SheetPart(sheets[i].rows, strings, formats, i == 0);
    }
    workbookRelationships += relationship(
        int(sheets.size()) + 2, RelationshipType("sharedStrings").constData(), "sharedStrings.xml");
    const QByteArray workbook =
        Declaration + "<workbook xmlns=\"" + MainNamespace + "\" xmlns:r=\"" +
        RelationshipsNamespace +
        "\"><fileVersion appName=\"Calc\"/><workbookPr backupFile=\"false\" showObjects=\"all\" "
        "date1904=\"false\"/><workbookProtection/><bookViews><workbookView "
        "showHorizontalScroll=\"true\" showVerticalScroll=\"true\" showSheetTabs=\"true\" "
        "xWindow=\"0\" yWindow=\"0\" windowWidth=\"16384\" windowHeight=\"8192\" "
        "tabRatio=\"600\" firstSheet=\"0\" activeTab=\"0\"/></bookViews><sheets>" +
        sheetList +
        "</sheets><calcPr iterateCount=\"100\" refMode=\"A1\" iterate=\"false\" "
        "iterateDelta=\"0.001\"/></workbook>";
    const QByteArray contentTypes =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
        "Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Override "
        "PartName=\"/xl/workbook.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>" +
        sheetTypes +
        "<Override PartName=\"/xl/sharedStrings.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>\n</Types>";

    ZipBytes zip;
    ZipBytes::Options options;
    // A data descriptor puts the CRC and sizes of an entry after its data, so a reader cannot
    // count on finding them in the local header.
    options.dataDescriptor = true;
    // In bytes, 131072. A part has to be longer than this before it spans more than one block.
    options.blockSize = 128 * 1024;
    // Ids are local to their relationships part, so rId1 means the workbook here and the styles in
    // the workbook's own relationships.
    zip.add("_rels/.rels",
            RelationshipsHead + relationship(1, officeDocument.constData(), "xl/workbook.xml") +
                "\n</Relationships>",
            options);
    zip.add("xl/workbook.xml", workbook, options);
    zip.add("xl/styles.xml", StylesPart(formats), options);
    for (int i = 0; i < sheetParts.size(); ++i)
        zip.add("xl/worksheets/sheet" + QByteArray::number(i + 1) + ".xml", sheetParts[i], options);
    zip.add("xl/_rels/workbook.xml.rels",
            RelationshipsHead + workbookRelationships + "\n</Relationships>", options);
    // A reader that goes through the entries in order meets the string indices of the cells before
    // the texts they stand for.
    zip.add("xl/sharedStrings.xml", strings.part(), options);
    zip.add("[Content_Types].xml", contentTypes, options);
    return zip.finish();
}
