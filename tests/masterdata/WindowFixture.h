#pragma once
// Widget tests of the master-data windows: a program folder, recorded boxes, and modal dialogs
// driven by a handler instead of their own event loop.

#include "BoxRecorder.h"
#include "MasterDataFixture.h"

#include "common/Closures.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridView.h"

#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class WindowTest : public MasterDataTest
{
  protected:
    void SetUp() override
    {
        MasterDataTest::SetUp();
        SetModalDialogHandler([this](QDialog *dialog) { return handleModal(dialog); });
    }
    void TearDown() override
    {
        settle();
        SetModalDialogHandler({});
        MasterDataTest::TearDown();
    }
    // Runs the workers to their end, with the steps they hand to the window.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            WaitForBackgroundThreads(20000);
            QCoreApplication::processEvents();
        }
    }
    void setRights(const QString &rights)
    {
        OperatorRightsKind = QStringLiteral("其他权限");
        OperatorRights = rights;
    }
    // The failure lists shown go to failureTexts; other dialogs to the test's handler.
    int handleModal(QDialog *dialog)
    {
        if (auto *failures = qobject_cast<FailureListDialog *>(dialog)) {
            failureTexts << failures->Memo1->toPlainText();
            return 0;
        }
        // The file dialog is answered without being shown, as the export's own tests do.
        if (!qobject_cast<QFileDialog *>(dialog))
            dialog->show();
        settle();
        const int result = onModal ? onModal(dialog) : 0;
        settle();
        return result;
    }
    // Runs the dialog the command opens, expected to be a Dialog, through the test's steps.
    template <class Dialog> void withDialog(const std::function<void(Dialog *)> &steps)
    {
        onModal = [steps](QDialog *dialog) {
            auto *typed = qobject_cast<Dialog *>(dialog);
            EXPECT_NE(typed, nullptr);
            if (typed)
                steps(typed);
            return 0;
        };
    }
    static void click(QPushButton *button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        settle();
    }
    static QStringList column(const GridView *grid, const QString &field)
    {
        QStringList out;
        const GridModel *m = grid->gridModel();
        for (int r : m->recordOrder())
            out << m->table().text(r, field);
        return out;
    }
    static void tick(GridView *grid, std::initializer_list<int> viewRows)
    {
        GridModel *m = grid->gridModel();
        m->setAllChecked(false);
        for (int r : viewRows)
            m->setChecked(m->recordOrder()[r], true);
    }

    BoxRecorder boxes{QMessageBox::Yes};
    std::function<int(QDialog *)> onModal;
    QStringList failureTexts;
};
