/*
 * Builds an xls workbook in memory and wraps it in a compound file. Each cell becomes a finished
 * record in the last sheet added, while texts, number formats and styles are collected once for
 * the whole workbook and referred to by index. Those indexes are positions in lists that only
 * grow, so a record already written stays right. At the end the workbook-wide records are put
 * together with the sheet offsets, the sheets follow, and the result is cut into sectors.
 */
#include "grids/XlsWriter.h"

#include "common/AppException.h"
#include "grids/BiffFormat.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace
{

using namespace BiffFormat;

constexpr int FirstCustomFormat = 164;
constexpr int StyleXfCount = 15; // XF 0..14 are style records, 15 the default cell
constexpr int DefaultCellXf = 15;
constexpr int BoldFontIndex = 5; // font index 4 does not exist in BIFF

// Collects values in little-endian order by shifting, so the byte order of the machine does not
// matter for integers; a double is copied to its bits and written low half first.
class Bytes
{
  public:
    void u8(int v) { data.append(char(v & 0xFF)); }
    void u16(int v)
    {
        u8(v);
        u8(v >> 8);
    }
    void u32(quint32 v)
    {
        u16(int(v & 0xFFFF));
        u16(int(v >> 16));
    }
    void f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        u32(quint32(bits & 0xFFFFFFFF));
        u32(quint32(bits >> 32));
    }
    void utf16(const QString &s)
    {
        for (QChar c : s)
            u16(c.unicode());
    }
    QByteArray data;
};

// The size field has 16 bits and a longer body is not split here, so callers have to keep each
// body within the record limit.
void record(QByteArray &out, quint16 type, const QByteArray &body)
{
    Bytes head;
    head.u16(type);
    head.u16(int(body.size()));
    out += head.data;
    out += body;
}

// A unicode string with a 16-bit length and the flags byte (always 16-bit characters).
QByteArray longString(const QString &s)
{
    Bytes b;
    b.u16(int(s.size()));
    b.u8(1);
    b.utf16(s);
    return b.data;
}

// The length is a single byte, so the text may have at most 255 characters; sheet names are cut to
// 31 before they get here.
QByteArray shortString(const QString &s)
{
    Bytes b;
    b.u8(int(s.size()));
    b.u8(1);
    b.utf16(s);
    return b.data;
}

QByteArray bofRecord(int type)
{
    Bytes b;
    b.u16(0x0600);
    b.u16(type);
    b.u16(0x0DBB);
    b.u16(0x07CC);
    b.u32(0);
    b.u32(0x00000006);
    QByteArray out;
    record(out, RecBof, b.data);
    return out;
}

QByteArray fontRecord(bool bold)
{
    Bytes b;
    b.u16(200); // 10 points
    b.u16(0);
    b.u16(0x7FFF);
    b.u16(bold ? 700 : 400);
    b.u16(0);
    b.u8(0);
    b.u8(0);
    b.u8(134); // GB2312
    b.u8(0);
    b.data += shortString(QStringLiteral("宋体"));
    QByteArray out;
    record(out, RecFont, b.data);
    return out;
}

QByteArray xfRecord(int font, int format, bool style)
{
    Bytes b;
    b.u16(font);
    b.u16(format);
    b.u16(style ? 0xFFF5 : 0x0001); // locked; style records have no parent
    b.u8(0x20);                     // bottom aligned
    b.u8(0);
    b.u8(0);
    b.u8(style ? 0xF4 : 0xF8);
    b.u32(0x20400000); // no borders, default border colours
    b.u32(0x00102040);
    b.u16(0x20C0); // default pattern colours
    QByteArray out;
    record(out, RecXf, b.data);
    return out;
}

} // namespace

XlsWriter::XlsWriter()
{
    // It has to exist from the start because the write methods use style 0 when none is given.
    styles_.push_back({0, false}); // style 0: General, regular
}

