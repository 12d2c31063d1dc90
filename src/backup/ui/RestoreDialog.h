#pragma once
// 数据恢复: the operator chooses a backup (a zip archive or a bare copy of the data file); a
// worker checks and unpacks it; the window lists its data files and print styles, all ticked,
// and names those it cannot offer with the reason; "恢复(&O)" restores the ticked ones and
// restarts the program on the restored data.

#include <QDialog>
#include <QPushButton>
#include <QTreeWidget>

#include "backup/RestoreEngine.h"

class QMenu;

class RestoreDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit RestoreDialog(QWidget *parent = nullptr);
    ~RestoreDialog() override;

    QTreeWidget *list() const { return list_; }
    QMenu *listMenu() const { return menu_; }
    QPushButton *restoreButton() const { return restoreButton_; }

    // Checks and unpacks a backup file on a worker and lists what it holds.
    void verifyBackup(const QString &backupFile);
    // 选择备份文件: the open dialog, then the check.
    void chooseBackup();
    // 恢复(&O)
    void restoreTicked();
    // 删除: removes the ticked entries from the list after a question.
    void removeTicked();
    void setAllTicks(int mode); // 0 全选, 1 全清, 2 反选

  protected:
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

  private:
    void build();
    void fillList(const QVector<RestoreEntry> &entries);
    void colourRows();
    void restartAfterRestore();
    QVector<RestoreEntry> tickedEntries() const;

    QTreeWidget *list_;
    QMenu *menu_;
    QPushButton *restoreButton_;
    bool working_ = false;
};
