// The mending of the PDF text layer on a small file of the writer's shape: a compressed and a
// plain ToUnicode map, an object after them and the cross-reference table at the end.

#include "printing/PdfTextLayer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The character to be mended, 2F64, stands here in three roles: as the target of code 0005, as the
// first source code of the range and as the first target of that range. Only the targets may
// change, so the map tells apart a mending that reads the entries from one that replaces the text
// blindly.
const QByteArray Map = "/CIDInit /ProcSet findresource begin\n"
                       "2 beginbfchar\n<0005> <2F64>\n<0006> <4E2D>\nendbfchar\n"
                       "1 beginbfrange\n<2F64> <2F65> <2F64>\nendbfrange\n"
                       "endcmap\n";

// The /Length counts the data alone, without the line break before endstream, as StreamData relies
// on when it cuts the data out again.
QByteArray Stream(const QByteArray &data)
{
    return "<< /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream\n";
}

QByteArray Uncompressed(const QByteArray &zlibStream)
{
    // qUncompress wants a four-byte big-endian size in front of the zlib data, which a PDF stream
    // does not hold and which SmallPdf cuts off with mid(4). The size here is 65536, enough for
    // the 20 copies of the map; the explicit 4 is needed because the literal starts with a zero
    // byte.
    return qUncompress(QByteArray("\x00\x01\x00\x00", 4) + zlibStream);
}

// Objects 1 to 4 and their table; the map of object 2 is compressed, that of object 3 not.
QByteArray SmallPdf(const QByteArray &map = Map)
{
    const QList<QByteArray> bodies = {
        "<< /Type /Catalog >>\n",
        Stream(qCompress(map.repeated(20)).mid(4)),
        Stream(map),
        "(after the maps)\n",
    };
    QByteArray pdf = "%PDF-1.4\n";
    QByteArray table = "xref\n0 5\n0000000000 65535 f \n";
    for (int i = 0; i < bodies.size(); ++i) {
        // The offset is taken before the object is appended. The header is 9 bytes long, so object
        // 1 gets 0000000009, the entry the second test falsifies.
        table += QByteArray::number(pdf.size()).rightJustified(10, '0') + " 00000 n \n";
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + bodies[i] + "endobj\n";
    }
    const qsizetype xref = pdf.size();
    return pdf + table + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
}

// The object of each entry of the table that startxref points at, in order ("" where an
// entry points at no object of its number).
QList<QByteArray> ObjectsByTable(const QByteArray &pdf)
{
    // The 10 skips "startxref\n" itself, leaving the number at the start of the first line.
    const qsizetype xref =
        pdf.mid(pdf.lastIndexOf("startxref\n") + 10).split('\n').first().toLongLong();
    const QList<QByteArray> lines = pdf.mid(xref).split('\n');
    QList<QByteArray> objects;
    for (int number = 1; number <= 4; ++number) {
        const qsizetype at = lines.value(2 + number).left(10).toLongLong();
        const QByteArray head = QByteArray::number(number) + " 0 obj\n";
        objects << (pdf.mid(at).startsWith(head)
                        ? pdf.mid(at + head.size(), pdf.indexOf("endobj", at) - at - head.size())
                        : QByteArray());
    }
    return objects;
}

QByteArray StreamData(const QByteArray &object)
{
    // The data is cut by the object's own /Length (its digits start after the 11 characters of "<<
    // /Length "), so a length not brought up to date after the mending shows as wrong data.
    const qsizetype start = object.indexOf(">>\nstream\n") + 10;
    const qsizetype length = object.mid(11, object.indexOf(" >>") - 11).toLongLong();
    return object.mid(start, length);
}

class PdfTextLayerTest : public ::testing::Test
{
  protected:
    QByteArray mended(const QByteArray &pdf, const QHash<char16_t, char16_t> &replacements,
                      bool *answer)
    {
        QFile file(dir.filePath("small.pdf"));
        // EXPECT and not ASSERT, since ASSERT can return only from a void function. Truncate lets
        // the loop of the second test reuse one file name.
        EXPECT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate));
        file.write(pdf);
        *answer = FinishPdfFile(file, {}, replacements);
        // The same open file was written and mended, so its position must go back to the start
        // before the result is read.
        file.seek(0);
        return file.readAll();
    }
    QTemporaryDir dir;
};

TEST_F(PdfTextLayerTest, MapsAreMendedAndTheObjectsAfterThemFoundAgain)
{
    const QByteArray before = SmallPdf();
    bool ok = false;
    const QByteArray after = mended(before, {{u'\u2F64', u'\u7528'}}, &ok);
    ASSERT_TRUE(ok);
    // Without a change of length the old offsets would still fit, and finding object 4 below would
    // prove nothing about the rewritten table.
    ASSERT_NE(after.size(), before.size()); // the compressed map changed its length

    const QList<QByteArray> objects = ObjectsByTable(after);
    EXPECT_EQ(objects[0], "<< /Type /Catalog >>\n");
    // Each pattern includes the neighbouring code, so the range's first source code <2F64> stays
    // and only the two targets become 7528.
    const QByteArray expected = QByteArray(Map)
                                    .replace("<0005> <2F64>", "<0005> <7528>")
                                    .replace("<2F65> <2F64>", "<2F65> <7528>");
    EXPECT_EQ(Uncompressed(StreamData(objects[1])), expected.repeated(20));
    EXPECT_EQ(StreamData(objects[2]), expected); // plain stays plain
    EXPECT_EQ(objects[3], "(after the maps)\n");
    EXPECT_TRUE(after.endsWith("%%EOF\n"));
    EXPECT_TRUE(after.contains("trailer\n<< /Size 5 /Root 1 0 R >>\n"));
}

TEST_F(PdfTextLayerTest, FilesNotOfTheWritersShapeAreLeftAsTheyAre)
{
    const QByteArray good = SmallPdf();
    QByteArray wrongEntry = good;
    // Object 1 begins at byte 9; the entry now says 10. The length of the file is unchanged, so
    // startxref still leads to the table.
    wrongEntry.replace("0 5\n0000000000 65535 f \n0000000009",
                       "0 5\n0000000000 65535 f \n0000000010");
    const QByteArray plainLength = "<< /Length " + QByteArray::number(Map.size()) + " >>";
    const struct {
        const char *what;
        QByteArray pdf;
        bool answer;
    } cases[] = {
        {"nothing to mend", SmallPdf(QByteArray(Map).replace("2F64", "2F60")), true},
        {"no table", QByteArray(good).replace("xref\n0 5", "xraf\n0 5"), false},
        {"an entry beside its object", wrongEntry, false},
        {"a stream longer than the file",
         QByteArray(good).replace(plainLength, "<< /Length 99999 >>"), false},
    };
    for (const auto &c : cases) {
        // Starts as the opposite of what is expected, so an answer that was never set cannot pass.
        bool ok = !c.answer;
        // The refused files must come back byte for byte: a refusal after a partial write would
        // show here. A file with nothing to mend is unchanged too, but answers true.
        EXPECT_EQ(mended(c.pdf, {{u'\u2F64', u'\u7528'}}, &ok), c.pdf) << c.what;
        EXPECT_EQ(ok, c.answer) << c.what;
    }
}

} // namespace
