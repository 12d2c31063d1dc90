// File names made from stored texts and from what an operator typed.
#include "common/AppException.h"
#include "common/FileNames.h"

#include <gtest/gtest.h>

namespace
{

TEST(FileNamesTest, PartsLoseOnlyWhatAFileSystemRefuses)
{
    const struct {
        const char *text;
        const char *safe;
    } cases[] = {
        {"O'Brien", "O'Brien"}, {"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
        {"../..", ".._.."}, // no way up without a separator, whatever the parts hold
        {"A..B", "A..B"},       {"tab\there\nline", "tab_here_line"},
        {"del\x7f", "del_"},    {"管理员 张三", "管理员 张三"},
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
                             "x..y",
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

// Dots inside a name are plain: only "." and ".." as a whole lead to another folder.
TEST(InstallsAsSetUpNames, DotsInsideANameArePlain)
{
    for (const QString name : {"报销..pdf", "v1..2", "等等...txt", "样式 v1..2.fr3", "..x", "x..",
                               "...", "16.1_A..B_手动备份_20240105173000_data.bak"}) {
        EXPECT_TRUE(IsPlainFileName(name)) << name.toStdString();
        EXPECT_EQ(FileInFolder("/folder", name), "/folder/" + name);
    }
    for (const QString name : {".", "..", "../x", "x/..", "..\\x"})
        EXPECT_FALSE(IsPlainFileName(name)) << name.toStdString();
}

// A save dialog proposes a name from data as a plain file name that keeps its extension: only
// what no file name may hold is replaced.
TEST(InstallsAsSetUpNames, ProposalsKeepTheNameAndItsExtension)
{
    const struct {
        const char *name;
        const char *proposed;
    } cases[] = {
        {"报销..pdf", "报销..pdf"},
        {"rep....fr3", "rep....fr3"},
        {"等等...txt", "等等...txt"},
        {"O'Brien: 合同.docx", "O'Brien: 合同.docx"}, // plain as it stands
        {"../../x/合同.docx", ".._.._x_合同.docx"},
        {"C:报销.pdf", "C_报销.pdf"},
        {"a\nb.pdf", "a_b.pdf"},
        {"..", "__"},
        {".", "_"},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const QString proposed = ProposedFileName(name);
        EXPECT_EQ(proposed, QString::fromUtf8(c.proposed)) << c.name;
        EXPECT_TRUE(proposed.isEmpty() || IsPlainFileName(proposed)) << c.name;
    }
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
