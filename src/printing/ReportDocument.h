#pragma once
// A print style in memory: pages, bands and the objects on them. Style files are UTF-8 XML of
// our own ("<QvnReport version="1">"); lengths are millimetres, font sizes points. Loading a
// file of another kind fails with a message for the operator.

#include <QColor>
#include <QImage>
#include <QString>
#include <QVector>

#include <memory>
#include <vector>

class ReportExpressionCache;

enum class BandType {
    ReportTitle,
    PageHeader,
    ColumnHeader,
    MasterData,
    Footer,
    ReportSummary,
    PageFooter,
};

enum class ObjectKind { Text, Line, Rect, Picture };

// Sides of a frame, combined.
enum FrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

// The names the print styles use for the bill header and its lines.
inline const QString HeaderDataSetName = QStringLiteral("frxDBDataset1");
inline const QString LineDataSetName = QStringLiteral("frxDBDataset2");

struct ReportFont {
    QString family = QStringLiteral("Noto Sans CJK SC");
    double pointSize = 10;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    QColor color = Qt::black;
    bool operator==(const ReportFont &) const = default;
};

struct ReportObject {
    ObjectKind kind = ObjectKind::Text;
    QString name;
    bool visible = true;
    // Position in the band (left from the page's left margin, top from the band's top).
    double left = 0, top = 0, width = 0, height = 0;

    // Text
    QString text; // may hold [expressions]
    ReportFont font;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool wordWrap = false;
    bool autoWidth = false;
    bool centreInBand = false; // placed in the middle of its band's width
    bool plainText = false;    // set at run time from data: brackets are not expressions
    QString literalPrefix;     // set at run time: printed as it is in front of the text
    QString numberFormat;      // "#,##0.00": applied to numeric values of the expressions
    QString dateFormat;        // "yyyy-mm-dd": applied to date values of the expressions

    // Frame and fill (text and rectangle); the line of a line object uses the frame's pen.
    int frameSides = 0;
    double frameWidth = 0.2;
    QColor frameColor = Qt::black;
    QColor fill; // invalid: no fill

    QImage picture;
};

struct ReportBand {
    BandType type = BandType::MasterData;
    QString name;
    bool visible = true;
    double height = 10;
    QString dataSet;  // master data: HeaderDataSetName or LineDataSetName
    QString sortKeys; // master data: "金额:D;编号" orders the rows of its data set
    std::vector<ReportObject> objects;
};

// The longest side a page may have. Pictures of a page are drawn whole, so this bounds the
// memory of an export (50 MB for the largest page at the pictures' 150 dots per inch, a few
// times that while a GIF frame is reduced to its palette). It leaves room for every paper a
// bill is printed on: A5 to A3, A2 (420 x 594) and continuous forms up to 60 cm.
constexpr double MaxPageSideMm = 600;

// The largest style file that is read: a style is a few kilobytes, its pictures a few megabytes;
// a larger file is refused before it is read into memory.
constexpr qint64 MaxStyleFileBytes = 32 << 20;

struct ReportPage {
    QString name;
    double width = 210, height = 297; // as printed, after the orientation
    bool landscape = false;
    double marginLeft = 10, marginTop = 10, marginRight = 10, marginBottom = 10;
    std::vector<ReportBand> bands;
    // Objects placed on the page itself, outside any band, from the top-left margin corner.
    std::vector<ReportObject> objects;

    double printableWidth() const { return width - marginLeft - marginRight; }
};

class ReportDocument
{
  public:
    static constexpr int FormatVersion = 1;

    ReportDocument();
    ~ReportDocument();
    ReportDocument(const ReportDocument &other);
    ReportDocument &operator=(const ReportDocument &other);

    std::vector<ReportPage> pages;
    // Expressions run when the report starts (one per line), e.g. "DefineDataSort(1,'编号')".
    QString startExpressions;

    // Reads a style file. Answers an empty text, or the message for the operator.
    QString load(const QString &path);
    // The same for a regular file already open on the descriptor (read from where it stands).
    QString loadOpened(int fd, qint64 size);
    QString loadFromBytes(const QByteArray &bytes);
    QByteArray toBytes() const;
    // Writes the style file whole (WriteWholeFile); false with what failed and why in *failure
    // ("无法写入文件：<path>（<reason>）") where it could not be written.
    bool save(const QString &path, QString *failure = nullptr) const;

    // The object of that name on any page, in a band or on the page; names ignore case.
    ReportObject *findObject(const QString &name);
    ReportBand *findBand(const QString &name);
    // A name not yet used by any band or object: prefix + the lowest free number from 1.
    QString uniqueName(const QString &prefix) const;

    // Compiled expressions of the text objects, kept with the document that owns them.
    ReportExpressionCache &expressions() const { return *expressions_; }

  private:
    std::unique_ptr<ReportExpressionCache> expressions_;
};

QString BandTypeName(BandType type);
