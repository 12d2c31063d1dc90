/*
 * Resets the picker globals and seeds the data database with a small known set of rows in SetUp,
 * so that counts and filters come out the same in every test. A test that also needs a bill calls
 * makeLines, which SetUp does not do. There lineTable holds the rows, lineModel and lineView show
 * them, and lines gives a picker access to the same table, taking its current line from the view.
 * A post through lines reaches postStep, which counts it and computes the amount. The free helpers
 * wait for a picker's load and feed it typed text.
 */
#pragma once
// A program folder with departments, units, staff and items for the picker tests, and a lines
// table behind a real table view as a bill keeps its lines.

#include "ProgramFolder.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/MemTableModel.h"
#include "data/Connections.h"
#include "grids/PickerLines.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// The columns of a bill's lines that the pickers fill, with no rows.
inline void OpenBillLineFields(MemTable &lines)
{
    lines.open({{"tablecode", FieldType::Text},
                {"name", FieldType::Text},
                {"goodstype_name", FieldType::Text},
                {"unit_name", FieldType::Text},
                {"qty", FieldType::Float},
                {"price", FieldType::Float},
                {"amt", FieldType::Float},
                {"suserdef1", FieldType::Text},
                {"suserdef6", FieldType::Text}});
}

class PickerFixture : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // These globals outlive a test, so they are set again before each one. The page size goes
        // with the seed: 31 departments in use are one more than a page of 30.
        PageSize = 30;
        KeepUnmatchedPickerText = false;
        OperatorRightsKind = QStringLiteral("其他权限");
        OperatorRights.clear();
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        // The ids and counts below hold only if these two tables start empty. The unit and goods
        // tables are added to as they stand.
        conn.exec("delete from aa_department");
        conn.exec("delete from aa_staff");
        // 30 departments and O'Neil部 in use, one stopped.
        for (int i = 1; i <= 30; ++i)
            conn.exec(
                "insert into aa_department(departmentid,name,namecode,useflag) values(?,?,?,0)",
                {i, QString("部门%1").arg(i, 2, 10, QChar('0')),
                 QString("bm%1").arg(i, 2, 10, QChar('0'))});
        // The doubled quote is SQL escaping, so the stored name holds a single one and a search
        // for it has to survive quoting.
        conn.exec("insert into aa_department(departmentid,name,namecode,useflag) "
                  "values(31,'O''Neil部','oneil',0), (32,'停用部','tyb',1)");
        conn.exec("insert into aa_unit(unitid,name,namecode,useflag) values(1,'个','g',0),"
                  "(2,'箱','x',0),(3,'次','c',0)");
        // The flags differ so that each filter picks another set: loginflag=1 gives staff 1 and 2,
        // zg_flag=1 gives 1, 3 and 4, and useflag=0 drops 4.
        conn.exec(
            "insert into aa_staff(staffid,tablecode,name,namecode,useflag,loginflag,zg_flag,"
            "gly_flag) values(1,'YG01','张主管','zzg',0,1,1,1),(2,'YG02','李会计','lkj',0,1,0,0),"
            "(3,'YG03','王主管','wzg',0,0,1,0),(4,'YG04','赵离职','zlz',1,0,1,0)");
        conn.exec(
            "insert into aa_goodstype(goodstypeid,parentid,name,namecode,tablecode,levelcode) "
            "values(1,-1,'交通','jt','01','01'),(2,-1,'餐饮','cy','02','02')");
        conn.exec(
            "insert into aa_goods(goodsid,tablecode,name,namecode,goodstypeid,unit_name,price,"
            "suserdef1,suserdef6,useflag) values(1,'JT01','打车','dc',1,'次',25.5,'u1','u6',0),"
            "(2,'CY01','午餐','wc',2,'份',30,'','',0),(3,'JT02','停用项','tyx',1,'次',1,'','',1)");
        tx.commit();
    }
    // Runs before the members are destroyed, so a load still under way can finish while the folder
    // and tables exist.
    void TearDown() override { WaitForBackgroundThreads(20000); }

    // The lines of a bill: a table view over a memory table, each post computes the amount.
    void makeLines(std::initializer_list<QVector<QVariant>> rows = {})
    {
        OpenBillLineFields(lineTable);
        // Values must follow the field order of OpenBillLineFields. These rows go in before
        // postStep exists, so their amt stays as given.
        for (const auto &r : rows)
            lineTable.appendLoadedRow(r);
        lineModel = std::make_unique<MemTableModel>(&lineTable);
        lineModel->setEditable(true);
        lineView = std::make_unique<QTableView>();
        lineView->setModel(lineModel.get());
        lineView->resize(700, 300);
        lineView->show();
        lines = std::make_unique<MemTableLines>(&lineTable);
        // With no current cell the row is -1, which is what the picker then gets as its line.
        lines->currentLineSource = [this] { return lineView->currentIndex().row(); };
        lines->currentLineSink = [this](int line) {
            lineView->setCurrentIndex(lineModel->index(line, 0));
        };
        // For example, qty 2 at price 25.5 stores an amt of 51.
        lines->postStep = [this](int line) {
            ++posts;
            lineTable.setValue(line, "amt",
                               lineTable.floatValue(line, "qty") *
                                   lineTable.floatValue(line, "price"));
        };
    }
    int column(const QString &field) const { return lineTable.fieldIndex(field); }

    // Members are destroyed in reverse order: the view goes before its model, the model before the
    // table it points to, and the folder last.
    ProgramFolder folder;
    MemTable lineTable;
    std::unique_ptr<MemTableModel> lineModel;
    std::unique_ptr<QTableView> lineView;
    std::unique_ptr<MemTableLines> lines;
    int posts = 0;
};

// Waits until the picker's newest load has been shown.
template <class Picker>::testing::AssertionResult Loaded(Picker &picker)
{
    // Waiting runs the event loop, so queued results can arrive. Returning an AssertionResult lets
    // the failure be reported at the caller's own line.
    if (!QTest::qWaitFor([&] { return !picker.isLoading(); }, 10000))
        return ::testing::AssertionFailure() << "the list did not load";
    return ::testing::AssertionSuccess();
}

// Types a text key by key, as the operator would (Chinese characters too).
inline void TypeText(QWidget *widget, const QString &text)
{
    // Each UTF-16 unit goes out as a key event with key code 0 and only its text, because Chinese
    // characters have no key of their own. sendEvent is synchronous, so the widget has handled one
    // character before the next arrives.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}
