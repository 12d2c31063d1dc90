#pragma once
// 系统设置: the function settings (tab 功能设置) and the bill-numbering rules (tab 编号设置),
// edited in two grids and saved together.

#include <QDialog>

#include "common/MemTable.h"

class GridModel;
class GridView;
class QProgressBar;
class QPushButton;
class QTabWidget;

class SystemSettingsDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit SystemSettingsDialog(QWidget *parent = nullptr);

    QTabWidget *tabs;
    // The shared list grid, editable, over the rows as loaded.
    GridView *settingsView;
    GridView *rulesView;
    QProgressBar *rulesIndicator;
    QPushButton *saveButton;
    QPushButton *exitButton;
    GridModel *settingsModel;
    GridModel *rulesModel;

    // 1 after a successful save: the opener logs in again.
    int SavedFlag = 0;
    // True once both lists have loaded.
    bool loaded() const { return loads_ == 0 && started_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    void startLoads();
    void showSettingsBusy(bool on, const QString &text);
    void showRulesIndicator(bool on);
    void showSettings(const MemTable &rows);
    void settingsLoaded();
    void showRules(const MemTable &rows);
    void commitOpenEditor();
    void save();
    void finishSave(const QString &answer);

    int loads_ = 0;
    bool started_ = false;
    bool saving_ = false;
};
