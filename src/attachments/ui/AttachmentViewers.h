#pragma once
// Opening the viewers of one attachment modally. Each works on the opener's table of attachment
// rows; a key of 0 shows the file at the source path (a row not stored yet) alone. Each answers
// the key of the row it showed last (0 for a source file), on which the opener then stands.

#include <QString>

class MemTable;
class QWidget;

// The right that guards exporting and downloading an expense claim's attachments.
QString AttachmentExportRefusal();
QString AttachmentRightRefusal(const QString &operation);

qint64 OpenImageViewer(QWidget *parent, MemTable *rows, qint64 key, const QString &sourcePath,
                       int referBillType, bool testExportRight);
qint64 OpenPdfViewer(QWidget *parent, MemTable *rows, qint64 key, const QString &sourcePath);
qint64 OpenMediaPlayer(QWidget *parent, MemTable *rows, qint64 key);
