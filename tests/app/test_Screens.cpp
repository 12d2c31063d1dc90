// The windows as the operator sees them at the common screen sizes: no caption cut, the status
// bar readable, the navigation page whole. With QV_SCREENSHOT_DIR set, each screen is also
// saved there as a PNG (scripts/screenshots).

#include "MainWindowFixture.h"

#include "app/MainStartup.h"
#include "app/ShareRepair.h"
#include "app/ui/LoginForm.h"
#include "app/ui/NavigatorView.h"
#include "app/ui/Ribbon.h"
#include "attachments/AttachmentNames.h"
#include "attachments/AttachmentStore.h"
#include "attachments/ui/AttachmentGallery.h"
#include "backup/RestoreEngine.h"
#include "backup/delivery/FtpControlClient.h"
#include "common/FileFaults.h"
#include "common/RegularFile.h"
#include "common/WholeFile.h"
#include "common/ui/BusyState.h"
#include "data/Connections.h"
#include "data/DataFileCompanions.h"
#include "data/DataModule.h"
#include "data/DatabaseErrors.h"
#include "grids/ui/ListGrid.h"
#include "import/ui/ImportWizard.h"
#include "printing/ui/PrintStyleListWindow.h"
#include "printing/ui/ReportDesigner.h"

#include <sqlite3.h>
#include <xlsxwriter.h>

#include <atomic>
#include <cerrno>

#include <QAbstractButton>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPdfView>
#include <QPdfWriter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace
{

// The sizes a maximised main window gets on 1024x768 and 1366x768 screens, less a title bar
// and a panel.
const QList<QSize> MainSizes = {QSize(1024, 705), QSize(1366, 705)};

const QStringList PageCaptions = {"项目目录",     "费用报销开单", "系统设置", "批量导入报销单",
                                  "单据查询",     "单据明细统计", "我的设置", "导入项目",
                                  "单据汇总统计", "打印配置",     "系统提醒"};

void saveScreen(const QPixmap &picture, const QString &name)
{
    const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(picture.save(QDir(folder).filePath(name + ".png")));
}

void saveScreen(QWidget *window, const QString &name)
{
    saveScreen(window->grab(), name);
}

// The width a button's caption needs: its text (the mnemonic's "&" aside), its icon, and the
// indicator or margins its style draws beside it. A push button's least width of the style is
// no part of it; tool buttons (the ribbon's) take their size hint.
int captionWidth(const QAbstractButton *button)
{
    const QString shown = QString(button->text()).remove(QRegularExpression("&(?!&)"));
    const QStyle *style = button->style();
    const auto metric = [&](QStyle::PixelMetric m) {
        return style->pixelMetric(m, nullptr, button);
    };
    int width = button->fontMetrics().horizontalAdvance(shown);
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    if (qobject_cast<const QCheckBox *>(button))
        return width + metric(QStyle::PM_IndicatorWidth) + metric(QStyle::PM_CheckBoxLabelSpacing);
    if (qobject_cast<const QRadioButton *>(button))
        return width + metric(QStyle::PM_ExclusiveIndicatorWidth) +
               metric(QStyle::PM_RadioButtonLabelSpacing);
    if (qobject_cast<const QPushButton *>(button))
        return width + 2 * (metric(QStyle::PM_ButtonMargin) + metric(QStyle::PM_DefaultFrameWidth));
    return button->sizeHint().width();
}

// Every visible caption of the window fits its widget.
QStringList clippedCaptions(QWidget *window)
{
    QStringList clipped;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window) || w->width() == 0)
            continue;
        QString text;
        int room = 0;
        int needed = 0;
        if (auto *label = qobject_cast<QLabel *>(w);
            label && !label->text().isEmpty() && !label->wordWrap() && label->pixmap().isNull()) {
            text = label->text();
            if (label->textFormat() == Qt::RichText ||
                (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
                text = QTextDocumentFragment::fromHtml(text).toPlainText();
            room = label->contentsRect().width();
            for (const QString &line : text.split(QRegularExpression("\\r\\n|\\n|\\r")))
                needed = std::max(needed, label->fontMetrics().horizontalAdvance(line));
        } else if (auto *button = qobject_cast<QAbstractButton *>(w);
                   button && !button->text().isEmpty()) {
            text = button->text();
            room = button->width();
            needed = captionWidth(button);
        } else {
            continue;
        }
        if (needed > room)
            clipped << QString("%1 (%2 < %3)").arg(text).arg(room).arg(needed);
    }
    return clipped;
}

