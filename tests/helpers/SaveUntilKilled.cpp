// Saves expense claims with two lines and two attachments into a program folder, one after the
// other, until it is killed. Arguments: the program folder and the folder of the source files.
// It starts as the program does: what an earlier run left is removed or completed first.
//
// "--stop-at <moment> <n>" after them stops the process (SIGSTOP) at that moment of save n,
// counted from 0, once it has printed "stopped": "saved" (save n reported), "copying" (the copy
// of its second file about to begin), "committing" (its files in place, its transaction about to
// commit) or "committed" (its commit on the disk, its staging folder not yet gone).
// With the program folder and "--start" alone it runs the start's steps and ends.

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

#include <sqlite3.h>

#include "app/StartupChecks.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/AttachmentStaging.h"
#include "data/ChangeSet.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"
#include "data/SqlFunctions.h"

namespace
{

MemTable twoLines()
{
    MemTable lines;
    DbConnection conn(DataConnectionDefName);
    conn.selectInto(lines, "select * from ss_saledetail where 1=0");
    for (int i = 0; i < 2; ++i) {
        const int row = lines.appendRow();
        lines.setValue(row, "tablecode", QString("L%1").arg(i));
        lines.setValue(row, "name", QStringLiteral("差旅费"));
        lines.setValue(row, "qty", 1);
        lines.setValue(row, "price", 10 + i);
        lines.setValue(row, "amt", 10 + i);
    }
    return lines;
}

QJsonArray attachment(int pictureFlag, const QString &storedName, const QString &source)
{
    return {0,
            pictureFlag,
            "",
            storedName,
            "opid,opdate,referbilltype,filename,showflag",
            "1,'2026-03-15 09:30:00',2,'" + storedName + "'," + QString::number(pictureFlag),
            source};
}

// Each save's stored names are its own, in every run, as the program makes them.
QJsonObject claim(int n, const MemTable &lines, const QString &sources)
{
    QJsonObject request{{"modalflag", 1},
                        {"billflag", 0},
                        {"updateflag", 1},
                        {"m_tbname", "ss_sale"},
                        {"m_fldname", "billdate,skfs_name,totalamt"},
                        {"m_content", "'2026-03-15','现金',21"},
                        {"m_pkname", "saleid"},
                        {"m_pkid", 0},
                        {"m_billcodde", ""},
                        {"m_billid", 4},
                        {"d_tbcnt", 1},
                        {"m_checkfld", ""},
                        {"picfilecnt", 2}};
    ChangeLists lists;
    BuildSaveRequest(request, lists, 0, &lines, "ss_saledetail", "saledetailid");
    const QString name = QStringLiteral("k%1-%2").arg(QCoreApplication::applicationPid()).arg(n);
    request["picfiledata0"] = attachment(1, name + ".png", sources + "/pic.png");
    request["picfiledata1"] = attachment(0, name + ".pdf", sources + "/doc.pdf");
    return request;
}

enum class Moment { None, Saved, Copying, Committing, Committed };

Moment stopMoment = Moment::None;
int stopSave = -1;
int currentSave = 0;
int copiesOfSave = 0;

void stopAt(Moment moment)
{
    if (moment != stopMoment || currentSave != stopSave)
        return;
    std::printf("stopped\n");
    std::fflush(stdout);
    ::raise(SIGSTOP);
}

bool readStop(const QStringList &arguments)
{
    if (arguments.size() < 6)
        return arguments.size() == 3;
    const QStringList moments{"saved", "copying", "committing", "committed"};
    const qsizetype moment = moments.indexOf(arguments.at(4));
    if (arguments.at(3) != QLatin1String("--stop-at") || moment < 0)
        return false;
    stopMoment = Moment(moment + 1);
    stopSave = arguments.at(5).toInt();
    return true;
}

// The moments inside a save, seen from its copies and from the thread's kept connection, which
// the save engine borrows on this thread.
void watchTheSaves()
{
    StagingCopyHook = [](const QString &) {
        if (++copiesOfSave == 2)
            stopAt(Moment::Copying);
    };
    DbConnection conn(DataConnectionDefName);
    sqlite3 *handle = SqliteHandle(conn.db());
    sqlite3_commit_hook(
        handle,
        [](void *) {
            stopAt(Moment::Committing);
            return 0;
        },
        nullptr);
    if (stopMoment == Moment::Committed) // replaces the automatic checkpoints: only then
        sqlite3_wal_hook(
            handle,
            [](void *, sqlite3 *, const char *, int) {
                stopAt(Moment::Committed);
                return SQLITE_OK;
            },
            nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (app.arguments().size() < 3 || !readStop(app.arguments()))
        return 2;
    SetStartupValues(app.arguments().at(1));
    RemoveInterruptedWorkLeftovers();
    DataModule module;
    CompleteInterruptedSaves();
    if (app.arguments().at(2) == QLatin1String("--start"))
        return 0;
    OperatorName = QStringLiteral("张三");
    const MemTable lines = twoLines();
    watchTheSaves();
    for (int n = 0;; ++n) {
        currentSave = n;
        copiesOfSave = 0;
        const QJsonObject reply = SaveEngine(claim(n, lines, app.arguments().at(2)));
        if (!reply["msg"].toString().isEmpty()) {
            std::fprintf(stderr, "%s\n", reply["msg"].toString().toUtf8().constData());
            return 1;
        }
        std::printf("%d\n", n);
        std::fflush(stdout);
        stopAt(Moment::Saved);
    }
}
