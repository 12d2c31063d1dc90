// The xls side of the workbook reader: BIFF8 workbooks of Excel 97-2003 and BIFF5 workbooks of
// Excel 5.0 and 95, read from the "Workbook" or "Book" stream of their compound file. Only what
// a sheet's cell texts need is read: the sheet list, the date system, the code page, the number
// formats of the cell styles, the string table and the cell records of one sheet. Every record
// is read into a buffer of its own length and every field is checked against it, so a damaged
// file is refused without reading outside the file. The two versions differ in their strings
// (WorkbookStrings) and in BIFF8's string table; the records are otherwise read alike.
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

#include "common/AnsiCodePage.h"
#include "common/AppException.h"
#include "grids/BiffFormat.h"
#include "import/CompoundFile.h"
#include "import/NumberFormats.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

using namespace BiffFormat;

constexpr int Biff5 = 0x0500; // Excel 5.0 and 95
constexpr int Biff8 = 0x0600; // Excel 97-2003
constexpr int GlobalsSubstream = 0x0005;
constexpr int ChartSubstream = 0x0020;
constexpr int VisualBasicModule = 0x06;
// Cell records of Excel 2.1 (INTEGER, NUMBER, BOOLERR) and FORMULA records under the ids of
// Excel 3.0 and 4.0, which some writers keep in BIFF8 sheets, where LibreOffice and gnumeric read
// them. The fields of the FORMULA records that the reader uses lie as in BIFF8's.
constexpr quint16 RecIntegerBiff2 = 0x0002;
constexpr quint16 RecNumberBiff2 = 0x0003;
constexpr quint16 RecBoolErrBiff2 = 0x0005;
constexpr quint16 RecFormulaBiff3 = 0x0206;
constexpr quint16 RecFormulaBiff4 = 0x0406;

bool IsFormula(quint16 type)
{
    return type == RecFormula || type == RecFormulaBiff3 || type == RecFormulaBiff4;
}

bool IsBiff2Cell(quint16 type)
{
    return type == RecIntegerBiff2 || type == RecNumberBiff2 || type == RecBoolErrBiff2;
}

// The records that give a cell its value (STRING, which follows a FORMULA record, aside).
bool IsCellRecord(quint16 type)
{
    switch (type) {
    case RecNumber:
    case RecRk:
    case RecMulRk:
    case RecLabelSst:
    case RecLabel:
    case RecRString:
    case RecBoolErr:
        return true;
    default:
        return IsFormula(type) || IsBiff2Cell(type);
    }
}

[[noreturn]] void RaiseDamaged(const QString &detail)
{
    RaiseDamagedWorkbook(detail);
}

[[noreturn]] void RaiseEncrypted()
{
    RaiseDamaged(QStringLiteral("文件已加密，请取消密码后再导入"));
}

[[noreturn]] void RaiseBadRecord(quint16 type)
{
    RaiseDamaged(QStringLiteral("记录 0x%1 无效").arg(type, 4, 16, QLatin1Char('0')));
}

// The records of the workbook stream, one after the other from a position. Each header is
// read once, also when the type of the next record is asked first, so that the stream is read
// straight on. The stream is read ahead in pieces of ReadAheadBytes into a buffer that the
// record bodies are views of: a sheet holds records by the hundred thousand, most of them a few
// bytes long.
class RecordReader
{
  public:
    RecordReader(CompoundStream &stream, qint64 position)
        : stream_(stream), next_(position), bufferStart_(position)
    {
    }
    RecordReader(const RecordReader &) = delete;
    RecordReader &operator=(const RecordReader &) = delete;

    // Moves to the next record; false at the end of the stream.
    bool next()
    {
        if (!readHeader())
            return false;
        type_ = nextType_;
        const char *body = bytesAt(next_ + 4, nextLength_);
        if (!body)
            RaiseDamaged(QStringLiteral("记录超出数据流末尾"));
        bodyAt_ = next_ + 4;
        body_ = QByteArray::fromRawData(body, nextLength_);
        next_ += 4 + nextLength_;
        return true;
    }
    // The type of the record after the current one, 0 at the end of the stream.
    quint16 nextType() { return readHeader() ? nextType_ : 0; }
    quint16 type() const { return type_; }
    // The current record's body; it stays valid (moved with the buffer) until the next record.
    const QByteArray &body() const { return body_; }
    // Where the record after the current one starts.
    qint64 nextPosition() const { return next_; }