// Captions of the navigation page broken inside themselves.
QStringList brokenPageCaptions(QTextBrowser *browser)
{
    QStringList broken;
    QTextDocument *doc = browser->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        for (const QString &caption : PageCaptions) {
            const int at = int(block.text().indexOf(caption));
            if (at < 0 || !layout)
                continue;
            const QTextLine line = layout->lineForTextPosition(at);
            if (line.isValid() && line.textStart() + line.textLength() < at + caption.size())
                broken << caption;
        }
    }
    return broken;
}

class ScreensTest : public MainWindowTest
{
  protected:
    void showMainAt(const QSize &size)
    {
        main->showNormal();
        main->resize(size);
        settle();
    }
    QString sizeName(const QSize &size) const
    {
        return QString("%1x%2").arg(size.width()).arg(size.height());
    }
};

TEST_F(ScreensTest, TheMainWindowShowsEveryCaptionWhole)
{
    // the page's style sheet and pictures, as the program folder ships them
    const QString shipped = QStringLiteral(QV_PROGRAM_DIR) + "/Navigator";
    QDir().mkpath(folder.file("Navigator/images"));
    for (const QString &name : QDir(shipped).entryList({"*.css"}, QDir::Files))
        QFile::copy(shipped + "/" + name, folder.file("Navigator/" + name));
    for (const QString &name : QDir(shipped + "/images").entryList(QDir::Files))
        QFile::copy(shipped + "/images/" + name, folder.file("Navigator/images/" + name));
    main->show();
    main->OpenNavigationWindow();
    main->ShowStatusBarTexts(MakeStatusBarTexts(Today()));
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    auto *navigator = qobject_cast<NavigatorView *>(main->ChildWindows().value(0));
    ASSERT_TRUE(navigator);

    for (const QSize &size : MainSizes) {
        SCOPED_TRACE(sizeName(size).toStdString());
        showMainAt(size);
        Ribbon *ribbon = main->ribbon();
        for (int i = 0; i < ribbon->count(); ++i) {
            SCOPED_TRACE(ribbon->tabText(i).toStdString());
            ribbon->setCurrentIndex(i);
            settle();
            EXPECT_EQ(clippedCaptions(main.get()), QStringList());
            for (QToolButton *b : ribbon->widget(i)->findChildren<QToolButton *>()) {
                EXPECT_EQ(b->iconSize(), QSize(32, 32)) << b->text().toStdString();
                EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
            }
            saveScreen(main.get(), QString("main-%1-tab%2").arg(sizeName(size)).arg(i + 1));
        }
        // the navigation page: whole, without scrolling, no caption broken
        QTextBrowser *page = navigator->pageBrowser;
        EXPECT_FALSE(page->verticalScrollBar()->isVisible());
        EXPECT_LE(page->document()->size().height(), page->viewport()->height());
        EXPECT_EQ(brokenPageCaptions(page), QStringList());
    }
    // maximised on the screen of the run (scripts/screenshots gives it 1366x768)
    main->showMaximized();
    settle();
    if (main->screen()->availableGeometry().width() >= 1024) {
        EXPECT_EQ(main->frameGeometry(), main->screen()->availableGeometry());
        EXPECT_EQ(clippedCaptions(main.get()), QStringList());
    }
    saveScreen(main.get(), "main-maximised");
}

