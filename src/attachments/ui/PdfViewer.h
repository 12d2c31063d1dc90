#pragma once
// 浏览PDF文件: one PDF attachment inside the program. A stored row shows its stored copy beside
// its name, remark and size; a row not stored yet shows the file at its source path alone.

#include <QDialog>

class MemTable;
class QFile;
class QPdfDocument;
class QPdfView;
class QTextEdit;
class QToolBar;

class PdfViewer : public QDialog
{
    Q_OBJECT
  public:
    explicit PdfViewer(QWidget *parent = nullptr);
    ~PdfViewer() override;

    void showStored(MemTable *rows, qint64 key);
    void showSource(const QString &path);
    // 刷新: opens the file again.
    void Reload();

    QPdfDocument *document() const { return document_; }
    QPdfView *view() const { return view_; }
    QString infoText() const;
    // The key of the row shown (0: a source file).
    qint64 shownKey() const;

  private:
    void fillInfo();

    MemTable *rows_ = nullptr;
    int row_ = -1;
    QString path_;
    QFile *file_ = nullptr; // the document's file, open while it is shown
    QPdfDocument *document_ = nullptr;
    QPdfView *view_ = nullptr;
    QTextEdit *info_ = nullptr;
    QToolBar *bar_ = nullptr;
};
