#pragma once
// A push button's mnemonic (Alt and its underlined letter, 添加(&A)) clicks it at once. Qt presses
// the button and clicks it only a tenth of a second later, and whatever is typed meanwhile goes to
// the widget that had the focus: the Down and the item code a clerk types straight after 添加(A)
// would miss the line it adds.

// Installs, once, the application-wide filter that clicks a push button on its mnemonic as the
// key comes. A mnemonic that two buttons share still only moves the focus between them, as in Qt;
// a button with a menu keeps Qt's own handling.
void ClickButtonsAtOnceOnMnemonics();