  private:
    // A reading ahead of a few sectors: reading a record at a time costs more than the record,
    // and what is read ahead and not used stays this small.
    static constexpr qint64 ReadAheadBytes = 16 * 1024;

    // The header of the record after the current one.
    bool readHeader()
    {
        if (headerAt_ == next_)
            return true;
        const char *head = bytesAt(next_, 4);
        if (!head)
            return false;
        nextType_ = qFromLittleEndian<quint16>(head);
        nextLength_ = qFromLittleEndian<quint16>(head + 2);
        headerAt_ = next_;
        return true;
    }

    // The `length` bytes of the stream from `position` (at or before the end of the bytes
    // read), in the buffer; null when the stream does not hold them all.
    const char *bytesAt(qint64 position, qint64 length)
    {
        const qint64 bufferEnd = bufferStart_ + buffer_.size();
        if (position + length > bufferEnd && !fill(position, length))
            return nullptr;
        return buffer_.constData() + (position - bufferStart_);
    }

    // Reads on to hold `length` bytes from `position`, ReadAheadBytes at least where the stream
    // has them; the current body is kept (and its view moved), what lies before it dropped.
    bool fill(qint64 position, qint64 length)
    {
        if (position + length > stream_.size())
            return false;
        const qint64 keepFrom = bodyAt_ >= 0 ? std::min(bodyAt_, position) : position;
        const qint64 kept = std::max<qint64>(0, bufferStart_ + buffer_.size() - keepFrom);
        if (kept > 0)
            std::memmove(buffer_.data(), buffer_.constData() + (keepFrom - bufferStart_),
                         size_t(kept));
        bufferStart_ = keepFrom;
        const qint64 readFrom = keepFrom + kept;
        const qint64 ahead = std::min(std::max(length, ReadAheadBytes), stream_.size() - position);
        bool read = false;
        // Where the file ends before the stream's pieces do, only the bytes asked for are read,
        // as without the reading ahead.
        for (const qint64 end : {position + ahead, position + length}) {
            buffer_.resize(end - bufferStart_);
            if (end <= readFrom || stream_.read(readFrom, buffer_.data() + kept, end - readFrom)) {
                read = true;
                break;
            }
        }
        if (bodyAt_ >= 0)
            body_ = QByteArray::fromRawData(buffer_.constData() + (bodyAt_ - bufferStart_),
                                            body_.size());
        if (!read) {
            buffer_.resize(kept);
            return false;
        }
        return true;
    }

    CompoundStream &stream_;
    qint64 next_;
    qint64 headerAt_ = -1; // where the header in nextType_ and nextLength_ lies
    quint16 nextType_ = 0;
    quint16 nextLength_ = 0;
    quint16 type_ = 0;
    QByteArray buffer_; // the stream's bytes from bufferStart_
    qint64 bufferStart_;
    qint64 bodyAt_ = -1; // where the current body lies in the stream (-1 before the first)
    QByteArray body_;    // a view of the buffer
};

