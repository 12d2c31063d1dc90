/*
 * Gives each kind of fault its fixed words, and hands a system error's number to FileErrorText.
 */
#include "common/FileFaults.h"

#include "common/FailureReasons.h"

QString FileFaultText(FileFault fault, int error)
{
    // Without a default label, a compiler's switch warnings can point out a kind added later; None
    // leaves the switch for the empty text.
    switch (fault) {
    case FileFault::None:
        break;
    case FileFault::System:
        return FileErrorText(error);
    case FileFault::Link:
        return QStringLiteral("是符号链接");
    case FileFault::NotFolder:
        return QStringLiteral("不是文件夹");
    case FileFault::OthersOwn:
        return QStringLiteral("属于其他用户");
    case FileFault::ForeignLink:
        return QStringLiteral("是其他用户的符号链接");
    case FileFault::LinkLoop:
        return QStringLiteral("符号链接形成循环");
    case FileFault::NotRegular:
        return QStringLiteral("不是普通文件");
    }
    return {};
}
