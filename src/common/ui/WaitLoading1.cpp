/*
 * Shows a wait state over a host window: the form fills the host's area, swallows mouse and key
 * events, and paints a thin veil or shows a centred blue panel. Construction leaves it hidden and
 * without a host, but with both animation timers already running. setHost ties its parent,
 * position and size to the host, setCoverMode switches between veil and panel, and FormResize
 * places and rounds the panel after a change of size. The close button hands over to
 * HideBusyOverlays.
 */
#include "common/ui/WaitLoading1.h"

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

namespace {

const QColor PanelBlue(24, 144, 255);
// Out of 255, so the veil is about 3 percent opaque.
constexpr int CoverAlpha = 8;
// FormResize halves this into a corner radius of 10.
constexpr int PanelCornerDiameter = 20;
constexpr int IndicatorDots = 8;

// Makes a panel that paints its own blue; without autoFillBackground the palette's Window colour
// would not be drawn for a child widget.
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
    // Each tick only moves step_ on and asks for a repaint; the drawing is left to paintEvent, and
    // update does nothing while the ring is hidden.
    connect(&timer_, &QTimer::timeout, this, [this] {
        step_ = (step_ + 1) % IndicatorDots;
        update();
    });
}

void ActivityIndicator::start()
{
    timer_.start();
    show();
}

// Only the timer stops: the ring stays visible and still, and start turns it on from the same
// step.
void ActivityIndicator::stop()
{
    timer_.stop();
}

void ActivityIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // Radius and dot size scale with the shorter side, so the ring stays round in a cell that is
    // not square. For a side of 100 the centres lie 32 from the middle and the dots have a radius
    // of 8.
    const double radius = side * 0.32;
    const double dot = side * 0.07 + 1;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < IndicatorDots; ++i) {
        // Steps since dot i led the ring, from 0 to 7. With step_ 0, dot 0 has age 0 and full
        // alpha, while dot 7 has age (0 - 7 + 8) % 8 = 1 and alpha 8/9, so the tail fades against
        // the direction of turning.
        const int age = (step_ - i + IndicatorDots) % IndicatorDots;
        QColor color(Qt::white);
        color.setAlphaF(1.0 - age / double(IndicatorDots + 1));
        painter.setBrush(color);
        // Each dot is turned from the unrotated state, 45 degrees further than the last; restore
        // drops the rotation before the next one.
        painter.save();
        painter.rotate(360.0 * i / IndicatorDots);
        painter.drawEllipse(QPointF(0, -radius), dot, dot);
        painter.restore();
    }
}

TFrm_WaitLoading1::TFrm_WaitLoading1()
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    resize(WaitFormDesignSize);
    // Must come before StartWaitAnimation, which uses the ring made here, as the timer below must
    // too.
    buildPanel();
    Timer_Run = new QTimer(this);
    Timer_Run->setInterval(WaitDotsIntervalMs);
    connect(Timer_Run, &QTimer::timeout, this, &TFrm_WaitLoading1::Timer_RunTimer);
    hide();
    StartWaitAnimation(this);
}

void TFrm_WaitLoading1::buildPanel()
{
    GridPanel1 = new QFrame(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setAutoFillBackground(true);
    QPalette palette = GridPanel1->palette();
    palette.setColor(QPalette::Window, PanelBlue);
    GridPanel1->setPalette(palette);
    GridPanel1->setFixedSize(WaitPanelDesignSize);
    // Stays hidden even when the form is shown, until setCoverMode(false) makes it visible.
    GridPanel1->hide();

    auto *grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    // The stretches add up to 100 and so read as percentages, as far as the widgets' minimum sizes
    // allow; the two rows share the height 60 to 40.
    const int columnStretch[] = {25, 28, 28, 19};
    for (int c = 0; c < 4; ++c)
        grid->setColumnStretch(c, columnStretch[c]);
    grid->setRowStretch(0, 60);
    grid->setRowStretch(1, 40);

    AID_Content = new ActivityIndicator(GridPanel1);
    grid->addWidget(AID_Content, 0, 0, 2, 1);

    LB_Content = new QLabel(QStringLiteral("正在加载数据，请稍候......"), GridPanel1);
    LB_Content->setObjectName(QStringLiteral("LB_Content"));
    LB_Content->setWordWrap(true);
    // The text sits at the bottom of the upper row, 9 pixels above its edge, and further wrapped
    // lines grow upwards.
    LB_Content->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    LB_Content->setContentsMargins(0, 0, 0, 9);
    QFont font = LB_Content->font();
    font.setBold(true);
    font.setPixelSize(16);
    LB_Content->setFont(font);
    QPalette labelPalette = LB_Content->palette();
    labelPalette.setColor(QPalette::WindowText, Qt::white);
    LB_Content->setPalette(labelPalette);
    grid->addWidget(LB_Content, 0, 1, 1, 2);

    GridPanel2 = bluePanel(GridPanel1);
    auto *column = new QVBoxLayout(GridPanel2);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    Panel1 = bluePanel(GridPanel2);
    // 425 against 575 gives Panel1 42.5 percent of the column's height; the rest stays plain blue.
    column->addWidget(Panel1, 425);
    column->addStretch(575);
    grid->addWidget(GridPanel2, 0, 3, 2, 1);

    Panel2 = bluePanel(Panel1);
    Panel2->setFixedHeight(30);
    auto *panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(0, 0, 0, 0);
    panel1Layout->addWidget(Panel2);
    panel1Layout->addStretch();

    SpeedButton1 = new QToolButton(Panel2);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("X"));
    SpeedButton1->setAutoRaise(true);
    SpeedButton1->setFixedSize(23, 24);
    // Without a focus policy the button takes no keyboard focus when clicked.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    auto *buttonRow = new QHBoxLayout(Panel2);
    buttonRow->setContentsMargins(0, 0, 6, 0);
    buttonRow->addStretch();
    buttonRow->addWidget(SpeedButton1);
    connect(SpeedButton1, &QToolButton::clicked, this, &TFrm_WaitLoading1::SpeedButton1Click);
}

