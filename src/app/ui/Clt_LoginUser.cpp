/*
 * Runs the login dialog in three situations chosen by LoginMode. Modes 1 and 2 load the operator
 * list and the remembered login on a background thread, mode 1 after upgrading the database, while
 * the lock mode offers only the current operator. A login copies the inputs, checks them on
 * another thread and returns to applyLoginResult, which publishes the session and accepts the
 * dialog. Worker threads reach the widgets only through the synchronising wrappers.
 */
#include "app/ui/Clt_LoginUser.h"

#include "app/DatabaseUpgrade.h"
#include "app/ShellOpen.h"
#include "app/StartupChecks.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"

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
#include <QStandardItemModel>
#include <QSysInfo>
#include <QTableView>
#include <QWindow>

namespace
{

const QString UpgradeWaitText = QStringLiteral("正在升级数据，请稍候......");
const QString LoginWaitText = QStringLiteral("正在登录系统，请稍候......");
// Item role that holds the staff id. The login uses this id rather than the visible name, so
// operators with equal names stay distinct.
constexpr int StaffIdRole = Qt::UserRole + 1;

// The text rectangle is inset by 24 on both sides, so at a width of 388 the product name wraps
// within 340 pixels.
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

} // namespace

TFrm_Clt_LoginUser::TFrm_Clt_LoginUser(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Frm_Clt_LoginUser"));
    setWindowTitle(QStringLiteral("系统登录"));
    // Without a frame there is no title bar to drag, which is why mousePressEvent starts the
    // window move.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(680, 518);
    LoginSucceeded = false;

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildPicturePanel());
    layout->addWidget(buildLoginPanel(), 1);

    // These labels are created by buildLoginPanel, so the texts can be set only after both panels
    // are built. The manual link appears only if a manual path was found.
    LB_CopyRight_S->setText(MakerNoticeShort);
    LB_OfficialURL->setText(MakerSiteAddress);
    LB_UseDoc->setVisible(!UserManualPath().isEmpty());
}

TFrm_Clt_LoginUser::~TFrm_Clt_LoginUser() = default;

// Places its children by fixed geometry instead of a layout. The version label is created after
// the picture and so lies on top of it; swapping the two would hide it.
QWidget *TFrm_Clt_LoginUser::buildPicturePanel()
{
    auto *panel = new QWidget(this);
    panel->setFixedWidth(388);
    auto *image = new QLabel(panel);
    image->setGeometry(0, 0, 388, 518);
    image->setPixmap(sidePicture(QSize(388, 518)));
    LB_Ver = new QLabel(panel);
    LB_Ver->setObjectName(QStringLiteral("LB_Ver"));
    LB_Ver->setGeometry(8, 8, 372, 20);
    LB_Ver->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    LB_Ver->setCursor(Qt::PointingHandCursor);
    LB_Ver->installEventFilter(this);
    return panel;
}

