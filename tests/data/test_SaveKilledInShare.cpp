// A member of a group share whose save of a claim with a receipt and a picture is killed
// (SIGKILL) at each step of its files, and another member who works on meanwhile: every
// attachment row committed, the killed member's or his own, he meets with its files readable and
// whole, before and after he saves a claim of his own; the killed member's next start leaves in
// the attachment folder the files of the committed rows and nothing else.

#include "AttachmentClaims.h"
#include "ProgramFolder.h"
#include "SharedInstallation.h"

#include "app/StartupChecks.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"
#include "data/SaveEngine.h"
#include "data/SqlFunctions.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sqlite3.h>

namespace
{

// Where B's save is killed.
enum class KilledAt {
    Copying,     // the copy of its second file about to begin
    Listed,      // its list on the disk, no file in place yet
    FirstPlaced, // one file in place
    AllPlaced,   // every file in place, the commit next
    Committing,  // its transaction about to commit
    Committed,   // committed, its staging folder not yet gone
};

// The stored file of an attachment row and, for a picture, the pictures made from it.
QStringList FilesOfRow(const QString &storedName)
{
    QStringList names{storedName};
    if (storedName.endsWith(".png"))
        for (const char *prefix : {"u_", "l_", "s_", "m_"})
            names << prefix + storedName;
    return names;
}

class SaveKilledInShare : public GroupShareTest
{
  protected:
    void setUpShare() override
    {
        ASSERT_TRUE(QDir().mkpath(folder.file("MyFile")));
        ASSERT_TRUE(ShareWithGroup(folder.path()));
    }

    // A claim with the receipt as "<prefix>.pdf" and the picture as "<prefix>.png".
    QJsonObject claim(const QString &prefix) const
    {
        return ClaimWithAttachments({{prefix + ".pdf", "pdf", false, receipts.pdf()},
                                     {prefix + ".png", "png", true, receipts.png()}});
    }

    // B's save of the claim, stopped where it is to be killed, and killed there.
    void saveKilled(KilledAt moment, const QString &prefix)
    {
        MemberAtWork b(MemberB, [&](const std::function<void()> &hold) {
            int copies = 0;
            StagingCopyHook = [&](const QString &) {
                if (moment == KilledAt::Copying && ++copies == 2)
                    hold();
            };
            StagingStepHook = [&](StagingStep step, const QString &) {
                if ((moment == KilledAt::Listed && step == StagingStep::Listed) ||
                    (moment == KilledAt::FirstPlaced && step == StagingStep::FilePlaced) ||
                    (moment == KilledAt::AllPlaced && step == StagingStep::AllPlaced) ||
                    (moment == KilledAt::Committed && step == StagingStep::Committed))
                    hold();
            };
            if (moment == KilledAt::Committing) {
                // The thread's kept connection, which the save engine borrows.
                DbConnection conn(DataConnectionDefName);
                const auto beforeCommit = [](void *hold) {
                    (*static_cast<const std::function<void()> *>(hold))();
                    return 0;
                };
                sqlite3_commit_hook(SqliteHandle(conn.db()), beforeCommit,
                                    const_cast<std::function<void()> *>(&hold));
            }
            const QString answer = SaveEngine(claim(prefix))["msg"].toString();
            return ChildStepFailed("the save was not stopped: " + answer, 3);
        });
        ASSERT_TRUE(b.holding()) << b.finish().describe().toStdString();
        const ChildOutcome killed = b.kill();
        EXPECT_EQ(killed.signal, SIGKILL) << killed.describe().toStdString();
    }

    // What A meets of the committed rows: each file a row names that he cannot read whole (a
    // stored file must hold its source's bytes) is named on the standard error, and counted.
    ChildOutcome readAsA() const
    {
        return RunAsGroupMember(MemberA, [&] {
            int unreadable = 0;
            for (const QString &stored : storedNames())
                for (const QString &name : FilesOfRow(stored)) {
                    QFile file(folder.file("MyFile/" + name));
                    const QByteArray bytes =
                        file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
                    const QString source =
                        stored.endsWith(".png") ? receipts.png() : receipts.pdf();
                    if (bytes.isEmpty() || (name == stored && bytes != BytesOf(source)))
                        unreadable += ChildStepFailed("A cannot read " + name + " whole");
                }
            return unreadable;
        });
    }

    QStringList storedNames() const
    {
        DbConnection conn(DataConnectionDefName);
        MemTable rows;
        conn.selectInto(rows, "select filename from aa_picfile order by picfileid");
        QStringList names;
        for (int row = 0; row < rows.rowCount(); ++row)
            names << rows.text(row, "filename");
        return names;
    }

    ProgramFolder folder;
    Receipts receipts;
};

TEST_F(SaveKilledInShare, TheOtherMemberMeetsEveryCommittedAttachmentWithItsFiles)
{
    const struct {
        const char *label;
        KilledAt moment;
        bool commits;
    } cases[] = {
        {"while copying", KilledAt::Copying, false},
        {"once listed", KilledAt::Listed, false},
        {"with one file in place", KilledAt::FirstPlaced, false},
        {"with every file in place", KilledAt::AllPlaced, false},
        {"as it commits", KilledAt::Committing, false},
        {"once committed", KilledAt::Committed, true},
    };
    QStringList committed;
    for (qsizetype round = 0; round < std::size(cases); ++round) {
        const auto &c = cases[round];
        SCOPED_TRACE(c.label);
        const QString ofB = QStringLiteral("b%1").arg(round);
        const QString ofA = QStringLiteral("a%1").arg(round);
        saveKilled(c.moment, ofB);
        if (c.commits)
            committed << ofB + ".pdf" << ofB + ".png";
        EXPECT_EQ(storedNames(), committed);
        ExpectChildSucceeded(readAsA());

        // A saves on, taking the keys B's save took where it did not commit.
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
            const QString answer = SaveEngine(claim(ofA))["msg"].toString();
            return answer.isEmpty() ? 0 : ChildStepFailed(answer);
        }));
        committed << ofA + ".pdf" << ofA + ".png";
        EXPECT_EQ(storedNames(), committed);
        ExpectChildSucceeded(readAsA());

        // B starts again.
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [] {
            RemoveInterruptedWorkLeftovers();
            CompleteInterruptedSaves();
            return 0;
        }));
        ExpectChildSucceeded(readAsA());
        QStringList files;
        for (const QString &stored : committed)
            files << FilesOfRow(stored);
        files.sort();
        EXPECT_EQ(
            QDir(folder.file("MyFile"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name),
            files);
        if (HasFailure())
            break;
    }
}

} // namespace
