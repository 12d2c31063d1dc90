#pragma once
// Stand-in until the common routines' closures are merged: the same declarations.

#include <functional>

void RunOnMainThread(std::function<void()> procedure);
bool IsMainThread();
void StartBackgroundThread(std::function<void()> body);
int RunningBackgroundThreads();
bool WaitForBackgroundThreads(int timeoutMs);
