#pragma once
// Opening the viewers of one attachment modally. Each works on the opener's table of attachment
// rows; a key of 0 shows the file at the source path (a row not stored yet) alone.

#include <QString>

class MemTable;
class QWidget;

// The right that guards exporting and downloading an expense claim's attachments.
QString AttachmentExportRefusal();
QString AttachmentRightRefusal(const QString &operation);

void OpenImageViewer(QWidget *parent, MemTable *rows, qint64 key, const QString &sourcePath,
                     int referBillType, bool testExportRight);
void OpenPdfViewer(QWidget *parent, MemTable *rows, qint64 key, const QString &sourcePath);
void OpenMediaPlayer(QWidget *parent, MemTable *rows, qint64 key);
