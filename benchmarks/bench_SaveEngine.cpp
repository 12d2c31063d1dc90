// The save engine: one bill of 100 lines with 5 picture attachments, and 1,000 bills of 10
// lines saved one after the other, each save in its own transaction.

#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/ChangeSet.h"
#include "data/Connections.h"
#include "data/SaveEngine.h"
#include "support/BenchProgramFolder.h"
#include "support/BenchSaveRequest.h"
#include "support/BenchSetup.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// Times complete saves through SaveEngine: each pass builds a fresh JSON request and hands it
// over, so building the request is part of the measured time. Both benchmarks share one folder
// object, created on first use, with the program folder, the pictures and the empty line
// structure. They call it once before the timed loop to keep that setup out of the figures.
// Nothing is cleared between passes, and a reply with a message marks the run as failed.
class BenchFolder
{
  public:
    BenchFolder()
    {
        OperatorName = QStringLiteral("管理员");
        QDir().mkpath(dir.filePath("source"));
        for (int p = 0; p < 5; ++p) {
            // A photo-sized picture with some detail, so that the file is not trivially small.
            QImage image(1600, 1200, QImage::Format_RGB32);
            // The picture number shifts the red channel, so the five files differ: at x = 0
            // picture 2 has red 80 and picture 3 has 120.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y,
                                   qRgb((x * 7 + p * 40) & 255, (y * 3) & 255, (x ^ y) & 255));
            const QString path = dir.filePath(QStringLiteral("source/photo%1.jpg").arg(p));
            image.save(path, "JPG", 85);
            pictures << path;
        }
        lineStructure = EmptyClaimLines();
    }
    BenchProgramFolder program;
    // Refers into program, which must stay declared above it because members are initialised in
    // declaration order.
    QTemporaryDir &dir = program.dir;
    QStringList pictures;
    MemTable lineStructure;
};

BenchFolder &folder()
{
    static BenchFolder instance;
    return instance;
}

// At most 5 pictures can be asked for, since each one takes its source path from the five files of
// the folder.
QJsonObject newBill(int lineCount, int pictureCount)
{
    QJsonObject request = NewClaimSaveRequest(folder().lineStructure, lineCount);
    request["picfilecnt"] = pictureCount;
    // Counts on across all calls in the process, so no two requests share a stored picture name.
    static int stored = 0;
    for (int p = 0; p < pictureCount; ++p) {
        const QString name = QStringLiteral("bench_%1.jpg").arg(++stored);
        // The fifth element names six columns and the sixth gives their values in the same order,
        // with texts already quoted.
        request["picfiledata" + QString::number(p)] =
            QJsonArray{0,
                       1,
                       "",
                       name,
                       "opid,opdate,referbilltype,filename,filetype,showflag",
                       "1,'2026-03-15 09:30:00',2,'" + name + "','jpg',1",
                       folder().pictures[p]};
    }
    return request;
}

void save(benchmark::State &state, const QJsonObject &request)
{
    const QJsonObject reply = SaveEngine(request);
    if (!reply["msg"].toString().isEmpty())
        state.SkipWithError(reply["msg"].toString().toUtf8().constData());
}

void BM_SaveBill100LinesAnd5Pictures(benchmark::State &state)
{
    folder();
    for (auto _ : state)
        save(state, newBill(100, 5));
}

void BM_Save1000Bills10Lines(benchmark::State &state)
{
    folder();
    for (auto _ : state)
        for (int b = 0; b < 1000; ++b)
            save(state, newBill(10, 0));
}

} // namespace

BENCHMARK(BM_SaveBill100LinesAnd5Pictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save1000Bills10Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    // Must come before the application object, because Qt picks its platform plugin while
    // constructing it.
    UseOffscreenPlatformUnlessSet();
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
