#include "common/WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace
{

// fsync's answer on a file system that does not sync (a pipe, some network or special mounts)
// says nothing about the data; the errors of a full or failing disk do.
bool SyncFailed(int error)
{
    return error != EINVAL && error != EROFS && error != ENOTSUP;
}

} // namespace

QString PartFileName(const QString &target)
{
    return target + QStringLiteral(".part");
}

bool MoveFileOver(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

WholeFile::WholeFile(const QString &target) : QFile(PartFileName(target)), target_(target) {}

WholeFile::~WholeFile()
{
    if (!finished_)
        discard();
}

bool WholeFile::open()
{
    if (QFile::open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered)) {
        opened_ = true;
        return true;
    }
    fail(errorString());
    return false;
}

bool WholeFile::seek(qint64 pos)
{
    const bool ok = QFile::seek(pos);
    if (!ok && isOpen())
        fail(errorString());
    return ok;
}

qint64 WholeFile::writeData(const char *data, qint64 len)
{
    const qint64 written = QFile::writeData(data, len);
    if (written != len)
        fail(errorString());
    return written;
}

void WholeFile::fail(const QString &what)
{
    if (!failed_)
        failure_ = QStringLiteral("%1：%2").arg(fileName(), what);
    failed_ = true;
}

bool WholeFile::finish()
{
    if (!isOpen())
        return finished_;
    if (!failed_ && ::fsync(handle()) != 0 && SyncFailed(errno))
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    close();
    if (error() != QFileDevice::NoError)
        fail(errorString());
    finished_ = !failed_;
    return finished_;
}

bool WholeFile::commit()
{
    if (finish() && MoveFileOver(fileName(), target_))
        return true;
    if (!failed_)
        fail(QStringLiteral("无法改名为%1").arg(target_));
    discard();
    return false;
}

void WholeFile::discard()
{
    if (isOpen())
        close();
    if (opened_)
        QFile::remove(fileName());
    opened_ = false;
    finished_ = false;
}

QString WriteWholeFile(const QString &target, const QByteArray &bytes)
{
    WholeFile file(target);
    if (file.open() && file.write(bytes) == bytes.size() && file.commit())
        return {};
    return file.failureText();
}
