#pragma once
// Hostile workbooks for the reader tests: deeply nested cell texts, parts that unpack to
// hundreds of megabytes from a few hundred kilobytes, millions of shared strings, and BIFF8 and
// BIFF5 record streams written by hand (formula cells with their stored values, string tables,
// byte strings in a code page).
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVector>

#include <cstring>
#include <functional>

#include <zip.h>

#include "ChildProcess.h"
#include "WorkbookFiles.h"

// Runs the body in a child, which hands the lines it answers back through a file; no lines when
// the child ends otherwise.
inline QStringList LinesFromChild(const std::function<QStringList()> &body, ChildOutcome &outcome,
                                  const ChildLimits &limits = {})
{
    QTemporaryDir dir;
    const QString resultFile = dir.filePath(QStringLiteral("result"));
    outcome = RunInChild(
        [&] {
            const QStringList lines = body();
            QFile out(resultFile);
            out.open(QIODevice::WriteOnly);
            out.write(lines.join(u'\n').toUtf8());
            return 0;
        },
        limits);
    QFile in(resultFile);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(in.readAll()).split(u'\n');
}

// ---------------------------------------------------------------------------------------------
// xlsx parts whose content is produced while libzip compresses it, so that a part of 500 MB
// never stands in the test's memory.

// Bytes written `times` times over.
struct Repeated {
    QByteArray bytes;
    qint64 times = 1;
};

struct GeneratedPart {
    QString name;
    QVector<Repeated> runs; // one after the other
    zip_int32_t method = ZIP_CM_DEFLATE;
};

// A part of `depth` elements each within the last, around `inner`.
inline GeneratedPart NestedPart(const QString &name, const QByteArray &head,
                                const QByteArray &inner, qint64 depth, const QByteArray &tail,
                                zip_int32_t method = ZIP_CM_DEFLATE)
{
    return {name, {{head}, {"<x>", depth}, {inner}, {"</x>", depth}, {tail}}, method};
}

namespace HostileDetail
{
class PartStream
{
  public:
    explicit PartStream(const GeneratedPart *part) : part_(part) {}

    qint64 size() const
    {
        qint64 total = 0;
        for (const Repeated &run : part_->runs)
            total += run.bytes.size() * run.times;
        return total;
    }
    void rewind()
    {
        run_ = 0;
        offset_ = 0;
    }
    // Copies the next bytes into out.
    zip_int64_t read(char *out, zip_uint64_t room)
    {
        zip_int64_t copied = 0;
        while (room > 0 && run_ < part_->runs.size()) {
            const Repeated &run = part_->runs.at(run_);
            if (offset_ >= run.bytes.size() * run.times) {
                ++run_;
                offset_ = 0;
                continue;
            }
            const qint64 within = offset_ % run.bytes.size();
            const qint64 n = std::min<qint64>(run.bytes.size() - within, qint64(room));
            std::memcpy(out, run.bytes.constData() + within, size_t(n));
            out += n;
            room -= zip_uint64_t(n);
            offset_ += n;
            copied += n;
        }
        return copied;
    }

  private:
    const GeneratedPart *part_;
    qsizetype run_ = 0;
    qint64 offset_ = 0; // within the run
};

inline zip_int64_t PartCallback(void *state, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *stream = static_cast<PartStream *>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        stream->rewind();
        return 0;
    case ZIP_SOURCE_READ:
        return stream->read(static_cast<char *>(data), length);
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *st = static_cast<zip_stat_t *>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(stream->size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_FREE:
        delete stream;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}
} // namespace HostileDetail

// A zip of small parts and generated ones, each generated part packed as tightly as its method
// packs it, as a made-up file would be.
inline void WriteGeneratedZip(const QString &path,
                              const QVector<QPair<QString, QByteArray>> &smallParts,
                              const QVector<GeneratedPart> &generated)
{
    QFile::remove(path);
    int error = 0;
    zip_t *z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto &part : smallParts) {
        if (std::any_of(generated.begin(), generated.end(),
                        [&](const GeneratedPart &g) { return g.name == part.first; }))
            continue;
        auto *copy = static_cast<char *>(malloc(size_t(part.second.size()) + 1));
        memcpy(copy, part.second.constData(), size_t(part.second.size()));
        zip_source_t *src = zip_source_buffer(z, copy, zip_uint64_t(part.second.size()), 1);
        zip_file_add(z, part.first.toUtf8().constData(), src, ZIP_FL_OVERWRITE);
    }
    for (const GeneratedPart &part : generated) {
        auto *state = new HostileDetail::PartStream(&part);
        zip_source_t *src = zip_source_function(z, HostileDetail::PartCallback, state);
        const zip_int64_t index =
            zip_file_add(z, part.name.toUtf8().constData(), src, ZIP_FL_OVERWRITE);
        zip_set_file_compression(z, zip_uint64_t(index), part.method, 9);
    }
    zip_close(z);
}

