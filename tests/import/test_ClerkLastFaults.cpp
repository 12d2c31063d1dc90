// What a clerk met last in the import: a pipe where the workbook should be, reached by its name,
// through a link or swapped in after the listing, and a file that is no workbook chosen after a
// good one.

#include "ImportWizardFixture.h"
#include "TestFifos.h"

#include <QComboBox>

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

// Two sheets of items with columns of their own.
void WriteTwoSheets(const QString &path)
{
    lxw_workbook *wb = workbook_new(QFile::encodeName(path).constData());
    const QList<QPair<const char *, QStringList>> sheets = {{"一月", {"项目编号", "项目名称"}},
                                                            {"二月", {"编号", "名称", "单价"}}};
    for (const auto &[name, columns] : sheets) {
        lxw_worksheet *ws = workbook_add_worksheet(wb, name);
        for (int c = 0; c < columns.size(); ++c)
            worksheet_write_string(ws, 0, lxw_col_t(c), columns[c].toUtf8().constData(), nullptr);
    }
    workbook_close(wb);
}

QStringList Listed(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// The columns the mapping step offers (the empty choice left out).
QStringList OfferedColumns(ImportWizard &w)
{
    const auto *choice = qobject_cast<QComboBox *>(w.mappingGrid()->cellWidget(0, 1));
    return choice ? Listed(choice).mid(1) : QStringList();
}

using ClerkLastFaultsSheetList = ImportWizardTest;

// A file that is no workbook, chosen after a good one, is refused and leaves the sheets listed as
// they were: the box names the file refused, 下一步 refuses it again, and the workbook chosen
// anew is listed and read.
TEST_F(ClerkLastFaultsSheetList, AFileThatIsNoWorkbookLeavesTheSheetsOfTheOneBefore)
{
    const QString good = folder_.file("报销单.xlsx");
    WriteTwoSheets(good);
    TestFifos fifos;
    const struct {
        const char *name;
        std::function<QString()> make;
    } cases[] = {
        {"a text file named as an xlsx",
         [&] {
             const QString path = folder_.file("说明.xlsx");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             f.write("不是工作簿");
             return path;
         }},
        {"an empty file named as an xls",
         [&] {
             const QString path = folder_.file("空.xls");
             QFile f(path);
             EXPECT_TRUE(f.open(QIODevice::WriteOnly));
             return path;
         }},
        {"a pipe", [&] { return fifos.make(folder_.file("管道.xlsx")); }},
    };
    const QString refused = QStringLiteral("您要导入的文件错误，请重新选择！详细信息：");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        auto w = open(ImportKind::Items);
        chosen = good;
        choose(*w);
        w->sheetBox()->setCurrentIndex(1);
        chosen = c.make();
        ASSERT_FALSE(chosen.isEmpty());
        w->chooseWorkbook();
        ASSERT_TRUE(ReadEnds(*w, fifos));
        ASSERT_EQ(boxes.texts.size(), 1);
        EXPECT_TRUE(boxes.texts[0].startsWith(refused)) << boxes.texts[0].toStdString();
        EXPECT_EQ(w->fileEdit()->text(), chosen);
        EXPECT_EQ(Listed(w->sheetBox()), QStringList({"一月", "二月"}));
        EXPECT_EQ(w->sheetBox()->currentText(), "二月");

        // 下一步 reads no sheet of the workbook before for the file refused
        pressNext(*w);
        EXPECT_EQ(w->step(), 1);
        EXPECT_EQ(boxes.texts.value(1), boxes.texts[0]);

        chosen = good;
        choose(*w);
        EXPECT_EQ(boxes.texts.size(), 2);
        EXPECT_EQ(w->sheetBox()->currentText(), "一月");
        w->sheetBox()->setCurrentIndex(1);
        pressNext(*w);
        ASSERT_EQ(w->step(), 2);
        EXPECT_EQ(OfferedColumns(*w), QStringList({"编号", "名称", "单价"}));
    }
}

} // namespace
