/*
 * Swaps the settings file for a link that defeats writing, and puts the bytes back on destruction.
 * The constructor saves the bytes before it touches the path, then builds the loop or moves the
 * file into a folder it locks. The destructor regains the override first, then clears the links
 * and writes the saved bytes to a plain file.
 */
#include "UnwritableSettings.h"

#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "ModeOverride.h"

const char *UnwritableSettings::name(UnwritableKind kind)
{
    return kind == UnwritableKind::LinkLoop ? "links in a loop" : "a folder not writable";
}

UnwritableSettings::UnwritableSettings(const QString &configPath, UnwritableKind kind)
    : config_(configPath), kind_(kind)
{
    const QString folder = QFileInfo(configPath).absolutePath();
    QFile file(configPath);
    // Tells a missing file from an empty one: both give empty bytes, but only the empty one is
    // created again at the end.
    existed_ = file.open(QIODevice::ReadOnly);
    original_ = file.readAll();
    file.close();
    if (kind == UnwritableKind::LinkLoop) {
        QFile::remove(configPath);
        const QString loop = configPath + QStringLiteral(".loop");
        // Link targets are bare names, resolved in the folder that holds the link.
        ready_ = QFile::link(QFileInfo(configPath).fileName(), loop) &&
                 QFile::link(QFileInfo(loop).fileName(), configPath);
        return;
    }
    lockedFolder_ = folder + QStringLiteral("/settings-locked");
    QDir().mkpath(lockedFolder_);
    const QString real = lockedFolder_ + QStringLiteral("/config.ini");
    if (QFileInfo::exists(configPath))
        ready_ = QFile::rename(configPath, real);
    else
        ready_ = QFile(real).open(QIODevice::WriteOnly);
    ::chmod(QFile::encodeName(real).constData(), 0644);
    // The folder is locked last, as the rename into it needs write permission.
    ready_ = ready_ && QFile::link(QStringLiteral("settings-locked/config.ini"), configPath) &&
             ::chmod(QFile::encodeName(lockedFolder_).constData(), 0555) == 0;
    if (::geteuid() == 0)
        overrideDropped_ = SetModeOverride(false);
    // For root, mode 0555 refuses nothing until the override is dropped, so a failed drop means
    // not ready.
    ready_ = ready_ && (::geteuid() != 0 || overrideDropped_);
}

UnwritableSettings::~UnwritableSettings()
{
    if (overrideDropped_)
        SetModeOverride(true);
    // Removes the link itself, not its target; otherwise the write below would follow it.
    QFile::remove(config_);
    if (kind_ == UnwritableKind::LinkLoop) {
        QFile::remove(config_ + QStringLiteral(".loop"));
    } else {
        ::chmod(QFile::encodeName(lockedFolder_).constData(), 0755);
        QDir(lockedFolder_).removeRecursively();
    }
    if (existed_) {
        QFile file(config_);
        if (file.open(QIODevice::WriteOnly))
            file.write(original_);
    }
}

QString UnwritableSettings::reason() const
{
    return kind_ == UnwritableKind::LinkLoop ? QStringLiteral("符号链接形成循环")
                                             : FileErrorText(EACCES);
}

QString UnwritableSettings::failureText() const
{
    return QStringLiteral("无法写入文件：%1（%2）").arg(config_, reason());
}

QByteArray UnwritableSettings::realBytes() const
{
    QFile f(lockedFolder_ + QStringLiteral("/config.ini"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
