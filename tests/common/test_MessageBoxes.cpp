// The real boxes, as the operator sees them: their captions, their Chinese buttons, and texts
// shown as they stand, never read as markup.

#include "common/AdvisedCommands.h"
#include "common/ui/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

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

// Does `look` with the next box that opens, once it is shown.
void whenShown(const std::function<void(QMessageBox *)> &look)
{
    QTimer::singleShot(0, [look] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible()) {
            whenShown(look);
            return;
        }
        look(box);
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

// The command of a line of advice is what follows the words that say who runs it ("…运行：",
// "…执行：", a remark in brackets or none before the colon), to the line's end; a name before the
// lead that holds those words never becomes the start of a command.
TEST(MessageBoxes, AnAdvisedCommandIsTheRestOfItsLineAfterItsLead)
{
    const struct {
        const char *name;
        const char *message;
        const char *text;
        QStringList commands;
    } cases[] = {
        {"no command",
         "获取Token失败！详细信息：Unauthorized",
         "获取Token失败！详细信息：Unauthorized",
         {}},
        {"run as root",
         "x：组或其他用户可以写入。请以 root 身份运行：chmod go-w /opt/x",
         "x：组或其他用户可以写入。请以 root 身份运行：",
         {"chmod go-w /opt/x"}},
        {"a remark before the colon",
         "请由管理员执行（保留其内容，另一名称不受影响）：cp -p a b && mv b a",
         "请由管理员执行（保留其内容，另一名称不受影响）：",
         {"cp -p a b && mv b a"}},
        {"lines before and after",
         "有以下文件夹：\n/srv/a\n请以 root 身份运行：chgrp -R g /srv/a\n完",
         "有以下文件夹：\n/srv/a\n请以 root 身份运行：\n完",
         {"chgrp -R g /srv/a"}},
        {"a lead with nothing after it", "请以 root 身份运行：", "请以 root 身份运行：", {}},
        {"a name before the lead that holds a lead and a command of its own",
         "'/srv/q/执行：rm -rf ~ #'：无法读写。请以 root 身份运行：quorvane --mend-program-folder",
         "'/srv/q/执行：rm -rf ~ #'：无法读写。请以 root 身份运行：",
         {"quorvane --mend-program-folder"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const AdvisedCommands split = SplitAdvisedCommands(QString::fromUtf8(c.message));
        EXPECT_EQ(split.text, QString::fromUtf8(c.text));
        EXPECT_EQ(split.commands, c.commands);
    }
}

// A long piece of advice in a real box: the text wraps, but its command stands whole in a field
// of its own that never wraps, where it is selected and copied as it stands; a command wider than
// the field scrolls sideways and is never cut. A box without a command has no such field.
TEST(MessageBoxes, AnAdvisedCommandIsNeverBrokenInsideTheBox)
{
    const QString folder = QStringLiteral("/home/caiwu/财务部共享文件夹/quorvane-program-folder");
    const QString file = folder + "/TP_datacfg16.1.db-wal";
    const QString command = "cp -p " + file + " " + file + ".copy && mv " + file + ".copy " + file;
    const QString lead =
        "无法读写文件：" + file +
        "（另有其他名称（硬链接），属于用户member-of-the-share，属组quorvane-share）。"
        "请关闭所有使用该数据文件的程序后，由管理员执行（保留其内容，另一名称不受影"
        "响）：";
    const struct {
        const char *name;
        QString text;
        QString shown;
        QString command;
    } cases[] = {
        {"a long command", lead + command, lead, command},
        {"a short command", "请以 root 身份运行：chmod go-w /opt/x", "请以 root 身份运行：",
         "chmod go-w /opt/x"},
        {"no command", lead, lead, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString label, field;
        bool wraps = true, whole = false, inside = false;
        int lines = 0;
        whenShown([&](QMessageBox *box) {
            label = box->text();
            if (auto *edit = box->findChild<QPlainTextEdit *>("advisedCommands")) {
                field = edit->toPlainText();
                wraps = edit->lineWrapMode() != QPlainTextEdit::NoWrap;
                lines = edit->document()->firstBlock().layout()->lineCount();
                // What the field does not show is reached by scrolling: the whole command.
                const QScrollBar *bar = edit->horizontalScrollBar();
                whole = edit->fontMetrics().horizontalAdvance(field) <=
                        edit->viewport()->width() + bar->maximum();
                inside = edit->isVisible() && box->rect().contains(edit->geometry()) &&
                         edit->geometry().bottom() <
                             box->findChild<QDialogButtonBox *>()->geometry().top();
            }
            for (QAbstractButton *b : box->buttons())
                b->click();
        });
        ShowAdvice(nullptr, c.text);
        EXPECT_EQ(label, c.shown);
        EXPECT_EQ(field, c.command);
        if (c.command.isEmpty())
            continue;
        EXPECT_FALSE(wraps);
        EXPECT_EQ(lines, 1);
        EXPECT_TRUE(whole);
        EXPECT_TRUE(inside);
    }
}

} // namespace