// Later writes, widths and merges go to the last sheet, so a sheet must be finished before the
// next one is added.
int XlsWriter::addSheet(const QString &name)
{
    Sheet s;
    s.name = name.left(31);
    sheets_.push_back(s);
    return int(sheets_.size()) - 1;
}

void XlsWriter::setColumnWidth(int column, double characters)
{
    // Unlike the cell writes, this neither creates a sheet nor throws: a width set before the
    // first addSheet is dropped.
    if (sheets_.isEmpty() || column < 0 || column >= MaxColumns)
        return;
    sheets_.last().widths.push_back({column, characters});
}

// The number follows from the position in formats_: the first custom format is 164, the second
// 165, and a repeated one gets its old number. The globals number the format records the same way.
int XlsWriter::formatIndex(const QString &format)
{
    if (format.isEmpty())
        return 0;
    const int at = int(formats_.indexOf(format));
    if (at >= 0)
        return FirstCustomFormat + at;
    formats_.push_back(format);
    return FirstCustomFormat + int(formats_.size()) - 1;
}

// Answers the position in styles_, reusing an equal pair so that each combination gets one XF
// record. The write methods expect a value obtained here, or 0.
int XlsWriter::cellStyle(const QString &numberFormat, bool bold)
{
    const int format = formatIndex(numberFormat);
    for (int i = 0; i < styles_.size(); ++i)
        if (styles_[i].format == format && styles_[i].bold == bold)
            return i;
    styles_.push_back({format, bold});
    return int(styles_.size()) - 1;
}

// Runs before a cell is stored, so a cell out of range throws and leaves no record behind. It also
// widens the used range that the sheet's dimensions record reports.
void XlsWriter::touch(int row, int column)
{
    if (sheets_.isEmpty())
        addSheet(QStringLiteral("Sheet1"));
    if (row < 0 || row >= MaxRows || column < 0 || column >= MaxColumns)
        throw AppException(QStringLiteral("xls cell out of range (%1, %2)").arg(row).arg(column));
    Sheet &s = sheets_.last();
    s.lastRow = qMax(s.lastRow, row);
    s.lastColumn = qMax(s.lastColumn, column);
}

int XlsWriter::stringIndex(const QString &text)
{
    // Counts every use, while strings_ holds each text once: A, B, A gives 3 uses, 2 strings and
    // the indexes 0, 1, 0. The shared string table begins with both counts.
    ++stringUses_;
    auto it = stringIndex_.constFind(text);
    if (it != stringIndex_.constEnd())
        return *it;
    const int index = int(strings_.size());
    strings_.push_back(text);
    stringIndex_.insert(text, index);
    return index;
}

void XlsWriter::writeText(int row, int column, const QString &text, int style)
{
    touch(row, column);
    Bytes b;
    b.u16(row);
    b.u16(column);
    // XF 0 to 14 are style records and 15 is the default cell, so style 0 is XF 16 and style 2 is
    // XF 18. This depends on the order in which globals() writes the XF records.
    b.u16(DefaultCellXf + 1 + style);
    // Excel allows 32767 characters in a cell; the text is cut before the lookup, so the table
    // never holds a longer one.
    b.u32(quint32(stringIndex(text.left(32767))));
    record(sheets_.last().cells, RecLabelSst, b.data);
}

void XlsWriter::writeNumber(int row, int column, double value, int style)
{
    touch(row, column);
    Bytes b;
    b.u16(row);
    b.u16(column);
    b.u16(DefaultCellXf + 1 + style);
    b.f64(value);
    record(sheets_.last().cells, RecNumber, b.data);
}

void XlsWriter::writeDate(int row, int column, const QDate &date, int style)
{
    writeNumber(row, column, DateSerial(date), style);
}

double XlsWriter::DateSerial(const QDate &date)
{
    // Day 1 is 1900-01-01 and the format counts a 29 February 1900 that never was.
    const qint64 days = QDate(1899, 12, 30).daysTo(date);
    // 1900-01-01 is 2 days after the base and becomes 1; 1900-02-28 is 60 days after it and
    // becomes 59. From 1900-03-01, day 61, the count is used as it is, so 60 is never given out.
    return double(days < 61 ? days - 1 : days);
}

