/*
 * Turns a workbook on disk into rows of ReadCell, so that tests can check both formats in the same
 * way. ReadXls walks every sheet through one freexl handle and gives each a full rectangle of
 * cells. ReadXlsx takes two members out of the zip with ReadZipMember, first the shared strings
 * and then the sheet that refers to them by index, and places each cell by its reference through
 * ColumnOfReference. Its rows are only as long as their last cell, so row lengths can differ.
 */
#pragma once
// Reading written workbooks back in the tests: xls through freexl, xlsx by unzipping the
// sheet with libzip and reading its XML.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVariant>
#include <QVector>
#include <QXmlStreamReader>

#include <freexl.h>
#include <zip.h>

// The type says which member counts: text for Text and Date, number for Number. ReadXlsx never
// yields Date.
struct ReadCell {
    enum Type { Empty, Text, Number, Date };
    Type type = Empty;
    QString text;
    double number = 0;
};
using ReadSheet = QVector<QVector<ReadCell>>;

// Every sheet of an xls file; an empty list when freexl refuses the file (the code in error).
inline QVector<ReadSheet> ReadXls(const QString &path, int *error = nullptr)
{
    QVector<ReadSheet> sheets;
    const void *handle = nullptr;
    int rc = freexl_open(QFile::encodeName(path).constData(), &handle);
    // Set on success too, where it holds FREEXL_OK.
    if (error)
        *error = rc;
    if (rc != FREEXL_OK)
        return sheets;
    unsigned int count = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned short s = 0; s < count; ++s) {
        // The dimension and cell calls below work on the active sheet, so it must be selected
        // first.
        freexl_select_active_worksheet(handle, s);
        unsigned int rows = 0;
        unsigned short columns = 0;
        freexl_worksheet_dimensions(handle, &rows, &columns);
        // The whole rectangle starts as Empty, so a cell skipped below still keeps its place.
        ReadSheet sheet = ReadSheet(int(rows), QVector<ReadCell>(int(columns)));
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK)
                    continue;
                ReadCell &cell = sheet[int(r)][c];
                switch (v.type) {
                case FREEXL_CELL_INT:
                    cell.type = ReadCell::Number;
                    cell.number = v.value.int_value;
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell.type = ReadCell::Number;
                    cell.number = v.value.double_value;
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cell.type = ReadCell::Text;
                    // text_value belongs to the handle, so it is copied here, before freexl_close
                    // releases it.
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                    cell.type = ReadCell::Date;
                    cell.text = QString::fromUtf8(v.value.text_value);
                    break;
                // Other types, such as a null cell or a time without a date, stay Empty.
                default:
                    break;
                }
            }
        sheets << sheet;
    }
    freexl_close(handle);
    return sheets;
}

// One member of a zip file, or an empty array.
inline QByteArray ReadZipMember(const QString &path, const char *member)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A file that cannot be opened gives the same empty array as a missing member, so the caller
    // cannot tell them apart.
    if (!archive)
        return {};
    QByteArray bytes;
    zip_stat_t st;
    if (zip_stat(archive, member, 0, &st) == 0) {
        zip_file_t *f = zip_fopen(archive, member, 0);
        if (f) {
            // st.size is the uncompressed size, so the buffer takes the whole member in one read.
            bytes.resize(qsizetype(st.size));
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
    }
    zip_close(archive);
    return bytes;
}

// Column index of a cell reference such as "AB12".
inline int ColumnOfReference(const QString &ref)
{
    // Letters count in base 26 with A as 1, not 0. For "AB12", A gives 1, B gives 1*26+2=28, the
    // digit ends the loop and the result is 27, counted from 0. Capital letters are expected, and
    // a reference without letters gives -1.
    int column = 0;
    for (QChar ch : ref) {
        if (!ch.isLetter())
            break;
        column = column * 26 + (ch.unicode() - 'A' + 1);
    }
    return column - 1;
}

// The first sheet of an xlsx file: strings inline or shared, numbers as numbers (styles not
// read, so dates come back as their day numbers).
inline ReadSheet ReadXlsx(const QString &path)
{
    QVector<QString> shared;
    {
        // A workbook with only inline strings may lack this member. The reader then stops at once
        // on the empty data and the list stays empty.
        QXmlStreamReader xml(ReadZipMember(path, "xl/sharedStrings.xml"));
        // Order matters, since cells refer to these entries by position. Including child elements
        // joins the runs of a rich text into one string.
        while (!xml.atEnd())
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"si")
                shared << xml.readElementText(QXmlStreamReader::IncludeChildElements);
    }
    ReadSheet sheet;
    QXmlStreamReader xml(ReadZipMember(path, "xl/worksheets/sheet1.xml"));
    int row = -1;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == u"row") {
            // The r attribute counts from 1 and rows may be left out of the file: r="3" as the
            // first row gives index 2 and two empty rows before it.
            row = xml.attributes().value("r").toInt() - 1;
            if (sheet.size() <= row)
                sheet.resize(row + 1);
        } else if (xml.name() == u"c" && row >= 0) {
            // Both attributes are read before readElementText, which moves the reader to the end
            // of the cell and so past its start tag.
            const int column = ColumnOfReference(xml.attributes().value("r").toString());
            const QString type = xml.attributes().value("t").toString();
            const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements);
            if (sheet[row].size() <= column)
                sheet[row].resize(column + 1);
            ReadCell &cell = sheet[row][column];
            if (type == "inlineStr" || type == "str") {
                cell.type = ReadCell::Text;
                cell.text = value;
            } else if (type == "s") {
                cell.type = ReadCell::Text;
                // The cell's value is an index into the shared strings; one out of range gives an
                // empty text.
                cell.text = shared.value(value.toInt());
            } else {
                // A cell without a type attribute is a number. One that has only a style and no
                // value also comes here and reads as 0.
                cell.type = ReadCell::Number;
                cell.number = value.toDouble();
            }
        }
    }
    return sheet;
}