TEST_F(ScreensTest, TheLoginAndLockFormsShowEveryCaptionWhole)
{
    OperatorStaffId = 1;
    OperatorName = "管理员";
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        LoginForm form(main.get());
        form.LoginMode = mode;
        form.show();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isBusy(); }, 10000));
        settle();
        EXPECT_EQ(clippedCaptions(&form), QStringList());
        saveScreen(&form, mode == 1 ? "login" : "lock");
        if (mode == 1) {
            // the operator list: every column whole, with its "序号" column, inside the form
            form.operatorBox->showPopup();
            settle();
            auto *list = static_cast<QTableView *>(form.operatorBox->view());
            QWidget *popup = list->window();
            EXPECT_GE(list->viewport()->width(), list->horizontalHeader()->length());
            QAbstractItemModel *model = list->model();
            for (int column = 0; column < model->columnCount(); ++column) {
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QString text = model->index(row, column).data().toString();
                    EXPECT_GE(list->columnWidth(column),
                              list->fontMetrics().horizontalAdvance(text))
                        << text.toStdString();
                }
            }
            EXPECT_GE(list->verticalHeader()->width(),
                      list->fontMetrics().horizontalAdvance("序号"));
            EXPECT_TRUE(form.frameGeometry().contains(popup->frameGeometry()))
                << popup->frameGeometry().x() << "," << popup->frameGeometry().width();
            // the list where it opens over the form, as the operator sees the two
            QPixmap both = form.grab();
            QPainter painter(&both);
            painter.drawPixmap(popup->frameGeometry().topLeft() - form.frameGeometry().topLeft(),
                               popup->grab());
            painter.end();
            saveScreen(both, "login-operators");
            form.operatorBox->hidePopup();
        }
        form.done(QDialog::Rejected);
    }
}

// The windows a clerk meets, each on the screen of the run: whole inside the screen (when it
// fits), no caption cut, saved for a look.
class WindowScreensTest : public ScreensTest
{
  protected:
    void SetUp() override
    {
        ScreensTest::SetUp();
        // a dialog is looked at while it is open, then closed
        SetModalDialogHandler([this](QDialog *dialog) {
            look(dialog, dialog->windowTitle());
            if (onModal)
                onModal(dialog);
            return int(QDialog::Rejected);
        });
    }
    void TearDown() override
    {
        SetModalDialogHandler({});
        ScreensTest::TearDown();
    }
    void waitForWorkers()
    {
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(WaitForBackgroundThreads(20000));
            settle();
        }
    }
    void look(QWidget *window, const QString &caption)
    {
        SCOPED_TRACE(caption.toStdString());
        if (!window->isVisible())
            window->show();
        waitForWorkers();
        if (window->findChild<QPdfView *>()) // its pages are drawn beside the window
            QTest::qWait(300);
        seen << caption;
        const QRect screen = window->screen()->availableGeometry();
        const QSize size = window->frameGeometry().size();
        if (everyWindowFits(window) ||
            (size.width() <= screen.width() && size.height() <= screen.height()))
            EXPECT_TRUE(screen.contains(window->frameGeometry()))
                << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
                << window->frameGeometry().width() << "x" << window->frameGeometry().height();
        EXPECT_EQ(clippedCaptions(window), QStringList());
        saveScreen(window, "window-" + QString(caption).replace('/', '-'));
    }
    // From the screen of scripts/screenshots up every window fits and opens whole inside the
    // screen; on a smaller one, each that fits.
    static bool everyWindowFits(const QWidget *window)
    {
        const QRect screen = window->screen()->availableGeometry();
        return screen.width() >= 1366 && screen.height() >= 768;
    }
    // A window while its work runs on a worker: the wait box over it, held by the test.
    void lookUnderTheWaitBox(QWidget *window, const QString &caption)
    {
        SCOPED_TRACE(caption.toStdString());
        ASSERT_TRUE(
            QTest::qWaitFor([] { return WaitMessageBox && WaitMessageBox->isVisible(); }, 20000));
        settle();
        EXPECT_EQ(clippedCaptions(window), QStringList());
        saveScreen(window, "window-" + caption);
    }
    // A child window is looked at in the main window that shows it.
    void lookAtChild(const QString &command)
    {
        main->RunCommand(command);
        waitForWorkers();
        QWidget *child = main->ActiveChildWindow();
        ASSERT_TRUE(child) << command.toStdString();
        SCOPED_TRACE(child->windowTitle().toStdString());
        seen << child->windowTitle();
        EXPECT_EQ(clippedCaptions(child), QStringList());
        saveScreen(main.get(), "window-" + child->windowTitle());
    }
    static QAbstractButton *buttonOf(QWidget *window, const QString &text)
    {
        for (QAbstractButton *b : window->findChildren<QAbstractButton *>())
            if (b->text() == text && b->isVisible())
                return b;
        return nullptr;
    }
    qint64 storeAttachment(const QString &name, const QByteArray &content, int showFlag)
    {
        const QString path = folder.file(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        NewAttachment a;
        a.sourcePath = path;
        a.fileType = FileExtensionOf(path);
        a.storedName = NewAttachmentFileName() + a.fileType;
        a.userName = name;
        a.remark = "出租车发票";
        a.fileSize = FileSizeText(content.size());
        a.showFlag = showFlag;
        return StoreNewAttachment(a, AttachmentOwner{2, 5, 5, 1}).key;
    }
    static QByteArray pictureBytes()
    {
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }
    static QByteArray pdfBytes()
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(96);
        QPainter painter(&writer);
        painter.setFont(QFont(painter.font().family(), 24));
        painter.drawRect(40, 40, 640, 120);
        painter.drawText(QRect(40, 40, 640, 120), Qt::AlignCenter, "差旅费报销单");
        painter.end();
        return bytes;
    }

    std::function<void(QDialog *)> onModal;
    QStringList seen;
};