QByteArray XlsWriter::sharedStrings() const
{
    // The SST record, continued in CONTINUE records: a string's length and flags never split,
    // and a string's characters that run over start the next record with their flags byte.
    QByteArray out;
    Bytes current;
    current.u32(stringUses_);
    current.u32(quint32(strings_.size()));
    quint16 type = RecSst;
    // Only the first record written is the SST; each flush after it writes a CONTINUE record.
    auto flush = [&]() {
        record(out, type, current.data);
        current.data.clear();
        type = RecContinue;
    };
    for (const QString &s : strings_) {
        // A string that does not fit the rest of the record starts the next one, so only texts
        // longer than a whole record are split (some readers mishandle other splits).
        const qsizetype need = 3 + 2 * s.size();
        if (current.data.size() + need > MaxRecordData && current.data.size() > 0)
            flush();
        current.u16(int(s.size()));
        current.u8(1);
        int written = 0;
        while (written < s.size()) {
            // Counted in whole characters of two bytes, so none is split between records. With
            // 8224 bytes to a record, a text of 5000 characters puts 4110 behind its 3-byte head
            // and the other 890 into the next record.
            const int room = (MaxRecordData - int(current.data.size())) / 2;
            if (room <= 0) {
                flush();
                current.u8(1);
                continue;
            }
            const int n = qMin(room, int(s.size()) - written);
            current.utf16(s.mid(written, n));
            written += n;
        }
    }
    flush();
    return out;
}

// Called twice by toBytes(), first with zero offsets for the size alone. Every offset takes four
// bytes whatever its value, so both results have the same length.
QByteArray XlsWriter::globals(const QVector<quint32> &sheetOffsets) const
{
    QByteArray out = bofRecord(0x0005);
    Bytes b;
    b.u16(1200); // UTF-16
    record(out, RecCodepage, b.data);
    b.data.clear();
    for (int v : {0, 0, 0x3A98, 0x22C4, 0x38, 0, 0, 1, 0x0258})
        b.u16(v);
    record(out, RecWindow1, b.data);
    b.data.clear();
    // Zero selects the 1900 date system, which DateSerial() counts in.
    b.u16(0);
    record(out, RecDateMode, b.data);
    // The four regular fonts take the indexes 0 to 3; as 4 is skipped, the fifth record is the
    // bold font with index 5.
    for (int i = 0; i < 4; ++i)
        out += fontRecord(false);
    out += fontRecord(true);
    for (int i = 0; i < formats_.size(); ++i) {
        b.data.clear();
        b.u16(FirstCustomFormat + i);
        b.data += longString(formats_[i]);
        record(out, RecFormat, b.data);
    }
    for (int i = 0; i < StyleXfCount; ++i)
        out += xfRecord(0, 0, true);
    out += xfRecord(0, 0, false);
    for (const Style &s : styles_)
        out += xfRecord(s.bold ? BoldFontIndex : 0, s.format, false);
    b.data.clear();
    b.u16(0x8000);
    b.u8(0);
    b.u8(0xFF);
    record(out, RecStyle, b.data);
    for (int i = 0; i < sheets_.size(); ++i) {
        b.data.clear();
        b.u32(sheetOffsets.value(i));
        b.u16(0);
        b.data += shortString(sheets_[i].name);
        record(out, RecBoundSheet, b.data);
    }
    out += sharedStrings();
    record(out, RecEof, {});
    return out;
}