double F64(const char *data)
{
    const quint64 bits = qFromLittleEndian<quint64>(data);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

// The fields of one record body, read in order; reading past its end is damage.
class Fields
{
  public:
    Fields(const QByteArray &body, quint16 type) : body_(&body), type_(type) {}
    bool has(qint64 n) const { return at_ + n <= body_->size(); }
    qint64 left() const { return body_->size() - at_; }
    quint8 u8() { return quint8(*take(1)); }
    quint16 u16() { return qFromLittleEndian<quint16>(take(2)); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4)); }
    double f64() { return F64(take(8)); }
    const char *bytes(qint64 n) { return take(n); }
    void skip(qint64 n) { take(n); }
    // `count` characters after their flags byte, as BIFF8 keeps its strings.
    QString flaggedChars(qint64 count)
    {
        const bool wide = u8() & 1;
        return chars(count, wide);
    }
    // Characters of a string: 16-bit ones or single bytes (the low bytes of the code points).
    QString chars(qint64 count, bool wide)
    {
        const char *data = take(wide ? 2 * count : count);
        QString text(count, Qt::Uninitialized);
        for (qint64 i = 0; i < count; ++i)
            text[i] =
                wide ? QChar(qFromLittleEndian<quint16>(data + 2 * i)) : QChar(uchar(data[i]));
        return text;
    }

  private:
    const char *take(qint64 n)
    {
        if (n < 0 || !has(n))
            RaiseBadRecord(type_);
        const char *data = body_->constData() + at_;
        at_ += n;
        return data;
    }

    const QByteArray *body_;
    quint16 type_;
    qint64 at_ = 0;
};

// A record with the CONTINUE records after it, read as one run of fields. Characters of a
// string that run over into a CONTINUE record start it with a new flags byte.
class ContinuedFields
{
  public:
    explicit ContinuedFields(RecordReader &records)
        : records_(records), fields_(records.body(), records.type())
    {
    }

    bool atEnd() { return !ensure(); }
    quint8 u8() { return current().u8(); }
    quint16 u16()
    {
        const quint16 low = u8();
        return quint16(low | (u8() << 8));
    }
    quint32 u32()
    {
        const quint32 low = u16();
        return low | (quint32(u16()) << 16);
    }
    void skip(qint64 n)
    {
        while (n > 0) {
            const qint64 part = std::min(n, current().left());
            fields_.skip(part);
            n -= part;
        }
    }
    // `count` characters; into `text` unless it is null (then they are only passed over).
    void chars(qint64 count, bool wide, QString *text)
    {
        while (count > 0) {
            if (!fields_.has(1)) {
                current();
                wide = fields_.u8() & 1;
            }
            const qint64 part = std::min(count, wide ? fields_.left() / 2 : fields_.left());
            if (part == 0)
                RaiseBadRecord(records_.type());
            if (text)
                *text += fields_.chars(part, wide);
            else
                fields_.skip(wide ? 2 * part : part);
            count -= part;
        }
    }

  private:
    // The fields, moved on to the next CONTINUE record when the current one is used up.
    bool ensure()
    {
        while (!fields_.has(1)) {
            if (records_.nextType() != RecContinue)
                return false;
            records_.next();
            fields_ = Fields(records_.body(), records_.type());
        }
        return true;
    }
    Fields &current()
    {
        if (!ensure())
            RaiseBadRecord(records_.type());
        return fields_;
    }

    RecordReader &records_;
    Fields fields_;
};

// The strings of a workbook's records. BIFF8 keeps unicode strings: a count of characters, a
// flags byte, then 8-bit (Latin-1) or 16-bit characters. BIFF5 keeps byte strings in the
// workbook's code page: a count of bytes, then the bytes.
class WorkbookStrings
{
  public:
    WorkbookStrings(int version, int codePage)
    {
        if (version == Biff5)
            setCodePage(codePage);
    }

    bool unicode() const { return !decoder_; }
    // The code page of the byte strings from here on; BIFF8 strings have none.
    void setCodePage(int codePage)
    {
        if (!decoder_ || decoder_->codePage() != codePage)
            decoder_ = std::make_unique<CodePageDecoder>(codePage);
    }
    // A string with an 8-bit or a 16-bit count.
    QString string8(Fields &f) { return read(f, f.u8()); }
    QString string16(Fields &f) { return read(f, f.u16()); }
    // A string of `count` characters of which only those the record holds are read.
    QString stringWithin(Fields &f, qint64 count)
    {
        if (!decoder_) {
            if (!f.has(1))
                return {};
            const bool wide = f.u8() & 1;
            return f.chars(std::min(count, wide ? f.left() / 2 : f.left()), wide);
        }
        return read(f, std::min(count, f.left()));
    }

  private:
    QString read(Fields &f, qint64 count)
    {
        if (!decoder_)
            return f.flaggedChars(count);
        return decoder_->decode(f.bytes(count), count);
    }

