/*
 * Lays a child widget over a host window to take its input, either as a faint veil or around a
 * rounded blue panel with a message. The constructor builds the panel hidden and starts two
 * independent timers, one turning the ring, the other passing the label's text and dotSuffix_
 * through NextWaitDots. setHost then attaches and sizes the widget, and setCoverMode picks the
 * look. An event filter on the host keeps the size in step, and each resize centres the panel
 * again.
 */
#include "common/ui/WaitBox.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/WaitOverlay.h"
#include "common/ui/BusyState.h"
#include "common/ui/HeldInput.h"

namespace
{

const QColor PanelBlue(24, 144, 255);
constexpr int CoverAlpha = 8;
constexpr int PanelCornerDiameter = 20;
constexpr int IndicatorDots = 8;

// A child widget shows its parent's background unless it fills its own, so the palette colour
// takes effect only with autoFillBackground.
QWidget *bluePanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, PanelBlue);
    panel->setPalette(palette);
    return panel;
}

} // namespace

ActivityIndicator::ActivityIndicator(QWidget *parent) : QWidget(parent)
{
    timer_.setInterval(90);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // Eight steps of 90 ms make one turn in 720 ms. The modulo keeps step_ within 0 to 7, the
        // range paintEvent counts on.
        step_ = (step_ + 1) % IndicatorDots;
        update();
    });
}

void ActivityIndicator::start()
{
    timer_.start();
    show();
}

// step_ is kept, so a later start goes on from the dot where the ring stopped.
void ActivityIndicator::stop()
{
    timer_.stop();
    hide();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // At the hint size of 48 the dots' centres lie 15.36 from the middle and each dot has a radius
    // of 4.36, so the ring reaches 19.72 and stays inside the half side of 24.
    const double radius = side * 0.32;
    const double dot = side * 0.07 + 1;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < IndicatorDots; ++i) {
        // How many steps ago dot i was the brightest. Adding IndicatorDots keeps the value from
        // going negative: with step_ 2, dot 2 has age 0 and is opaque, dot 3 has age (2 - 3 + 8) %
        // 8 = 7 and alpha 1 - 7/9, about 0.22. Dividing by 9 keeps the oldest dot visible.
        const int age = (step_ - i + IndicatorDots) % IndicatorDots;
        QColor color(dotColor_);
        color.setAlphaF(1.0 - age / double(IndicatorDots + 1));
        painter.setBrush(color);
        // Without save and restore the rotations would add up: dot 2 would land at 45 + 90 = 135
        // degrees instead of 90.
        painter.save();
        painter.rotate(360.0 * i / IndicatorDots);
        painter.drawEllipse(QPointF(0, -radius), dot, dot);
        painter.restore();
    }
}

WaitBox::WaitBox()
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Qt holds back the resize event of a widget not yet shown, so fitToHost does not run before
    // buildPanel has made the panel.
    resize(WaitFormDesignSize);
    buildPanel();
    animationTimer = new QTimer(this);
    animationTimer->setInterval(WaitDotsIntervalMs);
    connect(animationTimer, &QTimer::timeout, this, &WaitBox::animationTick);
    hide();
    StartWaitAnimation(this);
}

