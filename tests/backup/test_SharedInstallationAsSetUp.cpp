// Program folders a group shares as installers leave them, worked in by members with the ids a
// login gives them: a primary group of each member's own, the share's group beside it. What one
// member saves with a claim, the other opens.
#include "AttachmentClaims.h"
#include "BackupFixtures.h"
#include "SharedInstallation.h"

#include "data/SaveEngine.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

// A receipt as a PDF and one as a picture, which any member may read, outside the share.
class Receipts
{
  public:
    Receipts()
    {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
        WriteTestFile(pdf(), "%PDF-1.4\n% a receipt\n");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(png(), "PNG");
        for (const QString &file : {pdf(), png()})
            ::chmod(QFile::encodeName(file).constData(), 0644);
    }
    QString pdf() const { return dir_.filePath("receipt.pdf"); }
    QString png() const { return dir_.filePath("receipt.png"); }
    // The member's claim, its receipts stored under names of his: "<id>.pdf", "<id>.png".
    QJsonObject claimOf(uid_t member) const
    {
        const QString id = QString::number(member);
        return ClaimWithAttachments(
            {{id + ".pdf", "pdf", false, pdf()}, {id + ".png", "png", true, png()}});
    }

  private:
    QTemporaryDir dir_;
};

// The files of the member's claim in MyFile: his receipts and the picture's derived pictures.
QStringList AttachmentsOf(const ProgramFolder &folder, uid_t member)
{
    const QString id = QString::number(member);
    const QStringList names =
        QDir(folder.file("MyFile"))
            .entryList({id + ".*", "?_" + id + ".*"}, QDir::Files, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths << folder.file("MyFile/" + name);
    return paths;
}

// As the member running it: reads each file whole. 1 when he cannot read one or its bytes differ
// from what the test (root) reads there, each such file named on the standard error.
int ReadsEach(const QStringList &files, const QList<QByteArray> &expected)
{
    int failed = 0;
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files[i]);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected[i])
            failed = ChildStepFailed("read " + files[i]);
    }
    return failed;
}

QList<QByteArray> BytesOfEach(const QStringList &files)
{
    QList<QByteArray> bytes;
    for (const QString &file : files)
        bytes << BytesOf(file);
    return bytes;
}

// ---- Members with their own primary groups ----

class SharedInstallationAsSetUpOwnPrimaryGroups : public GroupShareTest
{
  protected:
    void setUpShare() override { OperatorName = QStringLiteral("管理员"); }

    Receipts receipts;
};

// B saves a claim with a PDF and a picture into the set-group-ID share: the receipts and the
// derived pictures take MyFile's group with its read and write, not B's own primary group, and
// A reads each of them.
TEST_F(SharedInstallationAsSetUpOwnPrimaryGroups, WhatBSavesWithAClaimAReads)
{
    ProgramFolder folder;
    ASSERT_TRUE(ShareAsInstalled(folder.path()));

    const ChildOutcome saved = RunAsGroupMember(MemberB, [&] {
        const QString failure = SaveEngine(receipts.claimOf(MemberB))["msg"].toString();
        return failure.isEmpty() ? 0 : ChildStepFailed("保存：" + failure);
    });
    ExpectChildSucceeded(saved);

    const QStringList files = AttachmentsOf(folder, MemberB);
    ASSERT_GE(files.size(), 3) << files.join(' ').toStdString(); // the receipts, a derived picture
    EXPECT_EQ(BytesOf(files.filter(".pdf").value(0)), BytesOf(receipts.pdf()));
    for (const QString &file : files)
        EXPECT_EQ(OwnerGroupMode(file), SharedOwnerMode(MemberB, 0660)) << file.toStdString();

    const QList<QByteArray> bytes = BytesOfEach(files);
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] { return ReadsEach(files, bytes); }));
}

} // namespace