// Moves the form to another host: the old filter is removed, the parent changed, the new filter
// set and the host's present area taken at once, since the filter reports only later resizes. The
// form is hidden by setParent and must be shown afterwards.
void TFrm_WaitLoading1::setHost(QWidget *host)
{
    if (host_)
        host_->removeEventFilter(this);
    host_ = host;
    setParent(host);
    if (host) {
        host->installEventFilter(this);
        setGeometry(host->rect());
    }
}

void TFrm_WaitLoading1::setCoverMode(bool cover)
{
    cover_ = cover;
    GridPanel1->setVisible(!cover);
    update();
}

void TFrm_WaitLoading1::setPanelSize(const QSize &size)
{
    GridPanel1->setFixedSize(size);
    // The form's own size has not changed, so FormResize is called by hand to centre and mask the
    // panel.
    FormResize();
}

// Does nothing for a null form. Clearing the suffix starts the count of dots anew; the caption is
// not touched until the next tick.
void StartWaitAnimation(TFrm_WaitLoading1 *form)
{
    if (!form)
        return;
    form->AID_Content->start();
    form->dotSuffix_.clear();
    form->Timer_Run->start();
}

void TFrm_WaitLoading1::Timer_RunTimer()
{
    const WaitDots next = NextWaitDots(LB_Content->text(), dotSuffix_);
    dotSuffix_ = next.suffix;
    // Setting the text only when it differs spares the label a needless update.
    if (next.caption != LB_Content->text())
        LB_Content->setText(next.caption);
}

void TFrm_WaitLoading1::SpeedButton1Click()
{
    HideBusyOverlays();
}

// Handled events end here: they reach neither QWidget's handlers nor, being accepted, the host.
// Keys come this way only while the form or a child has the focus, which StrongFocus lets the form
// take.
bool TFrm_WaitLoading1::event(QEvent *event)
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

bool TFrm_WaitLoading1::eventFilter(QObject *watched, QEvent *event)
{
    // host_->rect() starts at 0, 0, which suits the form as a child of the host.
    if (watched == host_ && event->type() == QEvent::Resize)
        setGeometry(host_->rect());
    return QWidget::eventFilter(watched, event);
}

void TFrm_WaitLoading1::paintEvent(QPaintEvent *)
{
    if (!cover_)
        return;
    QPainter painter(this);
    QColor veil = palette().color(QPalette::Button);
    veil.setAlpha(CoverAlpha);
    painter.fillRect(rect(), veil);
}

void TFrm_WaitLoading1::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

// Centres the panel by whole pixels, with negative offsets where it is larger than the form: 300
// in 200 gives -50. The mask also shapes the mouse area, so a click in a cut corner goes to the
// form, not the panel.
void TFrm_WaitLoading1::FormResize()
{
    const QSize panel = GridPanel1->size();
    GridPanel1->move((width() - panel.width()) / 2, (height() - panel.height()) / 2);
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, panel.width(), panel.height()), PanelCornerDiameter / 2.0,
                           PanelCornerDiameter / 2.0);
    GridPanel1->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
}
