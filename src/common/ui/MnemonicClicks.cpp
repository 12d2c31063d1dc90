/*
 * Turns a push button's mnemonic into an immediate click, through an event filter on the
 * application object that sees the Shortcut event before the button does.
 */
#include "common/ui/MnemonicClicks.h"

#include <QApplication>
#include <QPushButton>
#include <QShortcutEvent>

namespace
{

class MnemonicClicker : public QObject
{
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Shortcut)
            return false;
        auto *button = qobject_cast<QPushButton *>(watched);
        const auto *shortcut = static_cast<QShortcutEvent *>(event);
        // Returning false leaves the event to Qt's own delivery.
        if (!button || button->menu() || shortcut->isAmbiguous() ||
            shortcut->key() != button->shortcut() || !button->isEnabled())
            return false;
        button->click();
        return true;
    }
};

} // namespace

void ClickButtonsAtOnceOnMnemonics()
{
    static MnemonicClicker *clicker = nullptr;
    if (clicker || !qApp)
        return;
    // The application owns the filter, so it lasts as long as qApp.
    clicker = new MnemonicClicker(qApp);
    qApp->installEventFilter(clicker);
}
