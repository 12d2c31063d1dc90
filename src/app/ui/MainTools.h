#pragma once
// The main window's tool commands: the clock refresh, the data maintenance and the compaction.
// Each runs its work on a background thread in six steps: idle lock off, busy state on, the
// work, busy state off, the answer in a "提示" box, idle lock on.

#include <QString>

#include <functional>

class MainWindow;

// The data-maintenance engine (mode 0 keys, 1 mnemonic codes, 2 repair) and the compaction,
// answering the text to show. Empty until the data-maintenance area provides them.
extern std::function<QString(int mode)> RunDataMaintenanceEngine;
extern std::function<QString()> CompactDataFileEngine;

// The six steps around one job. failureText is shown when the work raises before
// it has answered.
void RunToolWorker(MainWindow &main, const QString &waitText, const QString &failureText,
                   std::function<QString()> work);

void refreshClock(MainWindow &main);    // 刷新电脑时间
void refreshKeys(MainWindow &main);     // 刷新主键值
void refreshInitials(MainWindow &main); // 刷新首拼码
void repairData(MainWindow &main);      // 修复数据
void compactData(MainWindow &main);     // 压缩数据 (right already tested)
