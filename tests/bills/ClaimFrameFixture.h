/*
 * Drives the new-bill window through its own widgets, so that a test enters a bill as an operator
 * would and then checks the data file by SQL. openNewBill hands out the frame that typeLine and
 * save work on; typeLine fills its cells through typeIntoCell, which finds the open cell editor by
 * keyboard focus and passes it to typeText. SetUp puts process-wide settings at known values,
 * since one changed by a test would otherwise reach the next test in the same process.
 */
#pragma once
// The bill frame in its new-bill window over a temporary program folder, on a fixed day, with
// the administrator logged in and every message box recorded.

#include "BoxRecorder.h"
#include "ProgramFolder.h"

#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "bills/ui/ClaimWindows.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "grids/ui/PickerBox.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace claimtest
{

inline const QDateTime FixedNow(QDate(2026, 3, 15), QTime(9, 30, 0));
// Contains the day of FixedNow, so the two have to change together.
inline const QString FirstNumber = QStringLiteral("BX-20260315-0001");

class ClaimFrameTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetFixedNow(FixedNow);
        OperatorName = QStringLiteral("管理员");
        OperatorStaffId = 1;
        OperatorDepartment = QStringLiteral("管理部");
        OperatorDepartmentId = 1;
        OperatorRightsKind = QStringLiteral("管理员权限");
        OperatorRights.clear();
        OperatorDefaultPrint = false;
        AllowNegativeTotal = false;
        BillCodeEditable = false;
        BillDateEditable = true;
        DefaultPaymentMethod = QStringLiteral("现金");
        DefaultSupervisor.clear();
        DefaultAccountant.clear();
        DefaultCashier = QStringLiteral("管理员");
        NumberDisplaySettings = {2, 2, 2, 0, 1, 1};
    }
    void TearDown() override
    {
        QList<QPointer<QWidget>> windows;
        // The window member holds only what openNewBill made, so edit dialogs are looked for among
        // the top-level widgets.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<NewClaimWindow *>(w) || qobject_cast<EditClaimDialog *>(w))
                windows << w;
        // If deleting one window also destroys another in the list, that one's QPointer turns null
        // and its delete does nothing, instead of freeing it twice.
        for (const QPointer<QWidget> &w : windows)
            delete w.data();
        WaitForBackgroundThreads(10000);
        SetFixedNow(QDateTime());
    }

    // Waits until every worker has ended and its steps have run.
    static void settle()
    {
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        QApplication::processEvents();
    }

    ClaimBillFrame *openNewBill()
    {
        window = new NewClaimWindow;
        window->show();
        settle();
        // A lines model without columns means the lines were not loaded. The failure carries the
        // error log but does not stop the test, and the frame is still returned.
        if (window->BillFrame->linesModel->columnCount() == 0)
            ADD_FAILURE() << folder.errorLogText().toStdString();
        return window->BillFrame;
    }

    // Key clicks for plain text; Chinese text arrives as an input method would insert it.
    static void typeText(QLineEdit *editor, const QString &text)
    {
        // One character outside ASCII sends the whole text through insert. An empty text counts as
        // ASCII and types nothing, so it cannot clear a cell: the selected old text stays.
        bool ascii = true;
        for (QChar c : text)
            ascii = ascii && c.unicode() < 128;
        if (ascii)
            QTest::keyClicks(editor, text);
        else
            editor->insert(text);
    }

    // Types a text into a cell of the lines grid and presses Enter, as an operator does.
    static void typeIntoCell(ClaimBillFrame *frame, int row, const QString &field,
                             const QString &text)
    {
        const int column = frame->linesModel->columnOfField(field);
        ASSERT_GE(column, 0) << field.toStdString();
        const QModelIndex at = frame->linesModel->index(row, column);
        frame->linesView->setFocus();
        frame->linesView->setCurrentIndex(at);
        frame->linesView->edit(at);
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        // When the focus is not on a line edit, the focused widget's parent has to be a combo box,
        // whose line edit then takes the text.
        if (!editor) {
            auto *box = qobject_cast<QComboBox *>(QApplication::focusWidget()->parentWidget());
            ASSERT_TRUE(box) << field.toStdString();
            editor = box->lineEdit();
        }
        // With the old value selected, the typed text replaces it instead of being added to it.
        editor->selectAll();
        typeText(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
    }

    // A line typed through the grid: item code and name, quantity and price.
    static void typeLine(ClaimBillFrame *frame, const QString &code, const QString &name,
                         const QString &qty, const QString &price)
    {
        QTest::mouseClick(frame->addLineButton, Qt::LeftButton);
        // The line just added is taken to be the last row.
        const int row = frame->lines().rowCount() - 1;
        // An empty code or name leaves its cell untouched; quantity and price are typed in either
        // case.
        if (!code.isEmpty())
            typeIntoCell(frame, row, "tablecode", code);
        if (!name.isEmpty())
            typeIntoCell(frame, row, "name", name);
        typeIntoCell(frame, row, "qty", qty);
        typeIntoCell(frame, row, "price", price);
    }

    static void save(ClaimBillFrame *frame)
    {
        QTest::mouseClick(frame->saveButton, Qt::LeftButton);
        // The wait lets checks after save see its outcome, but does not itself tell whether the
        // bill was stored.
        settle();
    }

    int scalar(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql);
    }
    QString text(const QString &sql) const
    {
        DbConnection conn(DataConnectionDefName);
        // NULL and a missing value both come back as an empty string.
        return conn.scalar(sql).value_or(QVariant()).toString();
    }

    ProgramFolder folder;
    BoxRecorder boxes;
    QPointer<NewClaimWindow> window;
};

} // namespace claimtest
