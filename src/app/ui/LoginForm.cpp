/*
 * Runs the operator's login dialog, from loading the operator list to checking the password and
 * publishing the session. The constructor only builds the widgets; the first show reads LoginMode
 * and either starts a background thread that fills the list or sets up the lock for the current
 * operator. The threads hand their results to the form through Synchronize steps and hold it by
 * QPointer, since it may be gone before they end. The flags busy_, startRunning_ and loginRunning_
 * together make isBusy(), which holds back login, exit, closing and the link labels.
 */
#include "app/ui/LoginForm.h"

#include "app/DatabaseUpgrade.h"
#include "app/DesktopShortcut.h"
#include "app/ShellOpen.h"
#include "app/ui/ProgramLook.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridPaintDelegate.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QSysInfo>
#include <QTableView>
#include <QWindow>

#include <utility>

namespace
{

const QString UpgradeWaitText = QStringLiteral("正在升级数据，请稍候......");
const QString LoginWaitText = QStringLiteral("正在登录系统，请稍候......");
// Carries the staff id beside the shown text, so that two operators with the same name can still
// be told apart.
constexpr int StaffIdRole = Qt::UserRole + 1;

// Paints a diagonal blue gradient with the application name centred on it. The name wraps between
// margins of 24 pixels: a picture 388 wide leaves 340 for the text.
QPixmap sidePicture(const QSize &size)
{
    QPixmap picture(size);
    QPainter p(&picture);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x1E, 0x6F, 0xC8));
    gradient.setColorAt(1, QColor(0x0B, 0x3C, 0x7A));
    p.fillRect(picture.rect(), gradient);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPointSize(18);
    font.setBold(true);
    p.setFont(font);
    p.drawText(picture.rect().adjusted(24, 0, -24, 0), Qt::AlignCenter | Qt::TextWordWrap, AppName);
    return picture;
}

// Moves `g` inside `bounds`; one larger than them keeps its left and top edges there.
void moveInside(QRect &g, const QRect &bounds)
{
    // The right edge is pulled in first and the left edge last, so the left one wins when both
    // cannot fit. With bounds from 0 to 99 and `g` from 80 to 229, moveRight gives -50 to 99 and
    // moveLeft then gives 0 to 149.
    if (g.right() > bounds.right())
        g.moveRight(bounds.right());
    if (g.left() < bounds.left())
        g.moveLeft(bounds.left());
    if (g.bottom() > bounds.bottom())
        g.moveBottom(bounds.bottom());
    if (g.top() < bounds.top())
        g.moveTop(bounds.top());
}

// The operator box: its list shows every column whole under its headers, beside the
// "序号" column, and opens under the box, inside the form where it fits there. It always lies
// on the box's screen: a list of more operators than the screen holds scrolls.
class OperatorBox : public QComboBox
{
  public:
    using QComboBox::QComboBox;

    void showPopup() override
    {
        // The base class has to show the list first: the sizes and the scroll bar state read below
        // belong to a shown view.
        QComboBox::showPopup();
        QWidget *popup = view()->window();
        // The height first: whether the list scrolls decides the width it needs.
        popup->setGeometry(placeUnderBox(popup->size()));
        // The first placing may have cut the height down to the screen, so the height is read back
        // from the popup here.
        popup->setGeometry(placeUnderBox(QSize(listWidth(), popup->height())));
    }

  private:
    // The width that shows every column whole, sized once shown: the list takes its fonts and
    // header widths only then.
    int listWidth() const
    {
        // The cast relies on buildLoginPanel giving the box a QTableView; with another kind of
        // view it would be invalid.
        auto *table = static_cast<QTableView *>(view());
        table->resizeColumnsToContents();
        int width = table->verticalHeader()->width() + 2 * table->frameWidth();
        for (int column = 0; column < model()->columnCount(); ++column)
            width += table->columnWidth(column);
        if (table->verticalScrollBar()->isVisible())
            width += table->verticalScrollBar()->width();
        // The popup's width less the table's is what the popup adds around the view. If the
        // columns and bars need 300, the popup is 204 and the table 200, the answer is 304; a
        // popup that is already wider keeps its width.
        const QWidget *popup = table->window();
        return qMax(popup->width(), width + popup->width() - table->width());
    }

