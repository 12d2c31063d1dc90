// The upgrade of an older data file with the commands of the update-configuration file.

#include "ProgramFolder.h"

#include "app/DatabaseUpgrade.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <QFile>

#include <gtest/gtest.h>

namespace
{

// Runs SchemaUpgrader on a data file whose stored version and upgrade commands each test chooses,
// then checks what ran, the version left behind and the error log. command() and trace() put rows
// into detaildb through the update connection, while a traced command, once run, adds its step to
// upgrade_trace in the data file, so steps() gives the order of execution. Steps that were rolled
// back are missing there. The fixture lowers the global BuiltInDatabaseVersion to 3 and puts 4
// back afterwards, which the ShippedUpgrade test outside the fixture relies on.
class DatabaseUpgradeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The cases are those of a program at database version 3; the commands this build
        // ships (version 4) then stay out of them.
        BuiltInDatabaseVersion = 3;
        // Commands record their order in a table of the data file.
        folder.execData("create table upgrade_trace (step text)");
    }
    void TearDown() override { BuiltInDatabaseVersion = 4; }
    void command(int recid, int version, bool firstPhase, const QString &content)
    {
        DbConnection conn(UpdateConnectionDefName);
        // A flag of -1 marks a command of the first phase, 0 one of the second.
        conn.exec("insert into detaildb(recid,versionno,flag,content) values(?,?,?,?)",
                  {recid, version, firstPhase ? -1 : 0, content});
    }
    void trace(int recid, int version, bool firstPhase, const QString &step)
    {
        // The step is pasted into the SQL text, so it must not contain a single quote.
        command(recid, version, firstPhase,
                "insert into upgrade_trace(step) values('" + step + "')");
    }
    // Takes a piece of SQL, not a plain value: text brings its own quotes, as in '1', and NULL
    // goes without.
    void setStoredVersion(const QString &sqlValue)
    {
        folder.execData("update xt_accountset set cfgvalues=" + sqlValue +
                        " where typeflag=1 and cfgkey='dbver'");
    }
    QString storedVersion()
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalar("select cfgvalues from xt_accountset where cfgkey='dbver'")
            .value_or(QVariant("missing"))
            .toString();
    }
    QStringList steps()
    {
        DbConnection conn(DataConnectionDefName);
        // Rows are only ever added to this table, so rowid order is the order in which the
        // commands ran.
        QSqlQuery q = conn.exec("select step from upgrade_trace order by rowid");
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    ProgramFolder folder;
};

TEST_F(DatabaseUpgradeTest, RaisesAnOlderFileByPhaseThenVersionThenRecid)
{
    // With 1 stored and 3 built in, versions 2 and 3 are due. The commands are inserted out of
    // order on purpose, so the result cannot come from insertion order.
    setStoredVersion("'1'");
    trace(5, 3, false, "v3-second");
    trace(2, 2, true, "v2-first-b");
    trace(1, 2, true, "v2-first-a");
    trace(9, 2, false, "v2-second");
    trace(4, 3, true, "v3-first");
    trace(7, 1, true, "v1-already-applied");
    command(8, 3, true, ""); // empty commands are skipped
    SchemaUpgrader();
    // In the second phase recid 9 of version 2 runs before recid 5 of version 3: the version
    // counts before the recid.
    EXPECT_EQ(steps(),
              QStringList({"v2-first-a", "v2-first-b", "v3-first", "v2-second", "v3-second"}));
    EXPECT_EQ(storedVersion(), "3");
    EXPECT_TRUE(folder.errorLogText().isEmpty());
}

TEST_F(DatabaseUpgradeTest, CurrentOrNewerFileAndMissingRowAreLeftAlone)
{
    trace(1, 3, true, "should-not-run");
    for (const char *version : {"'3'", "'7'"}) {
        setStoredVersion(version);
        SchemaUpgrader();
    }
    // A missing version row is no error: nothing runs, nothing is logged and the row is not
    // created again.
    folder.execData("delete from xt_accountset where cfgkey='dbver'");
    SchemaUpgrader();
    EXPECT_TRUE(steps().isEmpty());
    EXPECT_EQ(storedVersion(), "missing");
    EXPECT_TRUE(folder.errorLogText().isEmpty());
}

