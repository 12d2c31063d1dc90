#include "common/IniFile.h"

#include "common/FailureReasons.h"
#include "common/FileFaults.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <cerrno>

namespace
{

QMutex writeMutex;

const QByteArray Utf8Bom("\xEF\xBB\xBF", 3);

// A settings file is a few kilobytes; anything past this is no settings file of ours and is
// neither read into memory nor written over.
constexpr qint64 MaxIniBytes = 1024 * 1024;

// The name of a "[Section]" line, or a null text for any other line.
QString sectionOf(const QString &line)
{
    const QString t = line.trimmed();
    if (!t.startsWith('['))
        return {};
    const int close = int(t.indexOf(']'));
    if (close < 0)
        return {};
    const QString name = t.mid(1, close - 1).trimmed();
    return name.isNull() ? QString("") : name;
}

bool isComment(const QString &trimmed)
{
    return trimmed.startsWith(';') || trimmed.startsWith('#');
}

// The key of a "key=value" line, or a null text for any other line.
QString keyOf(const QString &line)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || isComment(t))
        return {};
    const int eq = int(t.indexOf('='));
    if (eq <= 0)
        return {};
    return t.left(eq).trimmed();
}

QString valueOf(const QString &line)
{
    QString v = line.mid(line.indexOf('=') + 1).trimmed();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

IniFile::IniFile(QString path) : path_(std::move(path))
{
    reload();
}

void IniFile::reload()
{
    QFile file(path_);
    QByteArray bytes;
    const FileOpening opening = OpenRegularFile(file);
    const int openError = errno;
    // Only a file read whole may be written back; a missing one is made afresh.
    writable_ = opening == FileOpening::Missing;
    readFailure_.clear();
    readError_ = 0;
    switch (opening) {
    case FileOpening::Opened:
        // The size is checked before the read, and the read is bounded too, for a file that
        // grows meanwhile.
        errno = 0;
        if (file.size() <= MaxIniBytes)
            bytes = file.read(MaxIniBytes + 1);
        if (file.error() != QFileDevice::NoError) {
            readError_ = LastSystemError();
            readFailure_ = FileErrorText(readError_);
        } else if (file.size() > MaxIniBytes || bytes.size() > MaxIniBytes)
            readFailure_ = QStringLiteral("文件过大");
        writable_ = readFailure_.isEmpty();
        break;
    case FileOpening::NotRegular:
        readFailure_ = FileFaultText(FileFault::NotRegular);
        break;
    case FileOpening::Failed: {
        // Links in a loop are named as the writes name them.
        QString linkFailure;
        WriteTargetOf(path_, linkFailure);
        readFailure_ = linkFailure.isEmpty() ? FileErrorText(openError) : linkFailure;
        readError_ = linkFailure.isEmpty() ? openError : 0;
        break;
    }
    case FileOpening::Missing:
        break;
    }
    parse(writable_ ? bytes : QByteArray());
}

void IniFile::parse(const QByteArray &bytes)
{
    bom_ = bytes.startsWith(Utf8Bom);
    const QByteArray body = bom_ ? bytes.mid(Utf8Bom.size()) : bytes;
    lineEnd_ = body.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    lines_.clear();
    rawLines_.clear();
    lineEnds_.clear();
    // A line ends at "\r\n", "\n" or a lone "\r", as the writer ends them, so that a line the
    // writer adds after a lone "\r" is read as a line of its own.
    qsizetype start = 0;
    while (start < body.size()) {
        qsizetype stop = start;
        while (stop < body.size() && body[stop] != '\n' && body[stop] != '\r')
            ++stop;
        qsizetype next = stop;
        if (stop < body.size())
            next +=
                (body[stop] == '\r' && stop + 1 < body.size() && body[stop + 1] == '\n') ? 2 : 1;
        const QByteArray line = body.mid(start, stop - start);
        lines_ << QString::fromUtf8(line);
        rawLines_ << line;
        lineEnds_ << body.mid(stop, next - stop);
        start = next;
    }
}

void IniFile::insertLine(int at, const QString &line)
{
    // Only the last line can lack its line end; a line after it needs one.
    if (at > 0 && lineEnds_[at - 1].isEmpty())
        lineEnds_[at - 1] = lineEnd_;
    lines_.insert(at, line);
    rawLines_.insert(at, line.toUtf8());
    lineEnds_.insert(at, lineEnd_);
}

void IniFile::replaceLine(int at, const QByteArray &raw)
{
    rawLines_[at] = raw;
    lines_[at] = QString::fromUtf8(raw);
}

void IniFile::removeLine(int at)
{
    lines_.removeAt(at);
    rawLines_.removeAt(at);
    lineEnds_.removeAt(at);
}

IniFile::Position IniFile::find(const QString &section, const QString &key) const
{
    Position pos;
    for (int i = 0; i < lines_.size(); ++i) {
        const QString name = sectionOf(lines_[i]);
        if (!name.isNull()) {
            if (pos.sectionLine >= 0)
                break; // the end of the first section of that name
            if (sameName(name, section)) {
                pos.sectionLine = i;
                pos.insertAt = i + 1;
            }
            continue;
        }
        if (pos.sectionLine < 0)
            continue;
        if (!lines_[i].trimmed().isEmpty())
            pos.insertAt = i + 1;
        if (pos.keyLine < 0 && !key.isEmpty() && sameName(keyOf(lines_[i]), key))
            pos.keyLine = i;
    }
    return pos;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    const Position pos = find(section, key);
    return pos.keyLine < 0 ? defaultValue : valueOf(lines_[pos.keyLine]);
}

int IniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString text = readString(section, key).trimmed();
    bool ok = false;
    int value = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else if (text.startsWith('$'))
        value = text.mid(1).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    return find(section, key).keyLine >= 0;
}