    // Where the list goes: from where the box and the form stand now, as a window manager may
    // have moved the form since it was shown; then on the screen, no larger than it.
    QRect placeUnderBox(const QSize &size) const
    {
        const QWidget *form = window();
        QRect g(mapToGlobal(QPoint(0, height())), size);
        // The form comes first and the screen last, so the screen decides where the two disagree,
        // as with a form that is partly off the screen.
        moveInside(g, QRect(form->mapToGlobal(QPoint(0, 0)), form->size()));
        if (const QScreen *screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // Shrunk before it is moved: only a rectangle no larger than the area can be brought
            // wholly inside it.
            g.setSize(g.size().boundedTo(area.size()));
            moveInside(g, area);
        }
        return g;
    }
};

} // namespace

LoginForm::LoginForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginForm"));
    setWindowTitle(QStringLiteral("系统登录"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(680, 518);
    // Reset for each new form, so that the answer of an earlier login is not read as the answer of
    // this one.
    LoginSucceeded = false;

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildPicturePanel());
    layout->addWidget(buildLoginPanel(), 1);

    // These labels are created by buildLoginPanel, so their texts can be set only after that call.
    copyrightLabel->setText(MakerNoticeShort);
    websiteLabel->setText(MakerSiteAddress);
    manualLabel->setVisible(!UserManualPath().isEmpty());
    // On the screen before the first login has ended, on the main window afterwards. Placed
    // here, before the window exists: a frameless window that moves itself while it is being
    // shown is placed once more by the window manager, and Qt may keep a place the window no
    // longer has, by which its pop-ups would then open.
    CentreWindowOver(this,
                     FirstLoginPending || !parentWidget() ? nullptr : parentWidget()->window());
}

LoginForm::~LoginForm() = default;

// Makes the left part, 388 pixels wide, which leaves 292 of the form's 680 for the login panel.
// The version label is created after the picture and so lies on top of it.
QWidget *LoginForm::buildPicturePanel()
{
    auto *panel = new QWidget(this);
    panel->setFixedWidth(388);
    auto *image = new QLabel(panel);
    image->setGeometry(0, 0, 388, 518);
    image->setPixmap(sidePicture(QSize(388, 518)));
    versionLabel = new QLabel(panel);
    versionLabel->setObjectName(QStringLiteral("versionLabel"));
    versionLabel->setGeometry(8, 8, 372, 20);
    versionLabel->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    versionLabel->setCursor(Qt::PointingHandCursor);
    // QLabel has no clicked signal; eventFilter turns a mouse release on the label into a call of
    // versionLabelClicked.
    versionLabel->installEventFilter(this);
    return panel;
}

