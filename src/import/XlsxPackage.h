#pragma once
// The zip package of an xlsx workbook: its parts, found through the package's relationships and
// each read as XML piece by piece. The package is opened once for a read; its zip container is
// read by ZipDirectory (import/ZipDirectory.h), which refuses what no writer makes (entries whose
// data overlap, data past the directory) before any part is unpacked, so that each packed byte is
// unpacked once and a part costs time in line with what it unpacks to. Every part is held to the
// same limits while it is read: only stored and deflated parts are unpacked, to MaxPartBytes at
// most, its elements may nest MaxPartNesting deep and have MaxAttributes attributes, and it has
// no document type definition. A part that breaks one is refused with its name.
#include <QHash>
#include <QString>
#include <QVector>
#include <QXmlStreamReader>

#include <memory>

#include "import/WorkbookReader.h"
#include "import/ZipDirectory.h"

// A text kept from the package's structure (a sheet name, a part's name) is cut to this length;
// both the listing and the reading of a sheet cut it alike.
constexpr int MaxNameChars = 1024;

class XlsxPackage
{
  public:
    // Throws AppException when the file cannot be opened or is no zip package it reads.
    explicit XlsxPackage(const QString &path) : zip_(path) {}
    XlsxPackage(const XlsxPackage &) = delete;
    XlsxPackage &operator=(const XlsxPackage &) = delete;

    // The zip entry of a part: the one of its exact name, else one whose name differs only in
    // case (part names compare in any case); null when the package has none.
    const ZipEntry *entryOf(const QString &partName) const { return zip_.find(partName); }
    bool has(const QString &partName) const { return entryOf(partName) != nullptr; }
    const ZipDirectory &zip() const { return zip_; }

  private:
    ZipDirectory zip_;
};

class PartBytes;

// The tags of a part, looked at in its bytes before the XML reader parses them, for the shapes
// whose cost grows in the reader faster than the bytes: it compares each attribute of an
// element with all the others, and looks each prefix up through every namespace declared
// around it. Counts the attributes of each tag and the namespace declarations in scope, and
// refuses the part past MaxAttributes or MaxNamespacesInScope. Tags are told apart from text,
// comments, CDATA sections and processing instructions; whether the part is well-formed is for
// the reader to say.
class TagLimits
{
  public:
    explicit TagLimits(const QString &partName) : partName_(partName) {}
    // The part's next bytes.
    void scan(const char *data, qsizetype size);

  private:
    enum class State { Text, TagOpen, Markup, Tag, Value, Comment, CData, Instruction };
    void startTag(bool closing);
    void attribute();
    void tagEnded();

    // As deep as a part may nest; the reader refuses deeper elements.
    static constexpr int TrackedDepth = WorkbookLimits::MaxPartNesting + 1;

    QString partName_;
    State state_ = State::Text;
    char quote_ = 0;
    int closers_ = 0; // the "-", "]" or "?" just before a ">" that may end a section
    bool closingTag_ = false;
    bool declaration_ = false; // a declaration such as <!DOCTYPE>, no element
    bool slashLast_ = false;   // the tag's last character so far is "/"
    bool afterSpace_ = false;
    char word_[6] = {}; // the start of the tag's current name
    int wordLength_ = 0;
    int attributes_ = 0;
    int tagDeclarations_ = 0;
    int depth_ = 0;
    int inScope_ = 0;
    int declarations_[TrackedDepth] = {}; // of each open element
};

// One part of the package, unpacked piece by piece into the XML stream reader: memory stays at
// a piece and the token being read, whatever the part unpacks to.
class PartXml
{
  public:
    // Throws AppException when the package lacks the part or cannot unpack it.
    PartXml(const XlsxPackage &package, const QString &name);
    ~PartXml();
    PartXml(const PartXml &) = delete;
    PartXml &operator=(const PartXml &) = delete;

    QXmlStreamReader &xml() { return xml_; }
    const QString &name() const { return name_; }
    // The elements open at the current token, a start element itself included: 1 for the
    // part's root element.
    int depth() const { return depth_; }

    // Reads the next token; false at the end of the part (a part cut short ends where it stops).
    bool readNext();

  private:
    bool feed();

    QString name_;
    std::unique_ptr<PartBytes> bytes_;
    TagLimits tagLimits_;
    QXmlStreamReader xml_;
    int depth_ = 0;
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
