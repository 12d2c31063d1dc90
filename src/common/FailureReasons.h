#pragma once
// The reasons of failures in the words a clerk reads. The common causes of a failed system call
// (no right, a full or read-only disk, a name that is not there, a link, a folder where a file was
// meant, a file another program holds), of an image the writer refuses and of a network that
// cannot be reached are said in Chinese; the rest read "系统错误：" or "网络错误：" and the
// library's own text, the only thing known of them. The system's own text with the error's name
// and number goes to the error log (SystemErrorText, LoggedFileErrorText), where whoever looks
// after the installation reads it. (SQLite's reasons: data/DatabaseErrors.h.)
//
// Every message that names such a failure takes its reason from here, chosen by the error's
// number, never by a text.

#include <QString>

// The reason of a file operation's error (an errno value): "没有权限", "磁盘空间不足" (no space
// left, the quota or the largest file size reached), "磁盘只读，不能写入", "文件或文件夹不存在",
// "是符号链接", "正被其他程序使用", ...
QString FileErrorText(int error);

// The error a failed call left in errno (cleared before the call, as for a QFile's open or read,
// which keep no error number of their own), EIO for a failure that left none.
int LastSystemError();

// The system's own text of the error with its name and number ("Permission denied (EACCES,
// errno 13)"), for the error log.
QString SystemErrorText(int error);

// FileErrorText followed by the system's own text ("没有权限（Permission denied (EACCES, errno
// 13)）"), for a reason only the error log reads.
QString FileErrorLogText(int error);

// A failure as the error log keeps it: the text a window shows, then the system's own text of the
// error behind it ("无法写入文件：<file>（没有权限）：Permission denied (EACCES, errno 13)"); the
// text alone where no error is known (0). The one routine for every failure a window says in
// Chinese and the log keeps with the system's words: the results of file work carry the error
// (WholeFile, OwnFolder, HeldFolder, WritePlace, FileCopyResult, AppException) and the log sites
// write this.
QString FailureLogText(const QString &failure, int error);

// FileErrorText of a failed operation on the path, its system text written to the error log
// beside it ("[File_10001] <path>：Permission denied (EACCES, errno 13)"). Not for the routines
// the error log itself goes through to reach its file (the folder rule, the private files).
QString LoggedFileErrorText(const QString &path, int error);

// The reason an image writer gives no file (a QImageWriter::ImageWriterError).
QString ImageWriteErrorText(int imageWriterError);

// The reason a QXmlStreamReader stops (its Error): a reason raised by the reader's own handler
// (a CustomError) is kept as it was raised.
QString XmlErrorText(int xmlError, const QString &raised);

// The reason of a failed transfer of libcurl (a CURLcode): the local causes in Chinese ("无法连接
// 服务器", "连接超时", "找不到服务器"); any other is "网络错误：" with the detail libcurl gave (its
// error buffer, else its text of the code).
QString CurlErrorText(int code, const QString &detail = {});

// The reason of a failed socket (a QAbstractSocket::SocketError) in the same words; any other
// is "网络错误：" with Qt's text.
QString SocketErrorText(int socketError, const QString &detail);
