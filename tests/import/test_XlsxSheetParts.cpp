// A sheet is read from the part that the workbook's relationships name for it, and only from it:
// a package whose relationships do not name a sheet's part says nothing of which part holds it.
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "WorkbookFiles.h"
#include "common/AppException.h"
#include "import/WorkbookReader.h"

namespace
{

using Parts = QVector<QPair<QString, QByteArray>>;

// A workbook of two sheets listed as 费用 and 第二, whose parts hold them the other way round:
// sheet1.xml holds 第二, sheet2.xml holds 费用.
Parts SheetsInAnotherOrder(const QByteArray &workbookRelationships)
{
    const auto sheet = [](const char *title) {
        return "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
               QByteArray(title) + "</t></is></c></row></sheetData></worksheet>";
    };
    Parts parts = {
        {"xl/workbook.xml",
         "<workbook xmlns=\"" + QByteArray(MainNamespace) + "\" xmlns:r=\"" +
             RelationshipsNamespace +
             "\"><sheets><sheet name=\"费用\" sheetId=\"1\" r:id=\"rId2\"/><sheet name=\"第二\" "
             "sheetId=\"2\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/worksheets/sheet1.xml", sheet("第二的列")},
        {"xl/worksheets/sheet2.xml", sheet("费用的列")},
        {"_rels/.rels", "<Relationships>" +
                            RelationshipTo("rId1", "officeDocument", "xl/workbook.xml") +
                            "</Relationships>"},
    };
    if (!workbookRelationships.isNull())
        parts << qMakePair(QStringLiteral("xl/_rels/workbook.xml.rels"),
                           "<Relationships>" + workbookRelationships + "</Relationships>");
    return parts;
}

TEST(XlsxSheetParts, ASheetIsReadOnlyFromThePartItsRelationshipNames)
{
    const QByteArray both = RelationshipTo("rId1", "worksheet", "worksheets/sheet1.xml") +
                            RelationshipTo("rId2", "worksheet", "worksheets/sheet2.xml");
    const QString refusal =
        QStringLiteral("Excel文件已损坏或格式不受支持：无法确定工作表“%1”的部件，");
    struct Case {
        const char *name;
        QByteArray relationships; // null: the package has no relationships part for them
        QString expense;          // what reading 费用 gives: its title, or the refusal
        QString second;
    };
    const QVector<Case> cases = {
        {"both named", both, QStringLiteral("费用的列"), QStringLiteral("第二的列")},
        {"without the workbook's relationships", QByteArray(),
         refusal.arg(QStringLiteral("费用")) +
             QStringLiteral("缺少部件 xl/_rels/workbook.xml.rels"),
         refusal.arg(QStringLiteral("第二")) +
             QStringLiteral("缺少部件 xl/_rels/workbook.xml.rels")},
        {"one of them not named", RelationshipTo("rId1", "worksheet", "worksheets/sheet1.xml"),
         refusal.arg(QStringLiteral("费用")) +
             QStringLiteral("xl/_rels/workbook.xml.rels 中没有它的关系"),
         QStringLiteral("第二的列")},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("order.xlsx"));
    const auto read = [&](const QString &sheet) {
        try {
            return ReadWorkbookSheet(path, sheet).columns.join(u'|');
        } catch (const AppException &e) {
            return e.message();
        }
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteZip(path, SheetsInAnotherOrder(c.relationships));
        EXPECT_EQ(WorkbookSheetNames(path), (QStringList{"费用", "第二"}));
        EXPECT_EQ(read(QStringLiteral("费用")), c.expense);
        EXPECT_EQ(read(QStringLiteral("第二")), c.second);
    }
}

} // namespace