// Creates the right part on a grid of seven columns. LoginMode is not known yet at this point, so
// whatever depends on the mode starts hidden and is left to prepareOnShow.
QWidget *LoginForm::buildLoginPanel()
{
    contentPanel = new QWidget(this);
    auto *grid = new QGridLayout(contentPanel);
    grid->setContentsMargins(14, 10, 14, 10);

    manualLabel = new QLabel(QStringLiteral("使用说明"), contentPanel);
    manualLabel->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    manualLabel->setToolTip(QStringLiteral("点击查看软件使用说明"));
    manualLabel->setAlignment(Qt::AlignCenter);
    manualLabel->hide();
    grid->addWidget(manualLabel, 0, 4, 1, 2);
    grid->setRowMinimumHeight(1, 60);

    auto *logo = new QLabel(contentPanel);
    logo->setPixmap(ProgramIcon().pixmap(32, 32));
    logo->setAlignment(Qt::AlignCenter);
    grid->addWidget(logo, 1, 0, 1, 7);
    auto *heading = new QWidget(contentPanel);
    auto *headingLayout = new QVBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    titleLabel = new QLabel(QStringLiteral("系统登录"), heading);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    headingLayout->addWidget(titleLabel);
    lockNoticeLabel = new QLabel(heading);
    lockNoticeLabel->setObjectName(QStringLiteral("lockNoticeLabel"));
    lockNoticeLabel->setAlignment(Qt::AlignCenter);
    lockNoticeLabel->setStyleSheet(QStringLiteral("color: #b23c17;"));
    // Shown only for the lock. It shares the heading's layout with the title, so it takes no space
    // while it is hidden.
    lockNoticeLabel->hide();
    headingLayout->addWidget(lockNoticeLabel);
    grid->addWidget(heading, 2, 0, 1, 7);

    auto *label1 = new QLabel(QStringLiteral("操作员："), contentPanel);
    label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    grid->addWidget(label1, 3, 0, 1, 2);
    operatorBox = new OperatorBox(contentPanel);
    operatorBox->setObjectName(QStringLiteral("operatorBox"));
    operatorBox->setPlaceholderText(QStringLiteral("请选择操作员"));
    operatorBox->setToolTip(QStringLiteral("请选择操作员"));
    operatorModel_ = new QStandardItemModel(0, 4, this);
    operatorModel_->setHorizontalHeaderLabels({QStringLiteral("员工编号"),
                                               QStringLiteral("员工姓名"), QStringLiteral("助记码"),
                                               QStringLiteral("管理员")});
    auto *view = new QTableView(operatorBox);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setTextElideMode(Qt::ElideNone);
    InstallRowIndicator(view)->setDefaultSectionSize(22);
    operatorBox->setModel(operatorModel_);
    operatorBox->setView(view);
    // Column 1 holds the name: currentText, findText and currentData all read this column, while
    // the popup shows all four.
    operatorBox->setModelColumn(1);
    operatorBox->installEventFilter(this);
    grid->addWidget(operatorBox, 3, 2, 1, 4);

    auto *label2 = new QLabel(QStringLiteral("密   码："), contentPanel);
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label2->setStyleSheet(QStringLiteral("font-weight: bold;"));
    grid->addWidget(label2, 4, 0, 1, 2);
    passwordEdit = new QLineEdit(contentPanel);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setToolTip(QStringLiteral("请输入密码"));
    passwordEdit->installEventFilter(this);
    grid->addWidget(passwordEdit, 4, 2, 1, 4);

    loginButton = new QPushButton(QStringLiteral("登录(&O)"), contentPanel);
    // A QPushButton in a dialog is an auto-default button unless told otherwise, and Enter would
    // then click it. Enter is handled in eventFilter instead.
    loginButton->setAutoDefault(false);
    exitButton = new QPushButton(QStringLiteral("退出(&C)"), contentPanel);
    exitButton->setAutoDefault(false);
    connect(loginButton, &QPushButton::clicked, this, &LoginForm::loginClicked);
    connect(exitButton, &QPushButton::clicked, this, &LoginForm::exitClicked);
    grid->addWidget(loginButton, 5, 1, 1, 2);
    grid->addWidget(exitButton, 5, 4, 1, 2);

    rememberBox = new QCheckBox(QStringLiteral("记住密码"), contentPanel);
    rememberBox->setStyleSheet(QStringLiteral("color: grey;"));
    grid->addWidget(rememberBox, 6, 0, 1, 3);
    shortcutLabel = new QLabel(QStringLiteral("创建快捷方式"), contentPanel);
    shortcutLabel->setToolTip(QStringLiteral("创建桌面快捷方式"));
    shortcutLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    shortcutLabel->setStyleSheet(QStringLiteral("font-weight: bold;"));
    shortcutLabel->hide();
    grid->addWidget(shortcutLabel, 6, 4, 1, 2);

    // The empty row 8 takes up the spare height and so pushes the notice and the website link to
    // the bottom.
    grid->setRowStretch(8, 1);

    copyrightLabel = new QLabel(contentPanel);
    copyrightLabel->setStyleSheet(QStringLiteral("color: grey;"));
    copyrightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(copyrightLabel, 9, 0, 1, 7);
    websiteLabel = new QLabel(contentPanel);
    websiteLabel->setToolTip(QStringLiteral("点击打开官方网站"));
    websiteLabel->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    websiteLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(websiteLabel, 10, 0, 1, 7);

    for (QLabel *link : {manualLabel, shortcutLabel, copyrightLabel, websiteLabel}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    setTabOrder(operatorBox, passwordEdit);
    setTabOrder(passwordEdit, loginButton);
    setTabOrder(loginButton, exitButton);
    setTabOrder(exitButton, rememberBox);
    return contentPanel;
}

// WordSize is the pointer width the program was built for, not that of the running system: a 64
// bit build ends in "Linux64位".
QString LoginForm::VersionLabelText()
{
    return QStringLiteral("V") + VersionText() + QStringLiteral("(Build") +
           QString::number(BuildNumber) + QStringLiteral(")[A") +
           QString::number(BuiltInDatabaseVersion) + QStringLiteral("-S") +
           QString::number(SeriesNumber) + QStringLiteral("]Linux") +
           QString::number(QSysInfo::WordSize) + QStringLiteral("位");
}

void LoginForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The preparation waits for the first show because LoginMode is set after construction. It
    // runs once, as a later show event must not start a second worker or refill the list.
    if (shown_)
        return;
    shown_ = true;
    prepareOnShow();
}