QByteArray XlsWriter::sheetStream(const Sheet &sheet) const
{
    QByteArray out = bofRecord(0x0010);
    Bytes b;
    b.u32(0);
    // The end of the range is one past the last row and column. A sheet without cells has -1 in
    // both, which gives an empty range.
    b.u32(quint32(sheet.lastRow + 1));
    b.u16(0);
    b.u16(sheet.lastColumn + 1);
    b.u16(0);
    record(out, RecDimensions, b.data);
    for (const auto &w : sheet.widths) {
        b.data.clear();
        b.u16(w.first);
        b.u16(w.first);
        // Widths are stored in 1/256 of a character: 10.5 becomes 2688. The bounds keep the
        // product within 16 bits.
        b.u16(int(qBound(1.0, w.second, 255.0) * 256));
        b.u16(DefaultCellXf);
        b.u16(0);
        b.u16(0);
        record(out, RecColInfo, b.data);
    }
    out += sheet.cells;
    b.data.clear();
    // The first sheet is recognised by its address, so the argument has to be an element of
    // sheets_ and not a copy.
    b.u16(&sheet == &sheets_.first() ? 0x06B6 : 0x02B6);
    for (int v : {0, 0, 64, 0, 0, 0, 0, 0})
        b.u16(v);
    record(out, RecWindow2, b.data);
    // MERGEDCELLS, at most 1026 ranges per record
    for (int first = 0; first < sheet.merges.size(); first += 1026) {
        const int count = std::min(int(sheet.merges.size()) - first, 1026);
        b.data.clear();
        b.u16(count);
        for (int i = first; i < first + count; ++i) {
            const QRect &m = sheet.merges[i];
            b.u16(m.top());
            b.u16(m.bottom());
            b.u16(m.left());
            b.u16(m.right());
        }
        record(out, 0x00E5, b.data);
    }
    record(out, RecEof, {});
    return out;
}

void XlsWriter::mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn)
{
    touch(lastRow, lastColumn);
    // Columns are x and rows are y. A QRect made from two points includes both, so right() and
    // bottom() give back the last column and row unchanged.
    sheets_.last().merges.push_back(
        QRect(QPoint(firstColumn, firstRow), QPoint(lastColumn, lastRow)));
}

QByteArray XlsWriter::toBytes()
{
    if (sheets_.isEmpty())
        addSheet(QStringLiteral("Sheet1"));
    // The globals' size does not depend on the offsets, so measure it first.
    QVector<quint32> offsets(sheets_.size(), 0);
    QByteArray stream = globals(offsets);
    quint32 position = quint32(stream.size());
    QVector<QByteArray> sheetStreams;
    for (int i = 0; i < sheets_.size(); ++i) {
        // Offsets count from the start of the workbook stream: with globals of 1000 bytes and a
        // first sheet of 300, the sheets start at 1000 and 1300.
        offsets[i] = position;
        sheetStreams << sheetStream(sheets_[i]);
        position += quint32(sheetStreams.last().size());
    }
    stream = globals(offsets);
    for (const QByteArray &s : sheetStreams)
        stream += s;
    return CompoundFileWithStream(QStringLiteral("Workbook"), stream);
}

// ---------------------------------------------------------------------------------------------
// The compound file: 512-byte sectors; the stream first, then the directory, the FAT and the
// DIFAT sectors. Streams of 4096 bytes or more live in normal sectors, so the stream is padded
// to that size and no mini stream is needed.

namespace
{

constexpr int SectorSize = 512;

// Makes one entry of 128 bytes, so four of them fill a sector. The name field has 64 bytes and its
// length includes the closing zero: "Workbook" gives 18. An empty name makes an unused entry.
QByteArray directoryEntry(const QString &name, int type, quint32 child, quint32 start, quint32 size)
{
    Bytes b;
    QString n = name.left(31);
    b.utf16(n);
    b.data.resize(64, '\0');
    b.u16(name.isEmpty() ? 0 : int(n.size() + 1) * 2);
    b.u8(type);
    b.u8(1); // black
    b.u32(NoStream);
    b.u32(NoStream);
    b.u32(child);
    b.data.append(16 + 4 + 8 + 8, '\0');
    b.u32(start);
    b.u32(size);
    b.u32(0);
    return b.data;
}

} // namespace