QWidget *TFrm_Clt_LoginUser::buildLoginPanel()
{
    GridPanel1 = new QWidget(this);
    auto *grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(14, 10, 14, 10);

    LB_UseDoc = new QLabel(QStringLiteral("使用说明"), GridPanel1);
    LB_UseDoc->setStyleSheet(QStringLiteral("color: green; font-weight: bold;"));
    LB_UseDoc->setToolTip(QStringLiteral("点击查看软件使用说明"));
    LB_UseDoc->setAlignment(Qt::AlignCenter);
    LB_UseDoc->hide();
    grid->addWidget(LB_UseDoc, 0, 4, 1, 2);
    grid->setRowMinimumHeight(1, 60);

    auto *title = new QLabel(QStringLiteral("系统登录"), GridPanel1);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold;"));
    grid->addWidget(title, 2, 0, 1, 7);

    auto *label1 = new QLabel(QStringLiteral("操作员："), GridPanel1);
    label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label1->setStyleSheet(QStringLiteral("font-weight: bold;"));
    grid->addWidget(label1, 3, 0, 1, 2);
    Box_LoginUser = new QComboBox(GridPanel1);
    Box_LoginUser->setObjectName(QStringLiteral("Box_LoginUser"));
    Box_LoginUser->setPlaceholderText(QStringLiteral("请选择操作员"));
    Box_LoginUser->setToolTip(QStringLiteral("请选择操作员"));
    operatorModel_ = new QStandardItemModel(0, 4, this);
    operatorModel_->setHorizontalHeaderLabels({QStringLiteral("员工编号"),
                                               QStringLiteral("员工姓名"), QStringLiteral("助记码"),
                                               QStringLiteral("管理员")});
    auto *view = new QTableView(Box_LoginUser);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->verticalHeader()->setDefaultSectionSize(22);
    view->setMinimumWidth(400);
    Box_LoginUser->setModel(operatorModel_);
    Box_LoginUser->setView(view);
    // Column 1 holds the name. The closed box, currentText, findText and currentData all work on
    // this column, so the name and the staff id must both be stored there.
    Box_LoginUser->setModelColumn(1);
    Box_LoginUser->installEventFilter(this);
    grid->addWidget(Box_LoginUser, 3, 2, 1, 4);

    auto *label2 = new QLabel(QStringLiteral("密   码："), GridPanel1);
    label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label2->setStyleSheet(QStringLiteral("font-weight: bold;"));
    grid->addWidget(label2, 4, 0, 1, 2);
    MaskEdit1 = new QLineEdit(GridPanel1);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setEchoMode(QLineEdit::Password);
    MaskEdit1->setToolTip(QStringLiteral("请输入密码"));
    MaskEdit1->installEventFilter(this);
    grid->addWidget(MaskEdit1, 4, 2, 1, 4);

    BitBtn1 = new QPushButton(QStringLiteral("登录(&O)"), GridPanel1);
    // With autoDefault off, Enter does not press a button by way of the dialog. Enter in the
    // password box is handled in eventFilter instead.
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("退出(&C)"), GridPanel1);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TFrm_Clt_LoginUser::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFrm_Clt_LoginUser::BitBtn2Click);
    grid->addWidget(BitBtn1, 5, 1, 1, 2);
    grid->addWidget(BitBtn2, 5, 4, 1, 2);

    CheckBox1 = new QCheckBox(QStringLiteral("记住密码"), GridPanel1);
    CheckBox1->setStyleSheet(QStringLiteral("color: grey;"));
    grid->addWidget(CheckBox1, 6, 0, 1, 3);
    LB_CreateShortCut = new QLabel(QStringLiteral("创建快捷方式"), GridPanel1);
    LB_CreateShortCut->setToolTip(QStringLiteral("创建桌面快捷方式"));
    LB_CreateShortCut->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LB_CreateShortCut->setStyleSheet(QStringLiteral("font-weight: bold;"));
    LB_CreateShortCut->hide();
    grid->addWidget(LB_CreateShortCut, 6, 4, 1, 2);

    // The empty row 8 takes up the spare height and pushes the notice and the website link to the
    // bottom edge.
    grid->setRowStretch(8, 1);

    LB_CopyRight_S = new QLabel(GridPanel1);
    LB_CopyRight_S->setStyleSheet(QStringLiteral("color: grey;"));
    LB_CopyRight_S->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(LB_CopyRight_S, 9, 0, 1, 7);
    LB_OfficialURL = new QLabel(GridPanel1);
    LB_OfficialURL->setToolTip(QStringLiteral("点击打开官方网站"));
    LB_OfficialURL->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    LB_OfficialURL->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(LB_OfficialURL, 10, 0, 1, 7);

    // Labels have no click signal, so each one handled in eventFilter needs the filter installed
    // here; LB_Ver gets its own in buildPicturePanel.
    for (QLabel *link : {LB_UseDoc, LB_CreateShortCut, LB_CopyRight_S, LB_OfficialURL}) {
        link->setCursor(Qt::PointingHandCursor);
        link->installEventFilter(this);
    }
    setTabOrder(Box_LoginUser, MaskEdit1);
    setTabOrder(MaskEdit1, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, CheckBox1);
    return GridPanel1;
}

// Joins the version parts without spaces. Version text 1.2, build 34, database version 56 and
// series 7 on a 64-bit build give "V1.2(Build34)[A56-S7]Linux64位".
QString TFrm_Clt_LoginUser::VersionLabelText()
{
    return QStringLiteral("V") + VersionText() + QStringLiteral("(Build") +
           QString::number(BuildNumber) + QStringLiteral(")[A") +
           QString::number(BuiltInDatabaseVersion) + QStringLiteral("-S") +
           QString::number(SeriesNumber) + QStringLiteral("]Linux") +
           QString::number(QSysInfo::WordSize) + QStringLiteral("位");
}

