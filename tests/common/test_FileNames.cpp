// File names made from stored texts and from what an operator typed.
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

} // namespace
