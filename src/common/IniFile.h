#pragma once
// Settings files such as config.ini: UTF-8 text of "[Section]" lines followed by "key=value"
// lines. Sections and keys are matched without regard to case, the first of equal names wins,
// and a rewrite keeps every other line byte for byte (order, comments, blank lines, line ends,
// and bytes that are no UTF-8, such as a path written by an older installation in GBK).
// Values are read with the surrounding blanks removed and one pair of enclosing quotes dropped.
//
// The file is read when the object is made (a missing file reads as empty; a file past 1 MiB,
// one that cannot be read, and anything that is no regular file, such as a pipe, a device or a
// folder, is not read at all, reads as empty and refuses every write). Each write reads the
// file afresh, changes the one value and writes the file at once, under a process-wide lock, so
// that two writers of the same file in this process never lose each other's values. A refused
// write keeps its reason (lastFailure), which every window that wrote shows (failureText).

#include <QString>
#include <QStringList>

class IniFile
{
  public:
    explicit IniFile(QString path);

    const QString &path() const { return path_; }
    // Reads the file again (a missing, unreadable, oversized or irregular file reads as empty).
    void reload();

    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    // The value as a 32-bit integer (decimal, or hexadecimal with "0x" or "$"); the default when
    // the key is missing or its value is not a whole number in range.
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    bool hasKey(const QString &section, const QString &key) const;
    bool hasSection(const QString &section) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Sets one value and writes the file; a missing section or key is added at the end of the
    // file or section. Line breaks in the value become blanks. Answers false, leaving the file
    // as it was, when it cannot be written, is marked read-only, or is there but could not be
    // read whole (too large, unreadable, or no regular file).
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    // Removes a key; answers true when the file no longer holds it.
    bool removeKey(const QString &section, const QString &key);

    // Why the last write or removal was refused, empty after one that succeeded: the system's
    // text of the error, "符号链接形成循环" for links in a loop, "不是普通文件", "文件过大" or
    // "文件为只读".
    const QString &lastFailure() const { return lastFailure_; }
    // The refusal as a window shows it: "无法写入文件：<path>（<reason>）".
    QString failureText() const;
    // The same with the system's text of the error behind it, for the error log.
    QString logText() const;

  private:
    struct Position {
        int sectionLine = -1; // the "[Section]" line, -1 when the section is missing
        int keyLine = -1;     // the key's line, -1 when the key is missing
        int insertAt = 0;     // where a new key of the section goes
    };
    Position find(const QString &section, const QString &key) const;
    bool rewrite(const QString &section, const QString &key, const QString *value);
    // Writes the lines back; "" or the reason, the system's error behind it in *error.
    QString save(int *error) const;
    void parse(const QByteArray &bytes);
    void insertLine(int at, const QString &line);
    void replaceLine(int at, const QByteArray &raw);
    void removeLine(int at);

    QString path_;
    QStringList lines_;          // decoded, for the look-ups
    QList<QByteArray> rawLines_; // as the file holds them, written back unchanged
    QList<QByteArray>
        lineEnds_; // each line's own end: "\r\n", "\n", a lone "\r", or none on the last line
    QByteArray lineEnd_ = "\n"; // the end of a new line
    bool bom_ = false;
    bool writable_ = true; // missing, or read whole: a write keeps everything it holds
    QString readFailure_;  // why the file was not read whole, while it was not
    int readError_ = 0;    // the system's error behind it, 0 where none is known
    QString lastFailure_;
    int lastError_ = 0;
};
