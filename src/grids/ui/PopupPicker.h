#pragma once
// The pop-up pickers' common frame: a search box, a paged list and the buttons 清空数据, 新增
// and 退出. A window holds one picker of each kind (OneColumnPicker, TwoColumnPicker) and aims
// it, each time a pop-up opens, at the box or grid cell that asks:
//
//   Boxes (box mode): the choice becomes the box's text (the row's name) and tag (its key).
//       picker->attach(box, {"aa_department", "departmentid"});          // once, at set-up
//       // or, from the window's own handler of box->popupRequested:
//       picker->openForBox(box, {"aa_staff", "staffid", StaffPickerFields, "zg_flag=1"});
//
//   Grid cells (cell mode): the choice goes into the current line of the window's lines (a
//   PickerLines; a new line when there is none), the line is posted, and the grid's editor
//   moves on to the next column (to the next line after the last column).
//       picker->openForCell({&lines, lineGrid, "unit_name", index.column()},
//                           {"aa_unit", "unitid"});
//   typically from the lines grid's GridCellDelegate::cellButtonClicked(index) or the cell's
//   Down arrow. The picker closes the cell's editor without writing its old text back.
//
// Every opening starts afresh: empty search box, page 1, the source's columns. Typing searches
// at every keystroke; the queries run on worker threads and only the newest one's rows are
// shown (PickerQueryRunner), so typing never waits. Enter in the search box or the list, or a
// double click on a row, chooses; a choice asked for while the newest search is still loading
// takes the row that search settles on, and the keys and clicks given after it wait for it
// (HeldInput), then go where the choice leaves the focus. A click outside the pop-up closes it
// without a choice and then does what it does with no pop-up open (a cell of the grid it serves
// becomes current, a box of the window takes the focus, a button is pressed, a tab is chosen);
// what is typed after it goes where it put the focus. Keys that still come to the pop-up
// after it has closed (it has the keyboard while it is open, and the window system may send it
// the keys typed just before it closed) go there too. chosen() follows every choice, cleared()
// every 清空数据.

#include <QAbstractItemView>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVariantHash>

#include <optional>

#include "grids/GridPager.h"
#include "grids/PickerEditorHooks.h"
#include "grids/PickerQuery.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/PickerBox.h"

class PickerLines;

// The list a picker shows.
struct PickerSource {
    QString table;                        // table without alias, or the joined item source
    QString keyField;                     // integer key: the order of the list, the chosen id
    QString fields = QStringLiteral("*"); // select list
    QString condition;                    // the caller's role or further filter, may be empty
};

// A grid cell served by a picker.
struct PickerCellTarget {
    PickerLines *lines = nullptr;      // the current line receives the choice
    QAbstractItemView *grid = nullptr; // takes the focus back; its editor moves on
    QString cellField;                 // the served field: "tablecode", "unit_name"
    int cellColumn = -1;               // model column of the cell; -1: the grid's current
};

// What was chosen: the text written (a name, or the typed text of an unmatched search with
// the setting that keeps it), the key (0 for none) and the chosen row's columns (empty when
// nothing matched).
struct PickerChoice {
    QString text;
    int id = 0;
    QVariantHash row;
};

class PopupPicker : public QFrame
{
    Q_OBJECT
  public:
    enum class Mode { Box, Cell };

    ~PopupPicker() override;

    void openForBox(PickerBox *box, const PickerSource &source);
    void openForCell(const PickerCellTarget &target, const PickerSource &source);
    // Opens the picker on the box with this source whenever the box asks for its pop-up.
    void attach(PickerBox *box, const PickerSource &source);

    Mode mode() const { return mode_; }
    const PickerSource &source() const { return source_; }
    const GridPager &paging() const { return paging_; }
    bool isLoading() const { return runner_->isLoading(); }
    // The full condition of the last query started.
    const QString &lastCondition() const { return lastCondition_; }

