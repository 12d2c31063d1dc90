/*
 * Translates between right codes and grid cells, and keeps two sets of marks for the cells: the
 * current ones and those last loaded or applied. A cell counts as toggled when the two differ, so
 * no separate change list is kept. load sets both alike, the setters touch only the current marks,
 * and applyTo carries the differences into the rights table and brings the sets together again.
 */
#include "masterdata/RightsCatalogue.h"

#include "common/MemTable.h"

const QStringList &RightsModuleNames()
{
    // The position gives the module number of the right codes, so the order must not change and
    // the count must stay equal to RightsModuleCount.
    static const QStringList names = {
        QStringLiteral("系统字典"),     QStringLiteral("部门目录"),
        QStringLiteral("员工目录"),     QStringLiteral("项目分类"),
        QStringLiteral("项目目录"),     QStringLiteral("导入项目"),
        QStringLiteral("费用报销开单"), QStringLiteral("导入报销单"),
        QStringLiteral("单据查询"),     QStringLiteral("单据明细统计"),
        QStringLiteral("单据汇总统计"), QStringLiteral("打印配置"),
        QStringLiteral("备份数据"),     QStringLiteral("恢复数据"),
        QStringLiteral("压缩数据"),     QStringLiteral("表格列配置"),
        QStringLiteral("权限设置"),     QStringLiteral("报销单图文"),
        QStringLiteral("查看保密图文")};
    return names;
}

const QStringList &RightsOperationNames()
{
    // The first name belongs to operation 2, not 1, so a name's list position is its operation
    // minus RightsFirstOperation.
    static const QStringList names = {QStringLiteral("浏览"), QStringLiteral("新增"),
                                      QStringLiteral("修改"), QStringLiteral("删除"),
                                      QStringLiteral("导出"), QStringLiteral("打印"),
                                      QStringLiteral("作废"), QStringLiteral("反作废")};
    return names;
}

QString RightCode(int module, int operation)
{
    // Zero padding keeps the code at seven characters: module 2 with operation 3 gives 0100203.
    return QStringLiteral("01%1%2")
        .arg(module, 3, 10, QLatin1Char('0'))
        .arg(operation, 2, 10, QLatin1Char('0'));
}

bool ParseGridRightCode(const QString &code, int *module, int *operation)
{
    // The fixed length makes the cuts below line up: 0100203 splits into 01, 002 and 03. On false
    // the two outputs are left untouched.
    if (code.size() != 7)
        return false;
    bool okGroup = false, okModule = false, okOperation = false;
    const int group = code.left(2).toInt(&okGroup);
    const int m = code.mid(2, 3).toInt(&okModule);
    const int o = code.mid(5, 2).toInt(&okOperation);
    if (!okGroup || !okModule || !okOperation || group != 1 || m < 1 || m > RightsModuleCount ||
        o < RightsFirstOperation || o > RightsLastOperation)
        return false;
    *module = m;
    *operation = o;
    return true;
}

// loaded_ is copied from marks_, which relies on marks_ being declared first in the class. Both
// hold 19 * 8 = 152 cells.
RightsMarks::RightsMarks()
    : marks_(RightsModuleCount * RightsOperationCount, false), loaded_(marks_)
{
}

int RightsMarks::index(int module, int operation) const
{
    // Cells are stored module by module: module 2, operation 3 gives 1 * 8 + 1 = 9. The arguments
    // must lie within 1..19 and 2..9, as nothing is checked here.
    return (module - 1) * RightsOperationCount + (operation - RightsFirstOperation);
}

void RightsMarks::load(const QStringList &codes)
{
    // Cleared first, so that marks from an earlier load don't remain.
    marks_.fill(false);
    for (const QString &code : codes) {
        int m = 0, o = 0;
        if (ParseGridRightCode(code, &m, &o))
            marks_[index(m, o)] = true;
    }
    loaded_ = marks_;
}

bool RightsMarks::marked(int module, int operation) const
{
    return marks_[index(module, operation)];
}

bool RightsMarks::toggled(int module, int operation) const
{
    const int i = index(module, operation);
    // Toggling a cell twice brings it back to its loaded mark, and it no longer counts as changed.
    return marks_[i] != loaded_[i];
}

void RightsMarks::toggle(int module, int operation)
{
    set(module, operation, !marked(module, operation));
}

void RightsMarks::set(int module, int operation, bool mark)
{
    marks_[index(module, operation)] = mark;
}

void RightsMarks::setRow(int module, bool mark)
{
    for (int o = RightsFirstOperation; o <= RightsLastOperation; ++o)
        set(module, o, mark);
}

void RightsMarks::setColumn(int operation, bool mark)
{
    for (int m = 1; m <= RightsModuleCount; ++m)
        set(m, operation, mark);
}

void RightsMarks::setAll(bool mark)
{
    marks_.fill(mark);
}

bool RightsMarks::hasChanges() const
{
    return marks_ != loaded_;
}

// Writes only the cells that differ into the table, so rows of unchanged rights keep their place
// and content.
void RightsMarks::applyTo(MemTable &rights)
{
    for (int m = 1; m <= RightsModuleCount; ++m) {
        for (int o = RightsFirstOperation; o <= RightsLastOperation; ++o) {
            if (!toggled(m, o))
                continue;
            const QString code = RightCode(m, o);
            // The lookup prevents a second row for a code that is already there, and a revoked
            // code without a row needs no delete.
            const int row = rights.locate(QStringLiteral("tablecode"), code);
            if (marked(m, o) && row < 0) {
                const int added = rights.appendRow();
                rights.setValue(added, QStringLiteral("tablecode"), code);
            } else if (!marked(m, o) && row >= 0) {
                rights.deleteRow(row);
            }
            // Done even when the table needed no change, so a second call with the same marks does
            // nothing.
            loaded_[index(m, o)] = marked(m, o);
        }
    }
}
