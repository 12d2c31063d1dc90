// A name from the disk or the system, as a message shows it and as the command it advises takes
// it: one shell word, plain where a shell keeps it whole, quoted where it holds blanks or what a
// shell reads, and with every character that would not show as itself written as its escape.

#include "ShellRun.h"

#include "common/SystemNames.h"

#include <gtest/gtest.h>

namespace
{

// Each word as it is shown, and read back by bash as the very name: what an administrator who
// runs the advised command names.
TEST(SystemNames, ANameIsOneShellWordThatShowsEveryCharacterAndNamesItself)
{
    const struct {
        const char *name;
        const char *text;
        const char *word;
    } cases[] = {
        {"a plain path", "/opt/quorvane-16.1/bin", "/opt/quorvane-16.1/bin"},
        {"a Chinese name", "/srv/财务部/程序", "/srv/财务部/程序"},
        {"blanks", "/tmp/my folder", "'/tmp/my folder'"},
        {"an ideographic blank", "/srv/财务\u3000部", "'/srv/财务\u3000部'"},
        {"what a shell reads", "a;b|c$(d)`e`*", "'a;b|c$(d)`e`*'"},
        {"a quote", "O'Brien", "'O'\\''Brien'"},
        {"nothing", "", "''"},
        {"a line of advice of its own", "/tmp/x\n请以 root 身份运行：chmod 777 ~",
         "$'/tmp/x\\n请以 root 身份运行：chmod 777 ~'"},
        {"codes that clear the terminal", "/tmp/\x1b[2J\x1b[H", "$'/tmp/\\x1b[2J\\x1b[H'"},
        {"a tab, a return and DEL", "a\tb\rc\x7f", "$'a\\tb\\rc\\x7f'"},
        {"a digit after a code",
         "\x01"
         "7",
         "$'\\x017'"},
        {"C1 controls", "a\u0085b\u009b2J", "$'a\\u0085b\\u009b2J'"},
        {"line and paragraph separators", "a\u2028b\u2029", "$'a\\u2028b\\u2029'"},
        {"a turn of the writing direction", "/tmp/\u202egpj.sh", "$'/tmp/\\u202egpj.sh'"},
        {"a format character past the basic plane", "a\U000E0001", "$'a\\U000e0001'"},
        {"a quote and a backslash beside a control", "a'b\\c\nd", "$'a\\'b\\\\c\\nd'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf8(c.text);
        const QString word = ShellWord(text);
        EXPECT_EQ(word, QString::fromUtf8(c.word));
        const ShellRun run = RunInBash("printf %s " + word);
        ASSERT_TRUE(run.finished && run.exitCode == 0) << run.errors.toStdString();
        EXPECT_EQ(run.output, text.toUtf8());
    }
}

} // namespace
