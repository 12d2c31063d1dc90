// File names made from stored texts and from what an operator typed.
#include "common/AppException.h"
#include "common/FileNames.h"

#include <gtest/gtest.h>

namespace {

TEST(FileNamesTest, PartsLoseOnlyWhatAFileSystemRefuses)
{
    const struct {
        const char *text;
        const char *safe;
    } cases[] = {
        {"O'Brien", "O'Brien"},
        {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"../..", "___"}, // no way up, whatever the parts hold
        {"tab\there\nline", "tab_here_line"},
        {"管理员 张三", "管理员 张三"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SafeFileNamePart(QString::fromUtf8(c.text)), QString::fromUtf8(c.safe)) << c.text;
}

TEST(FileNamesTest, TypedNamesLoseTheBlanksAroundThem)
{
    EXPECT_EQ(TrimmedFileName("/tmp/ a.txt "), "/tmp/a.txt");
    EXPECT_EQ(TrimmedFileName(" /tmp/a b/\tname.x\n"), "/tmp/a b/name.x");
    EXPECT_EQ(TrimmedFileName("/tmp/plain"), "/tmp/plain");
    EXPECT_EQ(TrimmedFileName("name "), "name");
}

// Names read from data are joined to a folder only when they are plain file names.
TEST(NamesFromData, OnlyPlainFileNamesAreTaken)
{
    const QString plain[] = {"ss_expense_y8.fr3",
                             "20260105_101112345_ABCDEF.jpg",
                             "报销单 (1).pdf",
                             ".hidden",
                             "a.b.c",
                             "ab:c.txt",
                             "O'Brien.fr3",
                             "x"};
    for (const QString &name : plain)
        EXPECT_TRUE(IsPlainFileName(name)) << name.toStdString();
    const QString refused[] = {"",
                               ".",
                               "..",
                               "../x",
                               "a/b",
                               "/abs",
                               "a/",
                               "x..y",
                               "..\\x",
                               "a\\b",
                               "C:x.jpg",
                               "z:",
                               "a\nb",
                               "\tx",
                               "x\x7f",
                               QString("x") + QChar(0x85),
                               QString("x") + QChar(0)};
    for (const QString &name : refused) {
        EXPECT_FALSE(IsPlainFileName(name)) << name.toStdString();
        EXPECT_THROW(FileInFolder("/folder", name), AppException) << name.toStdString();
    }
    EXPECT_EQ(FileInFolder("/folder", "a.fr3"), "/folder/a.fr3");
}

TEST(NamesFromData, TheMessageNamesTheNameWithItsControlCharactersShown)
{
    EXPECT_EQ(InvalidFileNameText("../../x.fr3"), "文件名无效：../../x.fr3");
    EXPECT_EQ(InvalidFileNameText("a\nb\x7f"), "文件名无效：a\\x0Ab\\x7F");
    EXPECT_EQ(InvalidFileNameText(""), "文件名无效：");
    try {
        FileInFolder("/folder", "../x");
        ADD_FAILURE();
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), InvalidFileNameText("../x"));
    }
}

} // namespace