// ---------------------------------------------------------------------------------------------
// Parts in the other encodings of XML: UTF-16 as some writers write it (the package format
// allows it), and EBCDIC (code page 037), which it does not.

enum class PartEncoding { Utf8, Utf16LittleEndian, Utf16BigEndian, Ebcdic };

inline const char *EncodingName(PartEncoding encoding)
{
    switch (encoding) {
    case PartEncoding::Utf8:
        return "UTF-8";
    case PartEncoding::Utf16LittleEndian:
        return "UTF-16LE";
    case PartEncoding::Utf16BigEndian:
        return "UTF-16BE";
    case PartEncoding::Ebcdic:
        return "EBCDIC";
    }
    return "";
}

// The ASCII characters of XML markup in EBCDIC (code page 037); others become "?".
inline QByteArray Ebcdic037(const QByteArray &ascii)
{
    static const QHash<char, uchar> punctuation = {
        {' ', 0x40},  {'<', 0x4C}, {'>', 0x6E}, {'=', 0x7E}, {'"', 0x7F}, {'/', 0x61},
        {':', 0x7A},  {'?', 0x6F}, {'.', 0x4B}, {'-', 0x60}, {'_', 0x6D}, {'!', 0x5A},
        {'\'', 0x7D}, {'[', 0xBA}, {']', 0xBB}, {'\n', 0x25}};
    QByteArray out(ascii.size(), '\0');
    for (qsizetype i = 0; i < ascii.size(); ++i) {
        const char c = ascii.at(i);
        uchar e = punctuation.value(c, 0x6F);
        if (c >= 'a' && c <= 'i')
            e = uchar(0x81 + (c - 'a'));
        else if (c >= 'j' && c <= 'r')
            e = uchar(0x91 + (c - 'j'));
        else if (c >= 's' && c <= 'z')
            e = uchar(0xA2 + (c - 's'));
        else if (c >= 'A' && c <= 'I')
            e = uchar(0xC1 + (c - 'A'));
        else if (c >= 'J' && c <= 'R')
            e = uchar(0xD1 + (c - 'J'));
        else if (c >= 'S' && c <= 'Z')
            e = uchar(0xE2 + (c - 'S'));
        else if (c >= '0' && c <= '9')
            e = uchar(0xF0 + (c - '0'));
        out[i] = char(e);
    }
    return out;
}

// Part bytes written in UTF-8 in another encoding. The start of a part (`start`) gets what a
// writer puts first: UTF-16 its byte-order mark, EBCDIC an XML declaration naming code page 037;
// an XML declaration the part has names UTF-16 in UTF-16.
inline QByteArray Encoded(const QByteArray &utf8, PartEncoding encoding, bool start = true)
{
    QByteArray text = utf8;
    switch (encoding) {
    case PartEncoding::Utf8:
        return text;
    case PartEncoding::Ebcdic:
        return Ebcdic037((start ? "<?xml version=\"1.0\" encoding=\"IBM037\"?>" : "") + text);
    case PartEncoding::Utf16LittleEndian:
    case PartEncoding::Utf16BigEndian:
        break;
    }
    text.replace("encoding=\"UTF-8\"", "encoding=\"UTF-16\"");
    const QString units = (start ? QStringLiteral("\uFEFF") : QString()) + QString::fromUtf8(text);
    QByteArray out(units.size() * 2, Qt::Uninitialized);
    const bool big = encoding == PartEncoding::Utf16BigEndian;
    for (qsizetype i = 0; i < units.size(); ++i) {
        const ushort unit = units.at(i).unicode();
        out[2 * i + (big ? 1 : 0)] = char(unit & 0xFF);
        out[2 * i + (big ? 0 : 1)] = char(unit >> 8);
    }
    return out;
}

