// The note of a work file or folder is on the disk before the work exists: its name in the notes'
// folder and the notes' folder's name in the program folder, each flushed through the program's
// one flushing routine, and the note's content too where the name cannot hold the work's path. A
// power cut that keeps the work thus keeps a note that names it, and the next start finds it.

#include "FileContents.h"
#include "FlushRecorder.h"

#include "common/Folders.h"
#include "common/Globals.h"
#include "common/WholeFile.h"
#include "common/WorkNotes.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{

class PowerCutWorkNotes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedAppFolder = AppFolder;
        AppFolder = program.path();
        ASSERT_TRUE(QDir().mkpath(program.filePath("MyFile")));
        ASSERT_TRUE(QDir().mkpath(chosen.path()));
        ASSERT_TRUE(QDir().mkpath(deepFolder()));
    }
    void TearDown() override { AppFolder = savedAppFolder; }

    QString notesFolder() const { return program.filePath("T_PartFiles"); }
    // A folder in the chosen one whose path is too long for a note's name to hold.
    QString deepFolder() const
    {
        QString path = chosen.path();
        for (int level = 0; level < 8; ++level)
            path += "/" + QString(30, QChar('a' + level));
        return path;
    }

    QTemporaryDir program;
    QTemporaryDir chosen; // a folder the operator exports into
    QString savedAppFolder;
};

TEST_F(PowerCutWorkNotes, ANoteIsOnTheDiskBeforeItsWorkExists)
{
    struct Case {
        const char *label;
        QString folder;  // where the work appears
        QString pattern; // its name there
        bool pathInName; // the note's name can hold the work's path
        // Starts the work; answers what ends it.
        std::function<std::function<void()>()> start;
    };
    const Case cases[] = {
        {"a file written whole", program.path(), "config.ini.part-*", true,
         [&]() -> std::function<void()> {
             auto file = std::make_shared<WholeFile>(program.filePath("config.ini"));
             EXPECT_TRUE(file->open());
             return [file] { file->discard(); };
         }},
        {"a file another library writes", chosen.path(), "清单.xlsx.part-*", true,
         [&]() -> std::function<void()> {
             const QString part = NewPartFile(chosen.filePath("清单.xlsx"));
             WriteFile(part, "the library's bytes");
             return [part] { RemovePartFile(part); };
         }},
        {"an attachment staging folder", program.filePath("MyFile"), ".staging-*", true,
         [&]() -> std::function<void()> {
             const QString staging = NewNotedWorkFolder(program.filePath("MyFile"), ".staging-");
             return [staging] {
                 RemoveFolderTree(staging);
                 DropWorkNote(QFileInfo(staging).fileName());
             };
         }},
        {"a file whose path no note's name can hold", deepFolder(), "清单.xlsx.part-*", false,
         [&]() -> std::function<void()> {
             auto file = std::make_shared<WholeFile>(deepFolder() + "/清单.xlsx");
             EXPECT_TRUE(file->open());
             return [file] { file->discard(); };
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const auto workExists = [&] {
            return !QDir(c.folder)
                        .entryList({c.pattern}, QDir::AllEntries | QDir::Hidden | QDir::System)
                        .isEmpty();
        };
        const FlushRecorder flushes(workExists);
        const std::function<void()> end = c.start();
        ASSERT_TRUE(workExists());
        const QStringList notes = FilesIn(notesFolder());
        ASSERT_EQ(notes.size(), 1);
        const QString note = notesFolder() + "/" + notes[0];
        // The name "<id>@<path>" names the work whatever of the content a cut keeps; the id
        // alone leaves the content all that names it.
        ASSERT_EQ(notes[0].contains('@'), c.pathInName);
        if (!c.pathInName)
            EXPECT_TRUE(flushes.fileOnDisk(note, true)) << "the note's content";
        EXPECT_TRUE(flushes.nameOnDisk(note, true)) << "the note's name";
        EXPECT_TRUE(flushes.nameOnDisk(notesFolder(), true)) << "the notes' folder's name";
        end();
        EXPECT_FALSE(workExists());
        EXPECT_FALSE(QFileInfo::exists(notesFolder()));
    }
}

} // namespace
