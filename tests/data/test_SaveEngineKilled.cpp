#include "SaveFixtures.h"

#include "data/DatabaseGate.h"

#include <QDeadlineTimer>
#include <QThread>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using namespace savetest;

constexpr int LinesPerBill = 100;

// A process saving bills of a hundred lines without end, killed at several moments: what it
// leaves is whole bills only (every line, its log row, its keys), never a part of one.
TEST(SaveEngineKilled, KilledWhileSavingLeavesOnlyWholeBills)
{
    ProgramFolder folder;
    SetFixedNow(FixedNow);
    OperatorName = QStringLiteral("管理员");
    MemTable lines = emptyClaimLines();
    for (int l = 0; l < LinesPerBill; ++l) {
        // Some items and units are new, so the automatic additions run inside the saves.
        addLine(lines, l % 10 ? QString() : QStringLiteral("KX%1").arg(l),
                QStringLiteral("项目%1").arg(l % 7), 1.5);
        lines.setValue(lines.rowCount() - 1, "unit_name", QStringLiteral("单位%1").arg(l % 3));
    }
    const QJsonObject request = claimWithLines(1, lines);

    // Killed at fixed moments; the last child only once it has saved a bill, so that a slow,
    // loaded machine still leaves something to check.
    for (const int delayMs : {3, 15, 40, 90, 160, -1}) {
        {
            // The child must not inherit connections of this process.
            ExclusiveDatabaseAccess closeAll;
            ASSERT_TRUE(closeAll.acquire(10000));
        }
        const int billsBefore = delayMs < 0 ? count("ss_sale") : 0;
        {
            ExclusiveDatabaseAccess closeAll; // counting opened a connection again
            ASSERT_TRUE(closeAll.acquire(10000));
        }
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                SaveEngine(request);
        }
        if (delayMs >= 0) {
            QThread::msleep(delayMs);
        } else {
            QDeadlineTimer deadline(60000);
            while (count("ss_sale") == billsBefore && !deadline.hasExpired())
                QThread::msleep(5);
            QThread::msleep(7);
        }
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
    }

    const int bills = count("ss_sale");
    EXPECT_GT(bills, 0);
    EXPECT_EQ(scalar("pragma integrity_check").toString(), "ok");
    EXPECT_EQ(count("ss_saledetail"), bills * LinesPerBill);
    EXPECT_EQ(count("ss_sale", "saleid not in (select saleid from ss_saledetail group by saleid "
                               "having count(*)=100)"),
              0);
    EXPECT_EQ(count("xt_log"), bills);
    EXPECT_EQ(scalar("select count(distinct billcode) from ss_sale").toInt(), bills);
    EXPECT_EQ(tableKey("ss_sale"), scalar("select max(saleid) from ss_sale").toInt());
    EXPECT_EQ(tableKey("ss_saledetail"),
              scalar("select max(saledetailid) from ss_saledetail").toInt());
    // The additions of a killed save went with it: each item code was added once.
    EXPECT_GT(count("aa_goods", "tablecode like 'KX%'"), 0);
    EXPECT_EQ(scalar("select count(*) from (select tablecode from aa_goods group by tablecode "
                     "having count(*)>1)")
                  .toInt(),
              0);
    EXPECT_EQ(scalar("select count(*) from (select name from aa_unit group by name having "
                     "count(*)>1)")
                  .toInt(),
              0);
}

} // namespace