void TFrm_Clt_LoginUser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can receive more than one show event, for example after being hidden. The flag
    // keeps a later one from starting a second worker or refilling the list.
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TFrm_Clt_LoginUser::FormShow()
{
    // The first login, or a form without a parent, is centred on the primary screen; later ones
    // are centred on the parent's window. On an available area of 1920 by 1080 from the origin the
    // centre is 959,539, and subtracting the form's own 339,258 puts its corner at 620,281.
    if (FirstLoginPending || !parentWidget()) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
    } else {
        move(parentWidget()->window()->geometry().center() - rect().center());
    }
    LB_CreateShortCut->setVisible(LoginMode == 1);
    LB_Ver->setText(VersionLabelText());
    if (LoginMode == 1 || LoginMode == 2) {
        LoginStartWorker();
        return;
    }
    // In the lock mode the list gets a single row for the current operator and is disabled, so
    // only that operator can unlock. The staff id is stored under the same role as in
    // fillOperators, which lets BitBtn1Click work unchanged.
    setWindowTitle(QStringLiteral("离开锁定"));
    operatorModel_->removeRows(0, operatorModel_->rowCount());
    auto *item = new QStandardItem(OperatorName);
    item->setData(OperatorStaffId, StaffIdRole);
    operatorModel_->appendRow(
        {new QStandardItem(), item, new QStandardItem(), new QStandardItem()});
    Box_LoginUser->setCurrentIndex(0);
    Box_LoginUser->setEnabled(false);
    CheckBox1->setEnabled(false);
    CheckBox1->hide();
    MaskEdit1->setFocus();
}

void TFrm_Clt_LoginUser::LoginStartWorker()
{
    using BusyStep = TMySyncProcedure3<bool, QString, int>;
    // LoginMode is read before the thread starts, so the worker keeps one fixed decision.
    const bool upgrade = LoginMode == 1;
    startRunning_ = true;
    // A QPointer becomes null when the form is destroyed, whereas a captured this would dangle if
    // the worker outlived the form.
    QPointer<TFrm_Clt_LoginUser> self(this);
    StartBackgroundThread([self, upgrade] {
        try {
            if (upgrade) {
                BusyStep(self, &TFrm_Clt_LoginUser::ShowLoginBusyState, true, UpgradeWaitText, 0)
                    .Synchronize();
                // The upgrade runs before the operators are loaded, so the queries below meet the
                // upgraded database.
                SchemaUpgrader();
                BusyStep(self, &TFrm_Clt_LoginUser::ShowLoginBusyState, false, QString(), 0)
                    .Synchronize();
            }
            BusyStep(self, &TFrm_Clt_LoginUser::ShowLoginBusyState, true, WaitTextLoading, 0)
                .Synchronize();
            StartResult result;
            result.operators = LoadLoginOperators();
            result.remembered = LoadRememberedLogin();
            TMySyncProcedure1<StartResult>(self, &TFrm_Clt_LoginUser::applyStartResult, result)
                .Synchronize();
        } catch (...) {
            // The form stays usable; the routines logged what they could.
        }
        // Stands after the catch, so the busy state also ends when the upgrade or the loading has
        // thrown.
        MakeSyncProcedure(self, &TFrm_Clt_LoginUser::endStartWorker).Synchronize();
    });
}

void TFrm_Clt_LoginUser::endStartWorker()
{
    ShowLoginBusyState(false, QString(), 2);
    startRunning_ = false;
}

// The order matters: fillOperators clears the selection, and ApplyRememberedLogin can select only
// from rows that already exist.
void TFrm_Clt_LoginUser::applyStartResult(const StartResult &result)
{
    fillOperators(result.operators);
    ApplyRememberedLogin(result.remembered);
}

