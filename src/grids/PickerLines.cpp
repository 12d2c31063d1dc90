/*
 * Writes chosen items into a bill's lines and keeps the edits of a memory table undoable until
 * they are posted. CopyItemsIntoLines goes item by item: it finds or inserts a line, sets the
 * fields, posts, and on an exception cancels the line and stops. In MemTableLines the first
 * setValue on a line saves its old values in pending_, postLine drops that record and cancelLine
 * restores from it. The records hold line indexes, so inserting and deleting lines must renumber
 * them.
 */
#include "grids/PickerLines.h"

#include <algorithm>
#include <exception>

int MemTableLines::currentLine() const
{
    // An index outside the table, from the source or stored here, reads as -1, for example after
    // rows were deleted.
    const int line = currentLineSource ? currentLineSource() : current_;
    return line >= 0 && line < lineCount() ? line : -1;
}

void MemTableLines::setCurrentLine(int line)
{
    current_ = line;
    if (currentLineSink)
        currentLineSink(line);
}

QVariant MemTableLines::value(int line, const QString &field) const
{
    return table_->value(line, field);
}

bool MemTableLines::isPending(int line) const
{
    return std::any_of(pending_.begin(), pending_.end(),
                       [line](const Pending &p) { return p.line == line; });
}

int MemTableLines::insertLine(int before)
{
    const int line = table_->insertRow(before);
    for (Pending &p : pending_)
        if (p.line >= line)
            ++p.line;
    pending_.push_back({line, true, {}});
    setCurrentLine(line);
    return line;
}

void MemTableLines::beginEdit(int line)
{
    // A second edit must not save again, or cancelLine would restore half-edited values.
    if (isPending(line))
        return;
    Pending p{line, false, {}};
    for (int c = 0; c < table_->fieldCount(); ++c)
        p.before.push_back(table_->value(line, c));
    pending_.push_back(std::move(p));
}

void MemTableLines::setValue(int line, const QString &field, const QVariant &value)
{
    if (line < 0 || line >= lineCount())
        return;
    beginEdit(line);
    table_->setValue(line, field, value);
}

void MemTableLines::postLine(int line)
{
    if (postStep)
        postStep(line); // a throw leaves the line pending
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [line](const Pending &p) { return p.line == line; }),
                   pending_.end());
}

void MemTableLines::cancelLine(int line)
{
    const auto it = std::find_if(pending_.begin(), pending_.end(),
                                 [line](const Pending &p) { return p.line == line; });
    if (it == pending_.end())
        return;
    const Pending p = *it;
    pending_.erase(it);
    if (p.inserted) {
        // Read before the row goes, since currentLine checks against the row count, which
        // deleteRow lowers.
        int current = currentLine();
        table_->deleteRow(line);
        for (Pending &q : pending_)
            if (q.line > line)
                --q.line;
        // The line that stood behind the dropped one (the current line before the insert).
        if (current > line)
            --current;
        else if (current == line)
            current = qMin(line, lineCount() - 1);
        // With 4 lines, dropping the current line at index 3 gives min(3, 2) = 2; dropping the
        // sole line gives -1.
        setCurrentLine(current);
        return;
    }
    for (int c = 0; c < p.before.size(); ++c)
        if (table_->value(line, c) != p.before[c])
            table_->setValue(line, c, p.before[c]);
}

void WriteItemIntoLine(const MemTable &items, int itemRow, PickerLines &lines, int line)
{
    const auto text = [&](const QString &field) { return items.text(itemRow, field); };
    lines.setValue(line, QStringLiteral("tablecode"), text(QStringLiteral("tablecode")));
    lines.setValue(line, QStringLiteral("name"), text(QStringLiteral("name")));
    lines.setValue(line, QStringLiteral("goodstype_name"), text(QStringLiteral("by_goodstype")));
    lines.setValue(line, QStringLiteral("unit_name"), text(QStringLiteral("unit_name")));
    lines.setValue(line, QStringLiteral("qty"), 1.0);
    lines.setValue(line, QStringLiteral("price"),
                   items.floatValue(itemRow, QStringLiteral("price")));
    for (int i = 1; i <= 6; ++i) {
        const QString field = QStringLiteral("suserdef%1").arg(i);
        lines.setValue(line, field, text(field));
    }
}

namespace
{

int lineWithCode(const PickerLines &lines, const QString &code)
{
    for (int line = 0; line < lines.lineCount(); ++line)
        if (lines.value(line, QStringLiteral("tablecode")).toString() == code)
            return line;
    return -1;
}

// Puts one item in; answers the line it went to.
int copyOneItem(const MemTable &items, int itemRow, PickerLines &lines, int &pendingLine)
{
    const int found = lineWithCode(lines, items.text(itemRow, QStringLiteral("tablecode")));
    if (found >= 0) {
        lines.setCurrentLine(found);
        // Set before the quantity changes, so that the caller can cancel the line whichever later
        // step throws.
        pendingLine = found;
        const double qty = lines.value(found, QStringLiteral("qty")).toDouble();
        lines.setValue(found, QStringLiteral("qty"), qty + 1);
        lines.postLine(found);
        return found;
    }
    const int current = lines.currentLine();
    // The inserted line becomes current, so the next new item goes in front of it: copying A then
    // B before X gives B, A, X.
    pendingLine = lines.insertLine(current < 0 ? 0 : current);
    WriteItemIntoLine(items, itemRow, lines, pendingLine);
    lines.postLine(pendingLine);
    return pendingLine;
}

} // namespace

QString CopyItemsIntoLines(const MemTable &items, const QVector<int> &itemRows, PickerLines &lines,
                           const std::function<void(int itemRow)> &copied)
{
    QString failure;
    lines.beginUpdate();
    for (int itemRow : itemRows) {
        if (itemRow < 0 || itemRow >= items.rowCount())
            continue;
        // Stays -1 when the failure comes before a line was found or inserted, and then nothing is
        // cancelled.
        int pendingLine = -1;
        try {
            copyOneItem(items, itemRow, lines, pendingLine);
        } catch (const std::exception &e) {
            if (pendingLine >= 0)
                lines.cancelLine(pendingLine);
            failure =
                QStringLiteral("操作失败：") + QString::fromUtf8(e.what()) + QStringLiteral("！");
            // Items posted earlier stay in the lines; leaving the loop rather than returning lets
            // endUpdate still run.
            break;
        }
        if (copied)
            copied(itemRow);
    }
    lines.endUpdate();
    return failure;
}
