#pragma once
// The program folder (AppFolder) set for the length of a test. Below it every folder the program
// works in is checked at every level; outside it a folder's own name alone.

#include "common/Globals.h"

#include <QString>

#include <utility>

class ScopedAppFolder
{
  public:
    explicit ScopedAppFolder(QString folder) : saved_(std::exchange(AppFolder, std::move(folder)))
    {
    }
    ~ScopedAppFolder() { AppFolder = saved_; }
    ScopedAppFolder(const ScopedAppFolder &) = delete;
    ScopedAppFolder &operator=(const ScopedAppFolder &) = delete;

  private:
    QString saved_;
};
