#pragma once
// A copy of the built program (tests of the app area only, which know where the build put it) in
// "share/<folder>" of a temporary folder of root's, with the modes given, for the tests that
// start it where others may or may not write.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

struct CopiedProgram {
    QTemporaryDir dir;
    QString folderName;
    QString share() const { return dir.filePath("share"); }
    QString folder() const { return dir.filePath("share/" + folderName); }
    QString executable() const { return folder() + "/quorvane"; }
    CopiedProgram(mode_t shareMode, mode_t folderMode, QString name = QStringLiteral("bin"))
        : folderName(std::move(name))
    {
        EXPECT_TRUE(QDir().mkpath(folder()));
        EXPECT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_EXECUTABLE), executable()));
        EXPECT_EQ(::chmod(QFile::encodeName(executable()).constData(), 0755), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(folder()).constData(), folderMode), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(share()).constData(), shareMode), 0);
    }
};
