#pragma once
// A temporary program folder holding fresh copies of the built data files and config.ini,
// with the start-up values set and the connection definitions registered on it.

#include <QString>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <memory>

class DataModule;

class ProgramFolder
{
  public:
    ProgramFolder();
    ~ProgramFolder();

    QString path() const { return dir_.path(); }
    QString file(const QString &relative) const { return dir_.filePath(relative); }
    QString dataFile() const;
    // Runs statements on the data file outside the routines under test.
    void execData(const QString &sql) const;
    // Today's error-log file, decoded (byte-order marks dropped).
    QString errorLogText() const;
    // The raw bytes of today's error-log file.
    QByteArray errorLogBytes() const;

  private:
    QTemporaryDir dir_;
    std::unique_ptr<DataModule> dataModule_;
};