void LoginForm::prepareOnShow()
{
    shortcutLabel->setVisible(LoginMode == 1);
    versionLabel->setText(VersionLabelText());
    // Every mode other than 1 and 2, the default 0 included, goes on to the lock set-up below.
    // That needs no worker, as its one operator is already known from the session's globals.
    if (LoginMode == 1 || LoginMode == 2) {
        LoginStartWorker();
        return;
    }
    setWindowTitle(QStringLiteral("离开锁定"));
    titleLabel->setText(QStringLiteral("离开锁定"));
    lockNoticeLabel->setText(
        QStringLiteral("本机已由【%1】锁定，请输入登录密码解锁").arg(OperatorName));
    lockNoticeLabel->show();
    operatorModel_->removeRows(0, operatorModel_->rowCount());
    auto *item = new QStandardItem(OperatorName);
    // The id goes on the name cell alone, because that is the column from which loginClicked reads
    // it.
    item->setData(OperatorStaffId, StaffIdRole);
    operatorModel_->appendRow(
        {new QStandardItem(), item, new QStandardItem(), new QStandardItem()});
    operatorBox->setCurrentIndex(0);
    // Only the operator who locked the screen can unlock it, so the choice is fixed.
    operatorBox->setEnabled(false);
    rememberBox->setEnabled(false);
    rememberBox->hide();
    passwordEdit->setFocus();
}

// Does the opening work in a fixed order on a background thread: the database upgrade in mode 1
// only, then the operators and the remembered login. All of it shares one try block, so an
// exception from the upgrade skips the loading and the list stays empty.
void LoginForm::LoginStartWorker()
{
    using BusyStep = WindowStep3<bool, QString, int>;
    // Read here, so that the thread does not have to look at the form's own member.
    const bool upgrade = LoginMode == 1;
    // Covers the gaps that busy_ leaves: before the thread's first step, and between the end of
    // the upgrade's wait and the start of the loading's.
    startRunning_ = true;
    QPointer<LoginForm> self(this);
    StartBackgroundThread([self, upgrade] {
        try {
            if (upgrade) {
                BusyStep(self, &LoginForm::ShowLoginBusyState, true, UpgradeWaitText, 0)
                    .Synchronize();
                // Runs before the operators are read, so that they come from the upgraded data.
                SchemaUpgrader();
                BusyStep(self, &LoginForm::ShowLoginBusyState, false, QString(), 0).Synchronize();
            }
            BusyStep(self, &LoginForm::ShowLoginBusyState, true, WaitTextLoading, 0).Synchronize();
            StartResult result;
            result.operators = LoadLoginOperators();
            result.remembered = LoadRememberedLogin();
            WindowStep1<StartResult>(self, &LoginForm::applyStartResult, result).Synchronize();
        } catch (...) {
            // The form stays usable; the routines logged what they could.
        }
        // Stands outside the try block so that it runs after a failure too. Without it
        // startRunning_ would stay true, and the form would refuse both login and exit.
        MakeSyncProcedure(self, &LoginForm::endStartWorker).Synchronize();
    });
}

void LoginForm::endStartWorker()
{
    ShowLoginBusyState(false, QString(), 2);
    // Lowered before the hint opens, so the form is no longer busy while the message stands. The
    // exchange below empties the stored text, so it is told once.
    startRunning_ = false;
    // A list that could not be read is no list of no one: the clerk is told why, and what
    // restores a damaged data file, once the wait is over.
    if (!operatorsFailure_.isEmpty())
        ShowHint(this, std::exchange(operatorsFailure_, QString()));
}

void LoginForm::applyStartResult(const StartResult &result)
{
    // The list has to be filled first, since the remembered operator is looked up in it. The
    // failure text is only stored here; endStartWorker shows it.
    fillOperators(result.operators.operators);
    ApplyRememberedLogin(result.remembered);
    operatorsFailure_ = result.operators.failureText;
}

