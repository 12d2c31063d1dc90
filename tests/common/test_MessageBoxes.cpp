// The real boxes, as the operator sees them: their captions, their Chinese buttons, and texts
// shown as they stand, never read as markup.

#include "common/ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

namespace
{

struct SeenBox {
    QString caption, text;
    Qt::TextFormat format = Qt::AutoText;
    QStringList buttons;
};

// Reads the next box that opens and presses its button of the given text.
void pressWhenShown(SeenBox &seen, const QString &press)
{
    QTimer::singleShot(0, [&seen, press] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box) {
            pressWhenShown(seen, press);
            return;
        }
        seen.caption = box->windowTitle();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        seen.text = label ? label->text() : QString();
        seen.format = label ? label->textFormat() : Qt::AutoText;
        for (QAbstractButton *b : box->buttons()) {
            seen.buttons << b->text();
            if (b->text() == press)
                b->click();
        }
    });
}

TEST(MessageBoxes, ShowServerAnswersAsPlainTextWithChineseButtons)
{
    const QString answer = QStringLiteral("获取Token失败！详细信息：<html>oops</html>");
    SeenBox hint;
    pressWhenShown(hint, QStringLiteral("确定"));
    ShowHint(nullptr, answer);
    EXPECT_EQ(hint.caption, "提示");
    EXPECT_EQ(hint.text, answer);
    EXPECT_EQ(hint.format, Qt::PlainText);
    EXPECT_EQ(hint.buttons, QStringList({"确定"}));

    SeenBox question;
    pressWhenShown(question, QStringLiteral("否"));
    EXPECT_FALSE(AskQuestion(nullptr, QStringLiteral("是否删除<b>x</b>？")));
    EXPECT_EQ(question.caption, "询问");
    EXPECT_EQ(question.format, Qt::PlainText);
    EXPECT_EQ(question.text, "是否删除<b>x</b>？");
    EXPECT_TRUE(question.buttons.contains("是") && question.buttons.contains("否"));
}

} // namespace
