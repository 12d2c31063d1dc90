#pragma once
// The bill frame: one expense claim on one panel. The header (who, when, which department, how
// it is paid), the lines of expense items in a grid whose columns follow the operator's layout,
// the loan balance and the bar with the print style and 新单, 保存, 退出. The new-bill window
// and the edit-bill dialog each hold one frame, set BillMode, SaleId and ReadOnlyFlag, and call
// InitBillFrame.
//
// Loading runs on worker threads that hand their rows to the GUI thread; every post of a line
// recomputes its amount and digits and the balance (the lines table's post cycle). The save
// takes a snapshot of the bill on the GUI thread and saves that copy on a worker: closing the
// window meanwhile neither crashes nor loses the save.

#include <QHash>
#include <QPointer>
#include <QWidget>

#include "bills/ClaimSave.h"
#include "common/MemTable.h"
#include "common/ui/BusyState.h"
#include "common/ui/WaitBox.h"
#include "data/ReadFailure.h"
#include "grids/GridLayout.h"
#include "grids/PickerLines.h"

#include <functional>

class ClaimLineDelegate;
class ClaimLinesFooter;
class ClaimLinesModel;
class ClaimLinesView;
class OneColumnPicker;
class TwoColumnPicker;
class PickerBox;
class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QTimer;

class QPushButton;

// What the frame leaves to areas that come later; each is empty until that area sets it, and the
// frame disables the command that needs it meanwhile.
struct ClaimFrameHooks {
    // Prints a stored bill with a print style (打印单据 after a new bill is saved).
    std::function<void(QWidget *frame, int saleId, int printStyleId)> printBill;
    // Lets the operator collect the attachments of a bill not saved yet; true when confirmed,
    // the rows then replace the pending ones.
    std::function<bool(QWidget *frame, MemTable &attachments)> editAttachments;
};
extern ClaimFrameHooks ClaimHooks;

inline const QString ClaimHeaderLabelGrid = QStringLiteral("单据查询主项");
inline const QString ClaimLinesGridName = QStringLiteral("单据查询明细1");

class ClaimBillFrame : public QWidget
{
    Q_OBJECT
  public:
    explicit ClaimBillFrame(QWidget *parent = nullptr);
    ~ClaimBillFrame() override;

    // Set by the host before InitBillFrame.
    int BillMode = 0; // 0 a new bill, 1 a stored bill
    int SaleId = 0;
    int ReadOnlyFlag = 0;
    // 1 once a change of a stored bill was saved; the edit dialog reads it when it closes.
    int SavedFlag = 0;

    // Prepares the frame for a new bill or loads the stored one; returns at once.
    void InitBillFrame();
    // 保存(&S): the right test, the checks and the save on a worker.
    void SaveBill();
    // 新单(&N): asks, then starts a new bill.
    void StartNewBill();
    // The question before the bill on the frame is replaced (新单, a copy into this bill): true
    // when the operator lets it go.
    bool ConfirmNewBill();
    // True when the bill holds input not saved: a line or a header box changed since the bill
    // was started or loaded, a cell being edited, or attachments collected for it. False while
    // the bill is still loading.
    bool HoldsUnsavedInput() const;

    // Line commands.
    void AddLine();
    void InsertLine();
    void DeleteCurrentLine();
    void DeleteAllLines();
    void ConfigureLineColumns();
    void ExportLines();
    // 批量选择项目: the item batch picker writes the ticked items into the lines.
    void PickItemsInBatch();
    // The picker of a pop-up cell of the lines (item code, unit), when its column has one.
    void OpenCellPicker(const QModelIndex &index);
    // 应退金额 and 应补金额 from the lines' total and the loan.
    void RecalcBillBalance();

    MemTable &lines() { return lines_; }
    // The lines as the pickers write into them: each write posts its line.
    PickerLines &pickerLines() { return pickerLines_; }
    // True while a load shows the busy state or a save runs.
    bool isLinesLoading() const { return linesLoading_; }
    bool isSaving() const { return saving_; }
    // The frame's busy state lies over its own window only: the main window's ribbon and tab
    // strip stay usable while the frame loads or saves. A save covers the window at once; a load
    // of the lines shows the busy cursor at once and its cover and box only after the wait
    // box's delay, meanwhile the clerk types on in the header and the footer (BusyKind::Load)
    // while the lines grid takes nothing.
    bool isBusy() const { return busyShown_; }
    WaitBox *busyCover() const { return busyCover_; }
    WaitBox *busyMessageBox() const { return busyBox_; }
    // The window that holds the frame (closed by 退出 and after a saved change).
    QWidget *hostWindow() const;

    // The loaders' reads on their workers: the lines' layout and the next bill number
    // (LoadGridColumnConfig and FetchNextBillNumber; tests hold them).
    static std::function<GridLayout(const QString &gridName)> ReadLinesLayout;
    static std::function<QString()> ReadNextBillNumber;

