#pragma once
// Which file a name holds, told again from a record kept on the disk after a kill or a power cut:
// the work that renamed a file of its own into place records the file first, and the start that
// finds the work unfinished asks whether the name holds that very file. A rename keeps the file's
// inode, size and modification time; the device number is left out, as a disk may be given
// another at its next mount, and a rename never leaves its disk.

#include <QByteArray>
#include <QJsonObject>
#include <QtGlobal>

#include <optional>

struct RecordedFile {
    qint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    bool operator==(const RecordedFile &) const = default;
};

struct stat;

// The file as the system describes it (its stat).
RecordedFile RecordedFileOf(const struct stat &info);

// The regular file under the name in the folder held open, never followed through a link;
// nothing for anything else, or where the name holds nothing.
std::optional<RecordedFile> RecordedFileAt(int folder, const QByteArray &name);

// As a record keeps it, and read back from one: nothing where the record holds none (one an
// earlier version wrote).
QJsonObject RecordedFileJson(const RecordedFile &file);
std::optional<RecordedFile> RecordedFileFromJson(const QJsonObject &record);