bool IniFile::hasSection(const QString &section) const
{
    return find(section, QString()).sectionLine >= 0;
}

QStringList IniFile::sections() const
{
    QStringList names;
    for (const QString &line : lines_) {
        const QString name = sectionOf(line);
        if (!name.isNull())
            names << name;
    }
    return names;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList names;
    const Position pos = find(section, QString());
    if (pos.sectionLine < 0)
        return names;
    for (int i = pos.sectionLine + 1; i < lines_.size(); ++i) {
        if (!sectionOf(lines_[i]).isNull())
            break;
        const QString key = keyOf(lines_[i]);
        if (!key.isNull())
            names << key;
    }
    return names;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    QString clean = value;
    clean.replace(QLatin1String("\r\n"), QLatin1String(" "));
    clean.replace('\r', ' ');
    clean.replace('\n', ' ');
    return rewrite(section, key, &clean);
}

bool IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    return writeString(section, key, QString::number(value));
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    return rewrite(section, key, nullptr);
}

QString IniFile::failureText() const
{
    return WriteFailureText(path_, lastFailure_);
}

QString IniFile::logText() const
{
    return FailureLogText(failureText(), lastError_);
}

bool IniFile::rewrite(const QString &section, const QString &key, const QString *value)
{
    lastError_ = 0;
    if (section.isEmpty() || key.trimmed().isEmpty()) {
        lastFailure_ = QStringLiteral("设置项名称为空");
        return false;
    }
    QMutexLocker lock(&writeMutex);
    reload();
    if (!writable_) {
        lastFailure_ = readFailure_;
        lastError_ = readError_;
        return false;
    }
    lastFailure_.clear();
    const Position pos = find(section, key);
    if (!value) {
        if (pos.keyLine < 0)
            return true;
        removeLine(pos.keyLine);
    } else if (pos.keyLine >= 0) {
        // The key's own bytes stay as they were, whatever their encoding.
        const QByteArray &line = rawLines_[pos.keyLine];
        replaceLine(pos.keyLine, line.left(line.indexOf('=')).trimmed() + '=' + value->toUtf8());
    } else if (pos.sectionLine >= 0) {
        insertLine(pos.insertAt, key.trimmed() + '=' + *value);
    } else {
        if (!lines_.isEmpty() && !lines_.last().trimmed().isEmpty())
            insertLine(int(lines_.size()), QString());
        insertLine(int(lines_.size()), '[' + section + ']');
        insertLine(int(lines_.size()), key.trimmed() + '=' + *value);
    }
    lastFailure_ = save(&lastError_);
    if (lastFailure_.isEmpty())
        return true;
    reload();
    return false;
}

QString IniFile::save(int *error) const
{
    const QFileInfo info(path_);
    const bool existed = info.exists();
    const QFileDevice::Permissions permissions = info.permissions();
    // A file marked read-only stays untouched, even for a user who could replace it.
    if (existed && !(permissions & QFileDevice::WriteOwner))
        return QStringLiteral("文件为只读");
    QByteArray bytes = bom_ ? Utf8Bom : QByteArray();
    for (int i = 0; i < rawLines_.size(); ++i)
        bytes += rawLines_[i] + lineEnds_[i];
    // The file holds protected secrets: a new one is the user's own, an old one keeps its mode.
    return WriteWholeFile(path_, bytes,
                          {.access = existed ? FileAccess::Shared : FileAccess::Private}, error);
}
