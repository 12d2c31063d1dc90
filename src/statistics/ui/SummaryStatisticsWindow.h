#pragma once
// "单据汇总统计": the bill lines that the condition selects, added up by the database per value
// of one of ten keys (the tenth is the bill's month), optionally split by month
// ("按年月分组小计", the grid then grouped by month).

#include "statistics/ui/StatisticsWindow.h"

class SummaryStatisticsWindow : public StatisticsWindow
{
    Q_OBJECT
  public:
    explicit SummaryStatisticsWindow(QWidget *parent = nullptr);

  protected:
    GridBuildOptions buildOptions() const override;
    StatisticsLoad loadFor() const override;
};