void LoginForm::fillOperators(const QVector<LoginOperator> &operators)
{
    operatorModel_->removeRows(0, operatorModel_->rowCount());
    for (const LoginOperator &op : operators) {
        QList<QStandardItem *> row{
            new QStandardItem(op.tablecode), new QStandardItem(op.name),
            new QStandardItem(op.namecode),
            new QStandardItem(op.administrator ? QStringLiteral("是") : QStringLiteral("否"))};
        // Each cell of the row gets the id, so it can be read through whichever column is asked.
        for (QStandardItem *item : row)
            item->setData(op.staffId, StaffIdRole);
        operatorModel_->appendRow(row);
    }
    // Index -1 means no choice: the box stays blank until the clerk picks an operator or the
    // remembered one is applied.
    operatorBox->setCurrentIndex(-1);
}

// Compares the ids on the name column. The first match wins, and without a match the current
// selection stays as it was.
bool LoginForm::selectOperator(int staffId)
{
    for (int row = 0; row < operatorModel_->rowCount(); ++row) {
        if (operatorModel_->item(row, 1)->data(StaffIdRole).toInt() == staffId) {
            operatorBox->setCurrentIndex(row);
            return true;
        }
    }
    return false;
}

void LoginForm::ApplyRememberedLogin(const RememberedLoginT &remembered)
{
    // Stored even when empty, because ShowLoginBusyState later chooses the focus by this name.
    RememberedName = remembered.name;
    RememberedPassword = remembered.password;
    if (RememberedName.isEmpty())
        return;
    // The staff id is tried first, and the name serves when the id is 0 or is no longer listed.
    // With id 7 missing but the name found in row 2, row 2 is chosen. The name is compared without
    // regard to case; if it is not found either, findText gives -1 and nothing is selected.
    if (!(remembered.staffId > 0 && selectOperator(remembered.staffId)))
        operatorBox->setCurrentIndex(operatorBox->findText(RememberedName, Qt::MatchFixedString));
    passwordEdit->setText(RememberedPassword);
    rememberBox->setChecked(true);
}

// Switches the wait display and busy_ together. The focus moves only when the wait ends with
// focusRequest 2, as endStartWorker asks; with 0 it is left alone, so a failed login does not move
// it from here.
void LoginForm::ShowLoginBusyState(bool show, const QString &text, int focusRequest)
{
    busy_ = show;
    ShowBusyState(this, show, text);
    if (show || focusRequest != 2)
        return;
    // With a remembered login filled in, only the button is left to press; otherwise the operator
    // has to be chosen first.
    if (!RememberedName.isEmpty())
        loginButton->setFocus();
    else
        operatorBox->setFocus();
}

void LoginForm::loginClicked()
{
    // Enter in the password box comes here directly, so the disabled button alone would not stop a
    // second login.
    if (isBusy())
        return;
    if (operatorBox->currentIndex() < 0 || operatorBox->currentText().isEmpty()) {
        ShowHint(this, QStringLiteral("操作员不能为空，请重新选择！"));
        operatorBox->setFocus();
        return;
    }
    // The entries are copied before the thread starts, so the check works on what stood in the
    // form at the click and reads no widget.
    const int staffId = operatorBox->currentData(StaffIdRole).toInt();
    const RememberedLoginT login{staffId, operatorBox->currentText(), passwordEdit->text()};
    const bool remember = rememberBox->isChecked();
    // Unlocking, mode 3, leaves the remembered login as it is.
    const bool keepsRememberedLogin = LoginMode == 1 || LoginMode == 2;
    // Raised at once, because busy_ goes up only with the thread's first step. A second Enter in
    // between would otherwise start another check.
    loginRunning_ = true;
    loginButton->setEnabled(false);
    QPointer<LoginForm> self(this);
    StartBackgroundThread([self, login, remember, keepsRememberedLogin] {
        WindowStep3<bool, QString, int>(self, &LoginForm::ShowLoginBusyState, true, LoginWaitText,
                                        0)
            .Synchronize();
        LoginCheckResult result = CheckOperatorCredentials(login.staffId, login.password);
        // Reached with an empty failure text only, so a mistyped password does not replace the
        // remembered one. An unticked box is passed on as well, as `remember` false.
        if (result.failureText.isEmpty() && keepsRememberedLogin)
            SaveRememberedLogin(remember, login);
        WindowStep1<LoginCheckResult>(self, &LoginForm::applyLoginResult, result).Synchronize();
    });
}

