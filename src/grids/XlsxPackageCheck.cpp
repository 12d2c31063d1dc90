#include "grids/XlsxPackageCheck.h"

#include "common/WholeFile.h"
#include "grids/XlsxTemporaryFiles.h"

#include <QByteArray>
#include <QFile>

#include <xlsxwriter.h>
#include <zip.h>

#include <cerrno>

#include <sys/resource.h>

namespace
{

constexpr qsizetype KeptHead = 1024; // enough for the declaration and the root's start tag
constexpr qsizetype KeptTail = 256;

// The root element's name in the head of a part, and whether its start tag closes it ("<a/>").
bool RootElement(const QByteArray &head, QByteArray &name, bool &empty)
{
    for (qsizetype at = head.indexOf('<'); at >= 0; at = head.indexOf('<', at + 1)) {
        const char next = at + 1 < head.size() ? head[at + 1] : '\0';
        if (next == '?' || next == '!')
            continue;
        qsizetype end = at + 1;
        while (end < head.size() && !QByteArrayView(" \t\r\n/>").contains(head[end]))
            ++end;
        const qsizetype close = head.indexOf('>', end);
        if (end == at + 1 || close < 0)
            return false;
        name = head.mid(at + 1, end - at - 1);
        empty = head[close - 1] == '/';
        return true;
    }
    return false;
}

bool EndsItsRoot(const QByteArray &head, const QByteArray &tail)
{
    QByteArray name;
    bool empty = false;
    if (!RootElement(head, name, empty))
        return false;
    const QByteArray end = tail.trimmed();
    return empty ? end.endsWith("/>") : end.endsWith("</" + name + ">");
}

// Reads one part to its end, keeping its head and its tail.
bool ReadPart(zip_t *archive, zip_uint64_t index, QByteArray &head, QByteArray &tail)
{
    zip_file_t *file = zip_fopen_index(archive, index, 0);
    if (!file)
        return false;
    char block[64 * 1024];
    zip_int64_t n = 0;
    while ((n = zip_fread(file, block, sizeof block)) > 0) {
        if (head.size() < KeptHead)
            head.append(block, std::min<qsizetype>(n, KeptHead - head.size()));
        tail.append(block, n);
        if (tail.size() > KeptTail)
            tail.remove(0, tail.size() - KeptTail);
    }
    zip_fclose(file);
    return n == 0;
}

// Answers "" when every XML part of the package ends with the end of its root element, or the
// reason why the file is not whole; cutPartBytes gets the size of a part found cut short.
QString checkPackage(const QString &path, qint64 &cutPartBytes)
{
    cutPartBytes = -1;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return QStringLiteral("文件不是完整的xlsx文件：%1").arg(path);
    QString failure;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && failure.isEmpty(); ++i) {
        const QByteArray name = zip_get_name(archive, zip_uint64_t(i), 0);
        if (!name.endsWith(".xml") && !name.endsWith(".rels"))
            continue;
        QByteArray head, tail;
        if (!ReadPart(archive, zip_uint64_t(i), head, tail) || !EndsItsRoot(head, tail)) {
            failure = QStringLiteral("xlsx文件的%1不完整：%2").arg(QString::fromUtf8(name), path);
            zip_stat_t stat;
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) == 0 &&
                (stat.valid & ZIP_STAT_SIZE))
                cutPartBytes = qint64(stat.size);
        }
    }
    zip_discard(archive);
    return failure;
}

// True when a file of that size is as large as this process may make one: a write past it
// failed (EFBIG), although the library that wrote the file kept no error of it.
bool atFileSizeLimit(qint64 bytes)
{
    rlimit limit{};
    return bytes >= 0 && ::getrlimit(RLIMIT_FSIZE, &limit) == 0 &&
           limit.rlim_cur != RLIM_INFINITY && quint64(bytes) >= quint64(limit.rlim_cur);
}

} // namespace

QString CloseXlsxWorkbook(lxw_workbook *workbook, std::FILE *rows, const QString &path)
{
    // The library reports a failed write of its zip file with the error left in errno; the
    // writes of its row file and of the files it assembles each part in it checks not at all,
    // so a part may come out cut short with no error kept. The first error seen on the way, or
    // the limit a cut part reached, tells why the file is not whole.
    errno = 0;
    const bool rowsLost = rows && (std::fflush(rows) != 0 || std::ferror(rows));
    int writeError = rowsLost ? errno : 0;
    errno = 0;
    lxw_error closed = LXW_NO_ERROR;
    {
        // The files the library assembles the parts in, closed whatever became of the close.
        XlsxTemporaryFiles partFiles;
        closed = workbook_close(workbook);
        if (writeError == 0)
            writeError = errno;
    }
    QString failure;
    if (rowsLost || closed == LXW_ERROR_ZIP_FILE_OPERATION) {
        failure = writeError != 0 ? FileErrorText(writeError)
                                  : QString::fromUtf8(lxw_strerror(LXW_ERROR_ZIP_FILE_OPERATION));
    } else if (closed != LXW_NO_ERROR) {
        failure = QString::fromUtf8(lxw_strerror(closed));
    } else {
        qint64 cutPartBytes = -1;
        failure = checkPackage(path, cutPartBytes);
        if (writeError == 0 && atFileSizeLimit(cutPartBytes))
            writeError = EFBIG;
    }
    // Whatever the library made of it, a write that failed for want of room is the reason.
    if (!failure.isEmpty() && IsDiskFullError(writeError))
        return FileErrorText(writeError);
    return failure;
}