TEST_F(WindowScreensTest, EveryWindowOpensWholeInsideTheScreen)
{
    folder.execData("insert into ss_sale(saleid,billcode,billdate,ywy_name) "
                    "values(5,'BX-0001','2026-03-15','李四')");
    folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt)"
                    " values(11,5,'XM0001','打车费',2,5,10)");
    main->showMaximized();
    main->OpenNavigationWindow();
    waitForWorkers();

    for (const char *command :
         {"billQuery", "summaryStatistics", "detailStatistics", "newClaim", "systemLog"})
        lookAtChild(command);
    // 项目资料 and 员工资料 open from the 新增 of their lists
    for (const char *command : {"itemList", "staffList"}) {
        lookAtChild(command);
        QAbstractButton *add = buttonOf(main->ActiveChildWindow(), "新增");
        ASSERT_TRUE(add) << command;
        add->click();
        waitForWorkers();
    }
    for (const char *command : {"dictionaries", "departmentList", "systemSettings", "backupHistory",
                                "backupConfiguration", "onlineUpdate"}) {
        main->RunCommand(command);
        waitForWorkers();
    }

    // the attachments of a bill, their editor and the three viewers; the type icons ship in
    // the program folder
    QDir().mkpath(folder.file("Filetype"));
    const QDir icons(QStringLiteral(QV_PROGRAM_DIR "/Filetype"));
    for (const QString &name : icons.entryList(QDir::Files | QDir::Hidden))
        QFile::copy(icons.filePath(name), folder.file("Filetype/" + name));
    storeAttachment("发票.png", pictureBytes(), 1);
    storeAttachment("行程单.pdf", pdfBytes(), 0);
    storeAttachment("说明.mp4", "video", 0);
    AttachmentGallery gallery(main.get());
    gallery.ReferMasterId = gallery.ReferDetailId = 5;
    look(&gallery, gallery.windowTitle());
    ASSERT_EQ(gallery.gallery()->count(), 3);
    gallery.gallery()->item(0)->setCheckState(Qt::Checked);
    gallery.ChangeChecked();
    for (int item = 0; item < 3; ++item) {
        gallery.CheckAll(false);
        gallery.gallery()->item(item)->setCheckState(Qt::Checked);
        gallery.OpenFirstChecked();
        waitForWorkers();
    }
    gallery.close();

    EXPECT_EQ(seen,
              QStringList({"单据查询", "单据汇总统计", "单据明细统计", "费用报销开单",
                           "系统日志", "项目目录",     "项目资料",     "员工目录",
                           "员工资料", "系统字典",     "部门目录",     "系统设置",
                           "备份日志", "备份配置",     "在线升级",     "图文管理",
                           "编辑图文", "原始图片",     "浏览PDF文件",  "在线播放视频/音频/Flash"}));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

