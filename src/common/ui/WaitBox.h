#pragma once
// The wait overlay: a borderless widget laid over the whole client area of a window. As the
// cover it is nearly transparent and swallows the window's mouse and keyboard input; as the
// message box it shows a rounded blue panel with the wait text, an activity indicator, dots that
// grow every half second and a close button "X". The busy state (BusyState.h) makes both.

#include <QColor>
#include <QFrame>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QToolButton;

// A spinning ring of dots, shown while it turns.
class ActivityIndicator : public QWidget
{
    Q_OBJECT
  public:
    explicit ActivityIndicator(QWidget *parent = nullptr);
    // Shows the ring and sets it turning.
    void start();
    // Stops it and hides it.
    void stop();
    bool isAnimating() const { return timer_.isActive(); }
    // White on the wait box; a darker colour on a window's own background.
    void setDotColor(const QColor &color) { dotColor_ = color; }
    QSize sizeHint() const override { return {48, 48}; }

  protected:
    void paintEvent(QPaintEvent *event) override;

  private:
    QTimer timer_;
    int step_ = 0;
    QColor dotColor_ = Qt::white;
};

class WaitBox : public QWidget
{
    Q_OBJECT
  public:
    // A hidden overlay without a host; the busy state sets its host and shows it.
    WaitBox();

    // Lays the overlay over the whole client area of the host and follows its size.
    void setHost(QWidget *host);
    // Cover: almost transparent, no panel. Message box: no fill of its own, the panel shown.
    void setCoverMode(bool cover);
    // The panel's size (WaitPanelSize).
    void setPanelSize(const QSize &size);

    QFrame *contentPanel = nullptr;
    QTimer *animationTimer = nullptr;
    QLabel *messageLabel = nullptr;
    QWidget *footerPanel = nullptr;
    ActivityIndicator *activityIndicator = nullptr;
    QWidget *Panel1 = nullptr;
    QWidget *Panel2 = nullptr;
    QToolButton *cancelButton = nullptr;

  public slots:
    // One tick of the dots.
    void animationTick();
    // "X": hides both overlays; the worker's switch-off frees them later.
    void cancelClicked();

  protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    friend void StartWaitAnimation(WaitBox *form);
    void buildPanel();
    void fitToHost();

    QPointer<QWidget> host_;
    bool cover_ = false;
    QString dotSuffix_;
};

// Starts the activity indicator and the dots of an overlay.
void StartWaitAnimation(WaitBox *form);
