#pragma once
// The catalogue of right codes: "01" + a three-digit module (001..019) + a two-digit operation
// (02..09), the module and operation names the rights grid shows, and the marks of one rights
// grid (current, as loaded or last applied, and the cells toggled since).

#include <QString>
#include <QStringList>
#include <QVector>

class MemTable;

inline constexpr int RightsModuleCount = 19;
inline constexpr int RightsFirstOperation = 2;
inline constexpr int RightsLastOperation = 9;
inline constexpr int RightsOperationCount = RightsLastOperation - RightsFirstOperation + 1;
inline const QString RightMark = QStringLiteral("√");

// The 19 module names, module 1 first.
const QStringList &RightsModuleNames();
// The 8 operation names, operation 02 first.
const QStringList &RightsOperationNames();

// "01" + module (three digits) + operation (two digits).
QString RightCode(int module, int operation);
// The module and operation of a code the grid shows (group 01, module 1..19, operation 2..9);
// false for any other text.
bool ParseGridRightCode(const QString &code, int *module, int *operation);

// The marks of one rights grid, cell by cell (module 1..19, operation 2..9).
class RightsMarks
{
  public:
    RightsMarks();
    // Marks the codes as granted and loaded; codes the grid does not show are ignored.
    void load(const QStringList &codes);
    bool marked(int module, int operation) const;
    bool toggled(int module, int operation) const;
    void toggle(int module, int operation);
    void set(int module, int operation, bool mark);
    void setRow(int module, bool mark);
    void setColumn(int operation, bool mark);
    void setAll(bool mark);
    // True when some cell now differs from its loaded mark.
    bool hasChanges() const;
    // Turns the toggled cells into pending rows of the rights table (column tablecode): a
    // granted code without a row gets one appended, a revoked code's row is deleted. The cells'
    // loaded marks follow and the toggles are cleared. Rows of other codes are left alone.
    void applyTo(MemTable &rights);

  private:
    int index(int module, int operation) const;
    QVector<bool> marks_;
    QVector<bool> loaded_;
};
