/*
 * Collects a style, a file type and a folder for an export, and separately runs such an export on
 * a background thread. On its first show the dialog starts a worker that fills the style list
 * through steps on the GUI thread; confirm then copies the choices into fields that the opener
 * reads after closing. StartPrintImageExport works from a request alone and keeps the main window
 * busy until the outcome is back on the GUI thread.
 */
#include "printing/ui/PrintExportDialog.h"

#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataAccess.h"
#include "grids/ui/FileDialogs.h"
#include "grids/ui/ReadFailureBox.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace
{
const QString EmptyFolderText = QStringLiteral("导出路径不能为空，请重新选择！");
}

PrintExportDialog::PrintExportDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("导出打印图片"));
    setFixedSize(488, 282);
    styleBox = new QComboBox;
    typeBox = new QComboBox;
    typeBox->addItems(PrintExportTypeNames);
    folderEdit = new QLineEdit;
    folderEdit->setReadOnly(true);
    folderEdit->setToolTip(QStringLiteral("*导出存放打印图片的路径"));
    folderButton = new QPushButton(QStringLiteral("..."));
    folderButton->setAutoDefault(false);
    okButton = new QPushButton(QStringLiteral("确定(&O)"));
    cancelButton = new QPushButton(QStringLiteral("退出(&C)"));
    okButton->setAutoDefault(false);
    cancelButton->setAutoDefault(false);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(folderButton);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("打印样式："), styleBox);
    form->addRow(QStringLiteral("导出类型："), typeBox);
    form->addRow(QStringLiteral("导出路径："), folderRow);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(folderButton, &QPushButton::clicked, this, &PrintExportDialog::pickFolder);
    connect(okButton, &QPushButton::clicked, this, &PrintExportDialog::confirm);
    connect(cancelButton, &QPushButton::clicked, this, &PrintExportDialog::reject);
    chooseFolder = [](QWidget *parent) {
        return ChooseFolder(parent, QStringLiteral("请选择导出路径："));
    };
}

void PrintExportDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog can be hidden and shown again; loading only once keeps a later show from resetting
    // the choices.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    typeBox->setCurrentIndex(0);
    // The worker may outlive the dialog, so it carries a guarded pointer, which turns null when
    // the dialog is destroyed.
    QPointer<PrintExportDialog> self(this);
    StartBackgroundThread([self] {
        WindowStep2<bool, QString>(self, &PrintExportDialog::ShowBusyState, true, WaitTextLoading)
            .Synchronize();
        MemTable rows;
        // The default styles first (true is stored as -1), as in every list of styles.
        const ReadFailure failure = OpenQueryIntoTable(
            rows, QStringLiteral("pr_printcfg"), QStringLiteral("printcfgid,stylename"),
            QStringLiteral("defaultstyle,flag,curno asc"), QStringLiteral("printcfgid"), QString());
        WindowStep1<MemTable>(self, &PrintExportDialog::ShowStyles, rows).Synchronize();
        WindowStep2<bool, QString>(self, &PrintExportDialog::ShowBusyState, false, {})
            .Synchronize();
        // Comes last, so that a failure box does not open while the dialog is still marked busy.
        WindowStep1<ReadFailure>(self, &PrintExportDialog::ShowLoadFailure, failure).Synchronize();
    });
}

void PrintExportDialog::ShowBusyState(bool show, QString text)
{
    ::ShowBusyState(this, show, text);
    // The end of loading is also the moment the default folder is filled in, with the closing
    // slash that pickFolder ensures too. A further call with false would overwrite a folder picked
    // by the user.
    if (!show) {
        folderEdit->setText(AppPath(QStringLiteral("导出打印图片")) + "/");
        folderEdit->setFocus();
        folderEdit->end(false);
    }
}

void PrintExportDialog::ShowLoadFailure(ReadFailure failure)
{
    ShowReadFailure(this, failure);
}

void PrintExportDialog::ShowStyles(MemTable rows)
{
    styleBox->clear();
    // The id travels as item data, so confirm finds the right style even when two share a name.
    for (int r = 0; r < rows.rowCount(); ++r)
        styleBox->addItem(rows.text(r, QStringLiteral("stylename")),
                          rows.intValue(r, QStringLiteral("printcfgid")));
    if (styleBox->count() > 0)
        styleBox->setCurrentIndex(0);
}

void PrintExportDialog::pickFolder()
{
    const QString chosen = chooseFolder(this);
    // A cancel gets the same hint as an empty path and leaves the former folder in the field.
    if (chosen.isEmpty()) {
        ShowHint(this, EmptyFolderText);
        return;
    }
    // The limit applies to the path as picked: 500 characters pass, 501 do not, and the slash
    // added below is not counted.
    if (chosen.size() > 500) {
        ShowHint(this, QStringLiteral("导出路径太长，请重新选择！"));
        return;
    }
    // D:/out becomes D:/out/, while a drive root such as D:/ already ends in a slash and stays as
    // it is.
    folderEdit->setText(chosen.endsWith('/') ? chosen : chosen + "/");
    folderEdit->setFocus();
    folderEdit->end(false);
}

void PrintExportDialog::confirm()
{
    if (folderEdit->text().isEmpty()) {
        ShowHint(this, EmptyFolderText);
        folderEdit->setFocus();
        return;
    }
    // With no style to choose, the dialog closes like a cancel and confirmed_ stays false.
    if (styleBox->count() > 0 && typeBox->count() > 0) {
        styleId_ = styleBox->currentData().toInt();
        // fileKind casts this index to ReportFileKind, so PrintExportTypeNames must keep to the
        // order of the enumerators' values.
        fileType_ = typeBox->currentIndex();
        confirmed_ = true;
        accept();
        return;
    }
    reject();
}

void StartPrintImageExport(QWidget *mainWindow, const PrintExportRequest &request,
                           std::function<void(const PrintExportOutcome &)> finished)
{
    QPointer<QWidget> window(mainWindow);
    const QString waitText = QStringLiteral("正在导出打印图片，请稍候......");
    ShowMainFormBusyState(waitText, true, mainWindow);
    // Read before the worker starts, so the time does not depend on when the thread gets to run.
    const QDateTime now = Now();
    StartBackgroundThread([window, request, finished, now] {
        PrintExportOutcome outcome;
        // Whatever is thrown, the closure below is still queued, so the busy state ends and
        // finished gets the outcome as default constructed.
        try {
            outcome = RunPrintExport(request, now);
        } catch (...) {
        }
        RunOnMainThread([window, outcome, finished] {
            ShowMainFormBusyState(QString(), false, window.data());
            if (finished)
                finished(outcome);
            if (!outcome.failureText.isEmpty())
                ShowFailureList(window.data(), outcome.failureText);
        });
    });
}
