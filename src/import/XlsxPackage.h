#pragma once
// The zip package of an xlsx workbook: its parts, found through the package's relationships and
// each read as XML piece by piece (PartXml.h). Every part is held to the same limits while it is
// unpacked: only stored and deflated parts are unpacked, and a part may unpack to at most
// MaxPackingRatio times its packed size (past its first PackingRatioGraceBytes) and to
// MaxPartBytes in all. A part that breaks one is refused with its name.
#include <QHash>
#include <QString>
#include <QVector>

#include <zip.h>

#include <memory>

#include "import/WorkbookReader.h"

// A text kept from the package's structure (a sheet name, a part's name) is cut to this length;
// both the listing and the reading of a sheet cut it alike.
constexpr int MaxNameChars = 1024;

class XlsxPackage
{
  public:
    explicit XlsxPackage(const QString &path);
    ~XlsxPackage();
    XlsxPackage(const XlsxPackage &) = delete;
    XlsxPackage &operator=(const XlsxPackage &) = delete;

    // The zip entry of a part: the one of its exact name, else one whose name differs only in
    // case (part names compare in any case); -1 when the package has none.
    zip_int64_t entryOf(const QString &partName) const;
    bool has(const QString &partName) const { return entryOf(partName) >= 0; }
    zip_t *zip() const { return archive_; }

  private:
    zip_t *archive_ = nullptr;
};

// The relationships of a part to others, as its relationships part lists them; those to
// targets outside the package are left out.
class Relationships
{
  public:
    // The relationships of the part `source`; of the package itself when it is empty. None when
    // the package has no relationships part for it.
    Relationships(const XlsxPackage &package, const QString &source);

    // The part that the relationship of this Id names; empty when there is none.
    QString partOf(const QString &id) const;
    // The part that the first relationship of a kind names (the last segment of its type, as
    // "worksheet" or "sharedStrings"); empty when there is none.
    QString partOfKind(QLatin1String kind) const;

  private:
    struct Relationship {
        QString type;
        QString part;
    };
    QVector<Relationship> list_;
    QHash<QString, qsizetype> byId_;
};

// The part a target names, relative to the folder of the part `source` or, beginning with "/",
// to the package's root.
QString ResolvePartName(const QString &source, const QString &target);
