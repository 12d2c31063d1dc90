#pragma once
// The FTP channel: connects to the operator's FTP server, settles how names are encoded, makes
// and enters the remote folder level by level and uploads every file of the delivery list in
// 1 MiB pieces (an empty remote file, then one append per piece). A file travels under a
// temporary remote name and gets its own name only when complete; a failed upload removes the
// temporary file. Mode 0 uploads a verification file from the program folder instead.

#include "backup/delivery/FtpControlClient.h"
#include "data/BackupSettings.h"

#include <QString>
#include <QStringList>

inline const QString FtpVerificationFileName =
    QStringLiteral("Quorvane数据备份_ftp服务器验证文件.txt");
inline const qint64 FtpPieceBytes = 1048576;
// The suffix of a file while its pieces arrive.
inline const QString FtpPartialSuffix = QStringLiteral(".uploading");

class FtpDelivery
{
  public:
    explicit FtpDelivery(const BackupSettings &settings);

    // The channel: the empty text on success, otherwise the failure texts. Mode 0 replaces the
    // list by the verification file (two texts: the empty text and its path).
    QString run(QStringList &deliveryFiles, int mode);

    // Empty when the entry is listed in the current remote directory, otherwise a failure
    // text; leaves the listed entry's size in fileSize. With fileNameOnly the name is first
    // reduced to its file-name part.
    QString checkRemoteEntry(bool fileNameOnly, const QString &name);

    // Uploads localPath into the current remote directory under its file name; the empty text
    // or "序号" + fileNumber + "：上传失败！详细信息：" + the reason.
    QString uploadFileInPieces();

    // Working values of the file in progress (kept after the call).
    QString localPath;
    int fileNumber = 1;
    qint64 fileSize = 0;
    qint64 pieceCount = 0;
    qint64 pieceIndex = 0;

    // Time-outs of the client in ms (tests shorten them).
    int connectTimeoutMs = 15000;
    int replyTimeoutMs = 60000;
    int dataTimeoutMs = 60000;

  private:
    void connectAndLogin();
    void settleNameEncoding();
    void enterRemoteFolder();
    void cutIntoPieces(const QString &folder);
    void sendPieces(const QString &folder, const QString &remoteName);

    BackupSettings settings_;
    FtpControlClient client_;
};

// The channel's entry point for the settings and the delivery list given.
QString UploadToFtp(const BackupSettings &settings, QStringList &deliveryFiles, int mode);
