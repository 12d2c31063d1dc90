#pragma once
// The frame both statistics windows share: the condition panel on the left; at the top the
// grouping option, the message line and the buttons 导出 and 退出; the grid with its menu
// (刷新 F5, and the window's own entries, 表格列配置). Every run goes in two steps on the kept
// pool's threads: the layout run (the operator's column layout, the grid's columns, grouping and
// summaries), which starts the load run (the query into the grid). 刷新 runs the load alone.
// The window's caption, grid name, rights and query come from the concrete window.

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include "common/ui/BusyState.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/ui/ListGrid.h"
#include "statistics/ui/StatisticsConditionPanel.h"

#include <functional>

// What a load run does: the message line's text and the query, run on the worker: true when it
// read the rows, else false with what stopped the read.
struct StatisticsLoad {
    QString caption;
    std::function<bool(MemTable &rows, ReadFailure &failure)> query;
};

// What the layout run read: the layout, unless its read failed.
struct StatisticsLayoutRead {
    GridLayout layout;
    bool ok = false;
};

// What the load run's query answered: its rows, whether it succeeded, and whether it answered at
// all (a query that threw leaves the grid as it was).
struct StatisticsRows {
    MemTable rows;
    bool ok = false;
    bool answered = false;
    ReadFailure failure; // what stopped the read, said after "统计失败！"
};

class StatisticsWindow : public QWidget
{
    Q_OBJECT
  public:
    struct Setup {
        QString caption;     // "单据明细统计"
        QString gridName;    // the column layout's name
        int keyCount = 9;    // grouping keys offered
        QString groupOption; // "分组小计"
        bool groupTicked = false;
        QString exportRight; // "0101006"
    };
    StatisticsWindow(const Setup &setup, QWidget *parent);
    ~StatisticsWindow() override;

    // The condition of the window's queries: what follows "where ".
    QString ConditionText;

    // Layout run, then load run, with the stored condition.
    void StartStatistics();
    // Load run alone (刷新).
    void StartLoad();

    StatisticsConditionPanel *panel() const { return panel_; }
    ListGrid *grid() const { return grid_; }
    QCheckBox *groupOption() const { return groupOption_; }
    QLabel *messageLabel() const { return message_; }
    QPushButton *exportButton() const { return export_; }
    QPushButton *closeButton() const { return close_; }
    QMenu *gridMenu() const { return menu_; }
    QAction *refreshAction() const { return refresh_; }
    QAction *columnEditorAction() const { return columnEditor_; }
    // True from the start of a run until its last step.
    bool isRunning() const { return running_ > 0; }

    // Steps the workers run on the main thread. A load that a newer one has overtaken shows
    // nothing: only the newest load's rows reach the grid.
    void FinishLayoutRun(StatisticsLayoutRead read);
    void FinishLoad(quint64 sequence, StatisticsRows answer);

  signals:
    // A run ended (its last step on the main thread).
    void runFinished();

  protected:
    // The build options of the grid's columns under the current choices.
    virtual GridBuildOptions buildOptions() const = 0;
    // The load run's message line and query under the current choices and ConditionText.
    virtual StatisticsLoad loadFor() const = 0;
    // The grid's columns as last built.
    const GridColumnSet &columnSet() const { return columns_; }

    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

    Setup setup_;

  private:
    void ShowBusyState(bool show, QString text, BusyKind kind = BusyKind::Work);
    void ApplyLayout(GridLayout layout);
    void ShowRows(MemTable rows, bool ok);
    void EndRun(bool ok, const ReadFailure &failure = {});
    QWidget *buildTopBar();
    void buildMenu();
    void runStatistics();
    void exportGrid();
    void editColumns();

    StatisticsConditionPanel *panel_;
    ListGrid *grid_;
    QCheckBox *groupOption_;
    QLabel *message_;
    QPushButton *export_, *close_;
    QMenu *menu_;
    QAction *refresh_, *columnEditor_;
    GridColumnSet columns_;
    bool busy_ = false;
    bool shown_ = false;
    int running_ = 0;
    quint64 loadSequence_ = 0;
};
