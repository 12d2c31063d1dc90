#pragma once
// The bare reference of the xls import read: the first sheet of a BIFF8 workbook read into a
// table of cell texts as a plain C++ program would read it, doing the work the import's reader
// does and nothing of the project around it. The file is read whole; the Workbook stream is
// gathered by its chain of sectors; the globals give the shared strings (continued records
// joined, rich-text runs and phonetic data stepped over) and which cell styles show dates; then
// every cell record of the sheet keeps its column and the id of its text, as BareSheet of the
// xlsx reference does: a shared string's own, a number as its shortest decimal, a date as
// "yyyy-mm-dd", a boolean as TRUE or FALSE, each distinct text kept once.

#include "support/BareXlsxSheet.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace BareXls
{

inline uint16_t U16(const uint8_t *p)
{
    return uint16_t(p[0] | p[1] << 8);
}
inline uint32_t U32(const uint8_t *p)
{
    return uint32_t(U16(p)) | uint32_t(U16(p + 2)) << 16;
}
inline double F64(const uint8_t *p)
{
    double d;
    std::memcpy(&d, p, 8);
    return d;
}

// The Workbook stream of the compound file, gathered sector by sector along its chain. Streams
// under the mini-stream cutoff are not read: the workbooks measured are far larger.
inline std::vector<uint8_t> WorkbookStream(const std::vector<uint8_t> &file)
{
    const uint8_t *h = file.data();
    const size_t sector = size_t(1) << U16(h + 0x1E);
    const auto at = [&](uint32_t n) { return h + (size_t(n) + 1) * sector; };
    std::vector<uint32_t> fatSectors;
    for (uint32_t i = 0; i < 109 && i < U32(h + 0x2C); ++i)
        fatSectors.push_back(U32(h + 0x4C + 4 * i));
    for (uint32_t d = U32(h + 0x44), left = U32(h + 0x48); left > 0; --left) {
        for (size_t i = 0; i + 1 < sector / 4 && fatSectors.size() < U32(h + 0x2C); ++i)
            fatSectors.push_back(U32(at(d) + 4 * i));
        d = U32(at(d) + sector - 4);
    }
    std::vector<uint32_t> fat;
    for (const uint32_t s : fatSectors)
        for (size_t i = 0; i < sector / 4; ++i)
            fat.push_back(U32(at(s) + 4 * i));
    const auto gather = [&](uint32_t start, size_t size) {
        std::vector<uint8_t> out;
        for (uint32_t s = start; s < fat.size() && (size == 0 || out.size() < size); s = fat[s])
            out.insert(out.end(), at(s), at(s) + sector);
        if (size)
            out.resize(size);
        return out;
    };
    const std::vector<uint8_t> directory = gather(U32(h + 0x30), 0);
    for (size_t e = 0; e + 128 <= directory.size(); e += 128) {
        const uint8_t *entry = directory.data() + e;
        std::string name;
        for (int i = 0; i + 2 < U16(entry + 0x40); i += 2)
            name += char(entry[i]);
        if ((name == "Workbook" || name == "Book") && entry[0x42] == 2)
            return gather(U32(entry + 0x74), U32(entry + 0x78));
    }
    return {};
}

// UTF-8 of `count` characters, 16-bit or of one byte each.
inline void AppendChars(std::string &out, const uint8_t *p, size_t count, bool wide,
                        uint16_t &pendingHigh)
{
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = wide ? U16(p + 2 * i) : p[i];
        if (c >= 0xD800 && c < 0xDC00) {
            pendingHigh = uint16_t(c);
            continue;
        }
        if (c >= 0xDC00 && c < 0xE000 && pendingHigh) {
            c = 0x10000 + ((uint32_t(pendingHigh) - 0xD800) << 10) + (c - 0xDC00);
            pendingHigh = 0;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

// A record and the CONTINUE records after it, read as one run of bytes: the characters of a
// string that runs over start the next record with a flags byte of their own.
class ContinuedRecord
{
  public:
    ContinuedRecord(const std::vector<std::pair<const uint8_t *, size_t>> &parts) : parts_(parts) {}

    bool atEnd() const { return part_ >= parts_.size(); }
    uint8_t byte()
    {
        nextPartIfDone();
        return parts_[part_].first[pos_++];
    }
    uint16_t u16() { return uint16_t(byte() | byte() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    void skip(size_t n)
    {
        while (n > 0 && !atEnd()) {
            nextPartIfDone();
            const size_t step = std::min(n, parts_[part_].second - pos_);
            pos_ += step;
            n -= step;
        }
    }

    // An XLUnicodeRichExtendedString.
    std::string unicodeString()
    {
        size_t count = u16();
        const uint8_t flags = byte();
        const size_t runs = flags & 0x08 ? u16() : 0;
        const size_t extra = flags & 0x04 ? u32() : 0;
        bool wide = flags & 0x01;
        std::string text;
        uint16_t pendingHigh = 0;
        while (count > 0) {
            if (pos_ >= parts_[part_].second) {
                ++part_;
                pos_ = 0;
                wide = byte() & 0x01;
            }
            const size_t width = wide ? 2 : 1;
            const size_t n = std::min(count, (parts_[part_].second - pos_) / width);
            if (n == 0) { // half a character left: a damaged record, read no further
                pos_ = parts_[part_].second;
                break;
            }
            AppendChars(text, parts_[part_].first + pos_, n, wide, pendingHigh);
            pos_ += n * width;
            count -= n;
        }
        skip(4 * runs + extra);
        return text;
    }

  private:
    void nextPartIfDone()
    {
        while (pos_ >= parts_[part_].second) {
            ++part_;
            pos_ = 0;
        }
    }

    const std::vector<std::pair<const uint8_t *, size_t>> &parts_;
    size_t part_ = 0;
    size_t pos_ = 0;
};

struct Record {
    uint16_t type;
    const uint8_t *data;
    size_t size;
};

inline bool NextRecord(const std::vector<uint8_t> &s, size_t &pos, Record &r)
{
    if (pos + 4 > s.size())
        return false;
    r = {U16(&s[pos]), &s[pos + 4], U16(&s[pos + 2])};
    if (pos + 4 + r.size > s.size())
        return false;
    pos += 4 + r.size;
    return true;
}

// A cell's number from its RK form.
inline double RkValue(uint32_t rk)
{
    double value;
    if (rk & 0x02) {
        value = double(int32_t(rk) >> 2);
    } else {
        const uint64_t bits = uint64_t(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, 8);
    }
    return rk & 0x01 ? value / 100 : value;
}

// The cells of the sheet, as the xlsx reference keeps them.
struct SheetCells {
    BareSheet &sheet;
    const std::vector<bool> &dateStyles;
    std::unordered_map<std::string, uint32_t> ids;

    uint32_t idOf(const std::string &text)
    {
        const auto [at, added] = ids.try_emplace(text, uint32_t(sheet.texts.size()));
        if (added)
            sheet.texts.push_back(text);
        return at->second;
    }
    void add(uint16_t row, uint16_t column, uint32_t id)
    {
        while (sheet.rowStarts.size() <= row)
            sheet.rowStarts.push_back(int32_t(sheet.cellTexts.size()));
        sheet.cellColumns.push_back(column);
        sheet.cellTexts.push_back(id);
    }
    void number(uint16_t row, uint16_t column, uint16_t style, double value)
    {
        if (style < dateStyles.size() && dateStyles[style]) {
            add(row, column, idOf(BareXlsx::DateText(value)));
            return;
        }
        char text[32];
        const auto written =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
        add(row, column, idOf(std::string(text, written.ptr)));
    }
    void text(uint16_t row, uint16_t column, const std::string &value)
    {
        if (!value.empty())
            add(row, column, idOf(value));
    }
};

// The globals: number formats, cell styles, shared strings and the first sheet's offset.
struct Globals {
    std::vector<bool> dateStyles;
    size_t firstSheet = 0;
};

inline Globals ReadGlobals(const std::vector<uint8_t> &stream, BareSheet &sheet)
{
    Globals g;
    std::unordered_map<uint16_t, bool> dateFormats;
    std::vector<uint16_t> styleFormats;
    size_t pos = 0;
    Record r;
    bool sheetFound = false;
    while (NextRecord(stream, pos, r) && r.type != 0x000A) {
        if (r.type == 0x041E && r.size >= 5) {
            const std::vector<std::pair<const uint8_t *, size_t>> parts = {
                {r.data + 2, r.size - 2}};
            ContinuedRecord code(parts);
            dateFormats[U16(r.data)] = BareXlsx::IsDateCode(code.unicodeString());
        } else if (r.type == 0x00E0 && r.size >= 4) {
            styleFormats.push_back(U16(r.data + 2));
        } else if (r.type == 0x0085 && !sheetFound) {
            g.firstSheet = U32(r.data);
            sheetFound = true;
        } else if (r.type == 0x00FC) {
            std::vector<std::pair<const uint8_t *, size_t>> parts = {{r.data + 8, r.size - 8}};
            const uint32_t count = U32(r.data + 4);
            size_t next = pos;
            Record c;
            while (NextRecord(stream, next, c) && c.type == 0x003C) {
                parts.push_back({c.data, c.size});
                pos = next;
            }
            ContinuedRecord strings(parts);
            for (uint32_t i = 0; i < count; ++i)
                sheet.texts.push_back(strings.unicodeString());
        }
    }
    for (const uint16_t format : styleFormats) {
        const auto custom = dateFormats.find(format);
        g.dateStyles.push_back(custom != dateFormats.end() ? custom->second
                                                           : (format >= 14 && format <= 22) ||
                                                                 (format >= 45 && format <= 47));
    }
    return g;
}

inline void ReadCells(const std::vector<uint8_t> &stream, size_t pos, SheetCells &cells)
{
    Record r;
    std::pair<uint16_t, uint16_t> formulaCell{0, 0}; // whose text a STRING record holds
    while (NextRecord(stream, pos, r) && r.type != 0x000A) {
        const uint8_t *d = r.data;
        switch (r.type) {
        case 0x00FD: // LABELSST
            cells.add(U16(d), U16(d + 2), U32(d + 6));
            break;
        case 0x0203: // NUMBER
            cells.number(U16(d), U16(d + 2), U16(d + 4), F64(d + 6));
            break;
        case 0x027E: // RK
            cells.number(U16(d), U16(d + 2), U16(d + 4), RkValue(U32(d + 6)));
            break;
        case 0x00BD: // MULRK
            for (size_t i = 0; 4 + 6 * i + 6 <= r.size - 2; ++i)
                cells.number(U16(d), uint16_t(U16(d + 2) + i), U16(d + 4 + 6 * i),
                             RkValue(U32(d + 6 + 6 * i)));
            break;
        case 0x0204: { // LABEL
            const std::vector<std::pair<const uint8_t *, size_t>> parts = {{d + 6, r.size - 6}};
            cells.text(U16(d), U16(d + 2), ContinuedRecord(parts).unicodeString());
            break;
        }
        case 0x0205: // BOOLERR
            if (d[7] == 0)
                cells.text(U16(d), U16(d + 2), d[6] ? "TRUE" : "FALSE");
            break;
        case 0x0006: // FORMULA: its stored value
            if (U16(d + 12) != 0xFFFF)
                cells.number(U16(d), U16(d + 2), U16(d + 4), F64(d + 6));
            else if (d[6] == 0)
                formulaCell = {U16(d), U16(d + 2)};
            else if (d[6] == 1)
                cells.text(U16(d), U16(d + 2), d[8] ? "TRUE" : "FALSE");
            break;
        case 0x0207: { // STRING, the text of the formula before it
            const std::vector<std::pair<const uint8_t *, size_t>> parts = {{d, r.size}};
            cells.text(formulaCell.first, formulaCell.second,
                       ContinuedRecord(parts).unicodeString());
            break;
        }
        default:
            break;
        }
    }
}

} // namespace BareXls

inline BareSheet ReadBareXlsSheet(const char *path)
{
    BareSheet sheet;
    std::FILE *f = std::fopen(path, "rb");
    if (!f)
        return sheet;
    std::vector<uint8_t> file;
    uint8_t buffer[64 * 1024];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
        file.insert(file.end(), buffer, buffer + n);
    std::fclose(f);
    const std::vector<uint8_t> stream = BareXls::WorkbookStream(file);
    const BareXls::Globals globals = BareXls::ReadGlobals(stream, sheet);
    BareXls::SheetCells cells{sheet, globals.dateStyles, {}};
    BareXls::ReadCells(stream, globals.firstSheet, cells);
    return sheet;
}