TEST_F(DatabaseUpgradeTest, VersionThatIsNoIntegerIsLogged)
{
    trace(1, 3, true, "should-not-run");
    for (const char *value : {"'abc'", "''", "NULL"}) {
        setStoredVersion(value);
        SchemaUpgrader();
    }
    EXPECT_TRUE(steps().isEmpty());
    // One entry for each of the three values. The middle number is 0 because no command was
    // running; a failing command puts its recid there.
    EXPECT_EQ(folder.errorLogText().count("[U_10002] [0_0_-1]"), 3);
}

TEST_F(DatabaseUpgradeTest, FailingFirstPhaseRollsBackAndLogsItsRecid)
{
    setStoredVersion("'1'");
    trace(1, 2, true, "first");
    // Recid 1 of version 2 has already run when this fails, yet its step is gone too: the first
    // phase is one transaction across all versions.
    command(17, 3, true, "insert into no_such_table values(1)");
    trace(20, 2, false, "second");
    SchemaUpgrader();
    EXPECT_TRUE(steps().isEmpty());
    EXPECT_EQ(storedVersion(), "1");
    EXPECT_TRUE(folder.errorLogText().contains("[U_10000] [0_17_-1] no such table: no_such_table"))
        << folder.errorLogText().toStdString();
}

TEST_F(DatabaseUpgradeTest, FailingSecondPhaseKeepsTheFirstAndTheOldVersion)
{
    setStoredVersion("'2'");
    trace(1, 3, true, "first");
    trace(3, 3, false, "second");
    command(4, 3, false, "this is not sql");
    SchemaUpgrader();
    // Recid 3 ran before the failing recid 4 and was rolled back with it, while the first phase
    // had already been committed.
    EXPECT_EQ(steps(), QStringList({"first"}));
    EXPECT_EQ(storedVersion(), "2");
    EXPECT_TRUE(folder.errorLogText().contains("[U_10001] [0_4_-1]"));
    // The next start runs both phases again.
    {
        DbConnection conn(UpdateConnectionDefName);
        conn.exec("delete from detaildb where recid=4");
    }
    SchemaUpgrader();
    // The stored version was still 2, so the first phase ran a second time. First-phase commands
    // must therefore bear being repeated.
    EXPECT_EQ(steps(), QStringList({"first", "first", "second"}));
    EXPECT_EQ(storedVersion(), "3");
}

TEST_F(DatabaseUpgradeTest, VersionsWithoutCommandsStillStampTheVersion)
{
    // A negative number is still an integer and simply counts as older than 3.
    setStoredVersion("'-2'");
    SchemaUpgrader();
    EXPECT_EQ(storedVersion(), "3");
}

TEST_F(DatabaseUpgradeTest, UnreadableScriptsAreLoggedAndChangeNothing)
{
    setStoredVersion("'1'");
    {
        DbConnection conn(UpdateConnectionDefName);
        conn.exec("drop table detaildb");
    }
    SchemaUpgrader();
    EXPECT_EQ(storedVersion(), "1");
    EXPECT_TRUE(folder.errorLogText().contains("[U_10002] [0_0_-1]"));

    // Now the whole file is gone rather than its table; the count of 2 below includes the entry of
    // the first run.
    QFile::remove(folder.file("TP_updatecfg16.1.db"));
    SchemaUpgrader();
    EXPECT_EQ(folder.errorLogText().count("[U_10002] [0_0_-1]"), 2);
    EXPECT_EQ(storedVersion(), "1");
}

TEST(ShippedUpgrade, AVersionThreeFileGetsTheSerialIndexesOfTheNumberedCodes)
{
    ProgramFolder folder;
    const char *indexes = "select count(*) from sqlite_master where type='index' and "
                          "(name like '%_codehead' or name like '%_codetail')";
    DbConnection conn(DataConnectionDefName);
    ASSERT_EQ(conn.scalarInt(indexes), 6); // a new data file has them
    // Dropping the six indexes (three tables, two kinds each) and storing version 3 turns the new
    // data file into an older one for the shipped commands to raise.
    for (const char *table : {"ss_sale", "aa_goods", "aa_staff"})
        for (const char *kind : {"codehead", "codetail"})
            folder.execData(QStringLiteral("drop index ix_%1_%2").arg(table, kind));
    folder.execData("update xt_accountset set cfgvalues='3' where cfgkey='dbver'");
    SchemaUpgrader();
    EXPECT_EQ(conn.scalarInt(indexes), 6);
    EXPECT_EQ(conn.scalar("select cfgvalues from xt_accountset where cfgkey='dbver'")->toString(),
              "4");
    EXPECT_TRUE(folder.errorLogText().isEmpty()) << folder.errorLogText().toStdString();
}

} // namespace