// The import wizard at each of its steps, the last one after a run with lines in both lists.
TEST_F(WindowScreensTest, TheImportWizardShowsEachStepWhole)
{
    const QString workbook = folder.file("items.xlsx");
    lxw_workbook *wb = workbook_new(QFile::encodeName(workbook).constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, "项目资料");
    const QStringList rows = {"项目编号|项目名称|单价", "A01|打印纸|25", "A02|墨盒|180",
                              "A01|重复的编号|1", "|没有编号|2"};

    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].split('|');
        for (int c = 0; c < cells.size(); ++c)
            if (!cells[c].isEmpty())
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c),
                                       cells[c].toUtf8().constData(), nullptr);
    }
    workbook_close(wb);
    ImportWizard::ChooseWorkbookFile = [&](QWidget *) { return workbook; };
    main->showMaximized();
    onModal = [&](QDialog *dialog) {
        auto *wizard = qobject_cast<ImportWizard *>(dialog);
        ASSERT_TRUE(wizard);
        // Its sheets are listed on a worker under the wait box, held while the window is looked
        // at.
        std::atomic<bool> listed{false};
        const auto list = ImportWizard::ListSheets;
        ImportWizard::ListSheets = [&listed, list](const QString &path) {
            while (!listed)
                QThread::msleep(5);
            return list(path);
        };
        const auto releaseList = qScopeGuard([&listed, list] {
            listed = true;
            ImportWizard::ListSheets = list;
        });
        wizard->chooseWorkbook();
        ASSERT_NO_FATAL_FAILURE(lookUnderTheWaitBox(wizard, "导入项目资料-列出工作表"));
        listed = true;
        ASSERT_TRUE(QTest::qWaitFor([wizard] { return !wizard->readingWorkbook(); }, 20000));
        look(wizard, "导入项目资料-1");
        // The sheet is read on a worker under the wait box; the read is held while the window
        // is looked at, and let go however this step ends.
        std::atomic<bool> letGo{false};
        const auto read = ImportWizard::ReadSheet;
        ImportWizard::ReadSheet = [&letGo, read](OpenedWorkbook &workbook, const QString &sheet) {
            while (!letGo)
                QThread::msleep(5);
            return read(workbook, sheet);
        };
        const auto release = qScopeGuard([&letGo, read] {
            letGo = true;
            ImportWizard::ReadSheet = read;
        });
        wizard->nextButton()->click();
        ASSERT_NO_FATAL_FAILURE(lookUnderTheWaitBox(wizard, "导入项目资料-读取工作表"));
        letGo = true;
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->step() == 2; }, 20000));
        look(wizard, "导入项目资料-2");
        wizard->nextButton()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->importRunning(); }, 20000));
        EXPECT_EQ(wizard->successList()->count(), 3);
        EXPECT_EQ(wizard->failureList()->count(), 1);
        look(wizard, "导入项目资料-3");
    };
    main->RunCommand("importItems");
    onModal = {};
    ImportWizard::ChooseWorkbookFile = {};
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

