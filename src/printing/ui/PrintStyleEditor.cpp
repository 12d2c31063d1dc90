/*
 * Shows one print style for entry and stores it through a worker, as a new style or as a change of
 * the opener's current row. The first show settles the style's id, a worker loads its row and a
 * number for a new file name, and the controls are filled from these. Saving sends the entries
 * with the loaded row as one request, and the saved row then goes into the opener's list. While
 * working_ is above zero, save and reject do nothing, so a running load or save is neither doubled
 * nor abandoned.
 */
#include "printing/ui/PrintStyleEditor.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridView.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QVBoxLayout>

PrintStyleEditor::PrintStyleEditor(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("打印资料"));
    setFixedSize(352, 396);
    typeBox = new QComboBox;
    styleNameEdit = new QLineEdit;
    headerEdit = new QLineEdit;
    remarkEdit = new QLineEdit;
    fileNameEdit = new QLineEdit;
    fileNameEdit->setReadOnly(true);
    for (QLineEdit *e : {styleNameEdit, headerEdit, remarkEdit})
        e->setMaxLength(50);
    defaultCheck = new QCheckBox(QStringLiteral("默认样式"));
    saveButton = new QPushButton(QStringLiteral("保存(&S)"));
    closeButton = new QPushButton(QStringLiteral("退出(&C)"));
    saveButton->setAutoDefault(false);
    closeButton->setAutoDefault(false);
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("样式类型："), typeBox);
    form->addRow(QStringLiteral("样式名称："), styleNameEdit);
    form->addRow(QStringLiteral("自定义抬头："), headerEdit);
    form->addRow(QStringLiteral("说明："), remarkEdit);
    form->addRow(QStringLiteral("打印文件名称："), fileNameEdit);
    form->addRow(QString(), defaultCheck);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addStretch();
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, &PrintStyleEditor::save);
    connect(closeButton, &QPushButton::clicked, this, &PrintStyleEditor::reject);
}

void PrintStyleEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    typeBox->clear();
    typeBox->addItem(ExpenseStyleTypeName);
    // Stays 0 for a new style, and also when a change finds no current row in the list.
    printCfgId_ = 0;
    if (EditMode != 0 && StyleListView) {
        const GridModel *model = StyleListView->gridModel();
        // The view's order can differ from the table's, so the index is mapped to a table row
        // before the id is read.
        const int row = model->sourceRow(StyleListView->currentIndex());
        if (row >= 0)
            printCfgId_ = model->table().intValue(row, QStringLiteral("printcfgid"));
    }
    // A proposal for a new style; in a change FillStyleControls replaces it with the stored
    // header.
    if (StyleType == 0)
        headerEdit->setText(ExpenseStyleTypeName);
    // The box holds a single item, so 0 is the one StyleType that selects it. The type is fixed by
    // the opener, hence the disabled box.
    typeBox->setCurrentIndex(StyleType);
    typeBox->setEnabled(false);
    startLoad();
}

void PrintStyleEditor::startLoad()
{
    // Raised on the GUI thread before the worker exists, so there is no gap in which save or
    // reject could slip in. The closing ShowBusyState step lowers it.
    ++working_;
    QPointer<PrintStyleEditor> self(this);
    // Widgets may be read on the GUI thread only, so the worker gets copies of what it needs.
    const int id = printCfgId_, type = StyleType;
    const QString typeName = typeBox->currentText();
    StartBackgroundThread([self, id, type, typeName] {
        WindowStep2<bool, QString>(self, &PrintStyleEditor::ShowBusyState, true, WaitTextLoading)
            .Synchronize();
        MemTable row = LoadStyleRow(id);
        const int next = NextStyleNumber(type, typeName);
        WindowStep2<MemTable, int>(self, &PrintStyleEditor::FillStyleControls, row, next)
            .Synchronize();
        WindowStep2<bool, QString>(self, &PrintStyleEditor::ShowBusyState, false, {}).Synchronize();
        WindowStep(self, &PrintStyleEditor::FocusStyleName).Synchronize();
    });
}

void PrintStyleEditor::ShowBusyState(bool show, QString text)
{
    // The start of a wait does not count here, since startLoad and save have already done so. The
    // floor matters: at -1 the next worker would bring the count to 0 and run without holding back
    // save and reject.
    if (!show)
        working_ = qMax(0, working_ - 1);
    ::ShowBusyState(this, show, text);
}

void PrintStyleEditor::FillStyleControls(MemTable row, int nextCurNo)
{
    loadedRow_ = row;
    // A new style takes only the number and the file name made from it. Returning here keeps the
    // name the opener may have set from an imported file and the header proposed by showEvent.
    if (EditMode == 0) {
        nextCurNo_ = nextCurNo;
        fileNameEdit->setText(NewStyleFileName(StyleType, nextCurNo_));
        return;
    }
    // If no row was found, the texts are cleared and the default mark is off, instead of row 0
    // being read from an empty table.
    const bool found = !row.isEmpty();
    const auto text = [&](const char *field) {
        return found ? row.text(0, QString::fromLatin1(field)) : QString();
    };
    typeBox->setCurrentIndex(typeBox->findText(text("DefaultName")));
    styleNameEdit->setText(text("stylename"));
    headerEdit->setText(text("MydefineName"));
    fileNameEdit->setText(text("PrintFile"));
    remarkEdit->setText(text("remark"));
    // True is stored as -1, so the test is for nonzero and not for 1.
    defaultCheck->setChecked(found && row.intValue(0, QStringLiteral("defaultstyle")) != 0);
}

