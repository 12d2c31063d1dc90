#pragma once
// The reports of an import run on their way from the import thread to the window. The import
// thread adds result lines and row steps and never waits for the window; the window takes what
// has come, a batch at a time, whenever it likes (a few times a second), so that neither side
// sets the pace of the other.
#include <QStringList>

#include <mutex>

#include "import/ImportRun.h"

class ImportReportQueue
{
  public:
    // What has come since the last take: the new lines of each list, each in the order the run
    // reported them, and the rows done so far.
    struct Batch {
        QStringList successLines;
        QStringList failureLines;
        int rowsDone = 0; // the whole run's count, not only this batch's
    };

    // A reporter that fills this queue; it must not outlive the queue.
    ImportReporter reporter();
    Batch take();

  private:
    std::mutex mutex_;
    Batch pending_;
};
