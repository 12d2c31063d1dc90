#pragma once
// Work on a data file as a whole, done through SQLite on the live file itself: its compaction
// (VACUUM) and the restore of a checked copy into it (SQLite's online backup). No file is ever
// put in a data file's place: every copy of the program that has it open (threads of this
// process, other copies of the user's, other members' of a group share) keeps its connections,
// SQLite's own locks order the work with their writes, each reads the new content at its next
// read, and what any of them saves afterwards lands in the same file. The work is one
// transaction: a crash or a power cut at any moment leaves the old content or the new, and no
// second copy of the data is left beside the file.

#include <QString>
#include <QtGlobal>

#include <optional>

// How long the work waits for another copy's write to end before it gives up.
inline constexpr int DataFileWorkWaitMs = 30000;

// The reason given when another copy kept the data file in a write past the wait:
// "数据文件正在使用中，请稍后再试！".
QString DataFileInUseText();

// Compacts the SQLite file in place. Answers an empty text, DataFileInUseText() when another
// copy's write outlasted waitMs, or "无法压缩数据文件：<file>（<reason>）" ("磁盘空间不足" for
// a full disk). A failure leaves the file as it was.
QString CompactInPlace(const QString &file, int waitMs = DataFileWorkWaitMs);

// Replaces the whole content of the SQLite file with that of the copy, a database the caller has
// checked, in one transaction. A copy whose page size differs from the file's is first rewritten
// with the file's (SQLite copies into a file in WAL mode only pages of its own size), so the copy
// may change. With a mark (not 0) the copy is given it first as its user version, which the
// content takes into the file with it: whatever stopped the work, the file tells afterwards
// whether this content went in (ContentMark). Answers an empty text, DataFileInUseText() when
// another copy's write outlasted waitMs, or "无法恢复数据文件：<file>（<reason>）". A failure
// leaves the file as it was.
QString ReplaceContentInPlace(const QString &file, const QString &copy,
                              int waitMs = DataFileWorkWaitMs, qint32 mark = 0);

// The mark the content of the SQLite file carries (0 for none); nothing when the file cannot be
// read. Opens it for reading only.
std::optional<qint32> ContentMark(const QString &file);

// A mark that the file's content does not carry yet, for the content that is to replace it.
qint32 NewContentMark(const QString &file);
