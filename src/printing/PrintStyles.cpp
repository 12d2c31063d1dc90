#include "printing/PrintStyles.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FileNames.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/PrivateFiles.h"
#include "common/ReadByRule.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "printing/ReportDocument.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace
{

const QString StyleTable = QStringLiteral("pr_printcfg");
const QString KeyField = QStringLiteral("printcfgid");
const QString SaveFailedText = QStringLiteral("保存失败！");

QString keyCondition(int id)
{
    return KeyField + "=" + QString::number(id);
}

QString nameCondition(const PrintStyleSaveRequest &r)
{
    return "stylename='" + QuoteSqlText(r.styleName) + "' and flag=" + QString::number(r.styleType);
}

PrintStyleSaveResult saveChange(const PrintStyleSaveRequest &r)
{
    const MemTable &row = r.loadedRow;
    const auto stored = [&](const char *field) {
        return row.isEmpty() ? QString() : row.text(0, QString::fromLatin1(field));
    };
    const bool storedDefault =
        !row.isEmpty() && row.intValue(0, QStringLiteral("defaultstyle")) != 0;
    QStringList items;
    const bool nameChanged = stored("stylename") != r.styleName;
    if (nameChanged)
        items << "stylename='" + QuoteSqlText(r.styleName) + "'";
    if (stored("MydefineName") != r.header)
        items << "MydefineName='" + QuoteSqlText(r.header) + "'";
    if (stored("remark") != r.remark)
        items << "remark='" + QuoteSqlText(r.remark) + "'";
    if (storedDefault != r.isDefault)
        items << (r.isDefault ? QStringLiteral("defaultstyle=1")
                              : QStringLiteral("defaultstyle=0"));
    if (items.isEmpty())
        return {StyleUnchangedAnswer, row};
    const QString clash = nameChanged ? nameCondition(r) : QStringLiteral("printcfgid<0");
    PrintStyleSaveResult result;
    result.answer =
        UpdateWithDuplicateCheck(StyleTable, items.join(','), keyCondition(r.printCfgId), clash,
                                 keyCondition(r.printCfgId), KeyField);
    if (result.answer.isEmpty())
        result.savedRow = LoadStyleRow(r.printCfgId);
    return result;
}

int countStyles(const QString &condition)
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalarInt("select count(printcfgid) from pr_printcfg where " + condition);
}

// Reads a new style's template (the shipped one in Print_bak or a file to import) under the rule
// for links, so that another member's link at its name or on the way is not followed. A file too
// large for a style reads as empty, which no check takes for one. Answers "" or
// "无法读取文件：<template>（<reason>）", with the system's error behind it in `error`.
QString readTemplate(const QString &path, QByteArray &bytes, int &error)
{
    const FileForReading opened = OpenFileByRule(path);
    error = opened.error;
    if (!opened.ok())
        return ReadFailureText(path, opened.reason);
    if (opened.info.st_size > MaxStyleFileBytes)
        return {};
    const QString failure = ReadOpenedFile(opened.fd.fd(), MaxStyleFileBytes, bytes);
    if (bytes.size() > MaxStyleFileBytes)
        bytes.clear();
    return failure.isEmpty() ? QString() : ReadFailureText(path, failure);
}

// A new style's file that could not be read or written: "保存失败！" with what failed and why on
// the next line, in the box and the error log.
PrintStyleSaveResult newStyleFileFailure(const QString &failure, int error)
{
    ErrorLogWriter(QStringLiteral("A_10001"), FailureLogText(failure, error), -1, 0);
    return {SaveFailedText + QLatin1Char('\n') + failure, {}};
}

PrintStyleSaveResult saveNew(const PrintStyleSaveRequest &r)
{
    // The name is tested before the file is written, so a refused name leaves no file.
    if (countStyles(nameCondition(r)) > 0)
        return {QStringLiteral("样式名称重复！"), {}};
    if (r.printFile.isEmpty())
        return {SaveFailedText, {}};
    QByteArray style;
    int error = 0;
    if (const QString unread = readTemplate(r.templateFile, style, error); !unread.isEmpty())
        return newStyleFileFailure(unread, error);
    if (!ReportDocument().loadFromBytes(style).isEmpty())
        return {SaveFailedText, {}};
    if (!IsPlainFileName(r.printFile))
        return {InvalidFileNameText(r.printFile), {}};
    // The bytes checked are the bytes written.
    const QString target = StyleFilePath(r.printFile);
    if (const QString failure = WriteWholeFile(target, style, {}, &error); !failure.isEmpty())
        return newStyleFileFailure(WriteFailureText(target, failure), error);
    const QString values = "'" + QuoteSqlText(r.styleName) + "','" + QuoteSqlText(r.typeName) +
                           "','" + QuoteSqlText(r.header) + "','" + QuoteSqlText(r.remark) + "','" +
                           QuoteSqlText(r.printFile) + "'," + QString::number(r.nextCurNo) + "," +
                           QString::number(r.styleType) + "," + (r.isDefault ? "1" : "0");
    PrintStyleSaveResult result;
    result.answer = InsertWithDuplicateCheck(
        StyleTable,
        QStringLiteral("stylename,DefaultName,MydefineName,remark,PrintFile,curno,flag,"
                       "defaultstyle"),
        values, nameCondition(r), QStringLiteral("样式名称"), KeyField);
    if (!result.answer.isEmpty()) {
        RemoveOwnFile(target);
        return result;
    }
    OpenQueryIntoTable(result.savedRow, StyleTable, QStringLiteral("*"), KeyField + " desc",
                       KeyField, nameCondition(r));
    return result;
}

