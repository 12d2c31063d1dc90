#pragma once
// The cloud-drive channel: makes sure a usable access token is held (by the authorisation code
// when none is, by the refresh token when it is 28 days old), then uploads every file of the
// delivery list into the program's application folder: the file cut into 4 MiB block files
// with their MD5 digests, a precreate request, one upload per block and a create request that
// assembles the blocks. Mode 0 uploads a verification file from the program folder instead.

#include "backup/delivery/CloudDriveToken.h"

#include <QString>
#include <QStringList>

inline const QString CloudVerificationFileName =
    QStringLiteral("Quorvane数据备份_百度网盘验证文件.txt");
inline const QString CloudAppFolder = QStringLiteral("/apps/Quorvane助理/");
inline const qint64 CloudBlockBytes = 4194304;

// The MD5 of a file as 32 lower-case hexadecimal digits; throws AppException when the file
// cannot be read.
QString Md5OfFile(const QString &path);

class CloudDriveDelivery
{
  public:
    explicit CloudDriveDelivery(CloudDriveContext context);

    // The channel: the empty text on success, otherwise the failure texts.
    QString run(QStringList &deliveryFiles, int mode);
    // Uploads localPath to remotePath; the empty text or the file's failure text.
    QString uploadFile();

    // The context, with the token set as the call left it.
    const CloudDriveContext &context() const { return c_; }

    // Working values of the file in progress (kept after the call).
    QString localPath;
    QString remotePath;
    int fileNumber = 1;
    qint64 fileSize = 0;
    int blockCount = 0;
    int blockIndex = 0;
    QString uploadId;
    QString blockMd5;

  private:
    QString secureToken();
    QString remotePathFor(const QString &local) const;
    QStringList cutIntoBlocks(const QString &folder);
    QString precreate(const QStringList &blockList, const QString &contentMd5);
    QString uploadBlocks(const QString &folder, QStringList &returned);
    QString create(const QStringList &returned);
    QString fileUrl(const QString &method) const;

    CloudDriveContext c_;
};

// The channel's entry point. The context's token set is updated in place after a token request.
QString UploadToCloudDrive(CloudDriveContext &context, QStringList &deliveryFiles, int mode);