QByteArray CompoundFileWithStream(const QString &streamName, QByteArray stream)
{
    if (stream.size() < 4096)
        stream.append(4096 - stream.size(), '\0');
    // Taken before the last sector is filled up: 5000 bytes need 10 sectors and get 120 zeros, but
    // the directory still says 5000.
    const quint32 streamSize = quint32(stream.size());
    const quint32 streamSectors = (streamSize + SectorSize - 1) / SectorSize;
    stream.append(int(streamSectors * SectorSize - streamSize), '\0');

    // Sizes of the FAT and DIFAT that cover every sector, themselves included.
    quint32 fatSectors = 1;
    quint32 difatSectors = 0;
    // The FAT also lists its own sectors, so adding one can call for another; the loop repeats
    // until the numbers settle. With 127 stream sectors the first total is 129, which needs 2 FAT
    // sectors, and the next total of 130 still needs 2.
    for (;;) {
        const quint32 total = streamSectors + 1 + fatSectors + difatSectors;
        const quint32 fatNeeded = (total + 127) / 128;
        // The header lists the first HeaderDifat FAT sectors. Each DIFAT sector holds 127 more and
        // a link, so 1 to 127 extra ones need one sector and 128 need two.
        const quint32 difatNeeded =
            fatNeeded > HeaderDifat ? (fatNeeded - HeaderDifat + 126) / 127 : 0;
        if (fatNeeded == fatSectors && difatNeeded == difatSectors)
            break;
        fatSectors = fatNeeded;
        difatSectors = difatNeeded;
    }
    const quint32 directorySector = streamSectors;
    const quint32 firstFat = directorySector + 1;
    const quint32 firstDifat = firstFat + fatSectors;

    // One entry per sector, 128 to a FAT sector. The stream's sectors are consecutive, so each
    // entry names the next one; entries past the end of the file stay free.
    QVector<quint32> fat(fatSectors * 128, FreeSect);
    for (quint32 i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? i + 1 : EndOfChain;
    fat[directorySector] = EndOfChain;
    for (quint32 i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = FatSect;
    for (quint32 i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = DifSect;

    Bytes header;
    header.data.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.data.append(16, '\0');
    header.u16(0x003E);
    header.u16(0x0003);
    header.u16(0xFFFE);
    // Sector sizes are given as powers of two: 2^9 = 512 bytes, and 2^6 = 64 for the mini sectors.
    header.u16(9);
    header.u16(6);
    header.data.append(6, '\0');
    header.u32(0);
    header.u32(fatSectors);
    header.u32(directorySector);
    header.u32(0);
    header.u32(4096);
    header.u32(EndOfChain);
    header.u32(0);
    header.u32(difatSectors ? firstDifat : EndOfChain);
    header.u32(difatSectors);
    for (quint32 i = 0; i < HeaderDifat; ++i)
        header.u32(i < fatSectors ? firstFat + i : FreeSect);

    Bytes body;
    // The parts must follow in the order used for the sector numbers above: stream, directory,
    // FAT, DIFAT. Sector 0 begins right after the header.
    body.data = stream;
    // The child 1 points to the next entry, the stream, which starts at sector 0. The two unused
    // entries fill the directory's sector.
    body.data += directoryEntry(QStringLiteral("Root Entry"), 5, 1, EndOfChain, 0);
    body.data += directoryEntry(streamName, 2, NoStream, 0, streamSize);
    body.data += directoryEntry(QString(), 0, NoStream, 0, 0);
    body.data += directoryEntry(QString(), 0, NoStream, 0, 0);
    for (quint32 v : fat)
        body.u32(v);
    for (quint32 d = 0; d < difatSectors; ++d) {
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 fatIndex = HeaderDifat + d * 127 + i;
            body.u32(fatIndex < fatSectors ? firstFat + fatIndex : FreeSect);
        }
        // The last slot links to the next DIFAT sector, or ends the chain.
        body.u32(d + 1 < difatSectors ? firstDifat + d + 1 : EndOfChain);
    }
    return header.data + body.data;
}
