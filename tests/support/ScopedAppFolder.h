#pragma once
// The program folder (AppFolder) set for the length of a test: the scratch folders and the notes
// of temporary files lie in it.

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
