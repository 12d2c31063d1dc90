#pragma once
// The zip package of an xlsx workbook: its parts, found through the package's relationships and
// each read as XML piece by piece (PartXml.h). The package is opened once for a read; its zip
// container is read by ZipDirectory (import/ZipDirectory.h), which refuses what no writer makes
// (entries whose data overlap, data past the directory) before any part is unpacked, so that each
// packed byte is unpacked once and a part costs time in line with what it unpacks to. Only stored
// and deflated parts are unpacked, to MaxPartBytes at most. A part that breaks a limit is refused
// with its name.
#include <QHash>
#include <QString>
#include <QVector>

#include <memory>

#include "import/WorkbookReader.h"
#include "import/ZipDirectory.h"

// A text kept from the package's structure (a sheet name, a part's name) is cut to this length;
// both the listing and the reading of a sheet cut it alike.
constexpr int MaxNameChars = 1024;

class XlsxPackage
{
  public:
    // Throws AppException when the file cannot be opened or is no zip package it reads. The
    // work of reading it goes into `work` unless that is null: each part's as it is read, and
    // the bytes read from the file when the package is closed.
    explicit XlsxPackage(const QString &path, WorkbookReadWork *work = nullptr)
        : zip_(path), work_(work)
    {
    }
    ~XlsxPackage()
    {
        if (work_)
            work_->fileBytes += zip_.bytesRead();
    }
    XlsxPackage(const XlsxPackage &) = delete;
    XlsxPackage &operator=(const XlsxPackage &) = delete;

    // The zip entry of a part: the one of its exact name, else one whose name differs only in
    // case (part names compare in any case); null when the package has none.
    const ZipEntry *entryOf(const QString &partName) const { return zip_.find(partName); }
    bool has(const QString &partName) const { return entryOf(partName) != nullptr; }
    const ZipDirectory &zip() const { return zip_; }
    WorkbookReadWork *work() const { return work_; }

  private:
    ZipDirectory zip_;
    WorkbookReadWork *work_;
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
    // The relationships part read, as "xl/_rels/workbook.xml.rels".
    const QString &partName() const { return partName_; }

  private:
    struct Relationship {
        QString type;
        QString part;
    };
    QVector<Relationship> list_;
    QHash<QString, qsizetype> byId_;
    QString partName_;
};

// The part a target names, relative to the folder of the part `source` or, beginning with "/",
// to the package's root.
QString ResolvePartName(const QString &source, const QString &target);

// Where a part's relationships are listed: "xl/_rels/workbook.xml.rels" for "xl/workbook.xml",
// "_rels/.rels" for the package itself (an empty source).
QString RelationshipsPartName(const QString &source);

// The roles the parts of a package play in one read (the package's relationships, the workbook,
// its relationships, the styles, the shared strings, each sheet). Each role is a part of its
// own: a package that names one part in two roles is refused before that part is parsed again,
// so that a read parses each part once and costs time in line with what its parts unpack to.
class PartRoles
{
  public:
    explicit PartRoles(const XlsxPackage &package) : package_(package) {}

    // Notes the part's role (a caption such as "工作簿"); throws AppException naming the part
    // and both roles when it already plays another. A part the package lacks is passed over
    // (its reading refuses it).
    void take(const QString &part, const QString &role);

  private:
    const XlsxPackage &package_;
    QHash<const ZipEntry *, QString> roles_;
};
