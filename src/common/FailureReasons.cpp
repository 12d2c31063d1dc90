/*
 * Turns error numbers from system calls, the image writer, the XML reader, libcurl and Qt sockets
 * into short reasons. Each kind of error has a constant table searched by WordsOf, and the
 * function for that kind supplies the general words when its table has no row. SystemErrorText
 * builds the separate text for the log, which FileErrorLogText, FailureLogText and
 * LoggedFileErrorText combine with a reason or a path. Apart from LastSystemError, which reads
 * errno, the functions work from the number they are given, so a caller must keep errno before
 * making further calls.
 */
#include "common/FailureReasons.h"

#include "common/ErrorLog.h"

#include <QAbstractSocket>
#include <QImageWriter>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <cerrno>
#include <cstring>

namespace
{

// One table row. The code is a plain int so that errno values and the enumerators of different
// libraries share one lookup; numbers from different tables may coincide, so a code means
// something only together with its own table.
struct Words {
    int code;
    const char16_t *text;
};

// ELOOP reads as a link: the program walks every name without following links, so it is almost
// always a link where a file or folder was meant.
constexpr Words FileErrorWords[] = {
    {EACCES, u"没有权限"},
    {EPERM, u"没有权限"},
    {ENOSPC, u"磁盘空间不足"},
    {EDQUOT, u"磁盘空间不足"},
    {EFBIG, u"磁盘空间不足"},
    {EROFS, u"磁盘只读，不能写入"},
    {ENOENT, u"文件或文件夹不存在"},
    {ELOOP, u"是符号链接"},
    {EISDIR, u"是文件夹，不是文件"},
    {ENOTDIR, u"不是文件夹"},
    {EEXIST, u"文件已存在"},
    {ENOTEMPTY, u"文件夹不是空的"},
    {EBUSY, u"正被其他程序使用"},
    {ETXTBSY, u"正被其他程序使用"},
    {EAGAIN, u"暂时无法完成，请稍后再试"},
    {ENAMETOOLONG, u"文件名过长"},
    {EIO, u"磁盘读写出错"},
    {EMFILE, u"打开的文件过多"},
    {ENFILE, u"打开的文件过多"},
    {ENOMEM, u"内存不足"},
    {EXDEV, u"不在同一个磁盘上"},
    {ENXIO, u"设备不存在"},
    {ENODEV, u"设备不存在"},
    {ETIMEDOUT, u"操作超时"},
    {EINTR, u"操作被中断"},
    {ENOTSUP, u"不支持此操作"},
    {EINVAL, u"不支持此操作"},
    {ESTALE, u"网络上的文件已失效"},
};

constexpr Words ImageWriteWords[] = {
    {QImageWriter::DeviceError, u"无法写入文件"},
    {QImageWriter::UnsupportedFormatError, u"不支持此图片格式"},
    {QImageWriter::InvalidImageError, u"图片无效"},
};

constexpr Words XmlWords[] = {
    {QXmlStreamReader::NotWellFormedError, u"内容格式不正确"},
    {QXmlStreamReader::PrematureEndOfDocumentError, u"文件不完整"},
    {QXmlStreamReader::UnexpectedElementError, u"含有不应有的内容"},
};

// A code listed here loses the detail passed to CurlErrorText, so a row suits only a cause whose
// words are enough by themselves.
constexpr Words CurlWords[] = {
    {CURLE_FAILED_INIT, u"网络功能无法启动"},
    {CURLE_COULDNT_RESOLVE_HOST, u"找不到服务器"},
    {CURLE_COULDNT_RESOLVE_PROXY, u"找不到代理服务器"},
    {CURLE_COULDNT_CONNECT, u"无法连接服务器"},
    {CURLE_OPERATION_TIMEDOUT, u"连接超时"},
    {CURLE_SEND_ERROR, u"网络连接中断"},
    {CURLE_RECV_ERROR, u"网络连接中断"},
    {CURLE_GOT_NOTHING, u"服务器没有应答"},
    {CURLE_SSL_CONNECT_ERROR, u"无法建立安全连接"},
    {CURLE_PEER_FAILED_VERIFICATION, u"服务器的证书无效"},
    {CURLE_USE_SSL_FAILED, u"服务器不支持安全连接"},
    {CURLE_LOGIN_DENIED, u"登录被拒绝，请检查用户名和密码"},
    {CURLE_REMOTE_ACCESS_DENIED, u"服务器拒绝访问"},
    {CURLE_UNSUPPORTED_PROTOCOL, u"不支持此地址的协议"},
    {CURLE_URL_MALFORMAT, u"地址格式不正确"},
    {CURLE_TOO_MANY_REDIRECTS, u"转向次数过多"},
    {CURLE_READ_ERROR, u"无法读取要发送的文件"},
    {CURLE_WRITE_ERROR, u"无法保存收到的数据"},
    {CURLE_OUT_OF_MEMORY, u"内存不足"},
    {CURLE_ABORTED_BY_CALLBACK, u"已取消"},
};

constexpr Words SocketWords[] = {
    {QAbstractSocket::ConnectionRefusedError, u"服务器拒绝连接"},
    {QAbstractSocket::RemoteHostClosedError, u"服务器关闭了连接"},
    {QAbstractSocket::HostNotFoundError, u"找不到服务器"},
    {QAbstractSocket::SocketAccessError, u"没有权限"},
    {QAbstractSocket::SocketTimeoutError, u"连接超时"},
    {QAbstractSocket::NetworkError, u"网络连接中断"},
    {QAbstractSocket::SocketResourceError, u"系统资源不足"},
};

// The table's length is deduced, so a new row needs no count to be changed. The search is linear
// and the first matching row wins; nullptr tells the caller to use its own general words.
template <std::size_t N> const char16_t *WordsOf(const Words (&table)[N], int code)
{
    for (const Words &words : table)
        if (words.code == code)
            return words.text;
    return nullptr;
}

QString SystemText(int error)
{
    // strerror gives bytes in the locale's encoding, in storage a later call may overwrite, so
    // they are converted into a QString at once.
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString FileErrorText(int error)
{
    if (const char16_t *text = WordsOf(FileErrorWords, error))
        return QString::fromUtf16(text);
    return QStringLiteral("系统错误：") + SystemText(error);
}

int LastSystemError()
{
    // errno must be read before any other call can change it. A 0 becomes EIO, so the caller's
    // failure never carries the number that FailureLogText takes as no known error.
    return errno != 0 ? errno : EIO;
}

QString SystemErrorText(int error)
{
    // The GNU function returns null for a number it has no name for. The name and its comma are
    // then left out together, so the brackets hold just "errno 9999" instead of "EACCES, errno
    // 13".
    const char *name = ::strerrorname_np(error);
    return QStringLiteral("%1 (%2errno %3)")
        .arg(SystemText(error), name ? QString::fromLatin1(name) + QStringLiteral(", ") : QString())
        .arg(error);
}

QString FileErrorLogText(int error)
{
    return FileErrorText(error) + QStringLiteral("（") + SystemErrorText(error) +
           QStringLiteral("）");
}

QString FailureLogText(const QString &failure, int error)
{
    // With 0 nothing is appended, since the system's text for 0 would describe a success after a
    // failure message.
    return error == 0 ? failure : failure + QStringLiteral("：") + SystemErrorText(error);
}

QString LoggedFileErrorText(const QString &path, int error)
{
    // The path and the system's words go to the log only; the caller gets the short reason and
    // adds the path itself if its message needs one.
    ErrorLogWriter(QStringLiteral("File_10001"),
                   path + QStringLiteral("：") + SystemErrorText(error), -1, 0);
    return FileErrorText(error);
}

QString ImageWriteErrorText(int imageWriterError)
{
    const char16_t *text = WordsOf(ImageWriteWords, imageWriterError);
    return text ? QString::fromUtf16(text) : QStringLiteral("无法保存图片");
}

QString XmlErrorText(int xmlError, const QString &raised)
{
    // Tested before the table, which has no row for CustomError: without this the handler's own
    // reason would be lost to the general words below.
    if (xmlError == QXmlStreamReader::CustomError)
        return raised;
    const char16_t *text = WordsOf(XmlWords, xmlError);
    return text ? QString::fromUtf16(text) : QStringLiteral("内容无法读取");
}

QString CurlErrorText(int code, const QString &detail)
{
    if (const char16_t *text = WordsOf(CurlWords, code))
        return QString::fromUtf16(text);
    // The detail usually says more than the fixed text of the code, so that text is used only when
    // the detail is empty.
    return QStringLiteral("网络错误：") +
           (detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(CURLcode(code))) : detail);
}

QString SocketErrorText(int socketError, const QString &detail)
{
    if (const char16_t *text = WordsOf(SocketWords, socketError))
        return QString::fromUtf16(text);
    return QStringLiteral("网络错误：") + detail;
}