void PrintStyleEditor::FocusStyleName()
{
    styleNameEdit->setFocus();
    styleNameEdit->end(false);
}

// Takes a snapshot of the entries while still on the GUI thread, so the worker never touches a
// widget. For a new style, save must have set templateFile_ before this is called.
PrintStyleSaveRequest PrintStyleEditor::request() const
{
    PrintStyleSaveRequest r;
    r.editMode = EditMode;
    r.printCfgId = printCfgId_;
    r.nextCurNo = nextCurNo_;
    r.styleType = StyleType;
    r.templateFile = templateFile_;
    r.styleName = styleNameEdit->text();
    r.typeName = typeBox->currentText();
    r.header = headerEdit->text();
    r.remark = remarkEdit->text();
    r.printFile = fileNameEdit->text();
    r.isDefault = defaultCheck->isChecked();
    r.loadedRow = loadedRow_;
    return r;
}

void PrintStyleEditor::save()
{
    if (working_ > 0)
        return;
    if (EditMode == 0) {
        // An imported file takes precedence over the sample template. Either is tested before the
        // worker starts, so a refusal leaves the dialog open with its entries.
        templateFile_ = !ImportFile.isEmpty() ? ImportFile : StyleTemplatePath(StyleType);
        if (const QString refusal = TemplateRefusal(templateFile_); !refusal.isEmpty()) {
            ShowHint(this, refusal);
            return;
        }
    }
    if (styleNameEdit->text().isEmpty()) {
        ShowHint(this, QStringLiteral("样式名称不能为空，请重新输入！"));
        FocusStyleName();
        return;
    }
    ++working_;
    QPointer<PrintStyleEditor> self(this);
    const PrintStyleSaveRequest r = request();
    StartBackgroundThread([self, r] {
        WindowStep2<bool, QString>(self, &PrintStyleEditor::ShowBusyState, true, WaitTextSaving)
            .Synchronize();
        const PrintStyleSaveResult result = SavePrintStyle(r);
        // An empty answer and StyleUnchangedAnswer both count as done and close the dialog. With
        // any other answer the busy state ends first, which lowers working_ and lets the user
        // correct the entries and save again.
        if (!result.answer.isEmpty() && result.answer != StyleUnchangedAnswer) {
            WindowStep2<bool, QString>(self, &PrintStyleEditor::ShowBusyState, false, {})
                .Synchronize();
            WindowStep1<QString>(self, &PrintStyleEditor::ShowSaveFailure, result.answer)
                .Synchronize();
            return;
        }
        WindowStep1<MemTable>(self, &PrintStyleEditor::FinishSave, result.savedRow).Synchronize();
    });
}

void PrintStyleEditor::ShowSaveFailure(QString text)
{
    ShowHint(this, text);
    FocusStyleName();
}

void PrintStyleEditor::FinishSave(MemTable savedRow)
{
    // The list is updated while the dialog is still open, because a change is written to the row
    // that is current at this moment.
    copyRowToList(savedRow);
    ShowBusyState(false, {});
    accept();
}

void PrintStyleEditor::copyRowToList(const MemTable &savedRow)
{
    if (!StyleListView || savedRow.isEmpty())
        return;
    GridModel *model = StyleListView->gridModel();
    MemTable table = model->table();
    // A list without fields takes them from the saved row, so that even a first style can be
    // appended.
    if (!table.isActive())
        table.open(savedRow.fields());
    const int row =
        EditMode == 0 ? table.appendRow() : model->sourceRow(StyleListView->currentIndex());
    // Also catches a change for which the list has no current row.
    if (row < 0 || row >= table.rowCount())
        return;
    // Only fields present on both sides are copied; others in the list keep their values.
    for (const MemField &f : table.fields())
        if (savedRow.hasField(f.name))
            table.setValue(row, f.name, savedRow.value(0, f.name));
    table.acceptChanges();
    // Ticks are kept by table row number across the exchange of the table. That works because a
    // new style is appended and a change is written in place, so no earlier row moves.
    QVector<int> ticked = model->checkedRows();
    model->setTable(std::move(table));
    for (int r : ticked)
        model->setChecked(r, true);
    const QModelIndex index = model->indexOfSourceRow(row);
    if (index.isValid() && StyleListView->selectionModel())
        StyleListView->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void PrintStyleEditor::keyPressEvent(QKeyEvent *event)
{
    // Enter moves to the next enabled control: from headerEdit i is 2, so the search starts at 3
    // with remarkEdit. fileNameEdit is read-only but enabled, so it is a stop too. On saveButton
    // no entry matches and the key goes on to QDialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget *order[] = {typeBox,    styleNameEdit, headerEdit,
                            remarkEdit, fileNameEdit,  saveButton};
        for (int i = 0; i < 5; ++i)
            if (order[i]->hasFocus()) {
                for (int j = i + 1; j < 6; ++j)
                    if (order[j]->isEnabled()) {
                        order[j]->setFocus();
                        break;
                    }
                return;
            }
    }
    QDialog::keyPressEvent(event);
}

// Qt routes Esc and the title bar's close button here as well as closeButton, so this one test
// keeps the dialog open while a worker runs. FinishSave closes through accept, which it does not
// hold back.
void PrintStyleEditor::reject()
{
    if (working_ > 0)
        return;
    QDialog::reject();
}
