/*
 * Checks the attachment functions below the windows, in three groups: naming and selection rules,
 * the store that keeps database rows and files in step, and the folder walk that collects files.
 * The store tests build a NewAttachment from a source file, pass it with an owner to
 * StoreNewAttachment(), and use the returned key for updating or deleting. SQLite triggers force
 * database failures at a chosen statement. The clock and the operator's rights are global, so
 * tests that change them put them back.
 */
#include "CopyLockWatch.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include "attachments/AttachmentNames.h"
#include "attachments/AttachmentStore.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"

namespace
{

TEST(AttachmentNames, StoredNameHasDateTimeAndDistinctHexPart)
{
    // The clock is pinned so that both names share one millisecond and can differ only in their
    // hex part.
    SetFixedNow(QDateTime(QDate(2026, 12, 15), QTime(9, 30, 5, 7)));
    const QString first = NewAttachmentFileName();
    const QString second = NewAttachmentFileName();
    SetFixedNow({});
    // 8 date digits, an underscore, 9 time digits with milliseconds, an underscore and 19 hex
    // digits make 38.
    EXPECT_EQ(first.size(), 38);
    EXPECT_TRUE(QRegularExpression("^20261215_093005007_[0-9A-F]{19}$").match(first).hasMatch())
        << first.toStdString();
    EXPECT_NE(first, second); // same millisecond, different UUID part
}

TEST(AttachmentNames, SizeTextBoundsAndUnits)
{
    // The unit is chosen from the byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in K, and 1023.999 rounds up to 1,024.00. G is the largest unit: one
    // and a half times 1024 G reads 1,536.00 G. Negative sizes stay in bytes.
    const struct {
        qint64 size;
        const char *text;
    } cases[] = {{-1, "-1 B"},           {0, "0 B"},
                 {1023, "1023 B"},       {1024, "1.00 K"},
                 {1536, "1.50 K"},       {1048575, "1,024.00 K"},
                 {1048576, "1.00 M"},    {1073741823, "1,024.00 M"},
                 {1073741824, "1.00 G"}, {qint64(1.5 * 1099511627776.0), "1,536.00 G"}};
    for (const auto &c : cases)
        EXPECT_EQ(FileSizeText(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST(AttachmentNames, PictureTypesMatchWholeExtensions)
{
    for (const char *yes : {".PNG", ".jpg", ".JPEG", ".Tiff", ".tif", ".png_old", ".emf", ".wmf"})
        EXPECT_TRUE(IsPictureFileType(yes)) << yes;
    // Fragments of the list are no picture types.
    for (const char *no : {".pdf", ".mp4", "", ".", ".jp", ".em", ".pn", "png", ".png;"})
        EXPECT_FALSE(IsPictureFileType(no)) << no;
    // Only the last dot of the file name counts, not the one in the folder b.c, and the result is
    // lower case. A name without a dot gives an empty extension.
    EXPECT_EQ(FileExtensionOf("/a/b.c/Photo.Final.JPG"), ".jpg");
    EXPECT_EQ(FileExtensionOf("/a/b.c/README"), "");
}

TEST(AttachmentNames, OwnerAndKeyConditions)
{
    // The last argument says whether confidential rows may be seen; without that right the
    // condition is narrowed by bm=0.
    EXPECT_EQ(OwnerCondition(2, 15, 15, false),
              "referbilltype=2 and refermasterid=15 and referdetailid=15 and bm=0");
    EXPECT_EQ(OwnerCondition(2, 15, 15, true),
              "referbilltype=2 and refermasterid=15 and referdetailid=15");
    EXPECT_EQ(KeyCondition({12, 15}), " picfileid=12 or picfileid=15");
    // No keys give an empty condition, not one that matches nothing, so a caller has to deal with
    // an empty selection before using it in a query.
    EXPECT_EQ(KeyCondition({}), "");

    // Both globals are saved here and restored at the end. The checks between are EXPECTs, which
    // do not leave the test, so a failed one cannot skip the restoring.
    const QString kind = OperatorRightsKind, rights = OperatorRights;
    OperatorRightsKind = "其他权限";
    OperatorRights = "0101802";
    EXPECT_FALSE(OperatorSeesConfidential());
    // 0101902 is the part that grants the view; 0101802 alone was refused above. The administrator
    // kind needs no entry at all, as the cleared rights show further down.
    OperatorRights = "0101802-0101902";
    EXPECT_TRUE(OperatorSeesConfidential());
    OperatorRights.clear();
    OperatorRightsKind = "管理员权限";
    EXPECT_TRUE(OperatorSeesConfidential());
    OperatorRightsKind = kind;
    OperatorRights = rights;
}

TEST(AttachmentNames, ViewerByPictureFlagThenType)
{
    // Show flag 1 wins over the type, so even a .pdf opens as a picture. Otherwise the type
    // decides, ignoring case but not spaces: ".mp3 " matches no media type and falls to download.
    // A .png without the flag is downloaded too.
    const struct {
        int showFlag;
        const char *type;
        AttachmentViewer viewer;
    } cases[] = {{1, ".pdf", AttachmentViewer::Picture},   {0, ".pdf", AttachmentViewer::Pdf},
                 {0, ".Pdf", AttachmentViewer::Pdf},       {0, ".webm", AttachmentViewer::Media},
                 {0, ".SWF", AttachmentViewer::Media},     {0, ".mp3 ", AttachmentViewer::Download},
                 {0, ".docx", AttachmentViewer::Download}, {0, ".png", AttachmentViewer::Download}};
    for (const auto &c : cases)
        EXPECT_EQ(ViewerForAttachment(c.showFlag, c.type), c.viewer) << c.type;
}

TEST(AttachmentNames, GalleryGlyphFallsBackToNewIcon)
{
    QTemporaryDir dir;
    // Both folder names end in a slash because the expected paths are the folder and file name
    // simply joined.
    const QString files = dir.filePath("MyFile/"), icons = dir.filePath("Filetype/");
    QDir().mkpath(files);
    QDir().mkpath(icons);
    // ASSERT_TRUE needs a function returning void, which this lambda is; a failure leaves only the
    // lambda, not the test.
    auto touch = [](const QString &path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    touch(files + "l_a.jpg");
    touch(icons + ".pdf.png");
    touch(icons + ".txt.png");
    EXPECT_EQ(GalleryGlyphFile(1, ".jpg", "a.jpg", files, icons), files + "l_a.jpg");
    // The type is lower-cased before the icon is looked up, which matters on file systems that
    // tell case apart. .INI has no icon of its own here and takes the one for .txt.
    EXPECT_EQ(GalleryGlyphFile(0, ".PDF", "b.pdf", files, icons), icons + ".pdf.png");
    EXPECT_EQ(GalleryGlyphFile(0, ".INI", "c.ini", files, icons), icons + ".txt.png");
    // Missing small picture or icon, and no ".new.png" either: no glyph at all.
    EXPECT_EQ(GalleryGlyphFile(1, ".jpg", "gone.jpg", files, icons), "");
    EXPECT_EQ(GalleryGlyphFile(0, ".xyz", "d.xyz", files, icons), "");
    // The same two lookups that gave nothing above now find the general icon, for a picture and
    // for a document alike.
    touch(icons + ".new.png");
    EXPECT_EQ(GalleryGlyphFile(1, ".jpg", "gone.jpg", files, icons), icons + ".new.png");
    EXPECT_EQ(GalleryGlyphFile(0, ".xyz", "d.xyz", files, icons), icons + ".new.png");
}

// Gives each test a new program folder with its own data file, as GoogleTest builds a fresh
// fixture object per test. Source files are kept in a "source" subfolder, apart from MyFile, so
// myFiles() lists only what the store wrote.
class AttachmentStoreTest : public ::testing::Test
{
  protected:
    ProgramFolder folder;

    QString source(const QString &name, const QByteArray &content)
    {
        QDir().mkpath(folder.file("source"));
        const QString path = folder.file("source/" + name);
        QFile f(path);
        // EXPECT and not ASSERT, because ASSERT returns without a value and would not compile in a
        // function that returns one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }
    // Writes a real image that can be decoded, which derived pictures need; QImage picks the
    // format from the suffix of the name.
    QString picture(const QString &name)
    {
        QImage image(300, 200, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QDir().mkpath(folder.file("source"));
        const QString path = folder.file("source/" + name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Fills in what can be derived from the path. The size text comes from the file on disk, so
    // the source should exist already; for a missing one QFileInfo reports 0. A picture, show flag
    // 1, also becomes the default.
    NewAttachment attachment(const QString &path, const QString &storedName, int showFlag)
    {
        NewAttachment a;
        a.sourcePath = path;
        a.storedName = storedName;
        a.userName = QFileInfo(path).fileName();
        a.fileType = FileExtensionOf(path);
        a.fileSize = FileSizeText(QFileInfo(path).size());
        a.showFlag = showFlag;
        a.defaultFlag = showFlag == 1;
        return a;
    }
    // Sorted by name, so whole lists can be compared. Folders and hidden entries are left out; a
    // test that must rule those out has to list the folder itself.
    QStringList myFiles() const
    {
        return QDir(folder.file("MyFile")).entryList(QDir::Files, QDir::Name);
    }
    int rowCount() const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_picfile");
    }
    // Bill type, master id, detail id and operator id, in the order in which the stored row is
    // checked in the first test.
    AttachmentOwner owner{2, 15, 15, 3};
};

TEST_F(AttachmentStoreTest, PictureIsStoredWithRowAndAllDerivedPictures)
{
    const StoreResult r = StoreNewAttachment(attachment(picture("a.jpg"), "N.jpg", 1), owner);
    ASSERT_EQ(r.outcome, StoreOutcome::Stored);
    EXPECT_EQ(myFiles(), QStringList({"N.jpg", "l_N.jpg", "m_N.jpg", "s_N.jpg", "u_N.jpg"}));
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec(
        "select referbilltype,refermasterid,referdetailid,opid,defaultflag,filename,showflag,"
        "upstatus from aa_picfile where picfileid=" +
        QString::number(r.key));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    EXPECT_EQ(q.value(1).toInt(), 15);
    EXPECT_EQ(q.value(2).toInt(), 15);
    EXPECT_EQ(q.value(3).toInt(), 3);
    // A true flag is stored as -1, not 1, so queries on this column must not compare with 1. The
    // show flag below is a plain number and stays 1.
    EXPECT_EQ(q.value(4).toInt(), -1);
    EXPECT_EQ(q.value(5).toString(), "N.jpg");
    EXPECT_EQ(q.value(6).toInt(), 1);
    EXPECT_EQ(q.value(7).toInt(), 0);

    // Deleting removes the row, the file and every derived picture, the large one included.
    EXPECT_EQ(DeleteAttachment(r.key, "N.jpg"), "");
    EXPECT_EQ(rowCount(), 0);
    EXPECT_TRUE(myFiles().isEmpty()) << myFiles().join(',').toStdString();
}

// The copy of a large file from a slow medium holds no write lock: other writers go on meanwhile.
TEST_F(AttachmentStoreTest, TheFileIsCopiedBeforeTheWriteLockIsTaken)
{
    // Built before the watch starts, so that preparing the source picture is outside what it
    // observes.
    const NewAttachment a = attachment(picture("a.jpg"), "N.jpg", 1);
    CopyLockWatch watch(folder.dataFile());
    const StoreResult r = StoreNewAttachment(a, owner);
    ASSERT_EQ(r.outcome, StoreOutcome::Stored);
    // Proves that the watch saw the copy at all; without this, zero locked copies would also hold
    // if nothing had been observed.
    EXPECT_EQ(watch.copies, 1);
    EXPECT_EQ(watch.lockedCopies, 0);
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(myFiles().contains("N.jpg"));
}

TEST_F(AttachmentStoreTest, EmptyAndNonPictureFilesAndMissingSources)
{
    const StoreResult empty =
        StoreNewAttachment(attachment(source("e.pdf", ""), "E.pdf", 0), owner);
    ASSERT_EQ(empty.outcome, StoreOutcome::Stored);
    EXPECT_TRUE(QFileInfo(folder.file("MyFile/E.pdf")).isFile()); // an empty file, not none
    EXPECT_EQ(QFileInfo(folder.file("MyFile/E.pdf")).size(), 0);

    // emf/wmf count as pictures but get no derived pictures here.
    const StoreResult emf =
        StoreNewAttachment(attachment(source("x.emf", "not decodable"), "X.emf", 1), owner);
    ASSERT_EQ(emf.outcome, StoreOutcome::Stored);
    EXPECT_EQ(myFiles(), QStringList({"E.pdf", "X.emf"}));

    const StoreResult gone =
        StoreNewAttachment(attachment(folder.file("source/none.pdf"), "G.pdf", 0), owner);
    // A missing source has its own outcome, distinct from Failed, and adds no row: the count stays
    // at the two stored before.
    EXPECT_EQ(gone.outcome, StoreOutcome::SourceMissing);
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(AttachmentStoreTest, FailedInsertLeavesNoRowAndNoFile)
{
    // The insert is made to fail after a good source was supplied, so whatever the store has
    // already put on disk must be taken away again.
    DbConnection(DataConnectionDefName)
        .exec("create trigger no_rows before insert on aa_picfile begin "
              "select raise(abort, 'refused'); end");
    const StoreResult r = StoreNewAttachment(attachment(picture("a.png"), "N.png", 1), owner);
    EXPECT_EQ(r.outcome, StoreOutcome::Failed);
    // The caller gets a general message without the database's own text; the error is written to
    // the log as well.
    EXPECT_EQ(r.failure, "保存失败！");
    EXPECT_EQ(rowCount(), 0);
    // Nothing in the folder, not even a staging folder.
    EXPECT_TRUE(QDir(folder.file("MyFile"))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());
    EXPECT_TRUE(folder.errorLogText().contains("A_10001"));
}

TEST_F(AttachmentStoreTest, UnsafeStoredNameIsRefused)
{
    // Joined to MyFile, this name would land one level up in the program folder, which is where
    // the check below looks.
    const StoreResult r =
        StoreNewAttachment(attachment(source("a.pdf", "x"), "../escape.pdf", 0), owner);
    EXPECT_EQ(r.outcome, StoreOutcome::Failed);
    EXPECT_FALSE(QFileInfo::exists(folder.file("escape.pdf")));
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(AttachmentStoreTest, UpdateWritesFourColumnsAndReportsMissingRow)
{
    const StoreResult r = StoreNewAttachment(attachment(source("a.pdf", "x"), "A.pdf", 0), owner);
    ASSERT_EQ(r.outcome, StoreOutcome::Stored);
    // The apostrophes would end a quoted SQL literal if the texts were pasted in unescaped; they
    // must come back unchanged. An empty result means success.
    EXPECT_EQ(UpdateAttachmentRow(r.key, true, true, "O'Brien 收据", "备注'"), "");
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select defaultflag,bm,username,remark,filename from aa_picfile");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), -1);
    EXPECT_EQ(q.value(1).toInt(), -1);
    EXPECT_EQ(q.value(2).toString(), "O'Brien 收据");
    EXPECT_EQ(q.value(3).toString(), "备注'");
    // The stored name is not among the updated columns; changing it would cut the row off from its
    // file.
    EXPECT_EQ(q.value(4).toString(), "A.pdf");
    // No row has this key. An update that touches nothing raises no SQL error, so it has to be
    // noticed and reported separately.
    EXPECT_NE(UpdateAttachmentRow(r.key + 100, false, false, "x", ""), "");
}

TEST_F(AttachmentStoreTest, FailedRowDeletionKeepsFiles)
{
    const StoreResult r = StoreNewAttachment(attachment(source("a.pdf", "x"), "A.pdf", 0), owner);
    ASSERT_EQ(r.outcome, StoreOutcome::Stored);
    DbConnection(DataConnectionDefName)
        .exec("create trigger keep before delete on aa_picfile begin "
              "select raise(abort, 'kept'); end");
    // The row's deletion decides: when the database refuses it, the file must stay, or the
    // surviving row would point to nothing.
    EXPECT_EQ(DeleteAttachment(r.key, "A.pdf"), "删除失败！");
    EXPECT_TRUE(QFileInfo::exists(folder.file("MyFile/A.pdf")));
}

TEST_F(AttachmentStoreTest, CopyOutReplacesOnlyAfterWholeCopy)
{
    const QString src = source("a.pdf", "new content");
    const QString target = folder.file("out.pdf");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    EXPECT_EQ(CopyAttachmentOut(src, target), "");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "new content");
    EXPECT_NE(CopyAttachmentOut(folder.file("missing"), target), "");
    // Missing parent folders are not created; the copy reports an error instead.
    EXPECT_NE(CopyAttachmentOut(src, folder.file("no/such/folder/x.pdf")), "");
}

TEST(FolderWalk, ListsFilesDepthFirstWithoutFollowingLinks)
{
    QTemporaryDir dir;
    const QString root = dir.filePath("root");
    QDir().mkpath(root + "/sub/deeper");
    QDir().mkpath(dir.filePath("outside"));
    for (const QString &name : {"root/a.txt", "root/.hidden", "root/sub/b.jpg",
                                "root/sub/deeper/c.pdf", "outside/secret.txt"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Links are laid to a folder, to a file and back to the root, so the walk has to skip both
    // kinds and cannot run in circles.
    ASSERT_TRUE(QFile::link(dir.filePath("outside"), root + "/linkdir"));
    ASSERT_TRUE(QFile::link(dir.filePath("outside/secret.txt"), root + "/linkfile.txt"));
    ASSERT_TRUE(QFile::link(root, root + "/sub/loop")); // a loop must not hang the walk

    QStringList found = FolderFilesWithoutLinks(root);
    for (QString &f : found)
        f = QDir(root).relativeFilePath(f);
    // A folder's own files come before those of its subfolders, sorted by name, and hidden files
    // are included.
    EXPECT_EQ(found, QStringList({".hidden", "a.txt", "sub/b.jpg", "sub/deeper/c.pdf"}));
    EXPECT_TRUE(FolderFilesWithoutLinks(dir.filePath("none")).isEmpty());
    // An empty path must not be taken as the current directory, which is what QDir makes of it.
    EXPECT_TRUE(FolderFilesWithoutLinks("").isEmpty());
}

TEST(FolderWalk, LeavesOutTheDataFilesInUse)
{
    ProgramFolder folder;
    folder.execData("insert into aa_goods(goodsid,name) values(1,'纸张')"); // -wal and -shm
    QStringList found = FolderFilesWithoutLinks(folder.path());
    for (QString &f : found)
        f = QDir(folder.path()).relativeFilePath(f);
    // Shows that the walk did list the program folder; on an empty list the loop below would pass
    // without checking anything.
    EXPECT_TRUE(found.contains("config.ini"));
    for (const QString &f : found)
        EXPECT_FALSE(f.startsWith("TP_")) << f.toStdString();
}

} // namespace