// Every part of a package in the encoding.
inline QVector<QPair<QString, QByteArray>> Encoded(QVector<QPair<QString, QByteArray>> parts,
                                                   PartEncoding encoding)
{
    for (auto &part : parts)
        part.second = Encoded(part.second, encoding);
    return parts;
}

// A generated part in the encoding, each of its runs written over in it.
inline GeneratedPart Encoded(GeneratedPart part, PartEncoding encoding)
{
    for (qsizetype i = 0; i < part.runs.size(); ++i)
        part.runs[i].bytes = Encoded(part.runs[i].bytes, encoding, i == 0);
    return part;
}

inline QByteArray Nested(const QByteArray &inner, int depth)
{
    return QByteArray("<x>").repeated(depth) + inner + QByteArray("</x>").repeated(depth);
}

// ---------------------------------------------------------------------------------------------
// BIFF8 records written by hand, for the forms the grid export's writer never writes.

class BiffRecords
{
  public:
    BiffRecords &u8(int v)
    {
        body_.append(char(v & 0xFF));
        return *this;
    }
    BiffRecords &u16(int v) { return u8(v).u8(v >> 8); }
    BiffRecords &u32(quint32 v) { return u16(int(v & 0xFFFF)).u16(int(v >> 16)); }
    BiffRecords &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        return u32(quint32(bits)).u32(quint32(bits >> 32));
    }
    BiffRecords &bytes(const QByteArray &b)
    {
        body_ += b;
        return *this;
    }
    // Characters of a string: 16-bit when `wide`, else the low bytes (Latin-1).
    BiffRecords &chars(const QString &s, bool wide)
    {
        for (QChar c : s)
            wide ? u16(c.unicode()) : u8(c.unicode());
        return *this;
    }
    // A unicode string with a 16-bit count and its flags byte.
    BiffRecords &string16(const QString &s, bool wide = true)
    {
        return u16(int(s.size())).u8(wide ? 1 : 0).chars(s, wide);
    }
    // A BIFF5 byte string (bytes of a code page) with an 8-bit or a 16-bit count of bytes.
    BiffRecords &bytes8(const QByteArray &b) { return u8(int(b.size())).bytes(b); }
    BiffRecords &bytes16(const QByteArray &b) { return u16(int(b.size())).bytes(b); }
    // Whole records, after those written so far.
    BiffRecords &records(const QByteArray &whole)
    {
        out_ += whole;
        return *this;
    }
    // Ends the record under construction.
    BiffRecords &end(quint16 type)
    {
        out_.append(char(type & 0xFF)).append(char(type >> 8));
        out_.append(char(body_.size() & 0xFF)).append(char(body_.size() >> 8));
        out_ += body_;
        body_.clear();
        return *this;
    }
    int size() const { return int(out_.size()); }
    const QByteArray &data() const { return out_; }

    BiffRecords &bof(int kind)
    {
        return u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6).end(0x0809);
    }
    // The BOF record of BIFF5, as Excel 95 writes it.
    BiffRecords &bof5(int kind)
    {
        return u16(0x0500).u16(kind).u16(0x096C).u16(0x07C9).end(0x0809);
    }
    // A BIFF5 LABEL record: a byte string in the workbook's code page.
    BiffRecords &label5(int row, int column, const QByteArray &text, int xf = 15)
    {
        return cellHead(row, column, xf).bytes16(text).end(0x0204);
    }
    BiffRecords &eof() { return end(0x000A); }
    BiffRecords &cellHead(int row, int column, int xf = 15) { return u16(row).u16(column).u16(xf); }
    // A FORMULA record (the formula itself "=1") whose stored value is the 8 given bytes.
    // A FORMULA record of the constant 1; `id` 0x0206 or 0x0406 for the ids of Excel 3.0 and 4.0.
    BiffRecords &formula(int row, int column, const QByteArray &value, int xf = 15,
                         quint16 id = 0x0006)
    {
        return cellHead(row, column, xf).bytes(value).u16(0).u32(0).u16(3).u8(0x1E).u16(1).end(id);
    }
    static QByteArray NumberResult(double v)
    {
        BiffRecords b;
        b.f64(v);
        return b.body_;
    }
    // A special result: 0 text (in the STRING record after it), 1 boolean, 2 error, 3 empty.
    static QByteArray SpecialResult(int kind, int value = 0)
    {
        BiffRecords b;
        b.u8(kind).u8(0).u8(value).u8(0).u16(0).u16(0xFFFF);
        return b.body_;
    }

  private:
    QByteArray body_;
    QByteArray out_;
};