// Four columns share the width 25:28:28:19: the ring at the left over both rows, the text in the
// middle of the upper row, the button's column at the right. The nested panels hold the button
// near the top of that column.
void WaitBox::buildPanel()
{
    contentPanel = new QFrame(this);
    contentPanel->setObjectName(QStringLiteral("contentPanel"));
    contentPanel->setAutoFillBackground(true);
    QPalette palette = contentPanel->palette();
    palette.setColor(QPalette::Window, PanelBlue);
    contentPanel->setPalette(palette);
    contentPanel->setFixedSize(WaitPanelDesignSize);
    // An explicit hide keeps the panel from appearing with its parent; setCoverMode(false) shows
    // it.
    contentPanel->hide();

    auto *grid = new QGridLayout(contentPanel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    const int columnStretch[] = {25, 28, 28, 19};
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, columnStretch[c]);
    grid->setRowStretch(0, 60);
    grid->setRowStretch(1, 40);

    activityIndicator = new ActivityIndicator(contentPanel);
    grid->addWidget(activityIndicator, 0, 0, 2, 1);

    messageLabel = new QLabel(QStringLiteral("正在加载数据，请稍候......"), contentPanel);
    messageLabel->setObjectName(QStringLiteral("messageLabel"));
    messageLabel->setWordWrap(true);
    messageLabel->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    messageLabel->setContentsMargins(0, 0, 0, 9);
    QFont font = messageLabel->font();
    font.setBold(true);
    font.setPixelSize(16);
    messageLabel->setFont(font);
    QPalette labelPalette = messageLabel->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    messageLabel->setPalette(labelPalette);
    grid->addWidget(messageLabel, 0, 1, 1, 2);

    footerPanel = bluePanel(contentPanel);
    auto *column = new QVBoxLayout(footerPanel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Panel1 = bluePanel(footerPanel);
    column->addWidget(Panel1, 425);
    column->addStretch(575);
    grid->addWidget(footerPanel, 0, 3, 2, 1);

    Panel2 = bluePanel(Panel1);
    Panel2->setFixedHeight(30);
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->addWidget(Panel2);
    panel1Layout->addStretch();

    cancelButton = new QToolButton(Panel2);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    cancelButton->setText(QStringLiteral("X"));
    cancelButton->setAutoRaise(true);
    // 23 x 24, or what the caption needs in the font in use, so that the X is never cut.
    cancelButton->setFixedSize(QSize(23, 24).expandedTo(cancelButton->sizeHint()));
    // Clicking the X must not move the keyboard focus away from where it is.
    cancelButton->setFocusPolicy(Qt::NoFocus);
    auto *buttonRow = new QHBoxLayout(Panel2);
    buttonRow->setContentsMargins(0, 0, 6, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    connect(cancelButton, &QToolButton::clicked, this, &WaitBox::cancelClicked);
    TakeInputWhileHeld(cancelButton); // it gives the working window its input back
}

// The filter comes off the old host first, so that its resizes no longer reach this overlay. A
// null host leaves the overlay without a parent and with its size unchanged.
void WaitBox::setHost(QWidget *host)
{
    if (host_)
        host_->removeEventFilter(this);
    host_ = host;
    // setParent also hides the widget, so it has to be shown again after a change of host.
    setParent(host);
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
}

void WaitBox::setCoverMode(bool cover)
{
    cover_ = cover;
    contentPanel->setVisible(!cover);
    update();
}

void WaitBox::setPanelSize(const QSize &size)
{
    contentPanel->setFixedSize(size);
    // A new panel size does not resize the overlay itself, so no resizeEvent would centre the
    // panel or renew its mask.
    fitToHost();
}

// A null form is ignored. On a form already running, the dots' interval starts afresh and the
// suffix is emptied, while the label keeps its text.
void StartWaitAnimation(WaitBox *form)
{
    if (!form)
        return;
    form->activityIndicator->start();
    form->dotSuffix_.clear();
    form->animationTimer->start();
}

void WaitBox::animationTick()
{
    const WaitDots next = NextWaitDots(messageLabel->text(), dotSuffix_);
    dotSuffix_ = next.suffix;
    if (next.caption != messageLabel->text())
        messageLabel->setText(next.caption);
}

void WaitBox::cancelClicked()
{
    HideBusyOverlays();
}

// Returning true without calling QWidget::event keeps these events from the usual handlers, so Tab
// moves no focus, and accepting them stops them from passing on to the host. Events that the
// panel's children leave unhandled arrive here too.
bool WaitBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride: // the window's shortcuts do not fire under the overlay
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

bool WaitBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host_ && event->type() == QEvent::Resize)
        setGeometry(host_->rect());
    // The base class answers false, so the host still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// With no system background, whatever is not painted here shows the host beneath; in message box
// mode that is all but the panel.
void WaitBox::paintEvent(QPaintEvent *)
{
    if (!cover_)
        return;
    QPainter painter(this);
    QColor veil = palette().color(QPalette::Button);
    veil.setAlpha(CoverAlpha);
    painter.fillRect(rect(), veil);
}

void WaitBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToHost();
}

// Needs the final sizes of overlay and panel: a panel 300 wide in an overlay 800 wide goes to x =
// 250. The mask is cut from the panel's present size, so an old one would clip a panel that has
// grown.
void WaitBox::fitToHost()
{
    const QSize panel = contentPanel->size();
    contentPanel->move((width() - panel.width()) / 2, (height() - panel.height()) / 2);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, panel.width(), panel.height()), PanelCornerDiameter / 2.0,
                           PanelCornerDiameter / 2.0);
    contentPanel->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}