void TFrm_Clt_LoginUser::fillOperators(const QVector<LoginOperator> &operators)
{
    operatorModel_->removeRows(0, operatorModel_->rowCount());
    for (const LoginOperator &op : operators) {
        QList<QStandardItem *> row{
            new QStandardItem(op.tablecode), new QStandardItem(op.name),
            new QStandardItem(op.namecode),
            new QStandardItem(op.administrator ? QStringLiteral("是") : QStringLiteral("否"))};
        // Every cell of the row carries the id, so it can be read from whichever column is asked.
        // appendRow then hands the items over to the model.
        for (QStandardItem *item : row)
            item->setData(op.staffId, StaffIdRole);
        operatorModel_->appendRow(row);
    }
    // Leaves no operator selected, so the placeholder shows and BitBtn1Click refuses to log in
    // until one is chosen.
    Box_LoginUser->setCurrentIndex(-1);
}

// Searches the rows for the id kept in the name column. Without a match the current selection
// stays as it was and the caller gets false.
bool TFrm_Clt_LoginUser::selectOperator(int staffId)
{
    for (int row = 0; row < operatorModel_->rowCount(); ++row) {
        if (operatorModel_->item(row, 1)->data(StaffIdRole).toInt() == staffId) {
            Box_LoginUser->setCurrentIndex(row);
            return true;
        }
    }
    return false;
}

// An empty name means that nothing is remembered, and the form keeps its blank state. Otherwise
// the staff id is tried first, and the name only when the id is not positive or no longer listed.
// The name search ignores case; if it fails too, findText returns -1 and the selection is cleared,
// though the password is still filled in.
void TFrm_Clt_LoginUser::ApplyRememberedLogin(const RememberedLoginT &remembered)
{
    RememberedName = remembered.name;
    RememberedPassword = remembered.password;
    if (RememberedName.isEmpty())
        return;
    if (!(remembered.staffId > 0 && selectOperator(remembered.staffId)))
        Box_LoginUser->setCurrentIndex(
            Box_LoginUser->findText(RememberedName, Qt::MatchFixedString));
    MaskEdit1->setText(RememberedPassword);
    CheckBox1->setChecked(true);
}

// The focus moves only when the busy state ends with request 2, as endStartWorker asks. It then
// goes to the login button if a login is remembered, otherwise to the operator list. All other
// calls pass 0 and leave it alone.
void TFrm_Clt_LoginUser::ShowLoginBusyState(bool show, const QString &text, int focusRequest)
{
    busy_ = show;
    ShowBusyState(this, show, text);
    if (show || focusRequest != 2)
        return;
    if (!RememberedName.isEmpty())
        BitBtn1->setFocus();
    else
        Box_LoginUser->setFocus();
}

// Checks the input, then copies every value from the widgets before the thread starts, because
// widgets belong to the GUI thread. Enter in the password box calls this method directly, which a
// disabled button does not stop, so the isBusy test comes first.
void TFrm_Clt_LoginUser::BitBtn1Click()
{
    if (isBusy())
        return;
    if (Box_LoginUser->currentIndex() < 0 || Box_LoginUser->currentText().isEmpty()) {
        ShowHint(this, QStringLiteral("操作员不能为空，请重新选择！"));
        Box_LoginUser->setFocus();
        return;
    }
    const int staffId = Box_LoginUser->currentData(StaffIdRole).toInt();
    const RememberedLoginT login{staffId, Box_LoginUser->currentText(), MaskEdit1->text()};
    const bool remember = CheckBox1->isChecked();
    // In the lock mode the check box is hidden and was never ticked, so saving there would pass on
    // a choice the operator did not make.
    const bool keepsRememberedLogin = LoginMode == 1 || LoginMode == 2;
    loginRunning_ = true;
    BitBtn1->setEnabled(false);
    QPointer<TFrm_Clt_LoginUser> self(this);
    StartBackgroundThread([self, login, remember, keepsRememberedLogin] {
        TMySyncProcedure3<bool, QString, int>(self, &TFrm_Clt_LoginUser::ShowLoginBusyState, true,
                                              LoginWaitText, 0)
            .Synchronize();
        LoginCheckResult result = CheckOperatorCredentials(login.staffId, login.password);
        // Saves only after a successful check, so a mistyped password does not replace the
        // remembered one. It is called with the box unticked as well, to pass that choice on.
        if (result.failureText.isEmpty() && keepsRememberedLogin)
            SaveRememberedLogin(remember, login);
        TMySyncProcedure1<LoginCheckResult>(self, &TFrm_Clt_LoginUser::applyLoginResult, result)
            .Synchronize();
    });
}