void LoginForm::applyLoginResult(const LoginCheckResult &result)
{
    // The wait ends and the button returns before the result is looked at, so after a failure the
    // form is ready for another try with its entries kept.
    ShowLoginBusyState(false, QString(), 0);
    loginRunning_ = false;
    loginButton->setEnabled(true);
    if (!result.failureText.isEmpty()) {
        ShowHint(this, result.failureText);
        return;
    }
    // Published before accept() ends the dialog, so the caller does not resume until this has been
    // done.
    PublishOperatorSession(result.session);
    accept();
}

void LoginForm::exitClicked()
{
    if (isBusy())
        return;
    const QString question = LoginMode == 2 ? QStringLiteral("是否确定退出更换操作员？")
                                            : QStringLiteral("是否确定退出系统？");
    if (!AskQuestion(this, question))
        return;
    // The dialog ends before the signal goes out, so the program's exit does not start under a
    // form that is still open.
    reject();
    if (LoginMode == 3)
        emit exitProgramRequested();
}

void LoginForm::done(int result)
{
    // QDialog's accept() and reject() both pass through here, so the first login counts as over
    // however the form ends. The constructor reads this flag to place later forms over their
    // parent.
    FirstLoginPending = false;
    QDialog::done(result);
}

void LoginForm::keyPressEvent(QKeyEvent *event)
{
    // The form has no key of its own: Esc neither closes it nor leaves the lock.
    if (event->key() == Qt::Key_Escape) {
        // QDialog's own handler would reject the dialog on Esc, so the key must not reach it.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LoginForm::closeEvent(QCloseEvent *event)
{
    // The lock is left only by a login or by 退出.
    if (LoginMode == 3 || isBusy()) {
        // Refused while a worker runs as well, so that its result still finds the form open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void LoginForm::mousePressEvent(QMouseEvent *event)
{
    // A frameless window has no title bar to drag, so a press on the form itself starts the move.
    // The handle is null until the native window exists.
    if (QWindow *handle = windowHandle())
        handle->startSystemMove();
    QDialog::mousePressEvent(event);
}

// Gives the keys and the label clicks their meaning. A handled key returns true, so the widget
// does not act on it too; a label click still goes on to the base class.
bool LoginForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (watched == operatorBox && key == Qt::Key_Down) {
            // Without this, Down would step to the next operator in the closed box instead of
            // opening the list.
            operatorBox->showPopup();
            return true;
        }
        if (watched == operatorBox && enter) {
            passwordEdit->setFocus();
            return true;
        }
        if (watched == passwordEdit && enter) {
            loginClicked();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease && !isBusy()) {
        if (watched == versionLabel)
            versionLabelClicked();
        else if (watched == manualLabel)
            manualLabelClicked();
        else if (watched == copyrightLabel)
            copyrightLabelClicked();
        else if (watched == shortcutLabel)
            shortcutLabelClicked();
        else if (watched == websiteLabel)
            websiteLabelClicked();
    }
    return QDialog::eventFilter(watched, event);
}

void LoginForm::versionLabelClicked()
{
    ShowHint(this, versionLabel->text());
}

void LoginForm::manualLabelClicked()
{
    // Looked up again at the click, as the file may have gone since the constructor showed the
    // link.
    const QString manual = UserManualPath();
    if (manual.isEmpty())
        ShowHint(this, QStringLiteral("使用说明文件不存在！"));
    else
        ShellOpen(manual);
}

void LoginForm::copyrightLabelClicked()
{
    ShowHint(this, MakerNoticeLong);
}

void LoginForm::websiteLabelClicked()
{
    ShellOpen(MakerSiteAddress);
}

void LoginForm::shortcutLabelClicked()
{
    if (!AskQuestion(this, QStringLiteral("是否确定创建桌面快捷方式？")))
        return;
    DesktopLauncher launcher;
    launcher.desktopFolder = UserDesktopFolder();
    launcher.iconFolder = UserIconFolder();
    // The launcher gets the path of the running executable itself, not a fixed install path.
    launcher.executablePath = QCoreApplication::applicationFilePath();
    launcher.iconSource = ProgramIconResource();
    // CreateDesktopLauncher returns the text that the clerk is shown.
    ShowHint(this, CreateDesktopLauncher(launcher));
}
