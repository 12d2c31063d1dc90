// A power cut may keep a note's name and lose its content: the note is empty, or cut short. The
// start finds the work by the note's name all the same: the files of a save that committed stay,
// those of a save that did not are taken back with its staging folder, a temporary file goes; and
// what a note names that is not the program's own work stays as it is.

#include "ChildProcess.h"
#include "FileContents.h"
#include "ProgramFolder.h"

#include "common/Globals.h"
#include "common/WholeFile.h"
#include "common/WorkNotes.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace
{

class PowerCutLostNotes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(myFile()));
        ASSERT_TRUE(QDir().mkpath(folder.file("source")));
    }
    QString myFile() const { return folder.file("MyFile"); }
    QString notesFolder() const { return folder.file("T_PartFiles"); }
    QString source(const QString &name, const QByteArray &content) const
    {
        WriteFile(folder.file("source/" + name), content);
        return folder.file("source/" + name);
    }
    static QStringList entriesOf(const QString &path)
    {
        return QDir(path).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    ProgramFolder folder;
};

TEST_F(PowerCutLostNotes, TheStartFindsTheWorkOfNotesWhoseContentWasLost)
{
    const QString config = folder.file("config.ini");
    const QByteArray settings = ReadAll(config);
    const QString committed = source("done.pdf", "committed");
    const QString undone = source("undone.pdf", "rolled back");
    folder.execData("insert into aa_picfile(picfileid,filename) values(7,'done.pdf')");

    // Stopped half-way: a save that committed and one that did not, each left staged, and a
    // settings file half written.
    const ChildOutcome cut = RunInChild([&] {
        AttachmentStaging done;
        done.stage(myFile() + "/", "done.pdf", committed, false);
        done.addRow(7, "done.pdf");
        done.place();
        AttachmentStaging notDone;
        notDone.stage(myFile() + "/", "undone.pdf", undone, false);
        notDone.addRow(8, "undone.pdf");
        notDone.place();
        WholeFile ini(config);
        if (!ini.open() || ini.write("[Other]\r\nhalf") < 0)
            return 1;
        ::raise(SIGKILL);
        return 2;
    });
    ASSERT_FALSE(cut.exited) << cut.describe().toStdString();

    // What is not the program's work, and notes that name it as the program writes notes: a
    // temporary name of another id, a file of a fixed name, a staging name that is a link.
    const QString unnoted = config + ".part-0123456789ab";
    WriteFile(unnoted, "not the program's");
    QTemporaryDir outside;
    WriteFile(outside.filePath("keep.txt"), "outside");
    const QString link = myFile() + "/.staging-0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(QFile::link(outside.path(), link));
    ASSERT_TRUE(WriteWorkNote("00000000abcd", unnoted));
    ASSERT_TRUE(WriteWorkNote("00000000abce", config));
    ASSERT_TRUE(WriteWorkNote(QFileInfo(link).fileName(), link));

    // The cut lost what every note held: half of them are empty, the others cut short.
    const QStringList notes = FilesIn(notesFolder());
    ASSERT_EQ(notes.size(), 6);
    for (qsizetype n = 0; n < notes.size(); ++n) {
        QFile note(notesFolder() + "/" + notes[n]);
        ASSERT_TRUE(note.resize(n % 2 == 0 ? 0 : note.size() / 2));
    }
    ASSERT_EQ(entriesOf(myFile()).size(), 5);
    ASSERT_EQ(FilesIn(folder.path()).filter(".part-").size(), 2);

    // The start: the temporary files first, then the staged saves.
    RemovePartFileLeftovers();
    {
        DbConnection conn(DataConnectionDefName);
        CompleteStagedAttachments(conn);
    }

    EXPECT_EQ(entriesOf(myFile()), (QStringList{QFileInfo(link).fileName(), "done.pdf"}));
    EXPECT_EQ(ReadAll(myFile() + "/done.pdf"), "committed");
    EXPECT_EQ(FilesIn(folder.path()).filter(".part-"), QStringList{QFileInfo(unnoted).fileName()});
    EXPECT_EQ(ReadAll(config), settings);
    EXPECT_EQ(ReadAll(outside.filePath("keep.txt")), "outside");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(notesFolder()));
}

} // namespace
