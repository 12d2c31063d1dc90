// What a clerk met last in the import: a pipe where the workbook should be, reached by its name,
// through a link or swapped in after the listing.

#include "ImportWizardFixture.h"
#include "TestFifos.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{

const QString NotRegularText = QStringLiteral("不是普通文件");

QString OpenRefusal(const QString &path)
{
    return QStringLiteral("无法打开文件：%1（%2）").arg(path, NotRegularText);
}

// Runs a read beside the test. A read held in the open of a pipe (the fault) is let go after a
// while, so that it fails the test instead of holding it for ever.
QString ReadBeside(const TestFifos &fifos, const std::function<QString()> &read)
{
    std::atomic<bool> done{false};
    QString answer;
    std::thread worker([&] {
        answer = read();
        done = true;
    });
    const bool ended = QTest::qWaitFor([&] { return done.load(); }, 20000);
    if (!ended)
        fifos.letGo();
    worker.join();
    return ended ? answer : QStringLiteral("held in the open of the pipe");
}

QString ReadFirstSheet(OpenedWorkbook &workbook)
{
    try {
        return workbook.readSheet(workbook.sheetNames().value(0)).row(0).join(u'|');
    } catch (const AppException &e) {
        return e.message();
    }
}

QString OpenAndRead(const QString &path)
{
    try {
        OpenedWorkbook workbook(path);
        return ReadFirstSheet(workbook);
    } catch (const AppException &e) {
        return e.message();
    }
}

bool Symlink(const QString &target, const QString &link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) ==
           0;
}

// The workbook's readers open only a regular file, and never wait in the open: a pipe under the
// name is refused at once with the reason, however the name leads to it.
TEST(ClerkLastFaultsFifo, TheReadersRefuseAPipeUnderTheWorkbooksName)
{
    struct Case {
        const char *name;
        const char *fileName;
        // Makes what the name gives; answers the workbook opened beforehand, if any.
        std::function<std::unique_ptr<OpenedWorkbook>(const QString &dir, const QString &path,
                                                      TestFifos &fifos)>
            make;
    };
    const QVector<Case> cases = {
        {"a pipe named as an xlsx", "报销单.xlsx",
         [](const QString &, const QString &path, TestFifos &fifos) {
             EXPECT_FALSE(fifos.make(path).isEmpty());
             return nullptr;
         }},
        {"a pipe named as an xls", "报销单.xls",
         [](const QString &, const QString &path, TestFifos &fifos) {
             EXPECT_FALSE(fifos.make(path).isEmpty());
             return nullptr;
         }},
        {"a link to a pipe", "报销单.xlsx",
         [](const QString &dir, const QString &path, TestFifos &fifos) {
             EXPECT_FALSE(fifos.make(dir + "/pipe").isEmpty());
             EXPECT_TRUE(Symlink(dir + "/pipe", path));
             return nullptr;
         }},
        {"a pipe swapped in after the listing", "报销单.xlsx",
         [](const QString &, const QString &path, TestFifos &fifos) {
             WriteXlsx(path, "S", {{"名称"}, {"甲"}});
             auto workbook = std::make_unique<OpenedWorkbook>(path);
             EXPECT_TRUE(QFile::remove(path));
             EXPECT_FALSE(fifos.make(path).isEmpty());
             return workbook;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        TestFifos fifos;
        const QString path = dir.filePath(QString::fromUtf8(c.fileName));
        const std::unique_ptr<OpenedWorkbook> listed = c.make(dir.path(), path, fifos);
        const QString read =
            ReadBeside(fifos, [&] { return listed ? ReadFirstSheet(*listed) : OpenAndRead(path); });
        EXPECT_EQ(read, OpenRefusal(path));
    }
}

// Waits for the wizard's read of its workbook to end; a read held in the open of a pipe is let go
// after a while (the fault), so that the test goes on to fail instead of hanging.
bool ReadEnds(ImportWizard &w, const TestFifos &fifos)
{
    if (QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 20000))
        return true;
    fifos.letGo();
    EXPECT_TRUE(QTest::qWaitFor([&w] { return !w.readingWorkbook(); }, 20000));
    return false;
}

class ClerkLastFaultsFifoWizard : public ImportWizardTest
{
  protected:
    // A workbook of items that the wizard takes to its second step.
    QString itemsWorkbook(const QString &name)
    {
        const QString path = folder_.file(name);
        WriteXlsx(path, "项目", {{"项目编号", "项目名称"}, {"A01", "打印纸"}});
        return path;
    }
    // 下一步 from step 1 with a good workbook: the wizard is still of use.
    void goesOnWith(ImportWizard &w, const QString &workbook)
    {
        chosen = workbook;
        choose(w);
        EXPECT_EQ(w.fileEdit()->text(), workbook);
        EXPECT_EQ(w.sheetBox()->currentText(), "项目");
        pressNext(w);
        EXPECT_EQ(w.step(), 2);
    }
    TestFifos fifos;
};

// 选择文件 on a pipe, by its name or through a link: the wait box goes, the reason is shown, and
// the wizard goes on with the next workbook chosen.
TEST_F(ClerkLastFaultsFifoWizard, APipeChosenAsTheWorkbookIsRefusedAndTheWizardGoesOn)
{
    const QString pipe = fifos.make(folder_.file("pipe"));
    ASSERT_FALSE(pipe.isEmpty());
    const QString link = folder_.file("链接.xlsx");
    ASSERT_TRUE(Symlink(pipe, link));
    const QString named = fifos.make(folder_.file("报销单.xlsx"));
    ASSERT_FALSE(named.isEmpty());
    for (const QString &path : {named, link}) {
        SCOPED_TRACE(path.toStdString());
        boxes.texts.clear();
        auto w = open(ImportKind::Items);
        chosen = path;
        w->chooseWorkbook();
        EXPECT_TRUE(ReadEnds(*w, fifos));
        EXPECT_FALSE(IsBusy());
        EXPECT_EQ(boxes.texts,
                  QStringList{"您要导入的文件错误，请重新选择！详细信息：" + OpenRefusal(path)});
        EXPECT_EQ(w->sheetBox()->count(), 0);
        goesOnWith(*w, itemsWorkbook("项目.xlsx"));
        // and 退出 closes it
        QPushButton *exit = nullptr;
        for (QPushButton *b : w->findChildren<QPushButton *>())
            if (b->text() == "退出(&C)")
                exit = b;
        ASSERT_TRUE(exit);
        QTest::mouseClick(exit, Qt::LeftButton);
        EXPECT_FALSE(w->isVisible());
    }
}

// A workbook listed, then replaced by a pipe before 下一步: the read refuses it, the wizard stays
// on its first step without the wait box, and goes on with a workbook chosen again.
TEST_F(ClerkLastFaultsFifoWizard, APipeSwappedInAfterTheListingIsRefusedByTheRead)
{
    const QString path = itemsWorkbook("报销单.xlsx");
    auto w = open(ImportKind::Items);
    chosen = path;
    choose(*w);
    ASSERT_EQ(w->sheetBox()->currentText(), "项目");
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_FALSE(fifos.make(path).isEmpty());
    QTest::mouseClick(w->nextButton(), Qt::LeftButton);
    EXPECT_TRUE(ReadEnds(*w, fifos));
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(w->step(), 1);
    EXPECT_EQ(boxes.texts,
              QStringList{"无法读取工作表，请重新选择！详细信息：" + OpenRefusal(path)});
    goesOnWith(*w, itemsWorkbook("项目.xlsx"));
}

} // namespace
