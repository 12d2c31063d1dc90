/*
 * Keeps the captions and texts in step, one entry of each per box, from construction until the
 * destructor hands over an empty answerer.
 */
#pragma once
// Records every message box instead of showing it and answers with a chosen button.

#include "common/ui/MessageBoxes.h"

#include <QStringList>

class BoxRecorder
{
  public:
    explicit BoxRecorder(QMessageBox::StandardButton answer = QMessageBox::Yes) : answer_(answer)
    {
        SetMessageBoxAnswerer([this](const QString &caption, const QString &text,
                                     QMessageBox::StandardButtons buttons) {
            captions << caption;
            texts << text;
            // A box that does not offer the chosen button gets Ok: with Yes chosen, Yes|No answers
            // Yes.
            return (buttons & answer_) ? answer_ : QMessageBox::Ok;
        });
    }
    ~BoxRecorder() { SetMessageBoxAnswerer({}); }
    void answerWith(QMessageBox::StandardButton answer) { answer_ = answer; }

    QStringList captions;
    QStringList texts;

  private:
    QMessageBox::StandardButton answer_;
};