// A workbook stream of one sheet "S": the globals (date mode, formats and cell styles, the
// sheet entry, the given string-table records) and the sheet's cell records.
inline QByteArray WorkbookStream(const QByteArray &cellRecords, const QByteArray &sstRecords = {},
                                 bool date1904 = false)
{
    auto globals = [&](quint32 sheetOffset) {
        BiffRecords g;
        g.bof(0x0005);
        g.u16(1200).end(0x0042);
        g.u16(date1904 ? 1 : 0).end(0x0022);
        g.u16(164).string16(QStringLiteral("yyyy/m/d h:mm")).end(0x041E);
        // XF 0..14 style records, 15 General, 16 the built-in date format 14, 17 the custom
        // date-time format 164, 18 a number format "0.00".
        for (int i = 0; i < 15; ++i)
            g.u16(0).u16(0).u16(0xFFF5).bytes(QByteArray(14, '\0')).end(0x00E0);
        for (int format : {0, 14, 164, 2})
            g.u16(0).u16(format).u16(1).bytes(QByteArray(14, '\0')).end(0x00E0);
        g.u32(sheetOffset).u8(0).u8(0).u8(1).u8(1).chars(QStringLiteral("S"), true).end(0x0085);
        g.records(sstRecords);
        g.eof();
        return g.data();
    };
    const int globalsSize = int(globals(0).size());
    BiffRecords sheet;
    sheet.bof(0x0010);
    sheet.records(cellRecords);
    sheet.eof();
    return globals(quint32(globalsSize)) + sheet.data();
}

inline QByteArray XlsFromRecords(const QByteArray &cellRecords, const QByteArray &sstRecords = {},
                                 bool date1904 = false)
{
    return CompoundFileWithStream(QStringLiteral("Workbook"),
                                  WorkbookStream(cellRecords, sstRecords, date1904));
}

// ---------------------------------------------------------------------------------------------
// BIFF5 workbooks of Excel 5.0 and 95: byte strings in the code page of the CODEPAGE record, no
// string table, 16-byte XF records.

struct Biff5Sheet {
    QByteArray name; // in the workbook's code page
    QByteArray cellRecords;
};

struct Biff5Globals {
    int codePage = 936; // -1: no CODEPAGE record
    bool date1904 = false;
    QByteArray dateFormat = "yyyy/m/d h:mm"; // the custom format 164, in the code page
    QByteArray extraRecords;                 // whole records before the sheet entries
};

