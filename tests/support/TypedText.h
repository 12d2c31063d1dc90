#pragma once
// Typing as an operator types: key after key into the focused widget. QTest's keyClicks knows
// the keys of ASCII only; a character without a key of its own (Chinese) comes as the text of a
// key event, as an input method hands it on.

#include <QApplication>
#include <QString>
#include <QTest>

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