// Copies the template, open on the descriptor, over the style's file in Print (made when
// missing). The template replaces the file in one step: the old file stays whole until then.
// Answers "" or what failed and why: "无法创建目录：<folder>（<reason>）",
// "无法读取文件：<template>（<reason>）" or "无法写入文件：<file>（<reason>）", with the system's
// error behind it in `error`.
QString copyTemplateOver(const QString &source, int sourceFd, const QString &printFile, int &error)
{
    if (const OwnFolder print(AppPath(QStringLiteral("Print")), OwnFolder::Making::Shared);
        !print.isOpen()) {
        error = print.error();
        return print.failureText();
    }
    const QString target = StyleFilePath(printFile);
    const FileCopyResult copy = CopyFileWhole(sourceFd, target);
    error = copy.error;
    if (copy.ok())
        return {};
    return copy.readFailed ? ReadFailureText(source, copy.failure)
                           : WriteFailureText(target, copy.failure);
}

} // namespace

QString StyleTemplatePath(int styleType)
{
    return styleType == 0 ? AppPath(QStringLiteral("Print_bak/Sample_Expense_Y.fr3")) : QString();
}

QString StyleFilePath(const QString &printFile)
{
    return IsPlainFileName(printFile) ? AppPath(QStringLiteral("Print/") + printFile) : QString();
}

QString NewStyleFileName(int styleType, int curNo)
{
    return styleType == 0 ? "ss_expense_y" + QString::number(curNo) + ".fr3" : QString();
}

MemTable LoadStyleList(int styleType, ReadFailure *failure)
{
    MemTable rows;
    ReadFailure read = OpenQueryIntoTable(rows, StyleTable, QStringLiteral("*"),
                                          QStringLiteral("defaultstyle,curno asc"), KeyField,
                                          " 1=1 and flag=" + QString::number(styleType));
    if (failure)
        *failure = std::move(read);
    return rows;
}

MemTable LoadStyleRow(int printCfgId)
{
    MemTable row;
    OpenQueryIntoTable(row, StyleTable, QStringLiteral("*"), KeyField + " asc", KeyField,
                       keyCondition(printCfgId));
    return row;
}

int NextStyleNumber(int styleType, const QString &typeName)
{
    MemTable top;
    OpenQueryIntoTable(
        top, StyleTable, QStringLiteral("curno"), QStringLiteral("curno desc"), KeyField,
        "DefaultName=" + SqlTextLiteral(typeName) + " and flag=" + QString::number(styleType));
    return (top.isEmpty() ? 0 : top.intValue(0, QStringLiteral("curno"))) + 1;
}

QString TemplateRefusal(const QString &templateFile)
{
    if (!QFileInfo::exists(templateFile)) // nothing there, nor where a link at its name leads
        return TemplateMissingText;
    if (const QString unreadable = UnreadableFileText(templateFile); !unreadable.isEmpty())
        return unreadable;
    return IsRegularFile(templateFile) ? QString() : TemplateMissingText;
}

QString StyleImportRefusal(const QString &path)
{
    if (const QString unreadable = UnreadableFileText(path); !unreadable.isEmpty())
        return unreadable;
    return IsStyleFile(path) ? QString() : NotAStyleFileText;
}

bool IsStyleFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    ReportDocument document;
    return document.load(path).isEmpty();
}

bool IsStyleFileOpen(int fd, qint64 size)
{
    ReportDocument document;
    return document.loadOpened(fd, size).isEmpty();
}

PrintStyleSaveResult SavePrintStyle(const PrintStyleSaveRequest &request)
{
    const QString logTag =
        request.editMode == 0 ? QStringLiteral("A_10001") : QStringLiteral("A_10002");
    try {
        return request.editMode == 0 ? saveNew(request) : saveChange(request);
    } catch (const AppException &e) {
        ErrorLogWriter(logTag, ExceptionLogText(e), -1, 0);
        return {SaveFailureText(e), {}};
    } catch (const std::exception &e) {
        ErrorLogWriter(logTag, ExceptionLogText(e), -1, 0);
        return {SaveFailedText, {}};
    }
}

QString RestoreDefaultStyle(int styleType, const QString &printFile)
{
    if (!IsPlainFileName(printFile))
        return InvalidFileNameText(printFile);
    const QString source = StyleTemplatePath(styleType);
    // The template is read under the rule for links: another member's link at its name or in
    // the place of Print_bak is not followed, and the refusal names the template and the reason.
    const FileForReading opened = source.isEmpty() ? FileForReading() : OpenFileByRule(source);
    if (source.isEmpty() || opened.error == ENOENT)
        return StyleFileMissingText;
    int error = opened.error;
    const QString failure = opened.ok() ? copyTemplateOver(source, opened.fd.fd(), printFile, error)
                                        : ReadFailureText(source, opened.reason);
    if (failure.isEmpty())
        return {};
    ErrorLogWriter(QStringLiteral("A_10002"), FailureLogText(failure, error), -1, 0);
    return QStringLiteral("恢复失败！\n") + failure;
}

bool ExportStyleFile(const QString &printFile, const QString &target)
{
    const QString source = StyleFilePath(printFile);
    return !source.isEmpty() && !target.isEmpty() && CopyFileByRule(source, target).ok();
}

StyleDeletion DeleteStyles(const QVector<StyleToDelete> &styles)
{
    StyleDeletion result;
    for (const StyleToDelete &style : styles) {
        const QString answer = DeleteRows(StyleTable, keyCondition(style.printCfgId));
        if (!answer.isEmpty()) {
            result.failureText +=
                "序号" + QString::number(style.rowNumber) + "：" + answer + "\r\n";
            continue;
        }
        // The row goes whatever its file name holds; only a plain name's file goes with it.
        if (const QString file = StyleFilePath(style.printFile); !file.isEmpty())
            RemoveOwnFile(file);
        result.deletedIds << style.printCfgId;
    }
    return result;
}
