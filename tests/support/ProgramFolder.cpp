/*
 * Sets up the program's global state on a temporary folder and takes it down again. The
 * constructor copies the files first, then sets the key folder and the start-up values, and
 * creates the DataModule last. The destructor starts with the DataModule, closes the connections,
 * and resets the definitions, the clock and the key folder, so that nothing carries over to the
 * next test.
 */
#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "common/SecretProtector.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/DatabaseGate.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <gtest/gtest.h>

ProgramFolder::ProgramFolder()
{
    const QDir program(QStringLiteral(QV_PROGRAM_DIR));
    for (const QString &name : program.entryList({"*.db", "config.ini"}, QDir::Files))
        QFile::copy(program.filePath(name), dir_.filePath(name));
    // Secrets are protected under a key of this folder, never the user's own.
    SetSecretKeyFolder(dir_.filePath("userconfig/quorvane"));
    SetStartupValues(dir_.path());
    dataModule_ = std::make_unique<DataModule>();
}

ProgramFolder::~ProgramFolder()
{
    dataModule_.reset();
    // No thread may keep a connection on files that are about to be removed.
    ExclusiveDatabaseAccess closeAll;
    closeAll.acquire(30000);
    closeAll.release();
    ClearConnectionDefs();
    SetFixedNow(QDateTime());
    SetSecretKeyFolder(QString());
}

QString ProgramFolder::dataFile() const
{
    return dir_.filePath(DataFileName());
}

// Splits at every semicolon, so no text literal or trigger body passed in may contain one. Blank
// pieces are skipped.
void ProgramFolder::execData(const QString &sql) const
{
    DbConnection conn(DataConnectionDefName);
    for (const QString &statement : sql.split(';', Qt::SkipEmptyParts))
        if (!statement.trimmed().isEmpty())
            conn.exec(statement);
}

QByteArray ProgramFolder::errorLogBytes() const
{
    QFile f(dir_.filePath("ErrorLog/" + Today().toString("yyyy-MM-dd") + ".txt"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

QString ProgramFolder::errorLogText() const
{
    const QByteArray bytes = errorLogBytes();
    // Takes the bytes as UTF-16 in the machine's byte order, two to a unit: 6 bytes give 3 units.
    // A missing file gives an empty text.
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    // Removes the mark wherever it stands, not just at the start.
    text.remove(QChar(0xFEFF));
    return text;
}
