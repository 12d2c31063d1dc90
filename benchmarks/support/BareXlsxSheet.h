#pragma once
// The bare reference of the xlsx import read: the first sheet of a workbook read into a table of
// cell texts as a plain C++ program over libzip (zlib) and expat would read it, doing the work
// the import's reader does and nothing of the project around it. The styles say which cells hold
// dates; the shared strings become texts (their runs joined, phonetic runs left out); each cell
// of the sheet keeps its column and the id of its text: a shared string's own, or the text of a
// number as its shortest decimal, of a date as "yyyy-mm-dd", of a boolean as TRUE or FALSE, each
// distinct text kept once. Its parsers are made as the program's are (NewXmlParser), so that
// both parse in the same rhythm on every expat.

#include <expat.h>
#include <zip.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "import/XmlParser.h"

struct BareSheet {
    std::vector<std::string> texts;
    std::vector<int32_t> rowStarts; // each row's first cell
    std::vector<uint16_t> cellColumns;
    std::vector<uint32_t> cellTexts;

    // The text of a cell of the sheet (its first row is 0), empty where it holds none.
    std::string cell(size_t row, uint16_t column) const
    {
        if (row >= rowStarts.size())
            return {};
        const size_t end =
            row + 1 < rowStarts.size() ? size_t(rowStarts[row + 1]) : cellTexts.size();
        for (size_t i = size_t(rowStarts[row]); i < end; ++i)
            if (cellColumns[i] == column)
                return texts[cellTexts[i]];
        return {};
    }
};

namespace BareXlsx
{

// Feeds one part of the package to a parser whose handlers are set, piece by piece.
inline void ParsePart(zip_t *zip, const char *name, XML_Parser parser)
{
    zip_file_t *file = zip_fopen(zip, name, 0);
    if (!file)
        return;
    for (;;) {
        void *buffer = XML_GetBuffer(parser, 64 * 1024);
        const zip_int64_t n = zip_fread(file, buffer, 64 * 1024);
        if (XML_ParseBuffer(parser, int(std::max<zip_int64_t>(n, 0)), n <= 0) != XML_STATUS_OK ||
            n <= 0)
            break;
    }
    zip_fclose(file);
}

// Runs a handler object's start, end and text members over a part.
template <typename Handler> void ReadPart(zip_t *zip, const char *name, Handler &handler)
{
    const XmlParserHandle owned = NewXmlParser();
    XML_Parser parser = owned.get();
    XML_SetUserData(parser, &handler);
    XML_SetElementHandler(
        parser,
        [](void *h, const XML_Char *element, const XML_Char **attributes) {
            static_cast<Handler *>(h)->start(element, attributes);
        },
        [](void *h, const XML_Char *element) { static_cast<Handler *>(h)->end(element); });
    XML_SetCharacterDataHandler(parser, [](void *h, const XML_Char *text, int length) {
        static_cast<Handler *>(h)->text(std::string_view(text, size_t(length)));
    });
    ParsePart(zip, name, parser);
}

inline const char *Attribute(const XML_Char **attributes, const char *name)
{
    for (int i = 0; attributes[i]; i += 2)
        if (std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

inline bool IsDateCode(std::string_view code)
{
    bool quoted = false;
    for (const char c : code) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && std::strchr("yYdD", c))
            return true;
    }
    return false;
}

// Which cell styles show dates.
struct StylesHandler {
    std::unordered_map<int, bool> customDates;
    std::vector<bool> dateStyles;
    bool inCellXfs = false;

    void start(const char *element, const XML_Char **attributes)
    {
        if (std::strcmp(element, "numFmt") == 0) {
            const char *id = Attribute(attributes, "numFmtId");
            const char *code = Attribute(attributes, "formatCode");
            if (id && code)
                customDates[std::atoi(id)] = IsDateCode(code);
        } else if (std::strcmp(element, "cellXfs") == 0) {
            inCellXfs = true;
        } else if (inCellXfs && std::strcmp(element, "xf") == 0) {
            const char *id = Attribute(attributes, "numFmtId");
            const int format = id ? std::atoi(id) : 0;
            const auto custom = customDates.find(format);
            dateStyles.push_back(custom != customDates.end() ? custom->second
                                                             : (format >= 14 && format <= 22) ||
                                                                   (format >= 45 && format <= 47));
        }
    }
    void end(const char *element)
    {
        if (std::strcmp(element, "cellXfs") == 0)
            inCellXfs = false;
    }
    void text(std::string_view) {}
};

// The shared strings, each the texts of its <t> elements outside phonetic runs.
struct SharedStringsHandler {
    std::vector<std::string> &texts;
    std::string current;
    bool inText = false;
    int phonetic = 0;