    std::unique_ptr<CodePageDecoder> decoder_; // of BIFF5 only
};

struct SheetEntry {
    QString name;
    quint32 offset;
};

struct Globals {
    int version = Biff8;
    // Byte strings without a CODEPAGE record before them are taken as the program's own
    // code page: the workbooks imported here come from Chinese systems.
    int codePage = AnsiCodePage;
    QVector<SheetEntry> sheets;
    NumberFormats formats;
    QVector<NumberFormats::Show> styleShows; // by cell style (XF) index
    bool date1904 = false;
    qint64 stringTable = -1; // where the SST record starts (BIFF8)
};

// The workbook stream of the compound file: "Workbook" for BIFF8, "Book" for BIFF5, though
// some programs save BIFF5 under "Workbook" too; the BOF record tells the version. A file
// saved for Excel 97 and 95 at once holds both, and the BIFF8 one is read.
class WorkbookStream : public CompoundStream
{
  public:
    // The bytes of the stream read go into `work`, unless it is null, when the stream closes.
    WorkbookStream(const QString &path, WorkbookReadWork *work)
        : CompoundStream(path,
                         {QStringLiteral("Workbook"), QStringLiteral("Book"), EncryptedPackage},
                         WorkbookLimits::MaxPartBytes),
          work_(work)
    {
        if (!found())
            RaiseDamaged(QStringLiteral("缺少工作簿数据流"));
        // An xlsx saved with a password to open: its package lies encrypted in a compound file.
        if (name() == EncryptedPackage)
            RaiseEncrypted();
    }

    ~WorkbookStream()
    {
        if (work_)
            work_->fileBytes += bytesRead();
    }
    WorkbookStream(const WorkbookStream &) = delete;
    WorkbookStream &operator=(const WorkbookStream &) = delete;

  private:
    static inline const QString EncryptedPackage = QStringLiteral("EncryptedPackage");
    WorkbookReadWork *work_;
};

struct Bof {
    int version;
    int kind; // the substream type
};

// The BOF record that must open a substream.
Bof ReadBof(RecordReader &records)
{
    if (!records.next() || records.type() != RecBof)
        RaiseDamaged(QStringLiteral("缺少BOF记录"));
    Fields bof(records.body(), RecBof);
    const int version = bof.u16();
    return {version, bof.u16()};
}

// The version of the workbook from its first BOF record: BIFF5 or BIFF8.
int WorkbookVersion(const Bof &bof)
{
    if (bof.version < Biff5)
        RaiseOlderExcelFormat();
    if (bof.version != Biff5 && bof.version != Biff8)
        RaiseDamaged(
            QStringLiteral("工作簿版本 0x%1 无效").arg(bof.version, 4, 16, QLatin1Char('0')));
    if (bof.kind != GlobalsSubstream)
        RaiseDamaged(QStringLiteral("缺少工作簿全局记录"));
    return bof.version;
}

// A FORMAT record: the id and the code of a number format the workbook defines. Some writers
// count a character more than the record holds; the code is then what it holds, so that at
// most this format's date test can suffer, never the workbook's other cells.
void ReadFormat(Fields &f, WorkbookStrings &strings, NumberFormats &formats)
{
    const int countBytes = strings.unicode() ? 2 : 1;
    if (!f.has(2 + countBytes))
        return;
    const int id = f.u16();
    const qint64 count = countBytes == 2 ? f.u16() : f.u8();
    if (!formats.define(id, strings.stringWithin(f, count)))
        RaiseDamaged(QStringLiteral("数字格式过多"));
}