// A BIFF5 workbook stream. Its cell styles are those of WorkbookStream: 15 General, 16 the
// built-in date format 14, 17 the custom format 164, 18 the number format "0.00".
inline QByteArray Biff5WorkbookStream(const QVector<Biff5Sheet> &sheets,
                                      const Biff5Globals &options = {})
{
    auto globals = [&](const QVector<quint32> &offsets) {
        BiffRecords g;
        g.bof5(0x0005);
        if (options.codePage >= 0)
            g.u16(options.codePage).end(0x0042);
        g.u16(options.date1904 ? 1 : 0).end(0x0022);
        g.u16(164).bytes8(options.dateFormat).end(0x041E);
        for (int i = 0; i < 15; ++i)
            g.u16(0).u16(0).u16(0xFFF5).bytes(QByteArray(10, '\0')).end(0x00E0);
        for (int format : {0, 14, 164, 2})
            g.u16(0).u16(format).u16(1).bytes(QByteArray(10, '\0')).end(0x00E0);
        g.records(options.extraRecords);
        for (int i = 0; i < sheets.size(); ++i)
            g.u32(offsets.value(i)).u8(0).u8(0).bytes8(sheets[i].name).end(0x0085);
        g.eof();
        return g.data();
    };
    QVector<quint32> offsets;
    quint32 offset = quint32(globals(QVector<quint32>(sheets.size())).size());
    QByteArray body;
    for (const Biff5Sheet &sheet : sheets) {
        offsets << offset;
        BiffRecords s;
        s.bof5(0x0010).records(sheet.cellRecords).eof();
        body += s.data();
        offset += quint32(s.size());
    }
    return globals(offsets) + body;
}

