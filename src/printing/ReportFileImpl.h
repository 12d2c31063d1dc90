#pragma once
// The inside of a report file writer: one subclass per kind of file. Files are written whole
// or not at all: under temporary names beside their final ones (common/WholeFile.h), every
// write checked, and renamed by the writer only once all of them are complete.

#include <QString>
#include <QStringList>

#include <memory>

#include "common/AppException.h"
#include "common/WholeFile.h"
#include "printing/ReportExporter.h"

class ReportFileWriter::Impl
{
  public:
    explicit Impl(QString path) : path_(std::move(path)) {}
    virtual ~Impl() = default;
    // Both throw AppException on failure.
    virtual void addPage(PreparedPage page) = 0;
    virtual void finish() = 0;

    // The final names and their temporary names, filled as files are started.
    QStringList finals;
    QStringList temps;
    // How many of them, from the first on, carry their final names.
    qsizetype renamedCount = 0;

    // Removes the temporary files that have not taken their final names.
    void removeUnnamedTemps() const
    {
        for (qsizetype i = renamedCount; i < temps.size(); ++i)
            RemovePartFile(temps[i]);
    }

  protected:
    // Registers a file that a library writes itself and answers its temporary name; throws
    // AppException when nothing may be written under the final name.
    QString startFile(const QString &finalName)
    {
        QString failure;
        const QString part = NewPartFile(finalName, &failure);
        if (part.isEmpty())
            throw AppException(WriteFailureText(finalName, failure));
        finals << finalName;
        temps << part;
        return part;
    }
    // Registers a file and opens it under its temporary name; throws AppException when it
    // cannot be opened.
    std::unique_ptr<WholeFile> openFile(const QString &finalName);
    // Writes the rest into the file and closes it (the flush to the disk comes with its name);
    // throws AppException with the reason when any write to it failed.
    static void finishFile(WholeFile &file);
    const QString &path() const { return path_; }

  private:
    QString path_;
};

std::unique_ptr<ReportFileWriter::Impl> MakeSheetFileWriter(ReportFileKind kind,
                                                            const QString &path);
