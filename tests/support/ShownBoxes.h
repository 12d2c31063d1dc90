#pragma once
// Real message boxes, answered by the keys and clicks the test gives, as a clerk answers them.
// Each box shown is noted by its text. A box that nothing answers is closed with its escape
// button once a long wait has passed, and noted as unanswered, so that a test whose answer goes
// astray fails instead of waiting in the box for ever.

#include "common/ui/MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

class ShownBoxes : public QObject
{
  public:
    ShownBoxes()
    {
        SetMessageBoxAnswerer({});
        qApp->installEventFilter(this);
    }
    ~ShownBoxes() override { qApp->removeEventFilter(this); }

    QStringList texts;
    QStringList unanswered;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (!box || event->type() != QEvent::Show)
            return false;
        texts << box->text();
        const QPointer<QMessageBox> guard(box);
        // Runs inside the box's own event loop.
        QTimer::singleShot(0, box, [this, guard] {
            if (QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 20000) || !guard)
                return;
            unanswered << guard->text();
            if (QAbstractButton *escape = guard->escapeButton())
                escape->click();
            else
                guard->reject();
        });
        return false;
    }
};