// Ends the busy state first, so a failed login leaves a form that can be used again at once. On
// success the session is published before accept, so it is in place when the caller sees the
// dialog accepted.
void TFrm_Clt_LoginUser::applyLoginResult(const LoginCheckResult &result)
{
    ShowLoginBusyState(false, QString(), 0);
    loginRunning_ = false;
    BitBtn1->setEnabled(true);
    if (!result.failureText.isEmpty()) {
        ShowHint(this, result.failureText);
        return;
    }
    PublishOperatorSession(result.session);
    accept();
}

void TFrm_Clt_LoginUser::BitBtn2Click()
{
    if (isBusy())
        return;
    const QString question = LoginMode == 2 ? QStringLiteral("是否确定退出更换操作员？")
                                            : QStringLiteral("是否确定退出系统？");
    if (!AskQuestion(this, question))
        return;
    // In modes 1 and 2 the rejected result alone tells the caller. Leaving the lock also emits a
    // signal, because there 退出 means ending the program.
    reject();
    if (LoginMode == 3)
        emit exitProgramRequested();
}

// accept and reject both pass through here, so however the form ends, the next one counts as a
// later login and is centred on its parent.
void TFrm_Clt_LoginUser::done(int result)
{
    FirstLoginPending = false;
    QDialog::done(result);
}

void TFrm_Clt_LoginUser::keyPressEvent(QKeyEvent *event)
{
    // The form has no key of its own: Esc neither closes it nor leaves the lock.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrm_Clt_LoginUser::closeEvent(QCloseEvent *event)
{
    // The lock is left only by a login or by 退出.
    if (LoginMode == 3 || isBusy()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFrm_Clt_LoginUser::mousePressEvent(QMouseEvent *event)
{
    // windowHandle is null until the native window exists. The move itself is left to the window
    // system.
    if (QWindow *handle = windowHandle())
        handle->startSystemMove();
    QDialog::mousePressEvent(event);
}

// Leads the keyboard through the login: Down opens the operator list, Enter there moves to the
// password, and Enter in the password logs in. These keys return true so that the widget does not
// handle them again. Clicks on the labels are ignored while the form is busy, and other events go
// to the base class.
bool TFrm_Clt_LoginUser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (watched == Box_LoginUser && key == Qt::Key_Down) {
            Box_LoginUser->showPopup();
            return true;
        }
        if (watched == Box_LoginUser && enter) {
            MaskEdit1->setFocus();
            return true;
        }
        if (watched == MaskEdit1 && enter) {
            BitBtn1Click();
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease && !isBusy()) {
        if (watched == LB_Ver)
            LB_VerClick();
        else if (watched == LB_UseDoc)
            LB_UseDocClick();
        else if (watched == LB_CopyRight_S)
            LB_CopyRight_SClick();
        else if (watched == LB_CreateShortCut)
            LB_CreateShortCutClick();
        else if (watched == LB_OfficialURL)
            LB_OfficialURLClick();
    }
    return QDialog::eventFilter(watched, event);
}

void TFrm_Clt_LoginUser::LB_VerClick()
{
    ShowHint(this, LB_Ver->text());
}

void TFrm_Clt_LoginUser::LB_UseDocClick()
{
    // Looks the path up again instead of relying on the label being visible, since the manual may
    // have been removed after the form was built.
    const QString manual = UserManualPath();
    if (manual.isEmpty())
        ShowHint(this, QStringLiteral("使用说明文件不存在！"));
    else
        ShellOpen(manual);
}

void TFrm_Clt_LoginUser::LB_CopyRight_SClick()
{
    ShowHint(this, MakerNoticeLong);
}

void TFrm_Clt_LoginUser::LB_OfficialURLClick()
{
    ShellOpen(MakerSiteAddress);
}

void TFrm_Clt_LoginUser::LB_CreateShortCutClick()
{
    if (!AskQuestion(this, QStringLiteral("是否确定创建桌面快捷方式？")))
        return;
    // CreateDesktopShortcut returns the text to show, so its outcome reaches the operator through
    // this one hint.
    ShowHint(this, CreateDesktopShortcut(DesktopFolder(), QCoreApplication::applicationFilePath()));
}
