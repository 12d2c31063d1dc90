#pragma once
// The print styles: rows of pr_printcfg with their report files in the folder "Print". Loading
// the list, saving a new or changed style, restoring the shipped template, exporting and
// deleting. Every write of a style file goes to a temporary file first and takes the file's name
// only once complete, so a failed write never leaves half a style behind. Runs on any thread.

#include <QString>
#include <QVector>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

// The one style type offered: expense claims.
inline const QString ExpenseStyleTypeName = QStringLiteral("费用报销单");
inline const QString StyleFileMissingText = QStringLiteral("样式文件不存在或丢失！");
inline const QString TemplateMissingText = QStringLiteral("模板报表文件不存在或丢失！");
inline const QString NotAStyleFileText =
    QStringLiteral("所选文件不是有效的打印样式文件，不能导入！");
// The save's answer when a change altered nothing.
inline const QString StyleUnchangedAnswer = QStringLiteral("no");

// The template of a style type ("Print_bak/Sample_Expense_Y.fr3" for type 0; none otherwise).
QString StyleTemplatePath(int styleType);
// The full path of a style's report file in "Print"; empty when the stored name is no plain file
// name (common/FileNames.h), so that no style names a file outside the folder.
QString StyleFilePath(const QString &printFile);
// The file name of a new style of a type by its number ("ss_expense_y8.fr3"; empty for types
// without a rule).
QString NewStyleFileName(int styleType, int curNo);

// Every column of the styles of a type, the default styles first, then by number; what stopped
// the read, when it failed, into *failure.
MemTable LoadStyleList(int styleType, ReadFailure *failure = nullptr);
// The row of one style (every column; no row when it is gone).
MemTable LoadStyleRow(int printCfgId);
// The highest curno of a type + 1 (1 for the first style).
int NextStyleNumber(int styleType, const QString &typeName);

// Why a new style cannot start from the file (the template of its type, or the file imported):
// TemplateMissingText when nothing is there, the refusal of what cannot be read (a pipe, socket
// or device: "无法打开文件：<path>（不是普通文件）"), "" for a regular file.
QString TemplateRefusal(const QString &templateFile);

// Why the file cannot be imported as a style: the refusal of what cannot be read (as
// TemplateRefusal gives it; for a link that names nothing, that the file is not there),
// NotAStyleFileText for any other file the report engine does not read as a style, "" for a
// style file.
QString StyleImportRefusal(const QString &path);

// True when the file is a style file that the report engine reads.
bool IsStyleFile(const QString &path);
// The same for a regular file open on the descriptor, of the size given.
bool IsStyleFileOpen(int fd, qint64 size);

struct PrintStyleSaveRequest {
    int editMode = 0; // 0 new, otherwise a change of printCfgId
    int printCfgId = 0;
    int nextCurNo = 1;
    int styleType = 0;
    QString templateFile; // new style: the file its report starts from
    QString styleName, typeName, header, remark, printFile;
    bool isDefault = false;
    MemTable loadedRow; // change: the row as the dialog loaded it
};

struct PrintStyleSaveResult {
    // Empty when saved, StyleUnchangedAnswer, or the failure text.
    QString answer;
    // After a committed save: the row as stored.
    MemTable savedRow;
};

// Saves a new style (its file copied from the template, then its row) or the changed texts and
// default mark of a style. A refused name, a file name that is no plain file name
// (InvalidFileNameText) or a template that is no style file writes no file; a failed insert
// takes its file back. A template that cannot be read or a file that cannot be written answers
// "保存失败！" with the file and the reason on the next line
// ("无法写入文件：<file>（磁盘空间不足）"), which the error log gets too; a data file without
// room for the row answers DataFileFullText (data/DataAccess.h), and any other failure of the
// data file "保存失败！". Never throws.
PrintStyleSaveResult SavePrintStyle(const PrintStyleSaveRequest &request);

// Writes the template over the style's file, in Print (made when missing). Answers "" or the
// operator's text (InvalidFileNameText for a file name that is no plain file name,
// StyleFileMissingText when there is no template, "恢复失败！" with the folder or file and the
// reason on the next line, which the error log gets too).
QString RestoreDefaultStyle(int styleType, const QString &printFile);
// Copies a style's file to a chosen path. Answers true when written (never for a file name that
// is no plain file name).
bool ExportStyleFile(const QString &printFile, const QString &target);

struct StyleToDelete {
    int rowNumber = 0; // the row's number in the list, from 1
    int printCfgId = 0;
    QString printFile;
};
struct StyleDeletion {
    QVector<int> deletedIds;
    QString failureText; // "序号n：删除失败！" lines
};
// Deletes the rows in the order given, each with its file once its row is gone; a file name that
// is no plain file name removes no file.
StyleDeletion DeleteStyles(const QVector<StyleToDelete> &styles);
