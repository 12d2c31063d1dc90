#pragma once
// Why a file or folder cannot be had, as a kind. The program decides on the kind (whether a name
// is another user's, a link, or not a regular file) and shows its text, which is written here
// alone.

#include <QString>

enum class FileFault {
    None,
    System,    // the system's error, carried beside the kind
    Link,      // "是符号链接": a link that names nothing, or a link where the user's own
               // folder is wanted
    NotFolder, // "不是文件夹"
    OthersOwn, // "属于其他用户"
    ForeignLink, // "是其他用户的符号链接": a link the rule of common/PathRule.h does not follow
    LinkLoop,   // "符号链接形成循环"
    NotRegular, // "不是普通文件": a pipe, device, socket or folder where a file is wanted
};

// The text of the fault; for FileFault::System that of the error (FileErrorText).
QString FileFaultText(FileFault fault, int error = 0);
