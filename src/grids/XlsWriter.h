#pragma once
// A compact writer of Excel 97-2003 workbooks: BIFF8 records in an OLE2 compound file. It
// writes what a grid export needs: sheets of text, number and date cells, bold cells, custom
// number formats and column widths. Texts go into the shared string table.

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QRect>
#include <QString>
#include <QVector>

class XlsWriter
{
  public:
    static constexpr int MaxRows = 65536;
    static constexpr int MaxColumns = 256;

    XlsWriter();

    // Adds a sheet and makes it the one written to; answers its index.
    int addSheet(const QString &name);
    // Width of a column of the current sheet in characters.
    void setColumnWidth(int column, double characters);

    // A cell style: a number format ("#,##0.00", "yyyy-mm-dd", empty for General) and bold.
    int cellStyle(const QString &numberFormat, bool bold);

    void writeText(int row, int column, const QString &text, int style = 0);
    void writeNumber(int row, int column, double value, int style = 0);
    // A date as a day number of the 1900 date system; give it a style with a date format.
    void writeDate(int row, int column, const QDate &date, int style);

    // Joins a range of cells of the current sheet into one (its top-left cell holds the value).
    void mergeCells(int firstRow, int firstColumn, int lastRow, int lastColumn);

    // The whole file; throws AppException when the sheets do not fit the format.
    QByteArray toBytes();

    // Day number of a date in the 1900 date system of the workbooks (1900-03-01 is 61).
    static double DateSerial(const QDate &date);

  private:
    struct Sheet {
        QString name;
        QByteArray cells; // cell records
        QVector<QPair<int, double>> widths;
        QVector<QRect> merges;
        int lastRow = -1;
        int lastColumn = -1;
    };
    struct Style {
        int format;
        bool bold;
    };

    void touch(int row, int column);
    int stringIndex(const QString &text);
    int formatIndex(const QString &format);
    QByteArray globals(const QVector<quint32> &sheetOffsets) const;
    QByteArray sheetStream(const Sheet &sheet) const;
    QByteArray sharedStrings() const;

    QVector<Sheet> sheets_;
    QVector<Style> styles_;
    QVector<QString> formats_; // custom formats, numbered from 164
    QVector<QString> strings_;
    QHash<QString, int> stringIndex_;
    quint32 stringUses_ = 0;
};

// An OLE2 compound file holding one stream under a name (the "Workbook" of an xls file).
QByteArray CompoundFileWithStream(const QString &streamName, QByteArray stream);