Globals ReadGlobals(CompoundStream &stream)
{
    RecordReader records(stream, 0);
    Globals globals;
    globals.version = WorkbookVersion(ReadBof(records));
    WorkbookStrings strings(globals.version, globals.codePage);
    QVector<int> styleFormats;
    qint64 recordStart = records.nextPosition();
    while (records.next() && records.type() != RecEof) {
        Fields f(records.body(), records.type());
        switch (records.type()) {
        case RecFilePass:
            RaiseEncrypted();
        case RecDateMode:
            globals.date1904 = f.u16() == 1;
            break;
        case RecCodepage:
            if (!strings.unicode()) {
                globals.codePage = f.u16();
                strings.setCodePage(globals.codePage);
            }
            break;
        case RecFormat:
            ReadFormat(f, strings, globals.formats);
            break;
        case RecXf:
            if (styleFormats.size() >= WorkbookLimits::MaxCellStyles)
                RaiseDamaged(QStringLiteral("单元格样式过多"));
            f.skip(2);
            styleFormats << f.u16();
            break;
        case RecBoundSheet: {
            if (globals.sheets.size() >= WorkbookLimits::MaxSheets)
                RaiseDamaged(QStringLiteral("工作表过多"));
            const quint32 offset = f.u32();
            f.skip(1);
            const int kind = f.u8();
            const QString name = strings.string8(f);
            if (kind != VisualBasicModule)
                globals.sheets.push_back({name, offset});
            break;
        }
        case RecSst:
            globals.stringTable = recordStart;
            break;
        default:
            break;
        }
        recordStart = records.nextPosition();
    }
    globals.styleShows.reserve(styleFormats.size());
    for (int format : std::as_const(styleFormats))
        globals.styleShows << globals.formats.showOf(format);
    return globals;
}

// Hands the grid the texts of the string-table entries its cells use; the table is read only
// as far as the last of them.
void ReadStringTable(CompoundStream &stream, qint64 position, SheetGrid &grid)
{
    const QVector<quint32> &wanted = grid.wantedSharedStrings();
    if (wanted.isEmpty() || position < 0)
        return;
    RecordReader records(stream, position);
    records.next();
    ContinuedFields sst(records);
    sst.skip(8); // the counts of uses and of strings, which the entries themselves bound
    qsizetype next = 0;
    for (quint32 index = 0; next < wanted.size() && !sst.atEnd(); ++index) {
        const int count = sst.u16();
        const int flags = sst.u8();
        const int runs = flags & 0x08 ? sst.u16() : 0;
        const quint32 extended = flags & 0x04 ? sst.u32() : 0;
        const bool keep = wanted.at(next) == index;
        QString text;
        sst.chars(count, flags & 0x01, keep ? &text : nullptr);
        sst.skip(4 * qint64(runs));
        sst.skip(extended);
        if (keep) {
            grid.addSharedString(std::move(text));
            ++next;
        }
    }
}

// An RK number: a 30-bit integer or the high 30 bits of a double, perhaps a hundredth of it.
double RkValue(quint32 rk)
{
    double value;
    if (rk & 0x02) {
        value = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFC) << 32;
        std::memcpy(&value, &bits, 8);
    }
    return rk & 0x01 ? value / 100 : value;
}

class SheetReader
{
  public:
    SheetReader(const Globals &globals, SheetGrid &grid)
        : globals_(globals), strings_(globals.version, globals.codePage), grid_(grid)
    {
    }

    void read(CompoundStream &stream, quint32 offset)
    {
        RecordReader records(stream, offset);
        // Any version: some writers mark only the globals as BIFF8. A chart sheet holds the
        // cached values of its series, not cells: it reads as a sheet without rows.
        if (ReadBof(records).kind == ChartSubstream)
            return;
        int depth = 1; // charts within the sheet bring substreams of their own
        while (depth > 0 && records.next()) {
            if (records.type() == RecBof)
                ++depth;
            else if (records.type() == RecEof)
                --depth;
            else if (depth == 1)
                cellRecord(records);
        }
    }

  private:
    void number(int row, int column, int style, double value)
    {
        const NumberFormats::Show show = style < globals_.styleShows.size()
                                             ? globals_.styleShows.at(style)
                                             : NumberFormats::General;
        grid_.setText(row, column, globals_.formats.text(value, show, globals_.date1904));
    }

