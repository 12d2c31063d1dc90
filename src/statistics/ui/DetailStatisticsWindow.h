#pragma once
// "单据明细统计": every bill line that the condition selects, with the columns of its bill,
// grouped by one of nine keys ("分组小计") with subtotals and totals; 收拢 and 展开 close and
// open every group.

#include "statistics/ui/StatisticsWindow.h"

class DetailStatisticsWindow : public StatisticsWindow
{
    Q_OBJECT
  public:
    explicit DetailStatisticsWindow(QWidget *parent = nullptr);

    QAction *collapseAction() const { return collapse_; }
    QAction *expandAction() const { return expand_; }

  protected:
    GridBuildOptions buildOptions() const override;
    StatisticsLoad loadFor() const override;

  private:
    void setGroupsExpanded(bool expanded);
    QAction *collapse_, *expand_;
};
