// The windows as the operator sees them at the common screen sizes: no caption cut, the status
// bar readable, the navigation page whole. With QV_SCREENSHOT_DIR set, each screen is also
// saved there as a PNG (scripts/screenshots).

#include "MainWindowFixture.h"

#include "app/MainStartup.h"
#include "app/ui/LoginForm.h"
#include "app/ui/NavigatorView.h"
#include "app/ui/Ribbon.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QToolButton>

namespace
{

// The sizes a maximised main window gets on 1024x768 and 1366x768 screens, less a title bar
// and a panel.
const QList<QSize> MainSizes = {QSize(1024, 705), QSize(1366, 705)};

const QStringList PageCaptions = {"项目目录",     "费用报销开单", "系统设置", "批量导入报销单",
                                  "单据查询",     "单据明细统计", "我的设置", "导入项目",
                                  "单据汇总统计", "打印配置",     "系统提醒"};

void saveScreen(QWidget *window, const QString &name)
{
    const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    EXPECT_TRUE(window->grab().save(QDir(folder).filePath(name + ".png")));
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
            room = label->contentsRect().width();
            needed = label->fontMetrics().horizontalAdvance(text);
        } else if (auto *button = qobject_cast<QAbstractButton *>(w);
                   button && !button->text().isEmpty()) {
            text = button->text();
            room = button->width();
            needed = button->sizeHint().width();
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
            saveScreen(popup, "login-operators");
            form.operatorBox->hidePopup();
        }
        form.done(QDialog::Rejected);
    }
}

} // namespace