    // --- the controls ---
    QLabel *titleLabel;
    QWidget *headerGrid;
    QProgressBar *labelIndicator, *headerIndicator;
    QLabel *billDateLabel, *billCodeLabel, *issuerLabel, *supervisorLabel, *accountantLabel,
        *cashierLabel, *claimantLabel, *departmentLabel, *adviceLabel, *paymentLabel, *remarkLabel;
    QDateEdit *billDateEdit;
    QLineEdit *billCodeEdit, *issuerEdit;
    PickerBox *supervisorBox, *accountantBox, *cashierBox, *claimantBox, *departmentBox, *adviceBox,
        *paymentBox;
    QComboBox *remarkBox;
    // One picker of each kind serves every box and pop-up cell of the frame.
    OneColumnPicker *oneColumnPicker;
    TwoColumnPicker *twoColumnPicker;
    QPushButton *addLineButton, *deleteLineButton, *moreButton, *attachmentsButton;
    QMenu *lineMenu;
    QAction *configureColumnsAction, *addLineAction, *insertLineAction, *deleteLineAction,
        *deleteAllLinesAction, *batchPickAction, *exportLinesAction;
    ClaimLinesView *linesView;
    ClaimLinesModel *linesModel;
    ClaimLineDelegate *linesDelegate;
    ClaimLinesFooter *linesFooter;
    QLineEdit *loanEdit, *refundEdit, *extraPayEdit;
    // The lines' total in Chinese capitals, as the bill will store it.
    QLabel *capitalsLabel;
    QLabel *printStyleLabel;
    QComboBox *printStyleBox;
    QCheckBox *printCheck;
    QPushButton *newBillButton, *saveButton, *exitButton;

    // Rows that the loaders hand from their workers to the GUI thread.
    struct NewBillRows {
        QString number;
        MemTable printStyles;
        MemTable copiedHeader;
        bool copying = false;
        ReadFailure failure; // what stopped the read of the styles or of the copied header
    };
    struct LineRows {
        MemTable layout;
        MemTable headerRemarks;
        MemTable lineRemarks;
        MemTable lines;        // with the lines of a copied bill added as new lines
        bool withLines = true; // false: a new layout only, the lines stay
        ReadFailure failure;   // what stopped the read of the stored lines
    };

  protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildHeader();
    void buildLinesPanel();
    void buildFooter();
    void wireCommands();
    void startLabelWorker();
    void startHeaderWorker(int generation);
    void startNewBillWorker(int generation, int copyHeaderId);
    void startLinesWorker(int generation, int saleId, int copyLinesId, bool withLines);

    // GUI-thread steps of the workers.
    void applyLabelConfig(MemTable config);
    void fillBillHeader(int generation, MemTable stored, ReadFailure failure);
    void fillNewBill(int generation, NewBillRows rows);
    void showLines(int generation, LineRows rows);
    void finishSave(ClaimSaveResult result);

    // The header of a new bill: its number, print styles and defaults, or the names of the
    // bill it copies (copied: its ss_sale row).
    void fillNewBillHeader(const QString &number, const MemTable &printStyles,
                           const MemTable *copied);
    void lockBill(bool locked);
    // Says what stopped a read of the bill in a box, once its loads have ended, so that the box
    // takes none of the keys held for them.
    void sayReadFailure(const ReadFailure &failure);
    void setAmountBox(QLineEdit *box, double value);
    void showCapitals(double total);
    void setBusy(bool on, const QString &text, BusyKind kind = BusyKind::Work);
    void showBusyOverlays(const QString &text);
    bool holdInputWhileBusy(QEvent *event);
    void releaseInputAfterBusy();
    // Where the focus goes when the lines have loaded: back to the field the clerk typed into
    // meanwhile, else to 报销人.
    void focusAfterLoad();
    // Notes, as a loader's rows come, the header boxes the clerk has changed since the bill
    // began loading; the loaders leave those as he made them (changedWhileLoading).
    void noteChangesWhileLoading();
    bool changedWhileLoading(const QWidget *box) const;
    // Whether the clerk has changed any header box since the bill began loading.
    bool changedWhileLoadingAny() const;
    // What a loader itself put into the boxes the clerk left alone (defaults, the balance the
    // lines give) is no change of his: the next loader compares against it.
    void takeLoaderFills();
    // The header and footer boxes, in the order of headerInput().
    QList<QWidget *> headerBoxes() const;
    void focusNext(QWidget *from);
    // Each loader of a bill (header, lines) reports its end; after the last one the frame notes
    // what the bill started with.
    void noteLoadEnded();
    // The header boxes' texts, in one list.
    QStringList headerInput() const;
    void insertLineAt(int row);
    ClaimSnapshot takeSnapshot() const;

    MemTable lines_;
    MemTableLines pickerLines_{&lines_};
    QHash<QString, int> popupKinds_; // pop-up content of the lines' pop-up columns by field
    MemTable storedHeader_;
    MemTable attachments_;
    bool headerReady_ = true;
    bool saving_ = false;
    bool linesLoading_ = false;
    bool linesUnread_ = false; // the stored lines could not be read: the bill stays locked
    ReadFailure unsaidFailure_;
    bool busyShown_ = false;
    bool holdingInput_ = false; // input typed ahead of the frame's work waits for its end
    int generation_ = 0;
    int loadsPending_ = 0;
    // What the bill held when its loading ended, for HoldsUnsavedInput.
    bool billStarted_ = false;
    QStringList startedHeader_;
    MemTable startedLines_;
    QPointer<WaitBox> busyCover_;
    QPointer<WaitBox> busyBox_;
    // A load's busy state before its overlays show: the delay, the input the window takes
    // meanwhile, and the field the clerk typed into.
    QTimer *busyDelay_;
    BusyInputFilter *loadInput_;
    QPointer<QWidget> typedField_;
    QString busyText_;
    // The header boxes' texts when the bill began loading, and those the clerk changed since
    // (the bill counts as started without his change).
    QStringList headerAtLoad_;
    QList<int> changedAtLoad_;
};

// The text of an amount box under the amount display format.
QString AmountBoxText(double value);
