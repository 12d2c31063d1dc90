#pragma once
// 原始图片: one picture attachment at a time, fitted or zoomed, with its name, remark and size,
// paging through the picture rows of the opener's table; or, for a row not stored yet, the one
// file.

#include <QDialog>
#include <QImage>

enum class PageStep;
class MemTable;
class QLabel;
class QScrollArea;
class QTextEdit;
class QToolButton;

class ImageViewer : public QDialog
{
    Q_OBJECT
  public:
    explicit ImageViewer(QWidget *parent = nullptr);

    // Row mode: the picture rows of the table, starting at the row of the key.
    void showRows(MemTable *rows, qint64 key);
    // Single-file mode: the file alone, without navigation, export or information.
    void showFile(const QString &path);
    int ReferBillType = 2;

    int pictureCount() const { return int(pictureRows_.size()); }
    int position() const { return position_ + 1; }
    double zoomRate() const { return zoomRate_; }
    const QImage &picture() const { return picture_; }
    QString statusText() const;
    QString infoText() const;
    QString imageCaption() const;
    // The key of the row shown (0: none, or a single file).
    qint64 shownKey() const;

    void First();
    void Prior();
    void Next();
    void Last();
    void ZoomIn();
    void ZoomOut();
    void FitToWindow();
    void Export();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void buildWindow();
    void moveTo(int position);
    void page(PageStep step);
    void updateButtons();
    void loadPicture();
    void setPicture(const QImage &image);
    void setLoading(bool on);
    void applyView();
    void fillInfo();

    MemTable *rows_ = nullptr;
    QVector<int> pictureRows_;
    int position_ = -1;
    QString singleFile_;
    QImage picture_;
    double zoomRate_ = 1.0;
    double fitZoomRate_ = 1.0;
    bool fitted_ = true;
    int loadSerial_ = 0;

    QToolButton *firstButton_, *priorButton_, *nextButton_, *lastButton_, *fitButton_,
        *zoomInButton_, *zoomOutButton_, *exportButton_, *exitButton_;
    QTextEdit *info_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QLabel *image_ = nullptr;
    QLabel *countLabel_ = nullptr;
    QLabel *positionLabel_ = nullptr;
    QWidget *statusBar_ = nullptr;
};
