// A name from the disk or the system, as a message shows it and as the command it advises takes
// it: one shell word, plain where a shell keeps it whole, quoted where it holds blanks or what a
// shell reads, and with every character that would not show as itself written as its bytes.

#include "ShellRun.h"

#include "common/SystemNames.h"

#include <gtest/gtest.h>

namespace
{

// Each word as it is shown, and read back by bash as the very name's bytes, in the C locale (root's
// shell where no locale is set) as in a UTF-8 one: what an administrator who runs the advised
// command names.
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
        {"C1 controls", "a\u0085b\u009b2J", "$'a\\xc2\\x85b\\xc2\\x9b2J'"},
        {"a hex letter after a code",
         "x\u0085ab\x01"
         "f",
         "$'x\\xc2\\x85ab\\x01f'"},
        {"line and paragraph separators", "a\u2028b\u2029", "$'a\\xe2\\x80\\xa8b\\xe2\\x80\\xa9'"},
        {"a blank that shows as nothing", "a\u200bb", "$'a\\xe2\\x80\\x8bb'"},
        {"a turn of the writing direction", "/tmp/\u202egpj.sh", "$'/tmp/\\xe2\\x80\\xaegpj.sh'"},
        {"a format character past the basic plane", "a\U000E0001", "$'a\\xf3\\xa0\\x80\\x81'"},
        {"a quote and a backslash beside a control", "a'b\\c\nd", "$'a\\'b\\\\c\\nd'"},
        {"a Chinese name beside a control", "财务\n部", "$'财务\\n部'"},
        // Bytes of another encoding, or none, are the name's own: shown as those bytes.
        {"a byte that is no UTF-8",
         "/opt/a\xff"
         "b/bin",
         "$'/opt/a\\xffb/bin'"},
        {"a character cut short", "a\xe8\xb4", "$'a\\xe8\\xb4'"},
        {"a character written too long", "a\xc0\xaf", "$'a\\xc0\\xaf'"},
        {"a surrogate written as UTF-8", "a\xed\xa0\x80", "$'a\\xed\\xa0\\x80'"},
        {"GBK bytes", "/srv/\xb2\xc6\xce\xf1", "$'/srv/\\xb2\\xc6\\xce\\xf1'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray name(c.text);
        const QString word = ShellWord(name);
        EXPECT_EQ(word, QString::fromUtf8(c.word));
        if (QString::fromUtf8(name).toUtf8() == name)
            EXPECT_EQ(ShellWord(QString::fromUtf8(name)), word);
        for (const QString &locale : ShellLocales()) {
            SCOPED_TRACE(locale.toStdString());
            EXPECT_EQ(WordAsBashReadsIt(word, locale), name);
        }
    }
}

} // namespace
