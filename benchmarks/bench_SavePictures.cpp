// The save of a bill of 100 lines with 5 photo-sized pictures (1600 x 1200 JPEG files with some
// detail) as the claim entry saves it: the snapshot and its checks, the
// request built from the memory tables, and the save engine, which stages each picture with its
// smaller pictures in a noted folder of its own, flushes them, writes the rows in one transaction
// and puts the files in place. Against a plain program doing the same work
// (support/PlainPictureSave.h): the same copies, the same smaller pictures made with Qt's image
// reader, scaling and writer as any Qt program makes them, the same flushes and renames, and the
// same statements on bare SQLite with C values. After the rounds both must have stored the same
// rows and the same files, byte for byte, or the benchmark stops.
// Prints "ratio save-100-lines-5-pictures: <ratio>"; absolute times go to stderr.
// QV_BENCH_ROUNDS sets the rounds. `bench_SavePictures once` saves the bill once through the
// program and once through the plain program, untimed (to count their system calls).

#include "attachments/AttachmentRows.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "support/BareSqlite.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSetup.h"
#include "support/BenchTypedClaim.h"
#include "support/PlainClaimWriter.h"
#include "support/PlainPictureSave.h"
#include "support/RatioRounds.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <vector>

namespace
{

constexpr int LineCount = 100;
constexpr int PictureCount = 5;

// Photo-sized pictures with some detail, so that the files are not trivially small.
QStringList WritePictures(const QDir &folder)
{
    QStringList paths;
    for (int p = 0; p < PictureCount; ++p) {
        QImage image(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb((x * 7 + p * 40) & 255, (y * 3) & 255, (x ^ y) & 255));
        paths << folder.filePath(QStringLiteral("photo%1.jpg").arg(p));
        image.save(paths.back(), "JPG", 85);
    }
    return paths;
}

// The bill with the pictures added as the claim entry adds chosen files: new rows of their own,
// each with a new stored name.
ClaimSnapshot BillWithPictures(const ClaimSnapshot &typed, const QStringList &pictures)
{
    ClaimSnapshot bill = typed;
    OpenAttachmentTable(bill.attachments);
    for (const QString &path : pictures)
        AppendAttachmentRow(bill.attachments, path, 2);
    return bill;
}

// The plain program's attachments: the same rows as the claim entry's, under names of its own.
std::vector<PlainPicture> PlainPicturesOf(const ClaimSnapshot &bill, int save)
{
    std::vector<PlainPicture> pictures;
    const MemTable &rows = bill.attachments;
    for (int r = 0; r < rows.rowCount(); ++r) {
        PlainPicture p;
        p.storedName = QStringLiteral("plain_%1_%2.jpg").arg(save).arg(r).toUtf8();
        p.sourcePath = QFile::encodeName(rows.text(r, "filepath"));
        p.userName = rows.text(r, "username").toUtf8();
        p.fileType = rows.text(r, "filetype").toUtf8();
        p.fileSize = rows.text(r, "filesize").toUtf8();
        p.opDate = bill.now.toString("yyyy-MM-dd HH:mm:ss").toUtf8();
        p.operatorId = bill.operatorStaffId;
        pictures.push_back(p);
    }
    return pictures;
}

// The files a save placed for a stored name: the picture and its smaller pictures.
QList<QByteArray> PlacedFiles(const QString &folder, const QString &storedName)
{
    QList<QByteArray> contents;
    for (const char *prefix : {"", "u_", "l_", "s_", "m_"}) {
        QFile file(folder + QLatin1String(prefix) + storedName);
        if (!file.open(QIODevice::ReadOnly))
            qFatal("the file %s%s was not placed", prefix, qPrintable(storedName));
        contents << file.readAll();
    }
    return contents;
}

// Both must have placed the same files for each picture.
void CheckSameFiles(const QString &folder, const ClaimSnapshot &projectBill,
                    const std::vector<PlainPicture> &plainPictures)
{
    for (int r = 0; r < projectBill.attachments.rowCount(); ++r)
        if (PlacedFiles(folder, projectBill.attachments.text(r, "filename")) !=
            PlacedFiles(folder, QString::fromUtf8(plainPictures[size_t(r)].storedName)))
            qFatal("the plain program placed other files than the save for picture %d", r);
}

} // namespace

int main(int argc, char **argv)
{
    UseOffscreenPlatformUnlessSet();
    QGuiApplication app(argc, argv);
    BenchProgramFolder program;
    OperatorName = QStringLiteral("管理员");
    const QDateTime now = QDateTime::currentDateTime();
    SetFixedNow(now); // both number their bills by today's date
    const QDir sources(program.dir.filePath(QStringLiteral("sources")));
    sources.mkpath(QStringLiteral("."));
    const QStringList pictures = WritePictures(sources);
    const QString dataFile = ConnectionDefFile(DataConnectionDefName);
    ClaimSnapshot typed = TypedClaim(EmptyClaimLines(), LineCount);
    typed.now = now;
    typed.operatorStaffId = 1;
    const PlainClaim claim = PlainClaimOf(typed);
    PlainClaimWriter writer(dataFile, claim);
    PlainPictureSave plain(writer, program.dir.path());

    int saves = 0;
    ClaimSnapshot projectBill;
    std::vector<PlainPicture> plainPictures;
    qint64 projectId = 0, plainId = 0;
    const auto project = [&] {
        projectBill = BillWithPictures(typed, pictures); // as the rows stand when 保存 is pressed
        return PathSecondsOf([&] { projectId = SaveTypedClaim(projectBill); });
    };
    const auto bare = [&] {
        plainPictures = PlainPicturesOf(projectBill, ++saves);
        return PathSecondsOf([&] { plainId = plain.save(plainPictures); });
    };
    if (argc == 2 && QByteArray(argv[1]) == "once") {
        std::fprintf(stderr, "the program's save: %.1f ms\n", project() * 1000);
        std::fprintf(stderr, "the plain program's save: %.1f ms\n", bare() * 1000);
        return 0;
    }
    const RatioResult r = MeasureInterleavedTimes(project, bare, EnvInt("QV_BENCH_ROUNDS", 15));
    CheckSameStoredClaim(dataFile, projectId, plainId);
    CheckSameFiles(program.dir.filePath(QStringLiteral("MyFile/")), projectBill, plainPictures);
    PrintDetail("save-100-lines-5-pictures", r);
    PrintRatio("save-100-lines-5-pictures", r.ratio(), 1.3);
    CloseThreadConnections();
    return 0;
}
