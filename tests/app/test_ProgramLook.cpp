// The program's look: Qt's own dialog and button texts come in Chinese.
#include "app/ui/ProgramLook.h"

#include <QDialogButtonBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

TEST(ProgramLook, QtsOwnButtonsAndDialogsSpeakChinese)
{
    ApplyProgramLook();
    ApplyProgramLook(); // a second call changes nothing
    QDialogButtonBox buttons(QDialogButtonBox::Open | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"),
              QStringLiteral("文件名称(&N)："));
}

} // namespace
