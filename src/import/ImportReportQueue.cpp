/*
 * Collects reports under one mutex: the reporter's callbacks add to the pending batch, and take()
 * hands its lines over.
 */
#include "import/ImportReportQueue.h"

ImportReporter ImportReportQueue::reporter()
{
    ImportReporter reporter;
    reporter.stepped = [this] {
        std::lock_guard lock(mutex_);
        ++pending_.rowsDone;
    };
    reporter.result = [this](bool failed, int number, const QString &text) {
        QString line = ImportResultLine(failed, number, text); // built outside the lock
        std::lock_guard lock(mutex_);
        (failed ? pending_.failureLines : pending_.successLines).append(std::move(line));
    };
    return reporter;
}

ImportReportQueue::Batch ImportReportQueue::take()
{
    std::lock_guard lock(mutex_);
    Batch batch;
    batch.successLines.swap(pending_.successLines);
    batch.failureLines.swap(pending_.failureLines);
    // Copied, not reset: the count keeps growing over the run, while the swaps leave the pending
    // lists empty.
    batch.rowsDone = pending_.rowsDone;
    return batch;
}
