/*
 * Turns libzip error codes into Chinese texts for the operator. ZipOpenErrorText wraps a bare code
 * in a temporary zip_error_t, so both entry points share one mapping.
 */
#include "backup/ZipHandle.h"

#include "common/FailureReasons.h"

#include <cerrno>

QString ZipErrorText(zip_error_t *error)
{
    const int system = zip_error_code_system(error);
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return QStringLiteral("备份文件已损坏：校验不符");
    case ZIP_ER_ZLIB:
        return QStringLiteral("备份文件已损坏：数据无法解压");
    case ZIP_ER_INCONS:
    case ZIP_ER_EOF:
        return QStringLiteral("备份文件已损坏：压缩文件结构不完整");
    case ZIP_ER_NOZIP:
        return QStringLiteral("备份文件不是有效的zip压缩文件！");
    case ZIP_ER_COMPNOTSUPP:
        return QStringLiteral("备份文件使用了不支持的压缩方式");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return QStringLiteral("备份文件已加密，无法读取");
    case ZIP_ER_MEMORY:
        return QStringLiteral("内存不足");
    case ZIP_ER_NOENT:
        // The zip code alone names the cause here, so a fixed errno is passed on and the system
        // field is not consulted.
        return FileErrorText(ENOENT);
    case ZIP_ER_EXISTS:
        return FileErrorText(EEXIST);
    case ZIP_ER_RDONLY:
        return FileErrorText(EROFS);
    default:
        // Only for ZIP_ET_SYS is the second code an errno; for other types the number must not
        // reach FileErrorText.
        if (zip_error_system_type(error) == ZIP_ET_SYS && system != 0)
            return FileErrorText(system);
        return QStringLiteral("压缩文件出错：") + QString::fromUtf8(zip_error_strerror(error));
    }
}

QString ZipOpenErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = ZipErrorText(&error);
    // Must follow the conversion, since zip_error_fini frees the string that zip_error_strerror
    // may have built.
    zip_error_fini(&error);
    return text;
}
