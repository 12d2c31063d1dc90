#pragma once
// A list of result lines that a run fills batch by batch while the window is busy. Frozen, it does
// not lay out its lines (it shows none of those added meanwhile): a list view lays out all its
// lines again after every insertion, measuring each text, so that a batch would cost more the
// longer the list already is. Thawed, it lays out once and shows every line.
#include <QListWidget>

class ResultLineList : public QListWidget
{
  public:
    using QListWidget::QListWidget;

    void setFrozen(bool frozen);
    void doItemsLayout() override;

  private:
    bool frozen_ = false;
};
