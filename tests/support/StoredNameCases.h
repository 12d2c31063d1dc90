#pragma once
// Names read from data that are no plain file names, and a file outside the program folder that
// they aim at, which must stay as it was: its bytes, its mode and its inode.

#include "FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

class OutsideVictim
{
  public:
    // A file of the name holding the bytes, mode 0644, in a folder of its own beside the
    // temporary program folders.
    OutsideVictim(const QString &fileName, const QByteArray &bytes) : bytes_(bytes)
    {
        path_ = dir_.filePath(fileName);
        QFile file(path_);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        EXPECT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                        QFile::ReadOther));
        inode_ = inodeOf(path_);
    }

    QString path() const { return path_; }
    QString fileName() const { return QFileInfo(path_).fileName(); }

    // Passes while the file holds its bytes, its mode 0644 and its inode, and its folder holds
    // nothing else.
    ::testing::AssertionResult unchanged() const
    {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return ::testing::AssertionFailure() << "the file outside is gone";
        if (file.readAll() != bytes_)
            return ::testing::AssertionFailure() << "the file outside was written";
        if (ModeOf(path_) != 0644)
            return ::testing::AssertionFailure()
                   << "the mode of the file outside is now " << std::oct << ModeOf(path_);
        if (inodeOf(path_) != inode_)
            return ::testing::AssertionFailure() << "the file outside was replaced";
        const QStringList beside =
            QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (beside != QStringList{fileName()})
            return ::testing::AssertionFailure()
                   << "files appeared outside: " << beside.join(", ").toStdString();
        return ::testing::AssertionSuccess();
    }

    // The names that are refused, for a name joined to the folder: those that reach this file
    // from it (relative and absolute, and as a Windows program wrote them) and those that are
    // refused whatever they reach (".", "..", a folder in the name, control characters).
    QStringList badNamesFrom(const QString &folder) const
    {
        const QString relative = QDir(folder).relativeFilePath(path_);
        QString windows = relative;
        windows.replace(QLatin1Char('/'), QLatin1Char('\\'));
        return {relative,
                path_,
                windows,
                QStringLiteral("C:") + fileName(),
                QStringLiteral("sub/") + fileName(),
                QStringLiteral(".."),
                QStringLiteral("."),
                fileName() + QStringLiteral("\n"),
                QStringLiteral("a\tb") + fileName(),
                QStringLiteral("\x7f") + fileName(),
                QString(QChar(0x85)) + fileName()};
    }

  private:
    static quint64 inodeOf(const QString &path)
    {
        struct stat info {
        };
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
    }

    QTemporaryDir dir_;
    QString path_;
    QByteArray bytes_;
    quint64 inode_ = 0;
};

// The entries of a folder, hidden ones and folders included, sorted.
inline QStringList FolderEntries(const QString &folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}
