#pragma once
// 在线播放视频/音频/Flash: plays the audio and video attachments of the opener's rows, one at a
// time, from a working copy in "T_Video"; the page "video.html" is written beside it. Flash
// files cannot be played here and are listed as such, with the export offered.

#include <QDialog>
#include <QVector>

enum class PageStep;
class MemTable;
class QLabel;
class QMediaPlayer;
class QAudioOutput;
class QTextEdit;
class QToolButton;
class QVideoWidget;

class MediaPlayer : public QDialog
{
    Q_OBJECT
  public:
    explicit MediaPlayer(QWidget *parent = nullptr);
    ~MediaPlayer() override;

    void showRows(MemTable *rows, qint64 key);

    int mediaCount() const { return int(mediaRows_.size()); }
    int position() const { return position_ + 1; }
    QString statusText() const;
    QString infoText() const;
    QString noticeText() const;
    QString workingCopy() const { return workingCopy_; }
    // The key of the row shown (0: none).
    qint64 shownKey() const;

    void First();
    void Prior();
    void Next();
    void Last();
    void Export();

  protected:
    void keyPressEvent(QKeyEvent *event) override;

  private:
    void moveTo(int position);
    void page(PageStep step);
    void load();
    void fillInfo();
    int playerPanelHeight() const;

    MemTable *rows_ = nullptr;
    QVector<int> mediaRows_;
    int position_ = -1;
    QString workingCopy_;

    QToolButton *firstButton_, *priorButton_, *nextButton_, *lastButton_;
    QTextEdit *info_ = nullptr;
    QWidget *panel_ = nullptr;
    QVideoWidget *video_ = nullptr;
    QLabel *notice_ = nullptr;
    QLabel *countLabel_ = nullptr;
    QLabel *positionLabel_ = nullptr;
    QMediaPlayer *player_ = nullptr;
    QAudioOutput *audio_ = nullptr;
};
