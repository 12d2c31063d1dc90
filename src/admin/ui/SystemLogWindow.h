#pragma once
// 系统日志: the operation log, newest first, a page at a time or all rows, narrowed by the
// date tree and a keyword; rows can be exported and deleted. A child window of its own tab.

#include <QWidget>

#include "grids/GridPager.h"

class DateFilterTree;
class ListGrid;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidgetItem;

class SystemLogWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit SystemLogWindow(QWidget *parent = nullptr);

    DateFilterTree *tree;
    QLineEdit *keywordBox;
    QPushButton *searchButton;
    QPushButton *deleteButton;
    QPushButton *closeButton;
    ListGrid *grid;
    QMenu *gridMenu;
    QAction *refreshAction;
    QAction *exportAction;

    bool busy() const { return busy_; }

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void load();
    void search();
    void treeClicked();
    void page(PagerAction action);
    void setBusy(bool on, const QString &text, int keep);
    void showPage(const GridPageResult &result);
    void deleteRows();
    void finishDeletion(const QVector<int> &deletedIds, const QString &failureText);

    QString keywordCondition_ = QStringLiteral("1=1");
    bool busy_ = false;
    bool shown_ = false;
};