    QLineEdit *searchBox() const { return search_; }
    GridView *list() const { return list_; }
    QLabel *pageLabel() const { return pageLabel_; }
    QPushButton *searchButton() const { return searchButton_; }
    QPushButton *clearButton() const { return clear_; }
    QPushButton *addButton() const { return add_; }
    QPushButton *closeButton() const { return close_; }
    QPushButton *firstButton() const { return pagerButtons_.first; }
    QPushButton *priorButton() const { return pagerButtons_.prior; }
    QPushButton *nextButton() const { return pagerButtons_.next; }
    QPushButton *lastButton() const { return pagerButtons_.last; }
    QPushButton *allButton() const { return pagerButtons_.all; }
    QProgressBar *busyIndicator() const { return busy_; }

    // The row of the list that a choice takes now (memory-table row), -1 when the list is empty.
    int currentListRow() const;
    // The handlers of the frame, as the operator runs them.
    void choose();
    void clearChoice();
    void closePicker();
    void addEntry();
    // Adds a record as a row of the list (an editor's new entry) and makes it current.
    void appendListRow(const QVariantHash &record);

  signals:
    void chosen(const PickerChoice &choice);
    void cleared();

  protected:
    explicit PopupPicker(QWidget *parent);

    // The columns of the list for the current source.
    virtual QVector<GridColumnDef> listColumns() const = 0;
    // The search part of the condition for a typed text.
    virtual QString searchCondition(const QString &typed) const = 0;
    // The width of the pop-up for the current source and mode.
    virtual int popupWidth() const = 0;
    // Cell mode: writes the chosen list row (-1: nothing matched) into a line (editLine());
    // answers the line written, or -1 when nothing is written.
    virtual int writeIntoLine(int listRow) = 0;
    // The text and key of a choice (listRow -1: nothing matched); box mode writes them.
    virtual PickerChoice choiceOf(int listRow) const = 0;
    // The clearing of the served cell.
    virtual void clearCell();
    // "新增": the request for the editor, the hook, the right and its refusal, or nothing to add.
    struct AddEntry {
        const PickerAddHook *hook = nullptr;
        QString right;
        QString refusal;
        PickerAddRequest request;
    };
    virtual std::optional<AddEntry> addEntryFor() const = 0;
    virtual bool addVisible() const { return true; }
    virtual bool showsIndicator() const { return true; }

    const MemTable &listRows() const { return list_->gridModel()->table(); }
    const PickerCellTarget &cellTarget() const { return cell_; }
    PickerBox *box() const { return box_; }
    QVariantHash rowValues(int listRow) const;
    // Cell mode: the line to write into: the current line, or a new one when there is none.
    int editLine();

  private:
    void open(Mode mode, const PickerSource &source, QWidget *anchor, const QRect &anchorRect);
    void placeBelow(QWidget *anchor, const QRect &anchorRect);
    void startQuery();
    void search();
    void showPage(const GridPageResult &page);
    void setBusy(bool busy);
    void chooseWaitingChoice();
    // A choice that waits for the search is not made; the input held behind it goes on.
    void dropWaitingChoice();
    void page(PagerAction action);
    void moveListRow(int step);
    void finishInGrid();
    void moveEditorOn();
    void closeCellEditor();
    bool passOnLateInput(QEvent *event);
    QWidget *lateInputTarget() const;
    void clickOutside(const QMouseEvent &press);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

    Mode mode_ = Mode::Box;
    PickerSource source_;
    PickerCellTarget cell_;
    QPointer<PickerBox> box_;
    QPointer<QAbstractItemView> grid_;
    QPersistentModelIndex cellIndex_;
    int openRow_ = -1;
    int openColumn_ = -1;
    QString searchPart_ = QStringLiteral(" 1=1");
    QString lastCondition_;
    GridPager paging_;
    PagerButtons pagerState_; // the pager buttons enabled, kept from load to load
    bool opening_ = false;
    bool chooseWhenLoaded_ = false;
    PickerQueryRunner *runner_;

    QLineEdit *search_;
    QPushButton *searchButton_, *clear_, *add_, *close_;
    GridView *list_;
    QProgressBar *busy_;
    QLabel *pageLabel_;
    PagerButtonRow pagerButtons_;
};
