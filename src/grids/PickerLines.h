#pragma once
// The lines that the pickers write into: a bill's lines table seen through its owner's post
// cycle. The two-column picker writes a chosen item into the current line, the one-column
// picker a unit, the item batch picker every ticked item; each write ends with postLine, so
// the owner's rules for a line (amount, digits, totals) run as they do for a typed cell.
//
// The bill frame implements PickerLines over its lines table; MemTableLines serves a plain
// memory table with an optional post step.

#include <QString>
#include <QVariant>
#include <QVector>

#include "common/MemTable.h"

#include <functional>

class PickerLines
{
  public:
    virtual ~PickerLines() = default;

    virtual int lineCount() const = 0;
    // The current line, -1 when there is none.
    virtual int currentLine() const = 0;
    virtual void setCurrentLine(int line) = 0;
    virtual QVariant value(int line, const QString &field) const = 0;
    // A new, pending line in front of `before` (lineCount() appends); it becomes current.
    virtual int insertLine(int before) = 0;
    // Sets a field of a line; the line is pending (in edit) until posted or cancelled.
    virtual void setValue(int line, const QString &field, const QVariant &value) = 0;
    // Posts a pending line: the owner's rules for a line run. Throws (std::exception) when the
    // post fails; the line then stays pending.
    virtual void postLine(int line) = 0;
    // Drops the pending edit of a line: a new line goes, an edited one gets back the values it
    // had before the edit.
    virtual void cancelLine(int line) = 0;
    // Around writing many lines: the owner may hold its repaints and controls until the end.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
};

// PickerLines over a memory table. Posting runs the post step, when one is set, with the
// line's index; a throwing step leaves the line pending.
class MemTableLines : public PickerLines
{
  public:
    explicit MemTableLines(MemTable *table) : table_(table) {}

    std::function<void(int line)> postStep;
    // Where the current line comes from and goes to (a grid's current row); without them the
    // object keeps the current line itself.
    std::function<int()> currentLineSource;
    std::function<void(int line)> currentLineSink;

    int lineCount() const override { return table_->rowCount(); }
    int currentLine() const override;
    void setCurrentLine(int line) override;
    QVariant value(int line, const QString &field) const override;
    int insertLine(int before) override;
    void setValue(int line, const QString &field, const QVariant &value) override;
    void postLine(int line) override;
    void cancelLine(int line) override;
    // True while a line has a pending edit.
    bool isPending(int line) const;

  private:
    struct Pending {
        int line = -1;
        bool inserted = false;
        QVector<QVariant> before; // values before the edit
    };
    void beginEdit(int line);
    MemTable *table_;
    int current_ = -1;
    QVector<Pending> pending_;
};

// Puts items into lines as the item batch picker does, for the item rows given in the order
// they are copied: an item whose tablecode is already on a line (the first such line, exact
// comparison) raises that line's qty by 1; any other item becomes a new line in front of the
// current line, with qty 1 and the item's code, name, category, unit, price and user texts.
// Each line is posted. The first failing post stops the copying: its pending line is
// cancelled and the answer is "操作失败：" + the error + "！"; empty when every item went in.
// copied receives each item row once its line is posted.
QString CopyItemsIntoLines(const MemTable &items, const QVector<int> &itemRows, PickerLines &lines,
                           const std::function<void(int itemRow)> &copied = {});

// Writes one item row into a line (the two-column picker's choice in the item cell): code,
// name, category, unit, qty 1, price and user texts. Does not post.
void WriteItemIntoLine(const MemTable &items, int itemRow, PickerLines &lines, int line);
