/*
 * Presents the product notice, version and contacts in a dialog of fixed size. Labels and layout
 * are made once in the constructor, but the notice and version stay empty until showEvent calls
 * prepareOnShow, which sets them again at every show. The chat and website labels send their mouse
 * events through eventFilter, and a left-button release there runs the matching click handler.
 */
#include "app/ui/AboutBox.h"

#include "app/ShellOpen.h"
#include "app/ui/LoginForm.h"
#include "common/Globals.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

// Without the extern declarations in the header these const pointers would have internal linkage
// and other files could not link to them.
const char *const MakerPhoneText = "400-800-6190  0755-8661-2030";
const char *const MakerChatNumber = "800061908";

// Puts MakerChatNumber into the uin parameter, so the address follows the number shown in the box
// when that constant changes.
QString MakerChatAddress()
{
    return QStringLiteral("https://wpa.qq.com/msgrd?v=3&uin=") +
           QString::fromLatin1(MakerChatNumber) + QStringLiteral("&site=qq&menu=yes");
}

namespace
{

constexpr int BoxWidth = 546;
constexpr int BoxHeight = 358;
constexpr int BannerHeight = 190;

// Draws the banner at exactly the size the dialog gives it, so the label needs no scaling. The
// text rectangles overlap but have different centres: rows 0 to 159 centre the name near 80, and
// rows 70 to 189 centre the slogan near 130.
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

QLabel *linkLabel(const QString &text, const QString &hint, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setCursor(Qt::PointingHandCursor);
    label->setToolTip(hint);
    label->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    return label;
}

} // namespace

// Takes the text from the login form, so a change of format there reaches both windows.
QString AboutBox::VersionLabelText()
{
    return LoginForm::VersionLabelText();
}

AboutBox::AboutBox(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox"));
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
    // Starts without text, because prepareOnShow sets it. The notice spans all three columns and
    // wraps, while the rows below keep column 0 for captions and columns 1 and 2 for values.
    copyrightLongLabel = new QLabel(this);
    copyrightLongLabel->setAlignment(Qt::AlignCenter);
    copyrightLongLabel->setWordWrap(true);
    copyrightLongLabel->setStyleSheet(QStringLiteral("font-weight: bold; color: rgb(33,33,33);"));
    grid->addWidget(copyrightLongLabel, 0, 0, 1, 3);
    versionLabel = new QLabel(this);
    grid->addWidget(caption(QStringLiteral("版本："), this), 1, 0);
    grid->addWidget(versionLabel, 1, 1, 1, 2);
    phoneLabel = new QLabel(QString::fromLatin1(MakerPhoneText), this);
    grid->addWidget(caption(QStringLiteral("联系电话："), this), 2, 0);
    grid->addWidget(phoneLabel, 2, 1, 1, 2);
    chatLabel =
        linkLabel(QString::fromLatin1(MakerChatNumber), QStringLiteral("点击联系我们"), this);
    grid->addWidget(caption(QStringLiteral("QQ："), this), 3, 0);
    grid->addWidget(chatLabel, 3, 1, 1, 2);
    websiteLabel = linkLabel(MakerSiteAddress, QStringLiteral("访问官方网站"), this);
    grid->addWidget(caption(QStringLiteral("官方网站："), this), 4, 0);
    grid->addWidget(websiteLabel, 4, 1, 1, 2);
    for (int row = 0; row < 5; ++row)
        grid->setRowMinimumHeight(row, 30);
    layout->addLayout(grid);
    layout->addStretch(1);

    // QLabel has no clicked signal, so the dialog watches both labels itself. A further link needs
    // a filter here and a branch in eventFilter.
    chatLabel->installEventFilter(this);
    websiteLabel->installEventFilter(this);
}

void AboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    prepareOnShow();
}

void AboutBox::prepareOnShow()
{
    copyrightLongLabel->setText(MakerNoticeShort);
    versionLabel->setText(VersionLabelText());
}

// Other mouse buttons and event types fall through to the base class. A handled click does so as
// well, since the filter never swallows the event.
bool AboutBox::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (watched == chatLabel)
            chatLabelClicked();
        else if (watched == websiteLabel)
            websiteLabelClicked();
    }
    return QDialog::eventFilter(watched, event);
}

void AboutBox::chatLabelClicked()
{
    QGuiApplication::clipboard()->setText(chatLabel->text());
    ShellOpen(MakerChatAddress());
}

// The clipboard gets the label's text and ShellOpen the constant it was built from, so the two
// agree as long as nothing else sets the label.
void AboutBox::websiteLabelClicked()
{
    QGuiApplication::clipboard()->setText(websiteLabel->text());
    ShellOpen(MakerSiteAddress);
}
