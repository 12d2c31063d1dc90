/*
 * Shows a fixed-size about dialog whose banner is painted in code. The constructor creates the
 * labels, while FormShow fills in the notice and version texts each time the dialog is shown. The
 * two link labels are plain QLabels, so their clicks arrive through eventFilter, which passes them
 * to handlers that copy the label text to the clipboard and then open an address.
 */
#include "app/ui/About.h"

#include "app/ShellOpen.h"
#include "app/ui/Clt_LoginUser.h"
#include "common/Globals.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// A const pointer at namespace scope is private to its file by default. The extern declarations in
// the header give these two external linkage, so the header must stay included here.
const char *const MakerPhoneText = "400-800-6190  0755-8661-2030";
const char *const MakerChatNumber = "800061908";

QString MakerChatAddress()
{
    return QStringLiteral("https://wpa.qq.com/msgrd?v=3&uin=") +
           QString::fromLatin1(MakerChatNumber) + QStringLiteral("&site=qq&menu=yes");
}

namespace {

constexpr int BoxWidth = 546;
constexpr int BoxHeight = 358;
constexpr int BannerHeight = 190;

// Paints two centred texts on a diagonal gradient. Cutting 30 from the bottom leaves 160 pixel
// rows centred near 80, and cutting 70 from the top leaves 120 centred near 130, so the name
// stands above the slogan. A QPixmap needs an existing QGuiApplication.
QPixmap bannerPicture()
{
    QPixmap picture(BoxWidth, BannerHeight);
    QPainter p(&picture);
    QLinearGradient gradient(0, 0, BoxWidth, BannerHeight);
    gradient.setColorAt(0, QColor(0x1e, 0x5a, 0xa8));
    gradient.setColorAt(1, QColor(0x38, 0x9e, 0xd8));
    p.fillRect(picture.rect(), gradient);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(30);
    font.setBold(true);
    p.setFont(font);
    p.drawText(picture.rect().adjusted(0, 0, 0, -30), Qt::AlignCenter, AppName);
    font.setPixelSize(15);
    font.setBold(false);
    p.setFont(font);
    p.drawText(picture.rect().adjusted(0, 70, 0, 0), Qt::AlignCenter,
               QStringLiteral("简单 · 可靠 · 高效"));
    return picture;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Only gives the label the look of a link. A click does nothing until the event filter is
// installed on it and eventFilter has a branch for it.
QLabel *linkLabel(const QString &text, const QString &hint, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(hint);
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    return label;
}

} // namespace

QString TFrm_About::VersionLabelText()
{
    return TFrm_Clt_LoginUser::VersionLabelText();
}

TFrm_About::TFrm_About(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_About"));
    setWindowTitle(QStringLiteral("关于我们"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(BoxWidth, BoxHeight);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    Image1 = new QLabel(this);
    Image1->setPixmap(bannerPicture());
    Image1->setFixedHeight(BannerHeight);
    layout->addWidget(Image1);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(8, 5, 8, 0);
    grid->setColumnStretch(0, 30);
    grid->setColumnStretch(1, 35);
    grid->setColumnStretch(2, 35);
    LB_CopyRight_L = new QLabel(this);
    LB_CopyRight_L->setAlignment(Qt::AlignCenter);
    LB_CopyRight_L->setWordWrap(true);
    LB_CopyRight_L->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(33,33,33);"));
    grid->addWidget(LB_CopyRight_L, 0, 0, 1, 3);
    LB_Ver = new QLabel(this);
    grid->addWidget(caption(QStringLiteral("版本："), this), 1, 0);
    grid->addWidget(LB_Ver, 1, 1, 1, 2);
    LB_Phone = new QLabel(QString::fromLatin1(MakerPhoneText), this);
    grid->addWidget(caption(QStringLiteral("联系电话："), this), 2, 0);
    grid->addWidget(LB_Phone, 2, 1, 1, 2);
    LB_QQ = linkLabel(QString::fromLatin1(MakerChatNumber), QStringLiteral("点击联系我们"), this);
    grid->addWidget(caption(QStringLiteral("QQ："), this), 3, 0);
    grid->addWidget(LB_QQ, 3, 1, 1, 2);
    LB_OfficialURL = linkLabel(MakerSiteAddress, QStringLiteral("访问官方网站"), this);
    grid->addWidget(caption(QStringLiteral("官方网站："), this), 4, 0);
    grid->addWidget(LB_OfficialURL, 4, 1, 1, 2);
    // Banner 190, five rows of 30 and margins of 5 and 8 take 353 of the 358 pixels before any
    // layout spacing, so another row needs a larger BoxHeight.
    for (int row = 0; row < 5; ++row)
        grid->setRowMinimumHeight(row, 30);
    layout->addLayout(grid);
    layout->addStretch(1);

    LB_QQ->installEventFilter(this);
    LB_OfficialURL->installEventFilter(this);
}

void TFrm_About::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TFrm_About::FormShow()
{
    LB_CopyRight_L->setText(MakerNoticeShort);
    LB_Ver->setText(VersionLabelText());
}

// The type is tested before the cast, which is valid only for mouse events. The event still goes
// on to the base class, so the label receives it too.
bool TFrm_About::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == LB_QQ)
            LB_QQClick();
        else if (watched == LB_OfficialURL)
            LB_OfficialURLClick();
    }
    return QDialog::eventFilter(watched, event);
}

// Copies the number before opening the chat address, so it can still be pasted if no chat opens.
void TFrm_About::LB_QQClick()
{
    QGuiApplication::clipboard()->setText(LB_QQ->text());
    ShellOpen(MakerChatAddress());
}

void TFrm_About::LB_OfficialURLClick()
{
    QGuiApplication::clipboard()->setText(LB_OfficialURL->text());
    ShellOpen(MakerSiteAddress);
}
