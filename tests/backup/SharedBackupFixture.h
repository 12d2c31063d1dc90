#pragma once
// The backup tests of a program folder a group shares as its installer leaves it: a program
// folder with an operator (BackupTest) at the members' working time, whose backup on exit goes
// into 自动备份数据, and B's own folder outside it. Each test shares the folder once it has put
// its files there (ShareAsInstalled), in setUpShare, which runs only where the process can set
// a share up: elsewhere the test is skipped.

#include "BackupFixtures.h"
#include "SharedInstallation.h"

class SharedBackupTest : public BackupTest
{
  protected:
    void SetUp() final
    {
        BackupTest::SetUp();
        if (!CanShareWithGroup())
            GTEST_SKIP() << "only root can give files away and take other ids";
        SetFixedNow(ShareWorkTime);
        changeSettings([](BackupSettings &s) { s.AutoBackupFolder.clear(); });
        setUpShare();
    }
    void TearDown() override
    {
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }

    virtual void setUpShare() {}

    MemberHome home;
};