    void cellRecord(RecordReader &records)
    {
        const quint16 type = records.type();
        if (type == RecString) {
            if (pendingRow_ >= 0)
                grid_.setText(pendingRow_, pendingColumn_, formulaText(records));
            pendingRow_ = -1;
            return;
        }
        if (!IsCellRecord(type))
            return;
        pendingRow_ = -1;
        Fields f(records.body(), type);
        const int row = f.u16();
        const int column = f.u16();
        if (type == RecMulRk) {
            // Pairs of style and RK value, then the last column.
            for (int c = column; f.left() >= 8; ++c) {
                const int style = f.u16();
                number(row, c, style, RkValue(f.u32()));
            }
            return;
        }
        if (IsBiff2Cell(type))
            return biff2Cell(f, type, row, column);
        const int style = f.u16();
        switch (type) {
        case RecNumber:
            number(row, column, style, f.f64());
            break;
        case RecRk:
            number(row, column, style, RkValue(f.u32()));
            break;
        case RecLabelSst:
            grid_.setShared(row, column, f.u32());
            break;
        case RecLabel:
        case RecRString:
            grid_.setText(row, column, strings_.string16(f));
            break;
        case RecBoolErr:
            boolErr(f, row, column);
            break;
        default:
            formulaResult(f, row, column, style);
            break;
        }
    }

    // A cell of Excel 2.1: three bytes of attributes in place of the style, the index of the
    // style in the low six bits of the first.
    void biff2Cell(Fields &f, quint16 type, int row, int column)
    {
        const int style = f.u8() & 0x3F;
        f.skip(2);
        if (type == RecNumberBiff2)
            number(row, column, style, f.f64());
        else if (type == RecIntegerBiff2)
            number(row, column, style, f.u16());
        else
            boolErr(f, row, column);
    }

    // A boolean, or an error, which reads as an empty cell.
    void boolErr(Fields &f, int row, int column)
    {
        const int value = f.u8();
        if (f.u8() == 0)
            grid_.setText(row, column, value ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
    }

    // The text result of a formula, from the STRING record after it; BIFF8 lets its characters
    // run on into CONTINUE records.
    QString formulaText(RecordReader &records)
    {
        if (!strings_.unicode()) {
            Fields f(records.body(), RecString);
            return strings_.string16(f);
        }
        ContinuedFields f(records);
        const int count = f.u16();
        QString text;
        f.chars(count, f.u8() & 1, &text);
        return text;
    }

    // The value stored with a formula: a number, or a marked result in its first bytes (a text
    // that follows in a STRING record, a boolean, an error, an empty text).
    void formulaResult(Fields &f, int row, int column, int style)
    {
        const char *value = f.bytes(8);
        if (quint8(value[6]) != 0xFF || quint8(value[7]) != 0xFF) {
            number(row, column, style, F64(value));
            return;
        }
        const quint8 kind = quint8(value[0]);
        if (kind == 0) {
            pendingRow_ = row;
            pendingColumn_ = column;
        } else if (kind == 1) {
            grid_.setText(row, column, value[2] ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
        }
    }

    const Globals &globals_;
    WorkbookStrings strings_;
    SheetGrid &grid_;
    int pendingRow_ = -1; // the cell of a formula whose text comes in the next STRING record
    int pendingColumn_ = -1;
};

} // namespace

namespace
{

// An xls opened to read its sheets: its workbook stream, and the globals that the listing read.
class OpenedXls : public OpenedWorkbookFormat
{
  public:
    OpenedXls(const QString &path, WorkbookReadWork *work)
        : stream_(path, work), globals_(ReadGlobals(stream_))
    {
    }

    QStringList sheetNames() const override { return SheetNamesOf(globals_.sheets); }

    SheetTable readSheet(const QString &sheetName) override
    {
        const SheetEntry &sheet = SheetOfName(globals_.sheets, sheetName);
        SheetGrid grid;
        SheetReader(globals_, grid).read(stream_, sheet.offset);
        ReadStringTable(stream_, globals_.stringTable, grid);
        return grid.take();
    }

  private:
    WorkbookStream stream_;
    const Globals globals_;
};

} // namespace

std::unique_ptr<OpenedWorkbookFormat> OpenXlsWorkbook(const QString &path, WorkbookReadWork *work)
{
    return std::make_unique<OpenedXls>(path, work);
}
