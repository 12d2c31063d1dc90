#pragma once
// config.ini made unwritable the two ways an office meets: links that lead round in a loop, or a
// link to the real file in a folder the program may not write into. A process running as root
// writes whatever the modes say, so it gives up the capability that overrides them while the
// object lives: on this thread and on the threads it starts meanwhile (the windows' workers).

#include <QByteArray>
#include <QString>

enum class UnwritableKind {
    LinkLoop,          // config.ini -> config.ini.loop -> config.ini
    FolderNotWritable, // config.ini -> settings-locked/config.ini, the folder mode 0555
};

class UnwritableSettings
{
  public:
    // Puts the kind in place of the file at configPath; the file's bytes stay readable through
    // the link where the kind lets them be read. The file comes back as it was when the object
    // goes.
    UnwritableSettings(const QString &configPath, UnwritableKind kind);
    ~UnwritableSettings();
    UnwritableSettings(const UnwritableSettings &) = delete;
    UnwritableSettings &operator=(const UnwritableSettings &) = delete;

    bool ready() const { return ready_; }
    // The reason a refused write names: "符号链接形成循环", or the system's text of EACCES.
    QString reason() const;
    // The refusal as the windows show it: "无法写入文件：<configPath>（<reason>）".
    QString failureText() const;
    // The bytes of the real file now (the folder's case), for a test that nothing was written.
    QByteArray realBytes() const;

    static const char *name(UnwritableKind kind);

  private:
    QString config_;
    QByteArray original_; // the file's bytes before
    bool existed_ = false;
    QString lockedFolder_;
    UnwritableKind kind_;
    bool ready_ = false;
    bool overrideDropped_ = false;
};
