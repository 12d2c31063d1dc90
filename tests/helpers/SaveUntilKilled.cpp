// Saves expense claims with two lines and two attachments into a program folder, one after the
// other, until it is killed. Arguments: the program folder and the folder of the source files.
// It starts as the program does: interrupted saves of an earlier run are completed first.

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

#include "app/StartupChecks.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/ChangeSet.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"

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

// Stored names come round again, so that saves replace each other's files.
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
    const QString name = "k" + QString::number(n % 3);
    request["picfiledata0"] = attachment(1, name + ".png", sources + "/pic.png");
    request["picfiledata1"] = attachment(0, name + ".pdf", sources + "/doc.pdf");
    return request;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (app.arguments().size() < 3)
        return 2;
    SetStartupValues(app.arguments().at(1));
    DataModule module;
    CompleteInterruptedSaves();
    OperatorName = QStringLiteral("张三");
    const MemTable lines = twoLines();
    for (int n = 0;; ++n) {
        const QJsonObject reply = SaveEngine(claim(n, lines, app.arguments().at(2)));
        if (!reply["msg"].toString().isEmpty()) {
            std::fprintf(stderr, "%s\n", reply["msg"].toString().toUtf8().constData());
            return 1;
        }
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
