/*
 * Gives tests of the bill query window a known starting state, ways to fill the data file and ways
 * to read what the window shows. SetUp resets process-wide settings, a test adds bills and lines
 * by SQL, and openWindow then shows the window and waits for its workers. The helpers that reach
 * the grids go through the window pointer, so they need openWindow first. TearDown deletes the
 * window before it waits for workers and resets the clock.
 */
#pragma once
// Bills in a temporary program folder on a fixed Wednesday, 2026-03-18 09:30, with the
// administrator logged in and every message box recorded; the bill query window over them.

#include "BoxRecorder.h"
#include "ProgramFolder.h"

#include "bills/ui/BillQueryWindow.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"

#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace billquery
{

inline const QDateTime FixedNow(QDate(2026, 3, 18), QTime(9, 30, 0));

struct TestBill {
    int saleId = 0;
    QString code;
    QString date = QStringLiteral("2026-03-18");
    int state = 0;
    QString claimant;
};

class BillQueryTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetFixedNow(FixedNow);
        OperatorName = QStringLiteral("管理员");
        OperatorStaffId = 1;
        OperatorRightsKind = QStringLiteral("管理员权限");
        OperatorRights.clear();
        PageSize = 30;
        CopySourceBillId = CopySourceLinesBillId = 0;
    }
    void TearDown() override
    {
        // The pointer is null if the window has already been destroyed, and deleting null does
        // nothing.
        delete window.data();
        SetModalDialogHandler({});
        WaitForBackgroundThreads(10000);
        if (IsBusy())
            ShowBusyState(nullptr, false, QString());
        SetFixedNow(QDateTime());
    }

    static void settle()
    {
        // A timeout here fails the test but returns only from settle, so the caller carries on.
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        QApplication::processEvents();
    }

    void addBill(const TestBill &b) const
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(
            "insert into ss_sale(saleid,billcode,billdate,billstate,ywy_name,op_name,totalqty,"
            "totalamt) values(?,?,?,?,?,'管理员',1,10)",
            {b.saleId, b.code, b.date, b.state, b.claimant});
    }
    // Bills 1..count dated today, numbered "BX0001" and up.
    void addTodaysBills(int count) const
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        // The 4 is a least width, not a limit: id 7 gives "BX0007" and id 12345 gives "BX12345".
        for (int id = 1; id <= count; ++id)
            conn.exec("insert into ss_sale(saleid,billcode,billdate) values(?,?,'2026-03-18')",
                      {id, QString("BX%1").arg(id, 4, 10, QChar('0'))});
        tx.commit();
    }
    void addLines(int saleId, const QStringList &names, int firstLineId) const
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        int id = firstLineId;
        for (const QString &name : names)
            conn.exec("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,amt)"
                      " values(?,?,?,?,1,5,5)",
                      {id, saleId, QString("XM%1").arg(id), name}),
                ++id;
        tx.commit();
    }

    // Meant for one call per test, as TearDown deletes only the window this pointer last held.
    BillQueryWindow *openWindow()
    {
        window = new BillQueryWindow;
        window->resize(1200, 700);
        window->show();
        settle();
        return window;
    }

    GridModel *bills() const { return window->billGrid->model(); }
    GridModel *lines() const { return window->lineView->gridModel(); }
    // The bill numbers of the list, in its order.
    QStringList listedCodes() const
    {
        QStringList codes;
        for (int row : bills()->recordOrder())
            codes << bills()->table().text(row, "billcode");
        return codes;
    }
    QStringList lineNames() const
    {
        QStringList names;
        for (int row = 0; row < lines()->table().rowCount(); ++row)
            names << lines()->table().text(row, "name");
        return names;
    }
    // Focuses a row of the bill list as a click would.
    void focusRow(int position) const
    {
        // Positions count in the shown order, while the model wants the table's row: with an order
        // of 2, 0, 1, position 0 is row 2.
        const int source = bills()->recordOrder().at(position);
        window->billGrid->view()->setCurrentIndex(bills()->indexOfSourceRow(source));
    }
    void tickRows(const QList<int> &positions) const
    {
        for (int p : positions)
            bills()->setChecked(bills()->recordOrder().at(p), true);
    }
    int scalar(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql);
    }
    QVariant value(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        // A query that yields no value gives an invalid QVariant here, not a failure.
        return conn.scalar(sql).value_or(QVariant());
    }

    // Members are destroyed in reverse order after TearDown, so the folder outlasts the box
    // recorder.
    ProgramFolder folder;
    BoxRecorder boxes;
    QPointer<BillQueryWindow> window;
};

} // namespace billquery
