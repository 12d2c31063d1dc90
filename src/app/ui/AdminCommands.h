#pragma once
// The administration windows opened from the main window: data initialisation, settings,
// company information, the system log, preferences, the password and the online update.

class MainWindow;

// Gives the main window's tool commands their maintenance engine and compaction.
void InstallAdminHooks();

void openInitialiseData(MainWindow &main); // 初始化数据
void openOnlineUpdate(MainWindow &main);   // 在线升级
void openChangePassword(MainWindow &main); // 更改登录密码
void openCompanyInfo(MainWindow &main);    // 公司信息
void openPreferences(MainWindow &main);    // 我的设置
void openSystemSettings(MainWindow &main); // 系统设置
