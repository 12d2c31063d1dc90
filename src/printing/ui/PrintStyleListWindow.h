#pragma once
// The print-style list "打印配置": the styles of the chosen type with 编辑样式, 新增样式, 修改抬头,
// 导入样式, 导出样式, 恢复默认, 删除样式, 预览样式 and 退出. The style editor writes each saved
// row back into this list, which is loaded only when shown and when the type tree is clicked.

#include <QDialog>
#include <QPushButton>

#include <functional>

#include "common/MemTable.h"
#include "grids/ui/ListGrid.h"
#include "printing/PrintStyles.h"

class QTreeWidget;

class PrintStyleListWindow : public QDialog
{
    Q_OBJECT
  public:
    explicit PrintStyleListWindow(QWidget *parent = nullptr);

    ListGrid *grid() const { return grid_; }
    QTreeWidget *typeTree() const { return tree_; }
    QPushButton *designButton, *addButton, *changeButton, *importButton, *exportButton,
        *restoreButton, *deleteButton, *previewButton, *closeButton;

    // The file dialogs of 导入样式 and 导出样式 (tests answer them): an empty answer cancels.
    std::function<QString(QWidget *)> chooseImportFile;
    std::function<QString(QWidget *, const QString &proposed)> chooseExportFile;

    int styleType() const { return styleType_; }

    void designStyle();
    void addStyle();
    void changeStyle();
    void importStyle();
    void exportStyle();
    void restoreStyle();
    void deleteStyles();
    void previewStyle();
    void reload();

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text, int gridFlag);
    void ShowRows(MemTable rows, ReadFailure failure);
    void ShowLoadFailure(ReadFailure failure);
    void FinishDeletion(StyleDeletion result);

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    bool allowed(const char *code, const char *operation);
    // The current style's row in the grid's table, or -1.
    int currentRow() const;
    QString currentText(const char *field) const;
    void openEditor(int editMode, const QString &importFile);

    ListGrid *grid_;
    QTreeWidget *tree_;
    int styleType_ = 0;
    int working_ = 0;
    bool shownOnce_ = false;
};
