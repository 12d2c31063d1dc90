#pragma once
// The bill query "单据查询": a child window of the main window that lists the stored bills one
// page at a time under the date-and-state tree and the field query, shows the lines of the
// focused bill, and acts on bills: void, un-void and delete the ticked bills, copy and modify
// the focused bill, read its operation log, and export the list.
//
// Every load runs on a worker thread with a sequence number of its own kind (grid setup, page,
// lines, row refresh, state batch): a result that a newer load has overtaken is dropped, and a
// window that has closed is never touched (its steps hold a QPointer).

#include <QHash>
#include <QWidget>

#include "bills/BillOperations.h"
#include "bills/BillQuery.h"
#include "common/ui/BusyState.h"
#include "grids/GridLayout.h"
#include "grids/GridPager.h"
#include "grids/PendingLoad.h"

#include <functional>
#include <memory>

class DateFilterTree;
class GridView;
class ListGrid;
class PreparedReport;
class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;

// What the grid-setup worker read: the layouts of the grids it was asked for.
struct BillGridLayouts {
    GridLayout bills;
    GridLayout lines;
    int target = 0;
};

// What a state batch did: the bills changed, their fresh header rows (void, un-void) and the
// failure text.
struct BillStateBatchResult {
    int operation = 0;
    QVector<int> changed;
    MemTable fresh;
    bool freshRead = false;
    MemTable kept; // delete: the list without the deleted bills
    QVector<int> keptFrom;
    QString failures;
};

class BillQueryWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit BillQueryWindow(QWidget *parent = nullptr);
    ~BillQueryWindow() override;

    // Set by the opener: the main window's copy of a bill into the new-bill window (by bill
    // type). While it is empty, 复制单据 is disabled.
    std::function<void(int billType)> copyIntoNewBill;
    // The page worker's reads: the rows of a page, then, where the rows do not tell it, the count
    // of the list (LoadGridPageRows and CountGridPage; tests hold them).
    static std::function<GridPageResult(const GridPageQuery &)> ReadPageRows;
    static std::function<void(const GridPageQuery &, GridPageResult &)> CountPageRows;

    // Set by the opener: the attachment gallery of a stored bill. While it is empty, 图文管理 is
    // disabled.
    std::function<void(QWidget *window, int saleId)> openAttachments;

    // --- the window's controls ---
    DateFilterTree *dateTree = nullptr;
    QComboBox *fieldBox = nullptr;
    QLineEdit *conditionEdit = nullptr;
    QPushButton *queryButton = nullptr;
    QPushButton *deleteButton = nullptr;
    QPushButton *printButton = nullptr;
    QPushButton *closeButton = nullptr;
    ListGrid *billGrid = nullptr;
    GridView *lineView = nullptr;
    QProgressBar *linesIndicator = nullptr;
    QMenu *billMenu = nullptr;
    QMenu *lineMenu = nullptr;
    QAction *refreshAction = nullptr;
    QAction *voidAction = nullptr;
    QAction *unvoidAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *modifyAction = nullptr;
    QAction *attachmentsAction = nullptr;
    QAction *logAction = nullptr;
    QAction *exportAction = nullptr;
    QAction *printImagesAction = nullptr;
    QAction *billLayoutAction = nullptr;
    QAction *lineLayoutAction = nullptr;

    // --- state of the list ---
    int GridSetupTarget = 0; // 0 both grids, 1 the bill list, 2 the lines
    int StateOperation = 0;
    int SelectedSaleId = 0;
    QString BaseCondition;
    QString QueryCondition;
    QString MasterFieldList;
    QString DetailFieldList;
    bool LinesFollowSelection = false;

    // --- loads ---
    void StartGridSetup();
    void StartBillPageLoad();
    void StartBillLinesLoad();
    // Reads the focused bill's header again into its row, then reloads its lines.
    void StartBillRowRefresh();
    bool linesLoading() const;

    // --- commands ---
    void RunFieldQuery();                  // 查询, Enter in the condition box
    void ChangeTickedBills(int operation); // 作废, 反作废, 删除
    void ModifyFocusedBill();              // 修改单据, double click
    void CopyFocusedBill();                // 复制单据
    void OpenFocusedBillAttachments();     // 图文管理
    void ShowFocusedBillLog();             // 操作日志
    void ExportBillList();                 // 导出数据
    void EditBillListLayout();             // 表格列配置 of the bill list
    void EditLinesLayout();                // 表格列配置 of the lines
    void ShowPrintMenu();                  // 打印: the styles to print the ticked bills with
    void PrintTickedBills(int styleId);    // a style chosen in that menu
    void ExportPrintImages();              // 导出打印图片
    QMenu *printMenu = nullptr;            // rebuilt at every click of 打印

    // The focused bill (the current row of the bill list): key and type, 0 without one.
    int focusedSaleId() const;
    int focusedBillType() const;
    // The ticked bills in the order of the list, with their row numbers.
    QVector<TickedBill> tickedBills() const;

    // --- steps the workers run on the main thread ---
    void FinishGridSetup(quint64 sequence, BillGridLayouts layouts);
    void ShowBillPage(quint64 sequence, GridPageResult page);
    void ShowBillCount(quint64 sequence, GridPageResult counts);
    void ShowBillLines(quint64 sequence, MemTable lines, ReadFailure failure);
    void FinishRowRefresh(quint64 sequence, int saleId, MemTable fresh);
    void FinishStateBatch(quint64 sequence, BillStateBatchResult result);
    void FinishCombinedPrint(QList<qint64> billIds, std::shared_ptr<const PreparedReport> report,
                             QString failure);

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildLayout();
    QWidget *buildQueryPanel();
    QWidget *buildLinesPanel();
    void buildMenus();
    void connectSignals();
    void reloadFromFirstPage();
    void setBusy(bool on, const QString &text, int gridMode, BusyKind kind = BusyKind::Work);
    void followFocusedBill();
    void clearLines();
    // The bill's row given the values of a fresh read (the row of a bill gone emptied); the
    // columns of the fresh read by list column (freshColumnsOf).
    void applyBillRow(int sourceRow, const MemTable &fresh, int freshRow,
                      const QVector<int> &freshColumns);
    QVector<int> freshColumnsOf(const MemTable &fresh) const;
    void showListWithout(BillStateBatchResult &result);
    int sourceRowOfBill(int saleId) const;

    // The list rows of the bills of the running state batch, by bill.
    QHash<int, int> batchRows_;
    quint64 setupSequence_ = 0;
    quint64 pageSequence_ = 0;
    quint64 linesSequence_ = 0;
    quint64 refreshSequence_ = 0;
    quint64 batchSequence_ = 0;
    bool busy_ = false;
    // The page read again once a deletion that left it short has ended.
    PendingLoad reloadAfterBatch_;
    bool shownOnce_ = false;
    QTabWidget *treeTabs_ = nullptr;
    QTabWidget *lineTabs_ = nullptr;
};
