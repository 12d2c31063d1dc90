#pragma once
// Typing as an operator types: key after key into the focused widget. QTest's keyClicks knows
// the keys of ASCII only; a character without a key of its own (Chinese) comes as the text of a
// key event, as an input method hands it on.

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWindow>

inline void TypeIntoFocus(const QString &text)
{
    for (const QChar c : text) {
        QWidget *focus = QApplication::focusWidget();
        if (c.unicode() < 0x80)
            QTest::keyClick(focus, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// Waits until the window system has handed the keyboard to `window` (its activation has been
// handled), as it has before a clerk's first key reaches a window just shown: his keys come
// behind the window's activation, a test's go straight to a widget. A pop-up whose activation
// is handled only after it has closed would take the activation from the window it served.
inline bool WaitForKeyboardIn(QWidget *window)
{
    return QTest::qWaitFor(
        [&] {
            return window->windowHandle() &&
                   QGuiApplication::focusWindow() == window->windowHandle();
        },
        20000);
}
