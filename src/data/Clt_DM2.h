#pragma once
// The data module: the one shared object of the program. It registers the connection
// definitions of the three data files and does the start-up house-keeping.

#include <QString>
#include <QStringList>

class TClt_DM1 {
public:
    TClt_DM1();
    ~TClt_DM1();
    TClt_DM1(const TClt_DM1 &) = delete;
    TClt_DM1 &operator=(const TClt_DM1 &) = delete;

    // Registers the three connection definitions anew (also after a compaction).
    void DefineConnectionPool();

    // Stand-in until the data module's own is merged: the page text with the version-notice
    // placeholders replaced for a version-check result (2 newer, 1 not newer, else unknown).
    QString NewVersionNotice(int checkResult, const QString &pageText) const;

    // Font sizes of grid headers and cells; 9 until the function settings are loaded.
    int GridHeaderFontSize = 9;
    int GridContentFontSize = 9;

    // The files the next delivery sends: three entries per file (empty, local path, name).
    QStringList DeliveryFileList;
};

// The data module of the process; set while it exists.
extern TClt_DM1 *Clt_DM1;

// File names of the three data files for the current version.
QString DataFileName();
QString GridConfigFileName();
QString UpdateConfigFileName();