// The notices whose texts come from outside the program: the files of a backup left out by the
// hundred with names of hundreds of characters, failed writes under a deep folder, a file that
// cannot be opened and an FTP server's refusals. Each box
// opens whole inside the screen, its 确定 included.
TEST_F(WindowScreensTest, NoticesOfLongNamesOpenWholeInsideTheScreen)
{
    QStringList names;
    for (int i = 0; i < 300; ++i)
        names << QString("文件名无效：Print/../../第%1个%2.fr3")
                     .arg(i)
                     .arg(QString("很长的打印样式名称").repeated(20));
    const QString deep = "/home/会计室共享/报销系统/安装目录/子目录一/子目录二/子目录三/Print";
    // Names that hold line and paragraph breaks of every kind.
    QStringList breaking;
    for (const QString &brk : {QString("\n"), QString("\r"), QString(QChar(0x2028)),
                               QString(QChar(0x2029)), QString(QChar(0x85))})
        breaking << "文件名无效：Print/" + QString("一行%1二行%1").arg(brk).repeated(8) + ".fr3";
    // What a start in a group share names: entries another member holds closed to the group,
    // and a data file's companion the user may not read and write.
    ShareRepairResult share;
    share.shared = true;
    share.group = getgid();
    for (int i = 0; i < 14; ++i)
        share.closed << ClosedShareEntry{deep + "/../MyFile/" +
                                             QString("很长的附件名称").repeated(8) +
                                             QString::number(i) + ".jpg",
                                         getuid(), deep + "/../MyFile"};
    const UnusableSharedFile companion{deep + "/../Data/MyData.db-wal", getuid(), getgid(),
                                       getgid()};
    const QList<QPair<QString, QString>> notices = {
        {"启动-共享目录无法使用", ClosedShareEntriesText(share)},
        {"启动-无法读写文件", companion.text()},
        {"手动备份-未发送",
         "备份成功！\n备份未发送到邮箱：邮箱授权码/密码无法读取，请在备份设置中重新输入\n"
         "备份未上传到ftp服务器：ftp密码无法读取，请在备份设置中重新输入\n"
         "备份未上传到网盘：网盘授权码无法读取，请在备份设置中重新输入"},
        {"数据恢复-未列出的文件", LeftOutEntriesText(names)},
        {"数据恢复-未恢复的样式", "恢复成功！系统将重启！\r\n" + LeftOutStylesText(names) +
                                      "\r\n设置失败！详细信息：无法写入文件：" + deep +
                                      "/../config.ini（" + FileErrorText(ENOSPC) + "）"},
        {"恢复默认-失败",
         "恢复失败！\n无法创建目录：" + deep + "（" + FileErrorText(ENOSPC) + "）"},
        {"数据恢复-换行的文件名", LeftOutEntriesText(breaking)},
        {"浏览图片-不是普通文件",
         CannotOpenFileText(deep + "/../MyFile/" + QString("很长的附件名称").repeated(12) + ".png",
                            FileFaultText(FileFault::NotRegular))},
        {"验证ftp服务器-登录被拒绝", "验证失败！详细信息：" + FtpReplyReason(530)},
        {"验证ftp服务器-没有权限", "验证失败！详细信息：" + FtpReplyReason(550)},
        {"启动-其他用户的符号链接",
         UnusableSharedFile{deep + "/../" + DataFileName() + "-wal", getuid(), 0, 0,
                            UnusableSharedFile::Kind::ForeignLink}
             .text()},
        {"启动-另有其他名称", UnusableSharedFile{deep + "/../" + DataFileName() + "-shm", 0, 0, 0,
                                                 UnusableSharedFile::Kind::SeveralNames}
                                  .text()},
        {"启动-数据文件正被使用",
         DataFileRefusalText(deep + "/../" + DataFileName(), DatabaseReasonText(SQLITE_BUSY))},
        {"验证ftp服务器-暂停服务", "验证失败！详细信息：" + FtpReplyReason(421)},
        {"导入样式-文件不存在",
         CannotOpenFileText(deep + "/" + QString("很长的打印样式名称").repeated(12) + ".fr3",
                            FileErrorText(ENOENT))},
        {"导入样式-磁盘空间不足",
         "保存失败！\n" + WriteFailureText(deep + "/ss_expense_y1.fr3", FileErrorText(ENOSPC))},
        {"手动备份-日志无法保存", "备份失败！\n备份文件已写入：" + deep +
                                      "/../备份/16.1_管理员_手动备份_20250314093015.zip\n"
                                      "备份日志无法保存：" +
                                      DatabaseReasonText(SQLITE_BUSY)}};
    main->showMaximized();
    SetMessageBoxAnswerer({}); // real boxes
    for (const auto &[name, text] : notices) {
        SCOPED_TRACE(name.toStdString());
        bool looked = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&, name = name] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            poll.stop();
            const QRect frame = box->frameGeometry();
            EXPECT_TRUE(box->screen()->availableGeometry().contains(frame))
                << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
            EXPECT_EQ(clippedCaptions(box), QStringList());
            saveScreen(box, "notice-" + name);
            looked = true;
            box->accept();
        });
        poll.start();
        ShowHint(main.get(), text);
        EXPECT_TRUE(looked);
    }
}