// The stream in a compound file, under the name Excel 95 gives it.
inline QByteArray Biff5Xls(const QVector<Biff5Sheet> &sheets, const Biff5Globals &options = {},
                           const QString &streamName = QStringLiteral("Book"))
{
    return CompoundFileWithStream(streamName, Biff5WorkbookStream(sheets, options));
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

// An SST record, continued in CONTINUE records, of `count` copies of a short Latin-1 text.
inline QByteArray SstRecords(int count, const QString &text)
{
    constexpr int MaxBody = 8224;
    BiffRecords out;
    QByteArray body; // of the record under construction
    auto u16 = [&](int v) { body.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    u16(count & 0xFFFF);
    u16(count >> 16);
    u16(count & 0xFFFF);
    u16(count >> 16);
    quint16 type = 0x00FC;
    const QByteArray one = [&] {
        QByteArray s;
        s.append(char(text.size() & 0xFF)).append(char(text.size() >> 8)).append('\0');
        return s + text.toLatin1();
    }();
    for (int i = 0; i < count; ++i) {
        if (body.size() + one.size() > MaxBody) {
            out.bytes(body).end(type);
            body.clear();
            type = 0x003C;
        }
        body += one;
    }
    out.bytes(body).end(type);
    return out.data();
}

// Rows of MULRK records: `rows` rows of `columns` whole numbers (the same in every row).
inline QByteArray NumberRows(int rows, int columns)
{
    BiffRecords dimensions;
    dimensions.u32(0).u32(quint32(rows)).u16(0).u16(columns).u16(0).end(0x0200);
    BiffRecords row;
    row.u16(0).u16(0);
    for (int c = 0; c < columns; ++c)
        row.u16(15).u32(quint32((c << 2) | 2));
    row.u16(columns - 1).end(0x00BD);
    QByteArray out = dimensions.data();
    QByteArray record = row.data();
    out.reserve(out.size() + qsizetype(rows) * record.size());
    for (int r = 0; r < rows; ++r) {
        record[4] = char(r & 0xFF); // the row number, after the record's type and length
        record[5] = char((r >> 8) & 0xFF);
        out += record;
    }
    return out;
}

// A compound file of one stream, laid out the long way round: a stream under 4096 bytes goes
// into 64-byte mini sectors, a longer one into sectors of 2^shift bytes (512, or 4096 with a
// version 4 header), and the sectors of each chain lie in reverse order, so that only a reader
// that follows the chains reads the stream back.
inline QByteArray CompoundFileLaidBackwards(const QString &name, const QByteArray &stream,
                                            int shift = 9)
{
    constexpr quint32 End = 0xFFFFFFFE, Free = 0xFFFFFFFF, FatMark = 0xFFFFFFFD;
    const int sector = 1 << shift;
    const bool mini = stream.size() < 4096;
    QByteArray data = stream; // what lies in the regular sectors: the stream or the mini stream
    QVector<quint32> miniFat;
    const int miniSectors = int((stream.size() + 63) / 64);
    if (mini) {
        data = QByteArray(miniSectors * 64, '\0');
        miniFat.fill(End, miniSectors);
        for (int i = 0; i < miniSectors; ++i) {
            const int slot = miniSectors - 1 - i;
            data.replace(slot * 64, int(std::min<qsizetype>(64, stream.size() - i * 64)),
                         stream.mid(i * 64, 64));
            if (i + 1 < miniSectors)
                miniFat[slot] = quint32(slot - 1);
        }
    }
    const int dataSectors = int((data.size() + sector - 1) / sector);
    const int miniFatSectors = int((miniFat.size() * 4 + sector - 1) / sector);
    int fatSectors = 1;
    while (fatSectors * (sector / 4) < 1 + fatSectors + miniFatSectors + dataSectors)
        ++fatSectors;
    const quint32 firstMiniFat = quint32(1 + fatSectors);
    const quint32 dataBase = firstMiniFat + quint32(miniFatSectors);
    auto physical = [&](int j) { return dataBase + quint32(dataSectors - 1 - j); };

    QVector<quint32> fat(fatSectors * (sector / 4), Free);
    fat[0] = End;
    for (int i = 0; i < fatSectors; ++i)
        fat[1 + i] = FatMark;
    for (int i = 0; i < miniFatSectors; ++i)
        fat[firstMiniFat + i] = i + 1 < miniFatSectors ? firstMiniFat + i + 1 : End;
    for (int j = 0; j < dataSectors; ++j)
        fat[physical(j)] = j + 1 < dataSectors ? physical(j + 1) : End;

    BiffRecords out;
    out.bytes(QByteArray::fromHex("D0CF11E0A1B11AE1")).bytes(QByteArray(16, '\0'));
    out.u16(0x3E).u16(shift == 12 ? 4 : 3).u16(0xFFFE).u16(shift).u16(6).bytes(QByteArray(6, '\0'));
    out.u32(shift == 12 ? 1 : 0).u32(quint32(fatSectors)).u32(0).u32(0).u32(4096);
    out.u32(miniFatSectors ? firstMiniFat : End).u32(quint32(miniFatSectors)).u32(End).u32(0);
    for (int i = 0; i < 109; ++i)
        out.u32(i < fatSectors ? quint32(1 + i) : Free);
    out.bytes(QByteArray(sector - 512, '\0'));

    auto entry = [&](const QString &entryName, int type, quint32 child, quint32 start,
                     quint64 size) {
        BiffRecords e;
        e.chars(entryName, true).bytes(QByteArray(64 - 2 * entryName.size(), '\0'));
        e.u16(entryName.isEmpty() ? 0 : int(entryName.size() + 1) * 2).u8(type).u8(1);
        e.u32(Free).u32(Free).u32(child).bytes(QByteArray(36, '\0'));
        e.u32(start).u32(quint32(size)).u32(quint32(size >> 32));
        return e.end(0).data().mid(4);
    };
    const bool hasData = dataSectors > 0;
    out.bytes(entry(QStringLiteral("Root Entry"), 5, 1, mini && hasData ? physical(0) : End,
                    mini ? quint64(data.size()) : 0));
    out.bytes(entry(name, 2, Free, mini ? quint32(miniSectors - 1) : physical(0),
                    quint64(stream.size())));
    for (int i = 2; i < sector / 128; ++i)
        out.bytes(entry(QString(), 0, Free, 0, 0));
    for (quint32 v : fat)
        out.u32(v);
    for (quint32 v : miniFat)
        out.u32(v);
    out.bytes(QByteArray(miniFatSectors * sector - miniFat.size() * 4, '\0'));
    data.append(QByteArray(dataSectors * sector - data.size(), '\0'));
    for (int p = 0; p < dataSectors; ++p) {
        const int j = dataSectors - 1 - p; // the stream's sector at physical place p
        out.bytes(data.mid(j * sector, sector));
    }
    return out.end(0).data().mid(4);
}
