#pragma once
// Widget tests of list windows and their dialogs, on top of an area's fixture (Base): recorded
// boxes, and modal dialogs driven by the test's onModal instead of their own event loop.

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "BoxRecorder.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridView.h"

template <class Base> class WindowTestSteps : public Base
{
  protected:
    void SetUp() override
    {
        Base::SetUp();
        SetModalDialogHandler([this](QDialog *dialog) { return handleModal(dialog); });
    }
    void TearDown() override
    {
        settle();
        SetModalDialogHandler({});
        Base::TearDown();
    }
    // Runs the workers to their end, with the steps they hand to the window.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            WaitForBackgroundThreads(20000);
            QCoreApplication::processEvents();
        }
    }
    static void setRights(const QString &rights)
    {
        OperatorRightsKind = QStringLiteral("其他权限");
        OperatorRights = rights;
    }
    // The failure lists shown go to failureTexts; the titles of other dialogs to modalTitles,
    // the dialogs themselves to the test's handler.
    int handleModal(QDialog *dialog)
    {
        if (auto *failures = qobject_cast<FailureListDialog *>(dialog)) {
            failureTexts << failures->Memo1->toPlainText();
            return 0;
        }
        modalTitles << dialog->windowTitle();
        // The file dialog is answered without being shown, as the export's own tests do.
        if (!qobject_cast<QFileDialog *>(dialog))
            dialog->show();
        settle();
        const int result = onModal ? onModal(dialog) : 0;
        settle();
        return result;
    }
    static void click(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    // The texts of one field, row by row as the grid shows them.
    static QStringList column(const GridView *grid, const QString &field)
    {
        QStringList out;
        const GridModel *m = grid->gridModel();
        for (int r : m->recordOrder())
            out << m->table().text(r, field);
        return out;
    }

    BoxRecorder boxes{QMessageBox::Yes};
    std::function<int(QDialog *)> onModal;
    QStringList modalTitles;
    QStringList failureTexts;
};

// A modal handler for commands that open a dialog: notes "title:class" of each dialog in shown,
// shows it until its workers end, and rejects it.
inline std::function<int(QDialog *)> RejectingDialogRecorder(QStringList &shown)
{
    return [&shown](QDialog *dialog) {
        shown << dialog->windowTitle() + ":" + dialog->metaObject()->className();
        dialog->show();
        WaitForBackgroundThreads(20000);
        return int(QDialog::Rejected);
    };
}