    void start(const char *element, const XML_Char **)
    {
        if (std::strcmp(element, "si") == 0)
            current.clear();
        else if (std::strcmp(element, "rPh") == 0)
            ++phonetic;
        else if (std::strcmp(element, "t") == 0)
            inText = phonetic == 0;
    }
    void end(const char *element)
    {
        if (std::strcmp(element, "t") == 0)
            inText = false;
        else if (std::strcmp(element, "rPh") == 0)
            --phonetic;
        else if (std::strcmp(element, "si") == 0)
            texts.push_back(current);
    }
    void text(std::string_view piece)
    {
        if (inText)
            current.append(piece);
    }
};

// "yyyy-mm-dd" of a day number of the 1900 date system.
inline std::string DateText(double serial)
{
    // Days since 1970-01-01, then the civil date (after Howard Hinnant's days_from_civil).
    const long z = long(std::floor(serial)) - 25569 + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const long day = doy - (153 * mp + 2) / 5 + 1;
    const long month = mp < 10 ? mp + 3 : mp - 9;
    const long year = yoe + era * 400 + (month <= 2);
    char text[16];
    std::snprintf(text, sizeof text, "%04ld-%02ld-%02ld", year, month, day);
    return text;
}

// The cells of the sheet.
struct SheetHandler {
    BareSheet &sheet;
    const std::vector<bool> &dateStyles;
    std::unordered_map<std::string, uint32_t> ids; // texts other than shared strings
    uint16_t column = 0;
    std::string type;
    int style = 0;
    std::string value;
    bool inValue = false;

    uint32_t idOf(const std::string &text)
    {
        const auto [at, added] = ids.try_emplace(text, uint32_t(sheet.texts.size()));
        if (added)
            sheet.texts.push_back(text);
        return at->second;
    }

    void start(const char *element, const XML_Char **attributes)
    {
        if (std::strcmp(element, "row") == 0) {
            sheet.rowStarts.push_back(int32_t(sheet.cellTexts.size()));
        } else if (std::strcmp(element, "c") == 0) {
            const char *reference = Attribute(attributes, "r");
            column = 0;
            for (const char *c = reference; c && *c >= 'A' && *c <= 'Z'; ++c)
                column = uint16_t(column * 26 + (*c - 'A' + 1));
            --column;
            const char *t = Attribute(attributes, "t");
            type = t ? t : "n";
            const char *s = Attribute(attributes, "s");
            style = s ? std::atoi(s) : 0;
            value.clear();
        } else if (std::strcmp(element, "v") == 0 || std::strcmp(element, "t") == 0) {
            inValue = true;
        }
    }
    void end(const char *element)
    {
        if (std::strcmp(element, "v") == 0 || std::strcmp(element, "t") == 0) {
            inValue = false;
            return;
        }
        if (std::strcmp(element, "c") != 0 || value.empty() || type == "e")
            return;
        uint32_t id = 0;
        if (type == "s") {
            id = uint32_t(std::atoi(value.c_str()));
        } else if (type == "str" || type == "inlineStr") {
            id = idOf(value);
        } else if (type == "b") {
            id = idOf(value == "1" ? "TRUE" : "FALSE");
        } else {
            double number = 0;
            std::from_chars(value.data(), value.data() + value.size(), number);
            if (size_t(style) < dateStyles.size() && dateStyles[size_t(style)]) {
                id = idOf(DateText(number));
            } else {
                char text[32];
                const auto written =
                    std::to_chars(text, text + sizeof text, number, std::chars_format::fixed);
                id = idOf(std::string(text, written.ptr));
            }
        }
        sheet.cellColumns.push_back(column);
        sheet.cellTexts.push_back(id);
    }
    void text(std::string_view piece)
    {
        if (inValue)
            value.append(piece);
    }
};

} // namespace BareXlsx

inline BareSheet ReadBareXlsxSheet(const char *path)
{
    int error = 0;
    zip_t *zip = zip_open(path, ZIP_RDONLY, &error);
    BareSheet sheet;
    if (!zip)
        return sheet;
    BareXlsx::StylesHandler styles;
    BareXlsx::ReadPart(zip, "xl/styles.xml", styles);
    BareXlsx::SharedStringsHandler strings{sheet.texts};
    BareXlsx::ReadPart(zip, "xl/sharedStrings.xml", strings);
    BareXlsx::SheetHandler cells{sheet, styles.dateStyles};
    BareXlsx::ReadPart(zip, "xl/worksheets/sheet1.xml", cells);
    zip_discard(zip);
    return sheet;
}
