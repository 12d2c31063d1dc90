/*
 * Saves claims that carry attachments and checks what is left in three places: the aa_picfile
 * rows, the MyFile folder and the error log. The helpers write source files, claimWith numbers
 * their entries into a request, and SaveEngine runs it. Successful saves are compared with their
 * sources, while failed ones must leave no row, no new file and no staging folder. Tests that loop
 * over cases share one database, folder and growing log, so they read the end of the log or clear
 * up between rounds. Several tests rely on POSIX modes, umasks and symbolic links.
 */
#include "CopyLockWatch.h"
#include "FileContents.h"
#include "FileModes.h"
#include "ModeOverride.h"
#include "SaveFixtures.h"

#include "common/PrivateFiles.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <cerrno>
#include <functional>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

using namespace savetest;

class SaveEngineAttachments : public SaveEngineTest
{
  protected:
    void SetUp() override
    {
        // QFile creates a file but not its folder, so the helpers below need this folder to exist.
        SaveEngineTest::SetUp();
        QDir().mkpath(folder.file("source"));
    }

    // The file is closed when f goes out of scope, so the content is flushed by the time the
    // caller uses the path. A second call with the same name replaces the content.
    QString sourceFile(const QString &name, const QByteArray &content)
    {
        const QString path = folder.file("source/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    }

    // This writes a real, decodable image, so pictures can be derived from it, unlike the plain
    // bytes that sourceFile writes.
    QString pictureFile(const QString &name, const char *format)
    {
        QImage image(120, 80, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = folder.file("source/" + name);
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    // The marker keeps a file that is absent or unreadable apart from an empty one, which reads as
    // an empty array.
    QByteArray stored(const QString &name) const
    {
        QFile f(folder.file("MyFile/" + name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    static QJsonObject claimWith(const QVector<QJsonValue> &entries)
    {
        QJsonObject request = claimRequest(1);
        request["d_tbcnt"] = 0;
        // The count includes undefined entries although their keys are left out. With four entries
        // and the second undefined, picfilecnt is 4 and picfiledata1 is absent, which is how a
        // test makes a gap in the numbering.
        request["picfilecnt"] = int(entries.size());
        for (int j = 0; j < entries.size(); ++j)
            if (!entries[j].isUndefined())
                request["picfiledata" + QString::number(j)] = entries[j];
        return request;
    }
};

TEST_F(SaveEngineAttachments, RowsAreTiedToTheBillAndFilesCopied)
{
    const QString photo = pictureFile("photo.jpg", "JPG");
    const QByteArray pdf("%PDF-1.4\n% a small document\n");
    const QJsonObject reply =
        SaveEngine(claimWith({attachmentEntry(1, "20260315_a.jpg", photo),
                              attachmentEntry(0, "20260315_b.pdf", sourceFile("doc.pdf", pdf))}));

    ASSERT_EQ(reply["msg"].toString(), "");
    const qint64 saleId = reply["m_pkid"].toInteger();
    // The inner query sorts before the rows are joined, so the text has a fixed order. The bill's
    // id is expected in both refermasterid and referdetailid. The expected opdate is a constant,
    // so this matches only if the save does not take the time from the real clock.
    EXPECT_EQ(scalar("select group_concat(picfileid||':'||filename||':'||refermasterid||':'||"
                     "referdetailid||':'||showflag||':'||opdate) from (select * from aa_picfile "
                     "order by picfileid)"),
              QString("1:20260315_a.jpg:%1:%1:1:2026-03-15 09:30:00,"
                      "2:20260315_b.pdf:%1:%1:0:2026-03-15 09:30:00")
                  .arg(saleId));
    // Comparing bytes with the source shows that the picture is copied as it is, not decoded and
    // written again.
    QFile original(photo);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored("20260315_a.jpg"), original.readAll());
    EXPECT_EQ(stored("20260315_b.pdf"), pdf);
    // The key counter ends at the last picfileid given out.
    EXPECT_EQ(tableKey("aa_picfile"), 2);
    EXPECT_EQ(scalar("select opcontent from xt_log"), "【新增】单据");
}

// A large file from a slow medium takes long to copy: the copies run before the save takes the
// write lock, so that the error log, the system log and other saves go on meanwhile.
TEST_F(SaveEngineAttachments, FilesAreCopiedBeforeTheWriteLockIsTaken)
{
    const QJsonObject request =
        claimWith({attachmentEntry(1, "20260315_a.png", pictureFile("a.png", "PNG")),
                   attachmentEntry(0, "20260315_b.pdf", sourceFile("b.pdf", "document"))});
    CopyLockWatch watch(folder.dataFile());
    ASSERT_EQ(SaveEngine(request)["msg"].toString(), "");
    // The number of copies is checked too, because zero locked copies would prove nothing if the
    // watch had seen no copy at all.
    EXPECT_EQ(watch.copies, 2);
    EXPECT_EQ(watch.lockedCopies, 0);
    EXPECT_EQ(stored("20260315_b.pdf"), "document");
    EXPECT_EQ(count("aa_picfile"), 2);
}

TEST_F(SaveEngineAttachments, PictureKindsAndOddFilesAreStored)
{
    // The first entry has an upper-case extension. The other three are marked as pictures but hold
    // no decodable image: 64 equal bytes, plain text and a bare GIF signature. They must still be
    // stored, and the empty error log shows that failing to derive pictures from them is not
    // treated as an error.
    const QJsonObject reply = SaveEngine(claimWith({
        attachmentEntry(1, "SCAN.PNG", pictureFile("scan.png", "PNG")),
        attachmentEntry(1, "icon.ico", sourceFile("icon.ico", QByteArray(64, '\1'))),
        attachmentEntry(1, "broken.jpg", sourceFile("broken.jpg", "not a picture")),
        attachmentEntry(1, "anim.gif", sourceFile("anim.gif", "GIF89a")),
    }));
    EXPECT_EQ(reply["msg"].toString(), "");
    EXPECT_EQ(count("aa_picfile"), 4);
    EXPECT_EQ(stored("broken.jpg"), "not a picture");
    EXPECT_NE(stored("SCAN.PNG"), "<missing>");
    EXPECT_TRUE(folder.errorLogBytes().isEmpty());
}

TEST_F(SaveEngineAttachments, EntriesWithoutFileKeepTheirRows)
{
    // The first entry has no source path and still gets its row. The absent entry and the one that
    // is not an array are passed over without failing the save.
    const QJsonObject reply = SaveEngine(claimWith({
        attachmentEntry(0, "nofile.pdf", ""),
        QJsonValue(QJsonValue::Undefined), // absent
        QJsonValue("not an array"),
        attachmentEntry(0, "empty.pdf", sourceFile("empty.pdf", "")),
    }));
    EXPECT_EQ(reply["msg"].toString(), "");
    // The ids run 1, 2 although the rows come from entries 0 and 3, so a skipped entry uses up no
    // key.
    EXPECT_EQ(scalar("select group_concat(picfileid||':'||filename) from aa_picfile"),
              "1:nofile.pdf,2:empty.pdf");
    // The empty source is stored as an empty file.
    EXPECT_EQ(QDir(folder.file("MyFile")).entryList(QDir::Files), QStringList({"empty.pdf"}));
    EXPECT_EQ(QFileInfo(folder.file("MyFile/empty.pdf")).size(), 0);
}

TEST_F(SaveEngineAttachments, OnlyExpenseClaimsWriteAttachments)
{
    const QString source = sourceFile("a.pdf", "abc");
    // Both requests carry a valid entry with a readable source, so a missing row can only come
    // from the kind of save. Changing billflag makes the first one something other than a claim,
    // and changing modalflag does so for the second.
    QJsonObject settings = claimWith({attachmentEntry(0, "a.pdf", source)});
    settings["billflag"] = 100;
    settings["updateflag"] = 0;
    QJsonObject masterData = claimWith({attachmentEntry(0, "a.pdf", source)});
    masterData["modalflag"] = 0;
    masterData["updateflag"] = 0;
    for (const QJsonObject &request : {settings, masterData})
        EXPECT_EQ(SaveEngine(request)["msg"].toString(), "");
    EXPECT_EQ(count("aa_picfile"), 0);
    // Not even the folder may be created when a save has no attachments to write.
    EXPECT_FALSE(QDir(folder.file("MyFile")).exists());
}

TEST_F(SaveEngineAttachments, FailedSaveChangesNoFile)
{
    QDir().mkpath(folder.file("MyFile"));
    QFile old(folder.file("MyFile/same.pdf"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    // Closing flushes the content, so the save finds "old" on the disk.
    old.close();
    const QString missing = folder.file("source/gone.pdf");
    // The unreadable source comes last, so the two good ones before it may already have been
    // staged when the save fails, and their copies have to be removed again.
    const QJsonObject reply =
        SaveEngine(claimWith({attachmentEntry(0, "same.pdf", sourceFile("n.pdf", "new")),
                              attachmentEntry(1, "first.png", pictureFile("first.png", "PNG")),
                              attachmentEntry(0, "gone.pdf", missing)}));

    expectFailure(reply);
    EXPECT_EQ(count("ss_sale"), 0);
    EXPECT_EQ(count("aa_picfile"), 0);
    EXPECT_EQ(tableKey("aa_picfile"), 0);
    EXPECT_EQ(stored("same.pdf"), "old");
    // nothing else, not even a staged copy, is left in the folder
    EXPECT_EQ(QDir(folder.file("MyFile"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"same.pdf"});
    // The whole log must be this one entry. The reason is the unreadable gone.pdf and not the name
    // same.pdf being taken, so sources are read before any copy is put in its place.
    EXPECT_EQ(folder.errorLogBytes(),
              saveErrorEntry(FailureLogText(
                  "无法读取附件文件：" + missing + "（" + FileErrorText(ENOENT) + "）", ENOENT)));
}

// A staging folder that could not be noted would be found by no start after a crash: where the
// notes cannot be written (an installed program folder the user may not write into, names in it
// taken by something else) the save fails with the reason, before any row is written, and leaves
// no staging folder behind.
TEST_F(SaveEngineAttachments, ASaveWhoseStagingCannotBeNotedFailsAndLeavesNothing)
{
    const QString notes = folder.file("T_PartFiles");
    // This is the fallback name, ending in the effective user id: for user 1000 it is
    // T_PartFiles-1000.
    const QString usersNotes = notes + "-" + QString::number(::geteuid());
    struct Case {
        const char *label;
        // An ASSERT in one of these functions leaves that function alone, not the test, so the
        // loop goes on after it.
        std::function<void()> setUp;
        QString reason;
        bool needsModes = false;
    };
    // The expected reason names a different path in each case. In a folder that may not be
    // written, the failure is reported for the first name. With both names taken by files, it is
    // reported for the user's own name, the fallback.
    const Case cases[] = {
        {"the program folder may not be written",
         [&] { ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0555), 0); },
         FolderFailureText(notes, FileErrorText(EACCES)), true},
        {"both names of the notes' folder taken by files",
         [&] {
             WriteFile(notes, "not a folder");
             WriteFile(usersNotes, "not a folder");
         },
         FolderFailureText(usersNotes, "不是文件夹")},
    };
    const QString myFile = folder.file("MyFile");
    // MyFile, ErrorLog and the source are made before the loop, because the first case takes away
    // the right to create anything in the program folder.
    ASSERT_TRUE(QDir().mkpath(myFile));
    ASSERT_TRUE(QDir().mkpath(folder.file("ErrorLog")));
    const QString source = sourceFile("a.pdf", "document");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        c.setUp();
        // A user who overrides modes, as root does, could write into a 0555 folder, and the save
        // would then succeed. The override is dropped for as long as this object lives, and the
        // test is skipped where modes still do not hold.
        std::unique_ptr<ModeOverrideDropped> modes;
        if (c.needsModes) {
            modes = std::make_unique<ModeOverrideDropped>();
            if (!modes->modesHold())
                GTEST_SKIP() << "the modes of folders cannot be made to hold here";
        }

        expectFailure(SaveEngine(claimWith({attachmentEntry(0, "a.pdf", source)})));

        // The override comes back and the folder becomes writable before the next round, whose
        // setup writes two files into it. After the second case the chmod changes nothing that
        // matters.
        modes.reset();
        ::chmod(QFile::encodeName(folder.path()).constData(), 0700);
        EXPECT_EQ(count("ss_sale"), 0);
        EXPECT_EQ(count("aa_picfile"), 0);
        // Hidden entries are listed because the staging folder's name starts with a dot.
        EXPECT_EQ(QDir(myFile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList());
        // The log grows with each case, so the last entry is the one to check. Skipping empty
        // parts drops the piece after the final line break, and value() gives an empty string for
        // an empty log, so the check fails instead of reading out of range.
        const QStringList log = folder.errorLogText().split("\r\n", Qt::SkipEmptyParts);
        const QString entry = log.value(log.size() - 1);
        // The rest of the staging folder's name is not known here, so the entry is checked by its
        // start and by its end.
        const QString staged = "无法创建目录：" + myFile + "/.staging-";
        EXPECT_TRUE(entry.contains("[B_10013] [0_-1_0] " + staged) &&
                    entry.endsWith("（" + c.reason + "）"))
            << entry.toStdString();
        QFile::remove(notes);
        QFile::remove(usersNotes);
    }
}

// A name in the attachment folder that holds anything is never taken, as another row may name
// it: neither a file of the same name nor a link at a stored or a derived picture's name (nor
// what the link names) changes. The save fails, naming the file, and leaves no row and none of
// its files.
TEST_F(SaveEngineAttachments, ANameTakenInTheFolderStaysAsItIsAndTheSaveFails)
{
    const QString myFile = folder.file("MyFile");
    QDir().mkpath(myFile);
    QDir().mkpath(folder.file("outside"));
    struct Case {
        const char *label;
        QStringList files; // of another row, in the attachment folder
        QStringList links; // to files outside it
    };
    // The request stores doc.pdf and pic.png. The first case blocks a stored name, the last one
    // only a derived name, m_pic.png, and the middle one both kinds, so a clash at a derived
    // picture must fail the save just as one at the attachment itself does.
    const Case cases[] = {
        {"a stored file of the same name", {"doc.pdf"}, {}},
        {"links at a stored and at derived pictures' names",
         {},
         {"doc.pdf", "u_pic.png", "s_pic.png"}},
        {"a file at a derived picture's name", {"m_pic.png"}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        for (const QString &name : c.files)
            WriteFile(myFile + "/" + name, "another row's " + name.toUtf8());
        for (const QString &name : c.links) {
            WriteFile(folder.file("outside/" + name), "outside " + name.toUtf8());
            // QFile::link takes the target first and the link's own name second.
            ASSERT_TRUE(QFile::link(folder.file("outside/" + name), myFile + "/" + name));
        }
        // The list is taken after the names are occupied, so comparing it with the one after the
        // save shows any added, lost or staged entry.
        const QStringList before =
            QDir(myFile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        expectFailure(
            SaveEngine(claimWith({attachmentEntry(0, "doc.pdf", sourceFile("d.pdf", "document")),
                                  attachmentEntry(1, "pic.png", pictureFile("pic.png", "PNG"))})));

        EXPECT_EQ(count("ss_sale"), 0);
        EXPECT_EQ(count("aa_picfile"), 0);
        EXPECT_EQ(QDir(myFile).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  before);
        for (const QString &name : c.files)
            EXPECT_EQ(stored(name), "another row's " + name.toUtf8());
        for (const QString &name : c.links) {
            // The two checks catch different mistakes: replacing the link would leave a plain file
            // here, while writing through it would keep the link but change the file outside.
            EXPECT_TRUE(QFileInfo(myFile + "/" + name).isSymLink()) << name.toStdString();
            EXPECT_EQ(ReadAll(folder.file("outside/" + name)), "outside " + name.toUtf8());
        }
        const QString log = folder.errorLogText();
        EXPECT_TRUE(log.contains("无法放置附件文件：" + myFile + "/") &&
                    log.contains("（" + FileErrorText(EEXIST) + "）"))
            << log.toStdString();
        // The names are freed for the next case; a leftover doc.pdf would make that save fail for
        // the wrong reason.
        for (const QString &name : c.files + c.links)
            QFile::remove(myFile + "/" + name);
    }
}

TEST_F(SaveEngineAttachments, CopiesAndANewFolderAreTheUsersOwn)
{
    ScopedUmask umask(0); // the copy and every derived picture are made private, not left to it
    const QJsonObject reply =
        SaveEngine(claimWith({attachmentEntry(1, "pic.png", pictureFile("pic.png", "PNG"))}));
    ASSERT_EQ(reply["msg"].toString(), "");
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // The mask keeps the owner, group and other bits and drops Qt's separate bits for the current
    // user (0x0700), which would otherwise upset the comparison. The folder must give 0x7000 and a
    // file 0x6000, with nothing for group or others.
    EXPECT_EQ(QFileInfo(folder.file("MyFile")).permissions() & 0x7077,
              owner | QFileDevice::ExeOwner);
    for (const QString name : {"pic.png", "u_pic.png", "l_pic.png", "s_pic.png", "m_pic.png"})
        EXPECT_EQ(QFileInfo(folder.file("MyFile/") + name).permissions() & 0x7077, owner)
            << name.toStdString();
}

TEST_F(SaveEngineAttachments, AFolderLeftWideBecomesTheUsersAlone)
{
    ScopedUmask umask(022);
    ASSERT_TRUE(QDir(folder.path()).mkdir("MyFile"));
    // This confirms the starting point: mkdir asks for 0777, and a umask of 022 leaves 0755.
    // Without it the test could pass on a folder that was private from the start.
    ASSERT_EQ(ModeOf(folder.file("MyFile")), 0755);
    const QJsonObject reply =
        SaveEngine(claimWith({attachmentEntry(0, "doc.pdf", sourceFile("d.pdf", "document"))}));
    ASSERT_EQ(reply["msg"].toString(), "");
    EXPECT_EQ(ModeOf(folder.file("MyFile")), 0700);
    EXPECT_EQ(ModeOf(folder.file("MyFile/doc.pdf")), 0600);
}

TEST_F(SaveEngineAttachments, StoredNamesOutsideTheFolderAreRefused)
{
    const QString source = sourceFile("a.pdf", "abc");
    // The names cover a step to the parent, a subfolder with either kind of slash, an absolute
    // path and the parent folder itself. A backslash is an ordinary character in a POSIX file
    // name, yet it is refused as well.
    for (const QString &name : {QString("../escape.pdf"), QString("sub/x.pdf"),
                                QString("sub\\x.pdf"), folder.file("abs.pdf"), QString("..")}) {
        const QJsonObject reply = SaveEngine(claimWith({attachmentEntry(0, name, source)}));
        expectFailure(reply);
        // The log collects one entry per round, so its end belongs to the name just tried.
        EXPECT_TRUE(folder.errorLogText().endsWith("附件文件名无效：" + name + "\r\n"))
            << name.toStdString();
    }
    // These are the places where the first and fourth names would have landed.
    EXPECT_FALSE(QFile::exists(folder.file("escape.pdf")));
    EXPECT_FALSE(QFile::exists(folder.file("abs.pdf")));
    EXPECT_EQ(count("ss_sale"), 0);
    EXPECT_EQ(count("aa_picfile"), 0);
}

TEST_F(SaveEngineAttachments, FailedCopyRollsItsRowBack)
{
    // The name is held by a folder here, and mkpath creates MyFile along the way. The message
    // expected below speaks of writing the file, unlike the one for a name taken by a file or a
    // link.
    QDir().mkpath(folder.file("MyFile/taken.pdf")); // a folder where the copy should go
    const QJsonObject reply =
        SaveEngine(claimWith({attachmentEntry(0, "taken.pdf", sourceFile("t.pdf", "abc"))}));
    expectFailure(reply);
    EXPECT_EQ(count("aa_picfile"), 0);
    EXPECT_EQ(count("ss_sale"), 0);
    EXPECT_TRUE(
        folder.errorLogText().contains("无法写入附件文件：" + folder.path() + "/MyFile/taken.pdf"));
}

TEST_F(SaveEngineAttachments, MalformedEntriesFailTheSave)
{
    struct Case {
        QJsonArray entry;
        QString logMessage;
    };
    // The first entry has six items where the others have seven. The second has the right length
    // but text where an integer belongs. The third passes both checks and fails in the database,
    // because its field list names a column the table does not have.
    const Case cases[] = {
        {{0, 1, "", "a.pdf", "filename", "'a'"}, "保存请求的picfiledata0只有6项"},
        {{0, "yes", "", "a.pdf", "filename", "'a'", ""}, "保存请求的picfiledata0[1]不是整数：yes"},
        {{0, 0, "", "a.pdf", "filename,nosuch", "'a',1", ""},
         "table aa_picfile has no column named nosuch"},
    };
    for (const Case &c : cases) {
        // The braces wrap the array as the single entry of the request, so it is sent as
        // picfiledata0, the key that the first two messages name.
        expectFailure(SaveEngine(claimWith({c.entry})));
        EXPECT_TRUE(folder.errorLogText().endsWith(c.logMessage + "\r\n"))
            << c.logMessage.toStdString();
    }
    // Checked once after the loop, this covers all three failed saves.
    EXPECT_EQ(count("ss_sale"), 0);
}

} // namespace