// The dialogs of the settings, the styles, the restore and the company.
TEST_F(WindowScreensTest, TheSettingsAndStyleWindowsShowWhole)
{
    main->showMaximized();
    for (const char *command : {"printStyles", "preferences", "restoreData", "companyInfo"}) {
        main->RunCommand(command);
        waitForWorkers();
    }
    EXPECT_EQ(seen, QStringList({"打印配置", "我的设置", "数据恢复", "公司信息"}));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

// 打印预览 and 报表设计, opened from 打印配置 as a clerk opens them: on a screen where every window
// fits, each whole inside it (the last rows of the designer's object tree and field list with it)
// and centred over the list, as every window is placed, so that a window manager's title bar
// above it leaves it inside the screen. The designer's page names every band whole.
class ClerkLastFaultsWindowFitScreensTest : public WindowScreensTest
{
  protected:
    // The names of the bands of the designer's page as written, each "name" when it is whole in
    // its room, else "name as shown".
    static QStringList bandNamesShown(const ReportDesigner *designer)
    {
        const ReportCanvas *canvas = designer->canvas;
        const ReportPage &page = designer->document().pages[canvas->pageIndex()];
        const QFontMetrics metrics = canvas->fontMetrics();
        QStringList shown;
        for (const ReportCanvas::BandCaption &caption : canvas->bandCaptions()) {
            const QString name = page.bands[caption.band].name;
            const bool whole = caption.text == name &&
                               metrics.horizontalAdvance(caption.text) <= caption.rect.width() &&
                               canvas->rect().contains(caption.rect);
            shown << (whole ? name : name + " as " + caption.text);
        }
        return shown;
    }
};

TEST_F(ClerkLastFaultsWindowFitScreensTest, ThePrintPreviewAndTheDesignerOpenWholeInsideTheScreen)
{
    // the styles as the program folder ships them
    const QDir program(QStringLiteral(QV_PROGRAM_DIR));
    for (const QString &sub : {QStringLiteral("Print"), QStringLiteral("Print_bak")}) {
        QDir().mkpath(folder.file(sub));
        for (const QString &name : QDir(program.filePath(sub)).entryList(QDir::Files))
            QFile::copy(program.filePath(sub + "/" + name), folder.file(sub + "/" + name));
    }
    main->showMaximized();
    QStringList offCentre, offScreenLists, bandNames;
    onModal = [&](QDialog *dialog) {
        auto *styles = qobject_cast<PrintStyleListWindow *>(dialog);
        if (auto *designer = qobject_cast<ReportDesigner *>(dialog))
            bandNames = bandNamesShown(designer);
        if (!styles && everyWindowFits(dialog)) {
            // placed as every window is, over the window it was opened from (give or take the
            // margins of the frames)
            const QPoint owner = dialog->parentWidget()->window()->geometry().center();
            const QPoint centre = dialog->geometry().center();
            if (std::abs(centre.x() - owner.x()) > 4 || std::abs(centre.y() - owner.y()) > 4)
                offCentre << QString("%1 at %2,%3 over %4,%5")
                                 .arg(dialog->windowTitle())
                                 .arg(centre.x())
                                 .arg(centre.y())
                                 .arg(owner.x())
                                 .arg(owner.y());
            // the designer's object tree and field list, their last rows included
            const QRect screen = dialog->screen()->availableGeometry();
            for (QAbstractItemView *view : dialog->findChildren<QAbstractItemView *>())
                if (view->isVisibleTo(dialog) &&
                    !screen.contains(QRect(view->mapToGlobal(QPoint(0, 0)), view->size())))
                    offScreenLists
                        << dialog->windowTitle() + ": " + view->metaObject()->className();
            return;
        }
        if (!styles)
            return;
        ASSERT_GT(styles->grid()->model()->recordCount(), 0);
        styles->grid()->view()->setCurrentIndex(styles->grid()->model()->index(0, 0));
        for (QPushButton *button : {styles->previewButton, styles->designButton}) {
            QTest::mouseClick(button, Qt::LeftButton);
            waitForWorkers();
        }
    };
    main->RunCommand("printStyles");
    onModal = {};
    EXPECT_EQ(seen, QStringList({"打印配置", "打印预览", "报表设计"}));
    EXPECT_EQ(offCentre, QStringList());
    EXPECT_EQ(offScreenLists, QStringList());
    EXPECT_EQ(bandNames, QStringList({"ReportTitle1", "PageHeader1", "ColumnHeader1", "MasterData1",
                                      "Footer1", "PageFooter1"}));
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
}

} // namespace
